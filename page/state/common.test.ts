import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  base64ToBytes,
  bytesToBase64,
  bytesToHex,
  hexToBytes,
  loggableUrl,
  readJsonCache,
  withAbortTimer,
  withTimeout,
} from './common';

afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

describe('addresses in logs', () => {
  it.each([
    ['https://mainnet.helius-rpc.com/?api-key=secret-key', 'https://mainnet.helius-rpc.com/'],
    ['https://user:pw@node.example:26657/path?x=1#frag', 'https://node.example:26657/path'],
    ['not a url?api-key=k', 'not a url'],
    ['user:pw@host/x?y', 'host/x'],
  ])('loggableUrl(%s) keeps no query or user information', (input, expected) => {
    expect(loggableUrl(input)).toBe(expected);
  });
});

describe('withTimeout', () => {
  it('rejects with the label and limit when the work is late, and passes the answer through otherwise', async () => {
    vi.useFakeTimers();
    const late = withTimeout(new Promise(() => undefined), 6000, 'xrpl-account_info');
    const check = expect(late).rejects.toThrow('xrpl-account_info timeout after 6000ms');
    await vi.advanceTimersByTimeAsync(6000);
    await check;
    await expect(withTimeout(Promise.resolve(7), 10, 'x')).resolves.toBe(7);
    await expect(withTimeout(Promise.reject(new Error('node said no')), 10, 'x')).rejects.toThrow('node said no');
    expect(vi.getTimerCount()).toBe(0);
  });

  it('aborts a fetch-style call when its timer fires', async () => {
    vi.useFakeTimers();
    const seen = withAbortTimer(5000, (signal) => new Promise((_, reject) => signal.addEventListener('abort', () => reject(new Error('aborted')))));
    const check = expect(seen).rejects.toThrow('aborted');
    await vi.advanceTimersByTimeAsync(5000);
    await check;
  });
});

describe('byte encodings', () => {
  it('round-trip and agree with Node Buffer', () => {
    const bytes = new Uint8Array([0, 1, 0x7f, 0x80, 0xfe, 0xff]);
    expect(bytesToHex(bytes)).toBe(Buffer.from(bytes).toString('hex'));
    expect(bytesToHex(bytes, true)).toBe('00017F80FEFF');
    expect([...hexToBytes('00017F80feff')]).toEqual([...bytes]);
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
    expect([...base64ToBytes(Buffer.from(bytes).toString('base64'))]).toEqual([...bytes]);
    expect(() => hexToBytes('abc')).toThrow();
    expect(() => hexToBytes('zz')).toThrow();
  });
});

describe('readJsonCache', () => {
  it('answers a fresh, valid cache only', () => {
    const now = Date.now();
    localStorage.setItem('k', JSON.stringify({ fetchedAt: now - 1000, byMint: { a: 1 } }));
    expect(readJsonCache('k', 5000, (c: any) => !!c.byMint)).toEqual({ fetchedAt: now - 1000, byMint: { a: 1 } });
    expect(readJsonCache('k', 1000)).toBeNull(); // expired
    expect(readJsonCache('k', 5000, (c: any) => !!c.byDenom)).toBeNull();
    localStorage.setItem('k', '{broken');
    expect(readJsonCache('k', 5000)).toBeNull();
    localStorage.setItem('k', JSON.stringify({ fetchedAt: 'yesterday' }));
    expect(readJsonCache('k', 5000)).toBeNull();
  });
});
