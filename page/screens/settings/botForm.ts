// Reading the new-scope form into the caps the core stores. Numbers cross the bridge as JSON
// numbers, so a value the page cannot hold exactly is refused rather than sent rounded.
import type { ScopeCaps } from '../../state/records';

export interface BotForm {
  id: string;
  walletId: string;
  path: string;
  chains: string;
  assets: string;
  recipients: string;
  maxNotional: string;
  periodHours: string;
  maxTxs: string;
  maxOrderSize: string;
  maxFeeDrops: string;
  maxFeeAmount: string;
  maxGas: string;
  password: string;
}

/** Where the core derives TX-chain accounts (coin type 990), the chain a new scope starts with. */
export const DEFAULT_SCOPE_PATH = "m/44'/990'/0'/0/0";

export function initialBotForm(firstWalletId: string): BotForm {
  return {
    id: '',
    walletId: firstWalletId,
    path: DEFAULT_SCOPE_PATH,
    chains: 'tx',
    assets: 'TX,USDC',
    recipients: '',
    maxNotional: '5000',
    periodHours: '1',
    maxTxs: '20',
    maxOrderSize: '0',
    maxFeeDrops: '0',
    maxFeeAmount: '0',
    maxGas: '0',
    password: '',
  };
}

export const U32_MAX = 4294967295;
export const VALUE_TOO_LARGE = 'Value too large';

/** Splits at commas, trims every entry and drops the empty ones. */
export function commaList(text: string): string[] {
  return text
    .split(',')
    .map((item) => item.trim())
    .filter((item) => item !== '');
}

/** The base-10 integer at the start of the text (after blanks and a sign), or NaN. */
function integerPrefix(text: string): number {
  return parseInt(text, 10);
}

export function canCreateScope(form: BotForm, busy: boolean): boolean {
  return (
    form.id.trim() !== '' && form.walletId !== '' && form.password !== '' && commaList(form.recipients).length > 0 && !busy
  );
}

export type CapsField = 'maxNotional' | 'periodHours' | 'maxTxs' | 'maxOrderSize' | 'maxFeeDrops' | 'maxFeeAmount' | 'maxGas';

/** The caps to send, or the first field whose value cannot be sent exactly. */
export function parseCaps(form: BotForm): { caps: ScopeCaps } | { error: string; field: CapsField } {
  const hours = integerPrefix(form.periodHours);
  const txs = integerPrefix(form.maxTxs);
  const order = parseFloat(form.maxOrderSize);
  const values: [CapsField, number, number][] = [
    ['maxNotional', Math.max(0, integerPrefix(form.maxNotional) || 0), Number.MAX_SAFE_INTEGER],
    ['periodHours', Math.max(1, (hours || 1) * 3600), Number.MAX_SAFE_INTEGER],
    ['maxTxs', Math.max(1, txs || 1), U32_MAX],
    ['maxOrderSize', Math.max(0, Number.isNaN(order) ? 0 : order), Number.MAX_SAFE_INTEGER],
    ['maxFeeDrops', Math.max(0, integerPrefix(form.maxFeeDrops) || 0), Number.MAX_SAFE_INTEGER],
    ['maxFeeAmount', Math.max(0, integerPrefix(form.maxFeeAmount) || 0), Number.MAX_SAFE_INTEGER],
    ['maxGas', Math.max(0, integerPrefix(form.maxGas) || 0), Number.MAX_SAFE_INTEGER],
  ];
  for (const [field, value, limit] of values) {
    if (!Number.isFinite(value) || value > limit) return { error: VALUE_TOO_LARGE, field };
  }
  const [notional, period, maxTxs, orderSize, feeDrops, feeAmount, gas] = values.map(([, v]) => v);
  return {
    caps: {
      allowed_chains: commaList(form.chains),
      allowed_assets: commaList(form.assets),
      allowed_recipients: commaList(form.recipients),
      max_notional_usd_per_period: notional,
      period_seconds: period,
      max_txs_per_period: maxTxs,
      max_order_size: orderSize,
      max_fee_drops: feeDrops,
      max_fee_amount: feeAmount,
      max_gas_limit: gas,
    },
  };
}
