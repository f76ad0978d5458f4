// Rules and stores behind the Send and Receive screens: recipient checks, the exact amount and
// tag checks, the per-wallet send history and address book, and the receive hints.
import bs58 from 'bs58';
import { isValidClassicAddress } from 'ripple-address-codec';
import { fromBech32 } from '@cosmjs/encoding';
import { toAtomic } from '../state/decimal';
import { useStore } from '../state/store';
import type { NetworkEnv } from '../state/store';

export type SendChain = 'xrpl' | 'tx' | 'solana';

const XRPL_RE = /^r[rpshnaf39wBUDNEGHJKLM4PQRST7VWXYZ2bcdeCg65jkm8oFqi1tuvAxyz]{24,34}$/;
const TX_RE = /^core1[qpzry9x8gf2tvdw0s3jn54khce6mua7l]{38}$/;
const TX_TESTNET_RE = /^testcore1[qpzry9x8gf2tvdw0s3jn54khce6mua7l]{38}$/;
const BASE58_RE = /^[1-9A-HJ-NP-Za-km-z]+$/;

export const CHAIN_DECIMALS: Record<SendChain, number> = { xrpl: 6, tx: 6, solana: 9 };

const currentEnvironment = (): NetworkEnv => (useStore.getState().network.environment === 'mainnet' ? 'mainnet' : 'testnet');

function bech32Account(address: string, prefix: string): boolean {
  try {
    const { prefix: p, data } = fromBech32(address);
    return p === prefix && data.length === 20;
  } catch {
    return false;
  }
}

/**
 * A recipient as it is kept from the field: white space around a pasted address (blanks, line
 * breaks, no-break spaces) is dropped, so the text checked, reviewed and sent is the address itself.
 */
export function trimRecipient(text: string): string {
  return text.trim();
}

/**
 * Whether a recipient can be sent to on a chain, tested as given (the field trims it first): the address form
 * and its checksum. On the TX test network the "testcore" form of an account is accepted too.
 */
export function isValidSendAddress(address: string, chain: string, environment: NetworkEnv = currentEnvironment()): boolean {
  if (typeof address !== 'string' || address === '') return false;
  switch (chain) {
    case 'xrpl':
      return XRPL_RE.test(address) && isValidClassicAddress(address);
    case 'tx':
      if (TX_RE.test(address)) return bech32Account(address, 'core');
      return environment === 'testnet' && TX_TESTNET_RE.test(address) && bech32Account(address, 'testcore');
    case 'solana':
      if (!BASE58_RE.test(address)) return false;
      try {
        return bs58.decode(address).length === 32;
      } catch {
        return false;
      }
    default:
      return false;
  }
}

/** The NFT transfer dialog's looser recipient check. */
export function isValidNftRecipient(address: string, chain: string, environment: NetworkEnv = currentEnvironment()): boolean {
  if (typeof address !== 'string' || address === '') return false;
  switch (chain) {
    case 'xrpl':
      return /^r[a-zA-Z0-9]{24,34}$/.test(address);
    case 'tx':
      return /^core1[a-z0-9]{38}$/.test(address) || (environment === 'testnet' && TX_TESTNET_RE.test(address));
    case 'solana':
      return /^[1-9A-HJ-NP-Za-km-z]{32,44}$/.test(address);
    default:
      return false;
  }
}

export const TAG_ERROR = 'Destination tag must be a whole number from 0 to 4294967295';

/** The destination tag of a text, or an error text; an empty text means no tag. */
export function checkDestinationTag(text: string): { tag?: number; error?: string } {
  if (text === '') return {};
  if (!/^\d+$/.test(text) || BigInt(text) > 4294967295n) return { error: TAG_ERROR };
  return { tag: Number(text) };
}

export interface AmountCheck {
  /** The text handed to the builder when the amount is acceptable. */
  amount?: string;
  /** What to show under a non-empty amount that is refused. */
  error?: string;
}

/** Checks an amount with the adapters' own exact parser; nothing passes through floating point. */
export function checkAmount(text: string, chain: SendChain): AmountCheck {
  if (text.trim() === '') return {};
  const decimals = CHAIN_DECIMALS[chain];
  let atomic: string;
  try {
    atomic = toAtomic(text, decimals);
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    if (message.startsWith('amount has more decimals')) return { error: `At most ${decimals} decimals on ${chain.toUpperCase()}` };
    return { error: 'Amount must be a plain decimal number' };
  }
  if (BigInt(atomic) === 0n) return { error: 'Amount must be greater than 0' };
  return { amount: text.trim() };
}

// --- send history -----------------------------------------------------------------------------

export interface SendHistoryEntry {
  count: number;
  lastSent: number;
}
export type SendHistory = Record<string, SendHistoryEntry>;

const historyKey = (walletId: string, chain: string) => 'varnholm-send-history-' + walletId + '-' + chain;

// A decoy session writes nothing to local storage: its history lives here until the vault locks.
const sessionHistory = new Map<string, SendHistory>();
useStore.subscribe((state, previous) => {
  if (previous.vault.unlocked && !state.vault.unlocked) sessionHistory.clear();
});
const inDuress = () => useStore.getState().vault.duressActive === true;

export function loadSendHistory(walletId: string, chain: string): SendHistory {
  if (inDuress()) return { ...(sessionHistory.get(historyKey(walletId, chain)) ?? {}) };
  try {
    const text = localStorage.getItem(historyKey(walletId, chain));
    if (text === null) return {};
    const parsed: unknown = JSON.parse(text);
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as SendHistory) : {};
  } catch {
    return {};
  }
}

export function saveSendHistory(walletId: string, chain: string, history: SendHistory): void {
  if (inDuress()) {
    sessionHistory.set(historyKey(walletId, chain), { ...history });
    return;
  }
  try {
    localStorage.setItem(historyKey(walletId, chain), JSON.stringify(history));
  } catch {
    // storage full or refused: the history is only advice
  }
}

export function recordSend(walletId: string, chain: string, address: string, now = Date.now()): void {
  const history = loadSendHistory(walletId, chain);
  const old = history[address];
  history[address] = { count: old ? Number(old.count) + 1 : 1, lastSent: now };
  saveSendHistory(walletId, chain, history);
}

export function isFirstTimeRecipient(walletId: string, chain: string, address: string): boolean {
  return !Object.prototype.hasOwnProperty.call(loadSendHistory(walletId, chain), address);
}

export function typicalSendCount(walletId: string, chain: string): number {
  const entries = Object.values(loadSendHistory(walletId, chain));
  if (entries.length === 0) return 50;
  return Math.max(...entries.map((e) => Number(e?.count)));
}

/** amount ≥ multiplier × typical count, compared exactly in atomic units. */
export function isUnusualSendAmount(amount: string, chain: SendChain, multiplier: number, typical: number): boolean {
  const decimals = CHAIN_DECIMALS[chain];
  try {
    const threshold = multiplier * typical;
    if (!Number.isFinite(threshold)) return false;
    const limit = toAtomic(threshold.toFixed(decimals), decimals);
    return BigInt(toAtomic(amount, decimals)) >= BigInt(limit);
  } catch {
    return false;
  }
}

// --- address book (read only) -------------------------------------------------------------------

export interface AddressBookEntry {
  id?: string;
  chain: string;
  address: string;
  label: string;
  tag?: string;
}

export function loadAddressBook(walletId: string): AddressBookEntry[] {
  try {
    const text = localStorage.getItem('varnholm-addressbook-' + walletId);
    if (text === null) return [];
    const parsed: unknown = JSON.parse(text);
    if (!Array.isArray(parsed)) return [];
    return parsed.filter(
      (e): e is AddressBookEntry => !!e && typeof e === 'object' && typeof e.address === 'string' && typeof e.label === 'string',
    );
  } catch {
    return [];
  }
}

export function searchAddressBook(walletId: string, query: string, chain?: string): AddressBookEntry[] {
  const q = query.trim().toLowerCase();
  if (q === '') return [];
  return loadAddressBook(walletId).filter(
    (e) =>
      (chain === undefined || e.chain === chain) &&
      (e.label.toLowerCase().includes(q) || e.address.toLowerCase().includes(q) || (e.tag ?? '').toLowerCase().includes(q)),
  );
}

export function findAddressBookEntry(walletId: string, chain: string, address: string): AddressBookEntry | undefined {
  return loadAddressBook(walletId).find((e) => e.chain === chain && e.address === address);
}

// --- receive ------------------------------------------------------------------------------------

export function receiveHint(chain: string): string | undefined {
  switch (chain) {
    case 'xrpl':
      return 'Destination tag optional. The wallet account is funded once it receives at least 1 XRP base reserve.';
    case 'tx':
      return 'Memo optional. Native asset is TX (denom utestcore on testnet).';
    case 'solana':
      return 'Native asset is SOL. Tokens require an associated token account for the receiver.';
    default:
      return undefined;
  }
}

/** What Receive says when the wallet has no account on the chosen chain. */
export function noAccountText(source: string, chain: string): string {
  // A family seed is an XRPL key and nothing else: enabling another chain cannot derive one.
  if (source === 'xrplFamilySeed' && chain !== 'xrpl') {
    return 'This wallet holds XRPL keys only; choose a wallet with a ' + chain.toUpperCase() + ' account or import one';
  }
  return 'Enable ' + chain.toUpperCase() + ' on this wallet first';
}
