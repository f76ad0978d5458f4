import { describe, expect, it } from 'vitest';
import { canCreateScope, initialBotForm, parseCaps, VALUE_TOO_LARGE, type BotForm } from './botForm';

const form = (patch: Partial<BotForm>): BotForm => ({
  ...initialBotForm('wallet-1'),
  id: 'scope-1',
  recipients: 'core1venue',
  password: 'pw',
  ...patch,
});

function caps(patch: Partial<BotForm>) {
  const result = parseCaps(form(patch));
  if ('error' in result) throw new Error(result.error + ' in ' + result.field);
  return result.caps;
}

describe('new-scope form: what is sent', () => {
  it('sends the starting values as the core expects them', () => {
    expect(caps({})).toEqual({
      allowed_chains: ['tx'],
      allowed_assets: ['TX', 'USDC'],
      allowed_recipients: ['core1venue'],
      max_notional_usd_per_period: 5000,
      period_seconds: 3600,
      max_txs_per_period: 20,
      max_order_size: 0,
      max_fee_drops: 0,
      max_fee_amount: 0,
      max_gas_limit: 0,
    });
    expect(initialBotForm('w').path).toBe("m/44'/990'/0'/0/0");
  });

  it.each([
    ['periodHours', '0', 'period_seconds', 3600],
    ['periodHours', '', 'period_seconds', 3600],
    ['periodHours', 'abc', 'period_seconds', 3600],
    ['periodHours', '1.9', 'period_seconds', 3600],
    ['periodHours', '-2', 'period_seconds', 1],
    ['periodHours', ' 24h', 'period_seconds', 86400],
    ['maxTxs', '0', 'max_txs_per_period', 1],
    ['maxTxs', '-3', 'max_txs_per_period', 1],
    ['maxTxs', '4294967295', 'max_txs_per_period', 4294967295],
    ['maxNotional', '-5', 'max_notional_usd_per_period', 0],
    ['maxNotional', '12.99', 'max_notional_usd_per_period', 12],
    ['maxNotional', '9007199254740991', 'max_notional_usd_per_period', 9007199254740991],
    ['maxOrderSize', '2.5', 'max_order_size', 2.5],
    ['maxOrderSize', '-1', 'max_order_size', 0],
    ['maxOrderSize', 'x', 'max_order_size', 0],
    ['maxFeeDrops', '12 drops', 'max_fee_drops', 12],
    ['maxFeeAmount', '', 'max_fee_amount', 0],
    ['maxGas', '-1', 'max_gas_limit', 0],
    ['periodHours', '2501999792983', 'period_seconds', 2501999792983 * 3600],
  ] as const)('%s %j sends %s = %s', (field, text, key, value) => {
    expect(caps({ [field]: text })[key]).toBe(value);
  });

  it.each([
    ['maxTxs', '4294967296'],
    ['maxNotional', '9007199254740992'],
    ['maxNotional', '9'.repeat(400)],
    ['periodHours', '2501999792984'],
    ['maxOrderSize', '1e400'],
    ['maxOrderSize', '9007199254740992.5'],
    ['maxFeeDrops', '18446744073709551615'],
    ['maxFeeAmount', '9007199254740993'],
    ['maxGas', '1' + '0'.repeat(20)],
  ] as const)('%s %j is refused with "Value too large"', (field, text) => {
    expect(parseCaps(form({ [field]: text }))).toEqual({ error: VALUE_TOO_LARGE, field });
  });

  it('reads comma lists trimmed, without empty entries', () => {
    expect(caps({ recipients: ' , core1a ,, core1b , ' }).allowed_recipients).toEqual(['core1a', 'core1b']);
    expect(caps({ chains: '', assets: ' , ' })).toMatchObject({ allowed_chains: [], allowed_assets: [] });
  });
});

describe('new-scope form: when it can be sent', () => {
  it.each([
    [{}, false, true],
    [{}, true, false],
    [{ id: '   ' }, false, false],
    [{ walletId: '' }, false, false],
    [{ password: '' }, false, false],
    [{ recipients: ' , ,, ' }, false, false],
    [{ password: ' ' }, false, true],
  ] as [Partial<BotForm>, boolean, boolean][])('%j busy=%s → %s', (patch, busy, expected) => {
    expect(canCreateScope(form(patch), busy)).toBe(expected);
  });
});
