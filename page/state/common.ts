// Small helpers the page shares between the chain adapters and the screens: time limits, byte
// encodings, JSON in local storage and addresses fit for a log. Light on purpose: it imports no
// chain client and not the store, so any screen or adapter can use it without pulling one in. The
// endpoint rules, which read the store, are in activeEndpoints.ts; the storage access the store
// and the bridge need is in storage.ts, so the first load does not carry the rest of these.

import { localStore } from './storage';

export { localStore };

/** Reads a JSON value from local storage; a missing, unreadable or unparsable value counts as none. */
export function readJson<T = unknown>(key: string): T | null {
  try {
    return JSON.parse(localStore()?.getItem(key) ?? 'null') as T | null;
  } catch {
    return null;
  }
}

/** Writes a JSON value to local storage; failures (quota, no storage) are ignored. */
export function writeJson(key: string, value: unknown): void {
  try {
    localStore()?.setItem(key, JSON.stringify(value));
  } catch {
    /* storage failures are ignored */
  }
}

/**
 * A metadata cache that expires as a whole: answers the stored object while its `fetchedAt` (ms)
 * is younger than `ttlMs` and `isValid` accepts it, else null.
 */
export function readJsonCache<T extends { fetchedAt: number }>(key: string, ttlMs: number, isValid: (v: T) => boolean = () => true): T | null {
  const cached = readJson<T>(key);
  if (!cached || typeof cached !== 'object' || typeof cached.fetchedAt !== 'number') return null;
  if (!(Date.now() - cached.fetchedAt < ttlMs)) return null;
  try {
    return isValid(cached) ? cached : null;
  } catch {
    return null;
  }
}

/**
 * Races `work` against a timer of `ms` milliseconds. The timer rejects with "<label> timeout after
 * <ms>ms" unless `describe` words it otherwise; it is cleared whichever way the race ends.
 */
export function withTimeout<T>(work: Promise<T>, ms: number, label: string, describe?: (label: string, ms: number) => string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(describe ? describe(label, ms) : `${label} timeout after ${ms}ms`)), ms);
  });
  return Promise.race([work, timeout]).finally(() => clearTimeout(timer));
}

/** Runs `run` with an abort signal that fires after `ms` milliseconds (for fetch). */
export async function withAbortTimer<T>(ms: number, run: (signal: AbortSignal) => Promise<T>): Promise<T> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), ms);
  try {
    return await run(controller.signal);
  } finally {
    clearTimeout(timer);
  }
}

export function bytesToHex(bytes: Uint8Array, upper = false): string {
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return upper ? hex.toUpperCase() : hex;
}

/** Decodes hexadecimal text (either case); throws on an odd length or a non-hex digit. */
export function hexToBytes(hex: string): Uint8Array<ArrayBuffer> {
  if (hex.length % 2 !== 0 || !/^[0-9a-fA-F]*$/.test(hex)) throw new Error('invalid hex');
  const out = new Uint8Array(new ArrayBuffer(hex.length / 2));
  for (let i = 0; i < out.length; i++) out[i] = parseInt(hex.slice(2 * i, 2 * i + 2), 16);
  return out;
}

export function bytesToBase64(bytes: Uint8Array): string {
  let text = '';
  for (const b of bytes) text += String.fromCharCode(b);
  return btoa(text);
}

export function base64ToBytes(text: string): Uint8Array {
  return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
}

// ---------------------------------------------------------------------------------------------
// Addresses in messages and logs

/** A provider key carried in an endpoint's query never reaches a message, a log or an error. */
export function scrubApiKey(text: string): string {
  return text.replace(/(api[-_]?key=)[^&\s"')]+/gi, '$1***');
}

/**
 * An address as it may appear in a log: scheme, host, port and path only. The query (where
 * provider keys travel) and any user information are removed; text that is not an absolute
 * address is reduced to what precedes its first "?" or "#".
 */
export function loggableUrl(address: string): string {
  try {
    const url = new URL(address);
    if (url.host) {
      url.username = '';
      url.password = '';
      url.search = '';
      url.hash = '';
      return url.toString();
    }
  } catch {
    /* not an absolute address: cut by hand below */
  }
  const bare = String(address).split(/[?#]/)[0];
  return bare.includes('@') ? bare.slice(bare.lastIndexOf('@') + 1) : bare;
}
