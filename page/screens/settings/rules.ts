// The Settings screen's decisions that do not need a screen: the tabs' addresses, price overrides,
// the change-password form, followed-token records, and what an endpoint row may save.
import { base58 } from '@scure/base';
import { isValidClassicAddress } from 'ripple-address-codec';
import { txRestAddress, xrplSocketAddress } from '../../chains/endpoints';
import type { FollowedToken } from '../../chains/prices/tokens';
import { DEFAULT_NETWORK_CONFIGS } from '../../state/endpoints';
import { OUTSIDE_ORIGINS } from '../../state/origins';
import { sameHost, type ChainId, type NetworkConfig, type NetworkEnv } from '../../state/store';

// ---------------------------------------------------------------------------------------------
// Tabs and their addresses

export const SETTINGS_TABS: readonly { id: string; label: string }[] = [
  { id: 'general', label: 'General' },
  { id: 'appearance', label: 'Appearance' },
  { id: 'security', label: 'Security' },
  { id: 'autostake', label: 'Auto-Stake' },
  { id: 'bot', label: 'Bot' },
  { id: 'network', label: 'Network' },
  { id: 'tokens', label: 'Tokens' },
  { id: 'logs', label: 'Logs' },
];

/** The address of a tab: "/settings" for General, "/settings/<id>" for the others. */
export function settingsPath(tab: string): string {
  return tab === 'general' ? '/settings' : '/settings/' + tab;
}

/**
 * The tab an address opens: "/settings/<id>" names it; an address of the older form
 * "/settings#<id>" still opens its tab; anything else opens General.
 */
export function tabOfLocation(pathname: string, hash = ''): string {
  const rest = pathname.replace(/^\/settings\/?/, '').replace(/\/+$/, '');
  const fromHash = hash.replace(/^#/, '');
  const id = rest || fromHash;
  return SETTINGS_TABS.some((t) => t.id === id) ? id : 'general';
}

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

/** The built-in row of a chain and environment. */
export function defaultRow(chain: ChainId, environment: NetworkEnv): NetworkConfig | undefined {
  return DEFAULT_NETWORK_CONFIGS.find((c) => c.chain === chain && c.environment === environment);
}

/** Two addresses naming the same place ("…:51234" and "…:51234/"); plain text compares trimmed. */
export function sameAddress(a: string, b: string): boolean {
  const norm = (t: string) => {
    try {
      return new URL(t.trim()).href;
    } catch {
      return t.trim();
    }
  };
  return norm(a) === norm(b);
}

/** Whether the typed text is the row's built-in address (typed in full, or as shown with its key hidden). */
function isDefaultText(chain: ChainId, environment: NetworkEnv, typed: string): boolean {
  const builtIn = defaultRow(chain, environment);
  if (!builtIn || typed.trim() === '') return false;
  return sameAddress(typed, builtIn.rpcUrl) || typed.trim() === maskedAddress(builtIn.rpcUrl);
}

/** Every address the wallet would open for this row once saved with this text, typed one first. */
export function connectedAddresses(
  chain: ChainId,
  environment: NetworkEnv,
  typed: string,
  existing: NetworkConfig | undefined,
): string[] {
  // The built-in address saves as the built-in row, with its own WebSocket address.
  if (isDefaultText(chain, environment, typed)) {
    const builtIn = defaultRow(chain, environment) as NetworkConfig;
    typed = builtIn.rpcUrl;
    existing = builtIn;
  }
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

// ---------------------------------------------------------------------------------------------
// A provider key in an endpoint's query is shown hidden

const KEY_PARAM = /([?&](?:api[-_]?key|apikey|key|token)=)([^&#]+)/gi;
export const KEY_MASK = '••••••••';

/** The address as a row shows it: a key in its query is replaced by dots. */
export function maskedAddress(address: string): string {
  return address.replace(KEY_PARAM, '$1' + KEY_MASK);
}

export const MASKED_KEY_TEXT =
  'The provider key of this address is hidden; type the whole address with its key, or restore the default.';

export interface RowEdit {
  /** What the field shows: the pending text, else the stored address with its key hidden. */
  shown: string;
  warning: string | null;
  /** What "save" stores, or null while it is disabled. */
  save: { rpcUrl: string; wsUrl?: string } | null;
  /** Whether the row differs from its built-in one (or has a pending edit): "Restore default" is offered. */
  restorable: boolean;
}

/**
 * The state of one endpoint row with its pending text (undefined when untouched). Save is off while
 * the text is unchanged or blank, while a warning shows (the wallet could not reach what would be
 * saved), and while the text still holds the hidden key. The built-in address, typed in full or as
 * shown, saves as the built-in row, with its WebSocket address and key.
 */
export function rowEdit(row: NetworkConfig, pending: string | undefined): RowEdit {
  const stored = maskedAddress(row.rpcUrl);
  const shown = pending ?? stored;
  const builtIn = defaultRow(row.chain, row.environment);
  const restorable =
    pending !== undefined ||
    !builtIn ||
    builtIn.rpcUrl !== row.rpcUrl ||
    builtIn.wsUrl !== row.wsUrl ||
    builtIn.explorerUrl !== row.explorerUrl;
  if (shown === stored || shown.trim() === '') return { shown, warning: null, save: null, restorable };
  const asDefault = isDefaultText(row.chain, row.environment, shown);
  const warning = !asDefault && shown.includes(KEY_MASK) ? MASKED_KEY_TEXT : networkWarning(row.chain, row.environment, shown, row);
  if (warning) return { shown, warning, save: null, restorable };
  const save = asDefault && builtIn ? { rpcUrl: builtIn.rpcUrl, wsUrl: builtIn.wsUrl } : { rpcUrl: shown.trim() };
  // Nothing would change: the text names what is stored.
  if (save.rpcUrl === row.rpcUrl && (save.wsUrl === undefined || save.wsUrl === row.wsUrl)) return { shown, warning: null, save: null, restorable };
  return { shown, warning: null, save, restorable };
}
