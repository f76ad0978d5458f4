// The Settings screen's decisions that do not need a screen: price overrides, the change-password
// form, followed-token records and the network list check of an endpoint row.
import { base58 } from '@scure/base';
import { isValidClassicAddress } from 'ripple-address-codec';
import { txRestAddress, xrplSocketAddress } from '../../chains/endpoints';
import type { FollowedToken } from '../../chains/prices/tokens';
import { OUTSIDE_ORIGINS } from '../../state/origins';
import { sameHost, type ChainId, type NetworkConfig, type NetworkEnv } from '../../state/store';

// ---------------------------------------------------------------------------------------------
// Price overrides

export const PRICE_OVERRIDE_CHAINS: readonly ChainId[] = ['tx', 'xrpl', 'solana'];

/**
 * The override map after one edit of a chain's field. A number field hands over "" for text that
 * is not a number: that, like a cleared field, removes the entry; a negative value keeps the map.
 */
export function nextPriceOverrides(
  current: Partial<Record<ChainId, number>>,
  chain: ChainId,
  fieldValue: string,
): Partial<Record<ChainId, number>> {
  const text = fieldValue.trim();
  if (text === '') {
    const next = { ...current };
    delete next[chain];
    return next;
  }
  const value = Number(text);
  if (!Number.isFinite(value) || value < 0) return current;
  return { ...current, [chain]: value };
}

// ---------------------------------------------------------------------------------------------
// Change of the master password

export interface PasswordForm {
  current: string;
  next: string;
  confirm: string;
}

export function changePasswordHints(f: PasswordForm): string[] {
  const hints: string[] = [];
  if (f.next.length >= 1 && f.next.length < 8) hints.push('Minimum 8 characters.');
  if (f.confirm !== '' && f.confirm !== f.next) hints.push('Passwords do not match.');
  if (f.next !== '' && f.next === f.current) hints.push('New password must differ from the current one.');
  return hints;
}

export function changePasswordValid(f: PasswordForm): boolean {
  return f.current !== '' && f.next.length >= 8 && f.confirm === f.next && f.next !== f.current;
}

// ---------------------------------------------------------------------------------------------
// Followed tokens

export type FollowChain = 'solana' | 'xrpl' | 'tx';

export interface FollowForm {
  chain: FollowChain;
  /** The currency code, mint or denom (one shared field). */
  id: string;
  issuer: string;
  symbol: string;
  decimals: string;
  name: string;
}

export const EMPTY_FOLLOW_FORM: FollowForm = { chain: 'solana', id: '', issuer: '', symbol: '', decimals: '6', name: '' };

/** The native denomination of the TX chain in an environment (the "Denom" field's example). */
export function nativeDenom(environment: NetworkEnv): string {
  return environment === 'mainnet' ? 'ucore' : 'utestcore';
}

// Ids go into request paths later: only well-formed ones are stored.
const DENOM = /^[a-zA-Z][a-zA-Z0-9/:._-]{2,127}$/;
const HEX_CURRENCY = /^[0-9a-fA-F]{40}$/;

function isSolanaMint(text: string): boolean {
  try {
    return base58.decode(text).length === 32;
  } catch {
    return false;
  }
}

function isXrplCurrency(text: string): boolean {
  return [...text].length === 3 || HEX_CURRENCY.test(text);
}

export type FollowRecord = Omit<FollowedToken, 'followedAt' | 'ignored'>;

/** The record to follow, or the text that refuses the form (checks in the screen's order). */
export function followRecord(form: FollowForm, walletId: string | null): { token: FollowRecord } | { error: string } {
  if (!walletId) return { error: 'No active wallet selected' };
  const symbol = form.symbol.trim().toUpperCase();
  if (symbol === '') return { error: 'Symbol required' };
  const decimalsText = form.decimals.trim();
  const decimals = /^\d+$/.test(decimalsText) ? Number(decimalsText) : NaN;
  if (!Number.isInteger(decimals) || decimals < 0 || decimals > 18) return { error: 'Decimals must be 0-18' };
  const id = form.id.trim();
  const issuer = form.issuer.trim();
  const name = form.name.trim() || symbol;
  if (form.chain === 'xrpl') {
    if (id === '' || issuer === '') return { error: 'XRPL requires currency code + issuer' };
    if (!isValidClassicAddress(issuer) || !isXrplCurrency(id)) return { error: 'Invalid issuer or currency' };
    return { token: { id: issuer + '.' + id, chain: 'xrpl', symbol, name, decimals, issuer, verified: false } };
  }
  if (form.chain === 'tx') {
    if (id === '') return { error: 'TX requires a denom' };
    if (!DENOM.test(id)) return { error: 'Invalid denom' };
    return { token: { id, chain: 'tx', symbol, name, decimals, denom: id, verified: false } };
  }
  if (id === '') return { error: 'Solana requires a mint address' };
  if (!isSolanaMint(id)) return { error: 'Invalid mint address' };
  return { token: { id, chain: 'solana', symbol, name, decimals, mint: id, verified: false } };
}

// ---------------------------------------------------------------------------------------------
// Endpoint rows against the allowed network list

const DEFAULT_PORTS: Record<string, string> = { 'http:': '80', 'https:': '443', 'ws:': '80', 'wss:': '443' };

interface Origin {
  scheme: string;
  host: string;
  port: string;
}

function parseOrigin(text: string): Origin | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  const port = url.port || DEFAULT_PORTS[url.protocol];
  if (!port || !url.hostname) return null;
  return { scheme: url.protocol.slice(0, -1).toLowerCase(), host: url.hostname.toLowerCase(), port };
}

// A source of the policy also admits the secure form of its scheme, as web views apply it.
function schemeAdmits(source: string, target: string): boolean {
  if (source === target) return true;
  if (source === 'http') return target === 'https';
  if (source === 'ws') return target === 'wss' || target === 'http' || target === 'https';
  if (source === 'wss') return target === 'https';
  return false;
}

const ALLOWED: Origin[] = OUTSIDE_ORIGINS.map((o) => parseOrigin(o.origin)).filter((o): o is Origin => o !== null);

/** Whether the web view may connect to this address under the content-security policy. */
export function isAllowedAddress(address: string): boolean {
  const target = parseOrigin(address);
  if (!target) return false;
  return ALLOWED.some((a) => a.host === target.host && a.port === target.port && schemeAdmits(a.scheme, target.scheme));
}

function originText(address: string): string {
  try {
    const url = new URL(address);
    return url.protocol + '//' + url.host;
  } catch {
    return address;
  }
}

/** Every address the wallet would open for this row once saved with this text, typed one first. */
export function connectedAddresses(
  chain: ChainId,
  environment: NetworkEnv,
  typed: string,
  existing: NetworkConfig | undefined,
): string[] {
  const rpcUrl = typed.trim();
  if (chain === 'tx') return [rpcUrl, txRestAddress(rpcUrl)];
  if (chain === 'xrpl') {
    // Saving keeps the row's WebSocket address only while the server stays the same.
    const wsUrl = existing?.wsUrl && sameHost(existing.rpcUrl, rpcUrl) ? existing.wsUrl : undefined;
    return [rpcUrl, xrplSocketAddress({ rpcUrl, wsUrl }, environment)];
  }
  return [rpcUrl];
}

export const OUTSIDE_LIST_TEXT = "This address is outside the wallet's allowed network list; the wallet cannot reach it.";

/** The warning for a row's pending text, or null when every address it leads to is allowed. */
export function networkWarning(
  chain: ChainId,
  environment: NetworkEnv,
  typed: string,
  existing: NetworkConfig | undefined,
): string | null {
  if (typed.trim() === '') return null;
  const [first, ...derived] = connectedAddresses(chain, environment, typed, existing);
  if (!isAllowedAddress(first)) return OUTSIDE_LIST_TEXT;
  const blocked = derived.find((address) => !isAllowedAddress(address));
  if (blocked === undefined) return null;
  return (
    'The wallet connects to ' +
    originText(blocked) +
    " for this address, which is outside its allowed network list; enter the server's WebSocket address (wss://…) instead."
  );
}
