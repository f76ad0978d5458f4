import { describe, expect, it, vi } from 'vitest';
import { PublicKey } from '@solana/web3.js';
import { DEFAULT_NETWORK_CONFIGS } from '../../state/endpoints';
import type { NetworkConfig } from '../../state/store';
import { drawSix } from './Modals';
import {
  changePasswordHints,
  changePasswordValid,
  EMPTY_FOLLOW_FORM,
  followRecord,
  networkWarning,
  nextPriceOverrides,
  OUTSIDE_LIST_TEXT,
  type FollowForm,
} from './rules';

describe('price overrides', () => {
  const start = { xrpl: 2, tx: 0.01 };
  it.each([
    ['tx', '-1', start],
    ['tx', '-0.000001', start],
    ['tx', '1e400', start],
    ['xrpl', '', { tx: 0.01 }],
    ['xrpl', '   ', { tx: 0.01 }],
    ['tx', '0', { xrpl: 2, tx: 0 }],
    ['solana', ' 3.5 ', { xrpl: 2, tx: 0.01, solana: 3.5 }],
    ['xrpl', '0.000001', { xrpl: 0.000001, tx: 0.01 }],
  ] as const)('%s edited to %j gives %j', (chain, text, expected) => {
    expect(nextPriceOverrides(start, chain, text)).toEqual(expected);
  });

  it('never changes the map it was given', () => {
    const map = { xrpl: 2 };
    nextPriceOverrides(map, 'xrpl', '');
    nextPriceOverrides(map, 'tx', '5');
    expect(map).toEqual({ xrpl: 2 });
  });
});

describe('change-password form', () => {
  it.each([
    [{ current: '', next: '', confirm: '' }, [], false],
    [{ current: 'old-pass-1', next: 'short', confirm: '' }, ['Minimum 8 characters.'], false],
    [{ current: 'old-pass-1', next: 'new-pass-1', confirm: 'new-pass-2' }, ['Passwords do not match.'], false],
    [{ current: 'same-pass-1', next: 'same-pass-1', confirm: 'same-pass-1' }, ['New password must differ from the current one.'], false],
    [{ current: '', next: 'new-pass-1', confirm: 'new-pass-1' }, [], false],
    [{ current: 'x', next: '1234567', confirm: '1234567' }, ['Minimum 8 characters.'], false],
    [{ current: 'x', next: '12345678', confirm: '12345678' }, [], true],
    [{ current: 'old-pass-1', next: 'new-pass-1', confirm: 'new-pass-1' }, [], true],
  ])('%j → hints %j, valid %s', (form, hints, valid) => {
    expect(changePasswordHints(form)).toEqual(hints);
    expect(changePasswordValid(form)).toBe(valid);
  });
});

describe('follow-token ids', () => {
  const form = (patch: Partial<FollowForm>): FollowForm => ({ ...EMPTY_FOLLOW_FORM, symbol: 'tok', ...patch });
  const USDC = 'EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v';
  const ISSUER = 'rN7n7otQDd6FczFgLdSqtcsAUxDkw6fzRH';

  it.each([
    // accepted
    [{ chain: 'solana', id: ` ${USDC} ` }, { id: USDC, mint: USDC, chain: 'solana' }],
    [{ chain: 'solana', id: 'So11111111111111111111111111111111111111112' }, { mint: 'So11111111111111111111111111111111111111112' }],
    [{ chain: 'tx', id: 'utestcore' }, { id: 'utestcore', denom: 'utestcore' }],
    [{ chain: 'tx', id: 'ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2' }, { chain: 'tx' }],
    [{ chain: 'tx', id: 'xrpl11f82115a5-core1zhs909jp9yktml6qqx9f0ptcq2xnhhj99cja03j3lfcsp2pgm86studdrz' }, { chain: 'tx' }],
    [{ chain: 'xrpl', id: 'USD', issuer: ISSUER }, { id: ISSUER + '.USD', issuer: ISSUER }],
    [{ chain: 'xrpl', id: '534F4C4F00000000000000000000000000000000', issuer: ISSUER }, { issuer: ISSUER }],
    // the other checks come first, in the screen's order
    [{ symbol: '  ' }, 'Symbol required'],
    [{ decimals: '19' }, 'Decimals must be 0-18'],
    [{ decimals: 'x' }, 'Decimals must be 0-18'],
    [{ decimals: '-1' }, 'Decimals must be 0-18'],
    [{ chain: 'xrpl', id: 'USD', issuer: ' ' }, 'XRPL requires currency code + issuer'],
    [{ chain: 'tx', id: '' }, 'TX requires a denom'],
    [{ chain: 'solana', id: ' ' }, 'Solana requires a mint address'],
    // refused ids
    [{ chain: 'tx', id: 'ab' }, 'Invalid denom'],
    [{ chain: 'tx', id: '1core' }, 'Invalid denom'],
    [{ chain: 'tx', id: 'u core' }, 'Invalid denom'],
    [{ chain: 'tx', id: 'ucore?x=1' }, 'Invalid denom'],
    [{ chain: 'tx', id: '../../admin' }, 'Invalid denom'],
    [{ chain: 'tx', id: 'a' + 'b'.repeat(128) }, 'Invalid denom'],
    [{ chain: 'solana', id: USDC.slice(0, -10) }, 'Invalid mint address'],
    [{ chain: 'solana', id: USDC + '1' }, 'Invalid mint address'],
    [{ chain: 'solana', id: 'EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt10' }, 'Invalid mint address'],
    [{ chain: 'xrpl', id: 'USD', issuer: 'rN7n7otQDd6FczFgLdSqtcsAUxDkw6fzRh' }, 'Invalid issuer or currency'],
    [{ chain: 'xrpl', id: 'USDC', issuer: ISSUER }, 'Invalid issuer or currency'],
    [{ chain: 'xrpl', id: '534F4C4F0000000000000000000000000000000', issuer: ISSUER }, 'Invalid issuer or currency'],
  ] as [Partial<FollowForm>, string | Record<string, string>][])('%j → %j', (patch, expected) => {
    const result = followRecord(form(patch), 'wallet-1');
    if (typeof expected === 'string') expect(result).toEqual({ error: expected });
    else expect('token' in result && result.token).toMatchObject({ ...expected, symbol: 'TOK', verified: false });
  });

  it('refuses without an active wallet before anything else', () => {
    expect(followRecord(form({ symbol: '' }), null)).toEqual({ error: 'No active wallet selected' });
  });

  it('accepts exactly the mints that the Solana library reads as 32-byte keys', () => {
    const samples = [USDC, '11111111111111111111111111111111', '1111111111111111111111111111111', 'J1toso1uCk3RLmjorhTtrVwY9HJ7X8V9yYac6Y7kGCPn', '3yZe7d', 'zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz'];
    for (const mint of samples) {
      let libraryAccepts = true;
      try {
        libraryAccepts = new PublicKey(mint).toBase58() === mint;
      } catch {
        libraryAccepts = false;
      }
      expect('token' in followRecord(form({ chain: 'solana', id: mint }), 'w'), mint).toBe(libraryAccepts);
    }
  });
});

describe('network warning', () => {
  const row = (chain: string, env: string): NetworkConfig =>
    DEFAULT_NETWORK_CONFIGS.find((c) => c.chain === chain && c.environment === env) as NetworkConfig;
  const derived = (origin: string) =>
    'The wallet connects to ' +
    origin +
    " for this address, which is outside its allowed network list; enter the server's WebSocket address (wss://…) instead.";

  it.each([
    // the defaults and other listed servers
    ['tx', 'testnet', 'https://full-node.testnet-1.coreum.dev:26657', true, null],
    ['tx', 'mainnet', 'https://full-node.mainnet-1.coreum.dev:26657/', true, null],
    ['xrpl', 'testnet', 'https://s.altnet.rippletest.net:51234', true, null],
    ['xrpl', 'mainnet', 'https://xrplcluster.com', true, null],
    ['xrpl', 'mainnet', 'wss://s2.ripple.com', true, null],
    ['xrpl', 'mainnet', 'wss://s1.ripple.com:443/', true, null],
    ['solana', 'mainnet', 'https://api.mainnet-beta.solana.com', true, null],
    ['solana', 'mainnet', 'https://rpc.ankr.com/solana', true, null],
    // the typed address itself is not listed
    ['solana', 'testnet', 'https://rpc.example.org', true, OUTSIDE_LIST_TEXT],
    ['solana', 'testnet', 'not an address', true, OUTSIDE_LIST_TEXT],
    ['xrpl', 'mainnet', 'http://xrplcluster.com', true, OUTSIDE_LIST_TEXT],
    ['tx', 'testnet', 'https://full-node.testnet-1.coreum.dev', true, OUTSIDE_LIST_TEXT],
    ['tx', 'testnet', 'https://127.0.0.1:26657', true, OUTSIDE_LIST_TEXT],
    // only an address derived from it is not listed
    ['tx', 'testnet', 'wss://full-node.testnet-1.coreum.dev:26657', true, derived('wss://full-node.testnet-1.coreum.dev:1317')],
    ['xrpl', 'testnet', 'https://s.altnet.rippletest.net:51234', false, derived('wss://s.altnet.rippletest.net:51234')],
    ['xrpl', 'mainnet', 'https://s1.ripple.com:51234', true, derived('wss://s1.ripple.com:51234')],
    ['xrpl', 'mainnet', 'https://s2.ripple.com:51234', false, derived('wss://s2.ripple.com:51234')],
    // an empty field says nothing (save is off anyway)
    ['xrpl', 'mainnet', '  ', true, null],
  ] as const)('%s %s %j (row kept: %s)', (chain, env, typed, keepRow, expected) => {
    expect(networkWarning(chain, env, typed, keepRow ? row(chain, env) : undefined)).toBe(expected);
  });
});

describe('anti-phishing word chooser', () => {
  it('offers six different words even when the draw repeats one', () => {
    // 29 and 43 are both "vivid"; 0 then repeats "compass".
    const bytes = [29, 43, 0, 0, 1, 2, 3, 4];
    const spy = vi.spyOn(crypto, 'getRandomValues').mockImplementation(((a: Uint8Array) => {
      a[0] = bytes.shift() ?? 0;
      return a;
    }) as typeof crypto.getRandomValues);
    const words = drawSix();
    spy.mockRestore();
    expect(new Set(words).size).toBe(6);
  });
});
