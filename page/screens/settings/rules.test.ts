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
  KEY_MASK,
  maskedAddress,
  MASKED_KEY_TEXT,
  networkWarning,
  nextPriceOverrides,
  OUTSIDE_LIST_TEXT,
  rowEdit,
  SETTINGS_TABS,
  settingsPath,
  tabOfLocation,
  type FollowForm,
} from './rules';
import { SOLANA_MAINNET_PROVIDER_RPC } from '../../state/endpoints';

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
    // the row's own built-in address, re-typed after another server was saved: its socket comes back
    ['xrpl', 'testnet', 'https://s.altnet.rippletest.net:51234', false, null],
    ['xrpl', 'testnet', 'https://s.altnet.rippletest.net:51234/', false, null],
    ['xrpl', 'mainnet', 'https://s1.ripple.com:51234', true, derived('wss://s1.ripple.com:51234')],
    ['xrpl', 'mainnet', 'https://s2.ripple.com:51234', false, derived('wss://s2.ripple.com:51234')],
    // an empty field says nothing (save is off anyway)
    ['xrpl', 'mainnet', '  ', true, null],
  ] as const)('%s %s %j (row kept: %s)', (chain, env, typed, keepRow, expected) => {
    expect(networkWarning(chain, env, typed, keepRow ? row(chain, env) : undefined)).toBe(expected);
  });
});

describe('endpoint rows: what save may store', () => {
  const row = (chain: string, env: string, patch: Partial<NetworkConfig> = {}): NetworkConfig => ({
    ...(DEFAULT_NETWORK_CONFIGS.find((c) => c.chain === chain && c.environment === env) as NetworkConfig),
    ...patch,
  });
  const other = row('xrpl', 'testnet', { rpcUrl: 'wss://xrplcluster.com', wsUrl: undefined });
  const KEYED = 'https://mainnet.helius-rpc.com/?api-key=' + KEY_MASK;

  // row, pending text → warning, what save stores (null: disabled)
  it.each<[string, NetworkConfig, string | undefined, string | null, { rpcUrl: string; wsUrl?: string } | null]>([
    ['untouched', row('xrpl', 'testnet'), undefined, null, null],
    ['blank', row('xrpl', 'testnet'), '   ', null, null],
    ['the stored address again', other, ' wss://xrplcluster.com ', null, null],
    ['not an address', row('xrpl', 'testnet'), 'not a url', OUTSIDE_LIST_TEXT, null],
    ['a script address', row('solana', 'testnet'), 'javascript:alert(1)', OUTSIDE_LIST_TEXT, null],
    ['an outside host', row('tx', 'testnet'), 'https://rpc.example.org', OUTSIDE_LIST_TEXT, null],
    ['plain http of a listed host', row('xrpl', 'mainnet'), 'http://xrplcluster.com', OUTSIDE_LIST_TEXT, null],
    [
      'an address whose socket the wallet cannot reach',
      row('xrpl', 'mainnet'),
      'https://s1.ripple.com:51234',
      'The wallet connects to wss://s1.ripple.com:51234 for this address, which is outside its allowed network list; enter the server\'s WebSocket address (wss://…) instead.',
      null,
    ],
    ['another listed server, saved trimmed', row('xrpl', 'testnet'), ' wss://xrplcluster.com ', null, { rpcUrl: 'wss://xrplcluster.com' }],
    [
      'the built-in address re-typed after another server: saved with its own socket',
      other,
      'https://s.altnet.rippletest.net:51234',
      null,
      { rpcUrl: 'https://s.altnet.rippletest.net:51234', wsUrl: 'wss://s.altnet.rippletest.net:51233' },
    ],
    [
      'the built-in address with a trailing slash',
      other,
      'https://s.altnet.rippletest.net:51234/',
      null,
      { rpcUrl: 'https://s.altnet.rippletest.net:51234', wsUrl: 'wss://s.altnet.rippletest.net:51233' },
    ],
    ['the built-in address of an untouched row changes nothing', row('xrpl', 'testnet'), 'https://s.altnet.rippletest.net:51234/', null, null],
    ['an edit that keeps the hidden key', row('solana', 'mainnet'), KEYED + '&x=1', MASKED_KEY_TEXT, null],
    [
      'the hidden built-in address typed into another row: the key comes back',
      row('solana', 'mainnet', { rpcUrl: 'https://api.mainnet-beta.solana.com' }),
      KEYED,
      null,
      { rpcUrl: SOLANA_MAINNET_PROVIDER_RPC },
    ],
    [
      'an address with its own key: stored exactly as typed',
      row('solana', 'mainnet'),
      ' https://mainnet.helius-rpc.com/?api-key=my-own-key ',
      null,
      { rpcUrl: 'https://mainnet.helius-rpc.com/?api-key=my-own-key' },
    ],
  ])('%s', (_name, r, pending, warning, save) => {
    const edit = rowEdit(r, pending);
    expect(edit.warning).toBe(warning);
    expect(edit.save).toEqual(save);
  });

  it('the provider key of the built-in Solana row is never shown, and the row offers no restore until changed', () => {
    const solana = row('solana', 'mainnet');
    const key = new URL(SOLANA_MAINNET_PROVIDER_RPC).searchParams.get('api-key')!;
    expect(key.length).toBeGreaterThan(8);
    const edit = rowEdit(solana, undefined);
    expect(edit.shown).toBe(KEYED);
    expect(edit.shown).not.toContain(key);
    expect(edit.restorable).toBe(false);
    expect(rowEdit(solana, 'https://api.mainnet-beta.solana.com').restorable).toBe(true);
    expect(rowEdit(row('solana', 'mainnet', { rpcUrl: 'https://rpc.ankr.com/solana' }), undefined).restorable).toBe(true);
    expect(rowEdit(row('xrpl', 'testnet', { wsUrl: undefined }), undefined).restorable).toBe(true);
  });

  it.each([
    ['https://h.example/?api-key=abc&x=1', 'https://h.example/?api-key=' + KEY_MASK + '&x=1'],
    ['https://h.example/v1?token=t0k&apikey=k', 'https://h.example/v1?token=' + KEY_MASK + '&apikey=' + KEY_MASK],
    ['https://h.example/?monkey=1', 'https://h.example/?monkey=1'],
    ['https://h.example/', 'https://h.example/'],
  ])('%s is shown as %s', (address, shown) => expect(maskedAddress(address)).toBe(shown));
});

describe('settings tab addresses', () => {
  it('every tab has its own address, General the screen\'s own', () => {
    expect(SETTINGS_TABS.map((t) => settingsPath(t.id))).toEqual([
      '/settings',
      '/settings/appearance',
      '/settings/security',
      '/settings/autostake',
      '/settings/bot',
      '/settings/network',
      '/settings/tokens',
      '/settings/logs',
    ]);
    for (const t of SETTINGS_TABS) expect(tabOfLocation(settingsPath(t.id))).toBe(t.id);
  });

  it.each([
    ['/settings', '', 'general'],
    ['/settings/', '', 'general'],
    ['/settings/network', '', 'network'],
    ['/settings/autostake/', '', 'autostake'],
    ['/settings', '#appearance', 'appearance'],
    ['/settings', '#nowhere', 'general'],
    ['/settings/nowhere', '', 'general'],
    ['/settings/network/extra', '', 'general'],
  ])('%s%s opens %s', (path, hash, tab) => expect(tabOfLocation(path, hash)).toBe(tab));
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
