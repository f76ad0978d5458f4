// Display functions for values shown on screen.

export function formatFiat(value: number | null | undefined, currency = 'USD'): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return '—';
  const maximumFractionDigits = value < 1 ? 4 : 2;
  try {
    const usual = new Intl.NumberFormat('en-US', { style: 'currency', currency }).resolvedOptions()
      .minimumFractionDigits ?? 2;
    return new Intl.NumberFormat('en-US', {
      style: 'currency',
      currency,
      minimumFractionDigits: Math.min(usual, maximumFractionDigits),
      maximumFractionDigits,
    }).format(value);
  } catch {
    return value.toFixed(maximumFractionDigits) + ' ' + currency;
  }
}

const PLAIN_DECIMAL = /^([+-]?)(\d*)(?:\.(\d*))?$/;

/**
 * Plain decimal text formatted as `toLocaleString('en-US')` formats its number (grouped, rounded half
 * away from zero), but digit for digit: a number would round balances past 2^53 or with many
 * decimals. Null when the text is not a plain decimal.
 */
function formatDecimalText(text: string, maxDigits: number): string | null {
  const m = PLAIN_DECIMAL.exec(text.trim());
  if (!m || (m[2] === '' && (m[3] ?? '') === '')) return null;
  const [, sign, whole, fraction = ''] = m;
  const digits = Math.max(0, Math.min(20, Math.trunc(maxDigits)));
  let scaled = BigInt((whole || '0') + fraction.slice(0, digits).padEnd(digits, '0'));
  if ((fraction[digits] ?? '0') >= '5') scaled += 1n;
  const text10 = scaled.toString().padStart(digits + 1, '0');
  const intPart = text10.slice(0, text10.length - digits);
  const fracPart = text10.slice(text10.length - digits).replace(/0+$/, '');
  const grouped = intPart.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  return (sign === '-' ? '-' : '') + grouped + (fracPart ? '.' + fracPart : '');
}

export function formatAmount(value: unknown, maximumFractionDigits = 6): string {
  if (typeof value === 'string') {
    const exact = formatDecimalText(value, maximumFractionDigits);
    if (exact !== null) return exact;
  }
  const n = typeof value === 'string' ? Number(value) : value;
  if (typeof n === 'number' && Number.isFinite(n)) {
    return n.toLocaleString('en-US', { minimumFractionDigits: 0, maximumFractionDigits });
  }
  return String(value);
}

export function formatPercent(fraction: number | null | undefined): string {
  if (fraction === null || fraction === undefined || !Number.isFinite(fraction)) return '—';
  const pct = fraction * 100;
  return (pct > 0 ? '+' : '') + pct.toFixed(2) + '%';
}

export function shortenAddress(text: string, head = 6, tail = 4): string {
  if (!text || text.length <= head + tail + 1) return text;
  return text.slice(0, head) + '…' + (tail > 0 ? text.slice(-tail) : '');
}

export function formatDuration(ms: number): string {
  if (!(ms >= 0)) return '0s';
  const total = Math.floor(ms / 1000);
  const d = Math.floor(total / 86400);
  const h = Math.floor((total % 86400) / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  if (d > 0) return `${d}d ${h}h`;
  if (h > 0) return `${h}h ${m}m`;
  if (m > 0) return `${m}m ${s}s`;
  return `${s}s`;
}

// ---------------------------------------------------------------------------------------------
// Chain names, coin units and failures in the wallet's own words

/** Chain names as the screens write them. */
export const CHAIN_NAMES: Readonly<Record<string, string>> = { xrpl: 'XRPL', tx: 'TX', solana: 'Solana' };

/** The native coin of each chain: the unit its amounts are shown in. */
export const COIN_UNITS: Readonly<Record<string, string>> = { xrpl: 'XRP', tx: 'TX', solana: 'SOL' };

/** What a chain's reads talk to, as the user knows it. */
export const NODE_NAMES: Readonly<Record<string, string>> = { xrpl: 'XRPL server', tx: 'TX node', solana: 'Solana node' };

export const chainName = (chain: string): string => CHAIN_NAMES[chain] ?? chain.toUpperCase();

/** "excluding TX and Solana" — or nothing when the figures leave nothing out. */
export function excludingText(excluded: readonly string[]): string {
  if (excluded.length === 0) return '';
  const list = excluded.length === 1 ? excluded[0] : excluded.slice(0, -1).join(', ') + ' and ' + excluded[excluded.length - 1];
  return 'excluding ' + list;
}

export const coinUnit = (chain: string): string => COIN_UNITS[chain] ?? chain.toUpperCase();

/** A read that ran past the screen's own time limit. */
export class TimeLimitError extends Error {
  constructor(ms: number) {
    super(`no answer within ${Math.round(ms / 1000)} s`);
    this.name = 'TimeLimitError';
  }
}

export type FailureKind = 'offline' | 'timeout' | 'unreachable' | 'blocked' | 'error';

/** Who failed: a chain's node, or another service named in words ("price service"). */
export interface FailedService {
  name: string;
  /** A chain's node, whose address the user can change under Settings → Network. */
  chain?: string;
}

export interface Failure {
  kind: FailureKind;
  /** "TX node did not answer", "offline", … */
  reason: string;
  /** What the user can do, in one sentence. */
  advice: string;
  /** Whether the advice points at Settings → Network. */
  networkSettings: boolean;
  /** The library's own text, without keys, for the curious; may be empty. */
  raw: string;
}

export const nodeOf = (chain: string): FailedService => ({ name: NODE_NAMES[chain] ?? chainName(chain) + ' node', chain });

const BLOCKED = /operation is insecure|securityerror|content security policy|refused to connect|blocked by/i;
const TIMED_OUT = /time ?out|timed out|aborterror|aborted|no answer within/i;
const UNREACHABLE =
  /failed to fetch|load failed|networkerror|network error|fetch failed|could not connect|econnrefused|enotfound|eai_again|web ?socket|socket|not ?connected|disconnected|connection/i;

// A class name worth showing; minified builds rename library classes to a letter or two.
const SHOWN_NAME = /^[A-Z][A-Za-z]*(Error|Exception)$/;

const rawText = (error: unknown): string => {
  if (error instanceof Error) {
    const name = error.name !== 'Error' && SHOWN_NAME.test(error.name) ? error.name : '';
    if (!error.message) return name;
    return name ? `${name}: ${error.message}` : error.message;
  }
  if (error === undefined || error === null) return '';
  return String(error);
};

// Keys in endpoint addresses (a provider's key in the query) never reach the screen.
const withoutKeys = (text: string) => text.replace(/([?&](?:api[-_]?key|key|token)=)[^&\s"')]+/gi, '$1…');

/** Whether the page knows itself to be without a network. */
export function isOffline(): boolean {
  return typeof navigator !== 'undefined' && navigator.onLine === false;
}

export function failureKind(error: unknown, offline = isOffline()): FailureKind {
  if (offline) return 'offline';
  if (error instanceof TimeLimitError) return 'timeout';
  const text = rawText(error);
  if (BLOCKED.test(text)) return 'blocked';
  if (TIMED_OUT.test(text)) return 'timeout';
  if (UNREACHABLE.test(text)) return 'unreachable';
  return 'error';
}

/** A failed read described in the wallet's words: who failed, how, and what the user can do. */
export function describeFailure(service: FailedService, error: unknown, offline = isOffline()): Failure {
  const kind = failureKind(error, offline);
  const onNetwork = service.chain !== undefined;
  const raw = withoutKeys(rawText(error));
  switch (kind) {
    case 'offline':
      return { kind, reason: 'offline', advice: 'Check the internet connection, then retry.', networkSettings: false, raw };
    case 'timeout':
    case 'unreachable':
      return {
        kind,
        reason: `${service.name} ${kind === 'timeout' ? 'did not answer' : 'could not be reached'}`,
        advice: onNetwork ? 'Retry, or choose another server in Settings → Network.' : 'Retry in a moment.',
        networkSettings: onNetwork,
        raw,
      };
    case 'blocked':
      return {
        kind,
        reason: `${service.name} address is outside the wallet's allowed network list`,
        advice: onNetwork ? 'Restore the default address in Settings → Network.' : 'Retry in a moment.',
        networkSettings: onNetwork,
        raw,
      };
    default:
      return {
        kind,
        reason: `${service.name} answered with an error`,
        advice: onNetwork ? 'Retry in a moment, or choose another server in Settings → Network.' : 'Retry in a moment.',
        networkSettings: onNetwork,
        raw,
      };
  }
}

/** One line for a failed load: "Could not load <what> — <reason>. <advice>" (the raw text apart). */
export function failureLine(what: string, failure: Failure): string {
  return `Could not load ${what} — ${failure.reason}. ${failure.advice}`;
}
