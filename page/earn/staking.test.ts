import { describe, expect, it } from 'vitest';
import type { StakingPosition, Validator } from '../chains/types';
import type { Account } from '../state/store';
import { strategyAccount } from './engine';
import {
  DEFAULT_VALIDATOR_FILTERS,
  RECOMMENDED_PRESET,
  claimAllGroups,
  claimable,
  countdown,
  fireTxUrl,
  nextTickAt,
  positionTotals,
  relativeAge,
  strategyFormOf,
  strategyRecordToSave,
  type PositionEntry,
  type StrategyForm,
  type ValidatorFilters,
} from './staking';
import { filterValidators } from './staking';

const v = (moniker: string, patch: Partial<Validator> = {}): Validator => ({
  address: 'val-' + moniker,
  moniker,
  commission: 0.05,
  apy: 0.1,
  uptime: 0.99,
  votingPower: 0.01,
  jailed: false,
  ...patch,
});
const names = (list: Validator[]) => list.map((x) => x.moniker);

describe('validator filters and sorts', () => {
  const withSort = (sort: ValidatorFilters['sort']) => ({ ...DEFAULT_VALIDATOR_FILTERS, sort });
  const cases: [string, Validator[], ValidatorFilters, string, boolean, string[]][] = [
    [
      'the preset hides 0.96 uptime with 11 % commission and 6 % voting power, keeps the rest',
      [v('ok'), v('highCommission', { uptime: 0.96, commission: 0.11 }), v('heavy', { votingPower: 0.06 }), v('lowUp', { uptime: 0.94 })],
      RECOMMENDED_PRESET,
      'tx',
      false,
      ['ok'],
    ],
    [
      'the preset keeps validators whose uptime is unknown and hides jailed ones',
      [v('unknown', { uptime: null }), v('jailed', { jailed: true }), v('lowApy', { apy: 0.03 }), v('noApy', { apy: null })],
      RECOMMENDED_PRESET,
      'tx',
      false,
      ['unknown', 'noApy'],
    ],
    [
      'decentralization mode hides 2 % voting power whatever the preset',
      [v('two', { votingPower: 0.02 }), v('one', { votingPower: 0.01 })],
      DEFAULT_VALIDATOR_FILTERS,
      'tx',
      true,
      ['one'],
    ],
    [
      'under 10 % keeps 10 % and drops 10.1 %',
      [v('ten', { votingPower: 0.1 }), v('over', { votingPower: 0.101 })],
      { ...DEFAULT_VALIDATOR_FILTERS, votingPowerFilter: 'UNDER_10' },
      'tx',
      false,
      ['ten'],
    ],
    [
      'APY sort puts missing APY after every positive one, keeping order among equals',
      [v('none1', { apy: null }), v('low', { apy: 0.05 }), v('none2', { apy: null }), v('high', { apy: 0.2 })],
      withSort('apy'),
      'tx',
      false,
      ['high', 'low', 'none1', 'none2'],
    ],
    [
      'uptime sort: known descending, unknown after every known one',
      [v('u1', { uptime: null }), v('a', { uptime: 0.9 }), v('u2', { uptime: null }), v('b', { uptime: 0.99 }), v('zero', { uptime: 0 })],
      withSort('uptime'),
      'tx',
      false,
      ['b', 'a', 'zero', 'u1', 'u2'],
    ],
    [
      'commission and voting power sort ascending',
      [v('c3', { commission: 0.3 }), v('c1', { commission: 0.1 }), v('c2', { commission: 0.2 })],
      withSort('commission'),
      'tx',
      false,
      ['c1', 'c2', 'c3'],
    ],
    [
      'MEV ON on Solana keeps only MEV validators (missing counts as without)',
      [v('mev', { mevEnabled: true }), v('plain', { mevEnabled: false }), v('missing')],
      { ...DEFAULT_VALIDATOR_FILTERS, mevFilter: 'ON' },
      'solana',
      false,
      ['mev'],
    ],
    [
      'MEV OFF on Solana drops MEV validators',
      [v('mev', { mevEnabled: true }), v('missing')],
      { ...DEFAULT_VALIDATOR_FILTERS, mevFilter: 'OFF' },
      'solana',
      false,
      ['missing'],
    ],
    [
      'the MEV filter does nothing on the TX chain',
      [v('mev', { mevEnabled: true }), v('missing')],
      { ...DEFAULT_VALIDATOR_FILTERS, mevFilter: 'ON' },
      'tx',
      false,
      ['mev', 'missing'],
    ],
  ];
  it.each(cases)('%s', (_name, list, filters, chain, decentral, expected) => {
    expect(names(filterValidators(list, filters, chain, decentral))).toEqual(expected);
  });
});

const acct = (id: string, chain: 'tx' | 'solana', index: number): Account => ({
  id,
  walletId: 'w1',
  chain,
  derivationPath: null,
  accountIndex: index,
  publicKey: '02' + '11'.repeat(32),
  address: chain + '-addr-' + id,
  label: id,
  readOnly: false,
});
const pos = (validator: string, patch: Partial<StakingPosition> = {}): StakingPosition => ({
  validator: v(validator, { address: validator }),
  delegated: '1',
  unbonding: [],
  pendingRewards: [{ stream: 'base', amount: '0' }],
  strategy: 'manual',
  ...patch,
});

describe('claim all', () => {
  const r = (amount: string) => ({ stream: 'base' as const, amount });
  it('two TX accounts with three validators each give two claims in list order', () => {
    const a1 = acct('a1', 'tx', 0);
    const a2 = acct('a2', 'tx', 1);
    const entries: PositionEntry[] = [
      ...['v1', 'v2', 'v3'].map((x) => ({ chain: 'tx', account: a1, position: pos(x, { pendingRewards: [r('0.1')] }) })),
      ...['v1', 'v4', 'v5'].map((x) => ({ chain: 'tx', account: a2, position: pos(x, { pendingRewards: [r('0.000001')] }) })),
    ];
    const groups = claimAllGroups(entries);
    expect(groups.map((g) => [g.account.id, g.validators])).toEqual([
      ['a1', ['v1', 'v2', 'v3']],
      ['a2', ['v1', 'v4', 'v5']],
    ]);
  });

  it('an active Solana stake beside TX rewards: only the TX claims go into the queue', () => {
    const t = acct('t', 'tx', 0);
    const s = acct('s', 'solana', 0);
    // As the Solana adapter lists stakes: two reward streams always, an active one delegated,
    // a deactivated one as an unbonding entry.
    const solana = (address: string, active: boolean, base: string): PositionEntry => ({
      chain: 'solana',
      account: s,
      position: pos(address, {
        delegated: active ? '2.5' : '0',
        unbonding: active ? [] : [{ amount: '2.5', completesAt: 0, creationHeight: 0 }],
        pendingRewards: [r(base), { stream: 'mev' as const, amount: '0' }],
      }),
    });
    const entries: PositionEntry[] = [
      solana('Active1111', true, '0.004'),
      { chain: 'tx', account: t, position: pos('v1', { pendingRewards: [r('1.25')] }) },
      { chain: 'tx', account: t, position: pos('v2', { pendingRewards: [r('0')] }) },
      solana('Deactivated1111', false, '0.001'),
      solana('DeactivatedNothing', false, '0'),
    ];
    expect(entries.filter(claimable).map((e) => e.position.validator.address)).toEqual(['v1', 'Deactivated1111']);
    expect(claimAllGroups(entries).map((g) => [g.chain, g.validators])).toEqual([
      ['tx', ['v1']],
      ['solana', ['Deactivated1111']],
    ]);
    expect(claimAllGroups([solana('Active1111', true, '5')])).toEqual([]);
  });

  it('nothing pending, or no reward entries, is nothing to claim', () => {
    const t = acct('t', 'tx', 0);
    expect(
      claimAllGroups([
        { chain: 'tx', account: t, position: pos('v1', { pendingRewards: [] }) },
        { chain: 'tx', account: t, position: pos('v2', { pendingRewards: [r('0'), r('0.000')] }) },
        { chain: 'tx', account: t, position: pos('v3', { pendingRewards: [r('not a number')] }) },
      ]),
    ).toEqual([]);
  });

  it('totals are exact decimal sums across chains', () => {
    const t = acct('t', 'tx', 0);
    const totals = positionTotals([
      {
        chain: 'tx',
        account: t,
        position: pos('a', {
          delegated: '0.1',
          pendingRewards: [{ stream: 'base', amount: '0.000000000000000001' }],
          unbonding: [{ amount: '0.2', completesAt: 0, creationHeight: 5 }],
        }),
      },
      { chain: 'solana', account: t, position: pos('b', { delegated: '0.2', pendingRewards: [{ stream: 'base', amount: '1' }] }) },
    ]);
    expect(totals.staked.replace(/0+$/, '')).toBe('0.3');
    expect(totals.pending.replace(/0+$/, '')).toBe('1.000000000000000001');
    expect(totals.unbonding.replace(/0+$/, '')).toBe('0.2');
  });
});

describe('strategy modal save', () => {
  const form = (patch: Partial<StrategyForm>): StrategyForm => ({
    strategy: 'auto-claim',
    cadence: 'daily',
    customHours: 24,
    threshold: 0,
    autoFire: true,
    ...patch,
  });
  const cases: [string, StrategyForm, Record<string, unknown>][] = [
    ['auto-claim daily with auto-fire', form({}), { strategy: 'auto-claim', intervalHours: 24, autoFireEnabled: true }],
    ['auto-compound weekly', form({ strategy: 'auto-compound', cadence: 'weekly' }), { intervalHours: 168, autoFireEnabled: true }],
    ['threshold only stores interval 0', form({ cadence: 'threshold', threshold: 1.5 }), { intervalHours: 0, threshold: 1.5 }],
    ['custom stores its hours', form({ cadence: 'custom', customHours: 12 }), { intervalHours: 12 }],
    ['auto-claim-route never auto-fires', form({ strategy: 'auto-claim-route' }), { autoFireEnabled: false }],
    ['auto-claim-swap-usdc never auto-fires', form({ strategy: 'auto-claim-swap-usdc' }), { autoFireEnabled: false }],
    ['manual is stored as a record', form({ strategy: 'manual' }), { strategy: 'manual', autoFireEnabled: false }],
    ['an unticked box stays off', form({ autoFire: false }), { autoFireEnabled: false }],
  ];
  it.each(cases)('%s', (_name, f, expected) => {
    const record = strategyRecordToSave(f, { strategy: 'auto-claim', lastFiredAt: 42, botValidator: 'x' }, 'testnet', 'core1abc');
    expect(record).toMatchObject({ ...expected, network: 'testnet', account: 'core1abc', lastFiredAt: 42 });
    expect(record.botValidator).toBeUndefined();
  });

  it.each(['solana', 'xrpl'])('on %s auto-fire is never stored, as the engine never fires there', (chain) => {
    for (const strategy of ['auto-claim', 'auto-compound'])
      expect(strategyRecordToSave(form({ strategy }), null, 'testnet', 'addr', chain).autoFireEnabled).toBe(false);
    expect(strategyRecordToSave(form({}), null, 'testnet', 'addr', 'tx').autoFireEnabled).toBe(true);
  });

  it('stores the network of the environment it was saved on', () => {
    expect(strategyRecordToSave(form({}), null, 'mainnet', 'a').network).toBe('mainnet');
    expect(strategyRecordToSave(form({}), null, 'testnet', 'a')).not.toHaveProperty('lastFiredAt');
  });

  it('a bot record keeps its bot fields with auto-fire off', () => {
    const previous = { strategy: 'validator-bot-compound', botValidator: 'corevaloper1x', botGrantExpiresAt: 9, autoFireEnabled: true };
    const record = strategyRecordToSave(strategyFormOf(previous, 'manual'), previous, 'testnet', 'a');
    expect(record).toMatchObject({ strategy: 'validator-bot-compound', botValidator: 'corevaloper1x', botGrantExpiresAt: 9, autoFireEnabled: false });
  });

  it('a position of the second account is fired by that account, not the first', () => {
    const first = acct('first', 'tx', 0);
    const second = acct('second', 'tx', 1);
    const record = strategyRecordToSave(form({}), null, 'testnet', second.address);
    expect(strategyAccount('w1', 'tx', record, [first, second])?.id).toBe('second');
    // Without the field the engine would fall back to the first account.
    expect(strategyAccount('w1', 'tx', { ...record, account: undefined }, [first, second])?.id).toBe('first');
  });

  it.each([
    [undefined, 'daily'],
    [24, 'daily'],
    [0, 'threshold'],
    [72, '3-day'],
    [168, 'weekly'],
    [336, '2-week'],
    [730, 'monthly'],
    [5, 'custom'],
  ] as const)('stored interval %s preselects %s', (hours, choice) => {
    expect(strategyFormOf({ strategy: 'auto-claim', intervalHours: hours }, 'manual').cadence).toBe(choice);
  });

  it('without a record the default strategy is preselected, an unknown default falls back to manual', () => {
    expect(strategyFormOf(null, 'auto-compound')).toMatchObject({ strategy: 'auto-compound', cadence: 'daily', customHours: 24, autoFire: false });
    expect(strategyFormOf(null, 'claim-to-wallet').strategy).toBe('manual');
  });
});

describe('fire views', () => {
  const now = 1_800_000_000_000;
  const M = 60_000;
  const H = 60 * M;
  it.each([
    [now - 30_000, 'just now'],
    [now - 5 * M, '5m ago'],
    [now - (2 * H + 3 * M), '2h 3m ago'],
    [now - (26 * H + 59 * M), '1d 2h ago'],
  ])('age of %s', (at, text) => expect(relativeAge(at, now)).toBe(text));

  it.each([
    [now, 'now'],
    [now - 1, 'now'],
    [now + 59_999, 'in 0m'],
    [now + 90 * M, 'in 1h 30m'],
    [now + 50 * H, 'in 2d 2h'],
  ])('countdown to %s', (at, text) => expect(countdown(at, now)).toBe(text));

  it('the next tick counts in half hours from when the tab opened', () => {
    expect(nextTickAt(now, now)).toBe(now + 30 * M);
    expect(nextTickAt(now, now + 29 * M)).toBe(now + 30 * M);
    expect(nextTickAt(now, now + 30 * M)).toBe(now + 60 * M);
  });
});

describe('fire-log explorer links', () => {
  const hex = 'AB'.repeat(32);
  const sig = '5'.repeat(87);
  it.each([
    ['tx', hex, 'testnet', 'https://explorer.testnet-1.coreum.dev/tx/' + hex],
    ['tx', hex, 'mainnet', 'https://explorer.coreum.com/tx/' + hex],
    ['xrpl', hex, 'testnet', 'https://testnet.xrpl.org/tx/' + hex],
    ['solana', sig, 'testnet', 'https://explorer.solana.com/tx/' + sig + '?cluster=devnet'],
    ['solana', sig, 'mainnet', 'https://explorer.solana.com/tx/' + sig],
  ])('%s on %s', (chain, hash, network, url) => expect(fireTxUrl(chain, hash, network)).toBe(url));

  it.each([
    ['tx', 'AB'.repeat(31), 'testnet', 'too short'],
    ['tx', hex + '/../x', 'testnet', 'path characters'],
    ['tx', 'ZZ'.repeat(32), 'testnet', 'not hex'],
    ['solana', '0OIl'.repeat(22), 'mainnet', 'outside base58'],
    ['tx', hex, '', 'no network'],
    ['tx', hex, 'devnet', 'unknown network'],
    ['cosmos', hex, 'mainnet', 'unknown chain'],
  ])('%s %s gives no link (%s)', (chain, hash, network) => expect(fireTxUrl(chain, hash, network)).toBeNull());
});
