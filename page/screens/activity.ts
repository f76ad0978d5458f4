// The activity list without the network: mapping of each chain's answers to entries, the
// filters, the counterparty names, the explorer links and the CSV export.
import { formatXrplCurrency } from '../chains/xrpl/currency';
import { shortenAddress } from '../shell/format';
import { hexToBytes } from '../state/common';
import { activeExplorerUrl } from '../state/activeEndpoints';
import type { ChainId } from '../state/store';
import { findAddressBookEntry } from './sendLogic';

export type ActivityType = 'send' | 'receive' | 'delegate' | 'undelegate' | 'redelegate' | 'claim' | 'swap' | 'trustline' | 'nft' | 'other';
export const ACTIVITY_TYPES: readonly ActivityType[] = ['send', 'receive', 'delegate', 'undelegate', 'redelegate', 'claim', 'swap', 'trustline', 'nft', 'other'];

export interface ActivityEntry {
  id: string;
  chain: ChainId;
  walletId: string;
  accountAddress: string;
  hash: string;
  type: ActivityType;
  status: 'confirmed' | 'failed' | 'pending';
  timestamp: number;
  amount?: string;
  ticker?: string;
  counterparty?: string;
  fee?: string;
  feeTicker?: string;
  memo?: string;
  extras?: Record<string, string>;
  loadingDetail?: boolean;
  detailsLoaded?: boolean;
}

type Json = Record<string, any>;

/** Atomic units as a decimal with exactly `decimals` places (no floating point). */
export function atomicFixed(atomic: unknown, decimals: number): string | undefined {
  const text = typeof atomic === 'number' && Number.isSafeInteger(atomic) ? String(atomic) : typeof atomic === 'string' ? atomic.trim() : '';
  if (!/^\d+$/.test(text)) return undefined;
  const digits = text.padStart(decimals + 1, '0');
  const whole = digits.slice(0, digits.length - decimals).replace(/^0+(?=\d)/, '');
  return decimals > 0 ? whole + '.' + digits.slice(digits.length - decimals) : whole;
}

// ---------------------------------------------------------------------------------------------
// XRP Ledger

const RIPPLE_EPOCH_OFFSET = 946_684_800;
const TF_PARTIAL_PAYMENT = 0x0002_0000;

function xrplAmount(value: unknown): { amount?: string; ticker?: string } {
  if (typeof value === 'string') return { amount: atomicFixed(value, 6), ticker: 'XRP' };
  if (value && typeof value === 'object') {
    const v = value as Json;
    return { amount: v.value !== undefined ? String(v.value) : undefined, ticker: formatXrplCurrency(String(v.currency ?? '')) };
  }
  return {};
}

function hexText(hex: string): string {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(hexToBytes(hex));
  } catch {
    return hex;
  }
}

/**
 * The amount a payment moved: what the ledger says was delivered. A partial payment without
 * a delivered figure shows no amount, never its nominal one.
 */
function paymentAmount(tx: Json, meta: Json): unknown {
  const delivered = meta?.delivered_amount ?? meta?.DeliveredAmount;
  if (delivered !== undefined && delivered !== 'unavailable') return delivered;
  const flags = Number(tx.Flags ?? 0);
  if ((flags & TF_PARTIAL_PAYMENT) !== 0) return undefined;
  return tx.Amount ?? tx.DeliverMax;
}

export function mapXrplTransactions(elements: unknown[], address: string, walletId: string, now = Date.now()): ActivityEntry[] {
  const out: ActivityEntry[] = [];
  for (const raw of elements) {
    const element = (raw ?? {}) as Json;
    const tx = (element.tx_json ?? element.tx) as Json | undefined;
    const meta = element.meta as Json | undefined;
    if (!tx || !meta) continue;
    const validated = element.validated === undefined ? true : Boolean(element.validated);
    const hash = String(tx.hash ?? element.hash ?? tx.txID ?? '');
    let timestamp = now;
    if (typeof tx.date === 'number') timestamp = (tx.date + RIPPLE_EPOCH_OFFSET) * 1000;
    else if (typeof element.close_time_iso === 'string' && !Number.isNaN(Date.parse(element.close_time_iso))) timestamp = Date.parse(element.close_time_iso);
    const status: ActivityEntry['status'] = !validated ? 'pending' : meta.TransactionResult === 'tesSUCCESS' ? 'confirmed' : 'failed';
    const entry: ActivityEntry = {
      id: hash,
      chain: 'xrpl',
      walletId,
      accountAddress: address,
      hash,
      type: 'other',
      status,
      timestamp,
      ticker: 'XRP',
      feeTicker: 'XRP',
      extras: { txType: String(tx.TransactionType ?? '') },
    };
    const fee = atomicFixed(tx.Fee, 6);
    switch (tx.TransactionType) {
      case 'Payment': {
        const { amount, ticker } = xrplAmount(paymentAmount(tx, meta));
        if (amount !== undefined) entry.amount = amount;
        if (ticker !== undefined) entry.ticker = ticker;
        if (tx.Account === address) {
          entry.type = 'send';
          entry.counterparty = tx.Destination;
        } else if (tx.Destination === address) {
          entry.type = 'receive';
          entry.counterparty = tx.Account;
        }
        if (fee) entry.fee = fee;
        const memo = tx.Memos?.[0]?.Memo?.MemoData;
        if (typeof memo === 'string' && memo !== '') entry.memo = hexText(memo);
        break;
      }
      case 'TrustSet': {
        entry.type = 'trustline';
        const limit = (tx.LimitAmount ?? {}) as Json;
        if (limit.currency !== undefined) entry.ticker = formatXrplCurrency(String(limit.currency));
        else delete entry.ticker;
        const counterparty = tx.Issuer ?? limit.issuer;
        if (counterparty !== undefined) entry.counterparty = String(counterparty);
        if (limit.value !== undefined) entry.amount = String(limit.value);
        if (fee) entry.fee = fee;
        break;
      }
      case 'NFTokenMint':
      case 'NFTokenCreateOffer':
      case 'NFTokenAcceptOffer':
        entry.type = 'nft';
        entry.counterparty = tx.Destination ?? tx.Account;
        if (fee) entry.fee = fee;
        break;
      case 'OfferCreate': {
        entry.type = 'swap';
        const { amount, ticker } = xrplAmount(tx.TakerGets);
        if (amount !== undefined) entry.amount = amount;
        if (ticker !== undefined) entry.ticker = ticker;
        entry.counterparty = tx.TakerPays && typeof tx.TakerPays === 'object' ? formatXrplCurrency(String(tx.TakerPays.currency ?? '')) : 'XRP';
        if (fee) entry.fee = fee;
        break;
      }
      case 'OfferCancel':
        entry.type = 'swap';
        entry.counterparty = 'cancel';
        if (fee) entry.fee = fee;
        break;
      case 'DelegateKeys':
      case 'SigningPubKeyChange':
      case 'SetSigningKey':
        entry.type = 'delegate';
        entry.counterparty = tx.Account;
        if (fee) entry.fee = fee;
        break;
      default:
        break;
    }
    if (entry.counterparty === undefined) delete entry.counterparty;
    out.push(entry);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// TX chain

export const TX_MESSAGES = {
  send: '/cosmos.bank.v1beta1.MsgSend',
  delegate: '/cosmos.staking.v1beta1.MsgDelegate',
  undelegate: '/cosmos.staking.v1beta1.MsgUndelegate',
  redelegate: '/cosmos.staking.v1beta1.MsgBeginRedelegate',
  claim: '/cosmos.distribution.v1beta1.MsgWithdrawDelegatorReward',
} as const;

/** One decoded TX transaction as the mapping needs it. */
export interface TxDecoded {
  hash: string;
  height: number;
  code: number;
  typeUrl: string;
  message: Json;
  feeAmount?: string;
}

/** Estimated time of a block without a known time: five seconds per block before height 15 000 000. */
export function estimateTxBlockTime(height: number, now = Date.now()): number {
  return now - Math.max(1, 15_000_000 - height) * 5000;
}

export function mapTxTransaction(
  t: TxDecoded,
  address: string,
  walletId: string,
  nativeDenom: string,
  blockTime: number | undefined,
  now = Date.now(),
): ActivityEntry {
  const entry: ActivityEntry = {
    id: t.hash,
    chain: 'tx',
    walletId,
    accountAddress: address,
    hash: t.hash.toUpperCase(),
    type: 'other',
    status: t.code === 0 ? 'confirmed' : 'failed',
    timestamp: blockTime ?? estimateTxBlockTime(t.height, now),
    feeTicker: 'TX',
  };
  const fee = atomicFixed(t.feeAmount, 6);
  if (fee) entry.fee = fee;
  const m = t.message;
  const staked = (counterparty: unknown, type: ActivityType) => {
    entry.type = type;
    const amount = atomicFixed(m.amount?.amount, 6);
    if (amount) entry.amount = amount;
    entry.ticker = 'TX';
    if (counterparty) entry.counterparty = String(counterparty);
  };
  switch (t.typeUrl) {
    case TX_MESSAGES.send: {
      const sending = m.fromAddress === address;
      entry.type = sending ? 'send' : 'receive';
      const counterparty = sending ? m.toAddress : m.fromAddress;
      if (counterparty) entry.counterparty = String(counterparty);
      const coin = Array.isArray(m.amount) ? m.amount[0] : undefined;
      if (coin) {
        const amount = atomicFixed(coin.amount, 6);
        if (amount) entry.amount = amount;
        entry.ticker = coin.denom === nativeDenom ? 'TX' : String(coin.denom);
      }
      break;
    }
    case TX_MESSAGES.delegate:
      staked(m.validatorAddress, 'delegate');
      break;
    case TX_MESSAGES.undelegate:
      staked(m.validatorAddress, 'undelegate');
      break;
    case TX_MESSAGES.redelegate:
      staked(m.validatorDstAddress, 'redelegate');
      break;
    case TX_MESSAGES.claim:
      entry.type = 'claim';
      entry.ticker = 'TX';
      if (m.validatorAddress) entry.counterparty = String(m.validatorAddress);
      break;
    default:
      break;
  }
  return entry;
}

/** Sent and received search results merged by hash (the sent copy wins), highest block first. */
export function mergeTxResults<T extends { hash: string; height: number }>(sent: T[], received: T[]): T[] {
  const byHash = new Map<string, T>();
  for (const r of sent) byHash.set(r.hash.toUpperCase(), r);
  for (const r of received) if (!byHash.has(r.hash.toUpperCase())) byHash.set(r.hash.toUpperCase(), r);
  return [...byHash.values()].sort((a, b) => b.height - a.height);
}

// ---------------------------------------------------------------------------------------------
// Solana

export const SOLANA_PROGRAMS = {
  system: '11111111111111111111111111111111',
  splToken: 'TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA',
  stake: 'Stake11111111111111111111111111111111111111',
} as const;

export function mapSolanaSignatures(list: unknown[], address: string, walletId: string, now = Date.now()): ActivityEntry[] {
  return list.map((raw) => {
    const s = (raw ?? {}) as Json;
    const entry: ActivityEntry = {
      id: String(s.signature),
      chain: 'solana',
      walletId,
      accountAddress: address,
      hash: String(s.signature),
      type: 'other',
      status: s.err ? 'failed' : 'confirmed',
      timestamp: typeof s.blockTime === 'number' ? s.blockTime * 1000 : now,
      loadingDetail: false,
      detailsLoaded: false,
    };
    if (typeof s.memo === 'string' && s.memo !== '') entry.memo = s.memo;
    return entry;
  });
}

export interface SolanaDetail {
  type: ActivityType;
  amount?: string;
  ticker?: string;
  counterparty?: string;
}

/**
 * The meaning of a parsed Solana transaction for one account: the last top-level instruction
 * that matches decides. Transfers are "send" or "receive" by which side the account is on.
 */
export function solanaDetail(instructions: unknown[], account: string): SolanaDetail {
  let found: SolanaDetail = { type: 'other' };
  for (const raw of instructions) {
    const ix = (raw ?? {}) as Json;
    const parsed = ix.parsed as Json | undefined;
    if (!parsed || typeof parsed !== 'object') continue;
    const info = (parsed.info ?? {}) as Json;
    const program = String(ix.programId ?? '');
    if (program === SOLANA_PROGRAMS.system && parsed.type === 'transfer') {
      const amount = atomicFixed(info.lamports, 9);
      if (info.source === account) found = { type: 'send', amount, ticker: 'SOL', counterparty: info.destination };
      else if (info.destination === account) found = { type: 'receive', amount, ticker: 'SOL', counterparty: info.source };
    } else if (program === SOLANA_PROGRAMS.splToken && (parsed.type === 'transfer' || parsed.type === 'transferChecked')) {
      const ui = info.tokenAmount?.uiAmountString ?? info.tokenAmount?.uiAmount;
      const ticker = 'SPL-' + (info.mint ? String(info.mint).slice(0, 6) : 'TOKEN');
      const authority = info.authority ?? info.multisigAuthority;
      const amount = ui !== undefined && ui !== null ? String(ui) : undefined;
      found =
        authority === account
          ? { type: 'send', amount, ticker, counterparty: info.destination }
          : { type: 'receive', amount, ticker, counterparty: authority ?? info.source };
    } else if (program === SOLANA_PROGRAMS.stake) {
      if (parsed.type === 'delegate') found = { type: 'delegate', counterparty: info.stakeAccount ?? info.stake };
      else if (parsed.type === 'deactivate') found = { type: 'undelegate', counterparty: info.stakeAccount ?? info.stake };
      else if (parsed.type === 'withdraw') found = { type: 'claim', amount: atomicFixed(info.lamports, 9), ticker: 'SOL' };
    }
  }
  for (const key of ['amount', 'ticker', 'counterparty'] as const) if (found[key] === undefined || found[key] === null) delete found[key];
  return found;
}

// ---------------------------------------------------------------------------------------------
// Filters, names, links, CSV

export interface ActivityFilters {
  chains: ChainId[];
  types: ActivityType[];
  from: string;
  to: string;
  search: string;
}

const utcDate = (ms: number) => new Date(ms).toISOString().slice(0, 10);

export function defaultFilters(now = Date.now()): ActivityFilters {
  return { chains: ['xrpl', 'tx', 'solana'], types: [...ACTIVITY_TYPES], from: utcDate(now - 30 * 86_400_000), to: utcDate(now), search: '' };
}

function dayStart(text: string): number | null {
  if (!/^\d{4}-\d{2}-\d{2}$/.test(text)) return null;
  const ms = Date.parse(text + 'T00:00:00Z');
  return Number.isNaN(ms) ? null : ms;
}

/** Entries inside the filters; the "to" day counts whole, up to and including the next midnight. */
export function filterActivity(entries: ActivityEntry[], f: ActivityFilters): ActivityEntry[] {
  const from = dayStart(f.from);
  const toStart = dayStart(f.to);
  const to = toStart === null ? null : toStart + 86_400_000;
  const q = f.search.trim().toLowerCase();
  return entries.filter((e) => {
    if (!f.chains.includes(e.chain) || !f.types.includes(e.type)) return false;
    if (from !== null && e.timestamp < from) return false;
    if (to !== null && e.timestamp > to) return false;
    if (q === '') return true;
    return [e.counterparty, e.accountAddress, e.hash, e.memo].some((v) => typeof v === 'string' && v.toLowerCase().includes(q));
  });
}

export function counterpartyLabel(entry: ActivityEntry): string {
  if (!entry.counterparty) return '—';
  const saved = findAddressBookEntry(entry.walletId, entry.chain, entry.counterparty);
  if (saved && typeof saved.label === 'string' && saved.label !== '') return saved.label;
  return shortenAddress(entry.counterparty);
}

const HASH_SHAPE: Record<ChainId, RegExp> = {
  xrpl: /^[0-9A-Fa-f]{64}$/,
  tx: /^[0-9A-Fa-f]{64}$/,
  solana: /^[1-9A-HJ-NP-Za-km-z]{64,88}$/,
};

/** The explorer page of a transaction, or null when the hash is not of its chain's shape. */
export function explorerTxUrl(chain: ChainId, hash: string, base = activeExplorerUrl(chain)): string | null {
  if (!HASH_SHAPE[chain]?.test(hash) || !base) return null;
  try {
    const url = new URL(base);
    if (url.protocol !== 'https:' && url.protocol !== 'http:') return null;
    url.pathname = url.pathname.replace(/\/+$/, '') + '/tx/' + hash;
    return url.toString();
  } catch {
    return null;
  }
}

/** One CSV cell: formula-looking text is defused with an apostrophe, then quoted as RFC 4180 asks. */
export function csvCell(value: unknown): string {
  let text = value === undefined || value === null ? '' : String(value);
  if (/^[=+\-@\t\r]/.test(text)) text = "'" + text;
  return /[",\r\n]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
}

export const CSV_HEADER = 'timestamp_iso,chain,type,status,from,to,amount,ticker,fee,fee_ticker,hash,memo';

export function activityCsv(entries: ActivityEntry[]): string {
  const lines = [CSV_HEADER];
  for (const e of entries) {
    const from = e.type === 'send' ? e.accountAddress : (e.counterparty ?? '');
    const to = e.type === 'receive' ? e.accountAddress : (e.counterparty ?? '');
    lines.push(
      [new Date(e.timestamp).toISOString(), e.chain, e.type, e.status, from, to, e.amount, e.ticker, e.fee, e.feeTicker, e.hash, e.memo]
        .map(csvCell)
        .join(','),
    );
  }
  return lines.join('\n');
}

export function csvFileName(walletId: string, now = new Date()): string {
  const p = (n: number) => String(n).padStart(2, '0');
  return 'varnholm-activity-' + walletId + '-' + now.getFullYear() + p(now.getMonth() + 1) + p(now.getDate()) + '.csv';
}
