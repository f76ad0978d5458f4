import { afterEach, describe, expect, it, vi } from 'vitest';
import type { WalletPublic } from './records';

const KEY = 'varnholm-app-state';

async function loadStore(stored?: unknown) {
  localStorage.clear();
  if (stored !== undefined) localStorage.setItem(KEY, typeof stored === 'string' ? stored : JSON.stringify(stored));
  vi.resetModules();
  return import('./store');
}

function stored() {
  return JSON.parse(localStorage.getItem(KEY) ?? 'null');
}

function corePublic(id: string, chains: string[] = ['xrpl']): WalletPublic {
  return {
    id,
    label: 'L ' + id,
    source_kind: 'bip39',
    word_count: 24,
    has_passphrase: true,
    enabled_chains: chains,
    theme_accent: '',
    created_at: 1_700_000_000,
    accounts: chains.map((chain) => ({
      id: `acct-${chain}-${id}`,
      wallet_id: id,
      chain,
      derivation_path: "m/44'/144'/0'/0/0",
      account_index: 0,
      public_key_hex: 'ab',
      address: 'addr-' + id,
      label: chain,
      read_only: false,
    })),
  };
}

afterEach(() => {
  delete window.__varnholm;
  vi.useRealTimers();
});

describe('persisted record', () => {
  it('has the fixed shape and key order and never stores an open session', async () => {
    const { useStore } = await loadStore();
    const s = useStore.getState();
    s.setVault({ initialized: true, unlocked: true, hasDuressPassword: true, duressActive: true, lockAt: 123 });
    const record = stored();
    expect(Object.keys(record)).toEqual(['state', 'version']);
    expect(record.version).toBe(10);
    expect(Object.keys(record.state)).toEqual([
      'wallets',
      'accounts',
      'activeWalletId',
      'network',
      'settings',
      'theme',
      'vault',
    ]);
    expect(record.state.vault).toEqual({
      initialized: true,
      hasDuressPassword: true,
      antiPhishing: null,
      unlocked: false,
      lockAt: null,
      duressActive: false,
    });
    expect(Object.keys(record.state.settings)).toHaveLength(17);
    expect(record.state.network.configs.map((c: { chain: string; environment: string }) => c.chain + '/' + c.environment)).toEqual([
      'xrpl/testnet',
      'tx/testnet',
      'solana/testnet',
      'xrpl/mainnet',
      'tx/mainnet',
      'solana/mainnet',
    ]);
  });

  it('a reload of an unlocked page starts locked even if the stored copy was altered', async () => {
    const { useStore } = await loadStore({
      state: { vault: { initialized: true, unlocked: true, lockAt: 5, duressActive: true, hasDuressPassword: false, antiPhishing: null } },
      version: 10,
    });
    expect(useStore.getState().vault).toMatchObject({ initialized: true, unlocked: false, lockAt: null, duressActive: false });
  });

  it('keeps the defaults when the stored text is not JSON', async () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { useStore, DEFAULT_SETTINGS } = await loadStore('{not json');
    expect(useStore.getState().settings).toEqual(DEFAULT_SETTINGS);
    expect(spy).toHaveBeenCalled();
    spy.mockRestore();
  });

  it('merges shallowly: a stored settings object replaces the defaults whole', async () => {
    const { useStore } = await loadStore({ state: { settings: { fiat: 'EUR' } }, version: 10 });
    expect(useStore.getState().settings).toEqual({ fiat: 'EUR' });
    expect(useStore.getState().theme).toEqual({ mode: 'dark', accent: 'deep-blue' });
  });

  it('ignores stored keys outside the record', async () => {
    const { useStore } = await loadStore({ state: { lock: 'x', hiddenLists: { wallets: [] } }, version: 10 });
    expect(typeof useStore.getState().lock).toBe('function');
    expect(useStore.getState().hiddenLists).toBeNull();
  });
});

describe('migration', () => {
  const older = {
    settings: { fiat: 'EUR', rewardStrategyDefault: 'manual' },
    network: {
      environment: 'mainnet',
      configs: [
        { chain: 'solana', environment: 'mainnet', rpcUrl: 'https://api.mainnet-beta.solana.com', explorerUrl: 'e' },
        { chain: 'solana', environment: 'testnet', rpcUrl: 'https://api.mainnet-beta.solana.com', explorerUrl: 'e' },
        { chain: 'solana', environment: 'mainnet', rpcUrl: 'https://my.own.rpc', explorerUrl: 'e' },
      ],
    },
  };

  it('brings a version 9 record up to date and writes it back at once', async () => {
    const { useStore, DEFAULT_NETWORK_CONFIGS } = await Promise.all([
      loadStore({ state: structuredClone(older), version: 9 }),
      import('./endpoints'),
    ]).then(([store, endpoints]) => ({ ...store, ...endpoints }));
    const s = useStore.getState();
    expect(s.settings.backgroundAutoStakeDesired).toBe(true);
    expect(s.settings.fiat).toBe('EUR');
    expect(s.settings.rewardStrategyDefault).toBe('auto-compound');
    const solanaMain = DEFAULT_NETWORK_CONFIGS.find((c) => c.chain === 'solana' && c.environment === 'mainnet')!;
    expect(s.network.configs.map((c) => c.rpcUrl)).toEqual([
      solanaMain.rpcUrl,
      'https://api.mainnet-beta.solana.com',
      'https://my.own.rpc',
    ]);
    expect(stored().version).toBe(10);
    expect(stored().state.settings.backgroundAutoStakeDesired).toBe(true);
  });

  it.each([10, undefined, '9'])('leaves a record with version %j unchanged', async (version) => {
    const { useStore } = await loadStore({ state: structuredClone(older), version });
    const s = useStore.getState();
    expect('backgroundAutoStakeDesired' in s.settings).toBe(false);
    expect(s.settings.rewardStrategyDefault).toBe('manual');
    expect(s.network.configs[0].rpcUrl).toBe('https://api.mainnet-beta.solana.com');
  });
});

describe('actions', () => {
  it('patchNetworkConfig keeps wsUrl only for the same host, trims, appends new rows', async () => {
    const { useStore } = await loadStore();
    const row = (chain: string, env: string) =>
      useStore.getState().network.configs.find((c) => c.chain === chain && c.environment === env);
    const before = row('xrpl', 'testnet')!;
    useStore.getState().patchNetworkConfig('xrpl', 'testnet', '  https://s.altnet.rippletest.net:51235/  ');
    expect(row('xrpl', 'testnet')).toEqual({
      chain: 'xrpl',
      environment: 'testnet',
      rpcUrl: 'https://s.altnet.rippletest.net:51235/',
      wsUrl: before.wsUrl,
      explorerUrl: before.explorerUrl,
    });
    useStore.getState().patchNetworkConfig('xrpl', 'testnet', 'https://other.example');
    expect(row('xrpl', 'testnet')).toEqual({
      chain: 'xrpl',
      environment: 'testnet',
      rpcUrl: 'https://other.example',
      explorerUrl: before.explorerUrl,
    });
    useStore.getState().patchNetworkConfig('xrpl', 'testnet', 'https://third.example', ' wss://third.example ');
    expect(row('xrpl', 'testnet')?.wsUrl).toBe('wss://third.example');
    expect(useStore.getState().network.configs.findIndex((c) => c.chain === 'xrpl' && c.environment === 'testnet')).toBe(0);

    useStore.setState((s) => ({ network: { ...s.network, configs: s.network.configs.filter((c) => c.chain !== 'tx') } }));
    useStore.getState().patchNetworkConfig('tx', 'mainnet', 'https://n.example:26657');
    expect(useStore.getState().network.configs.at(-1)).toEqual({
      chain: 'tx',
      environment: 'mainnet',
      rpcUrl: 'https://n.example:26657',
      explorerUrl: '',
    });
  });

  it('addWallet, toggleWalletChain and removeWallet keep lists and the active wallet consistent', async () => {
    const { useStore, walletFromPublic, accountFromPublic } = await loadStore();
    const a = corePublic('wallet-a', ['xrpl', 'tx']);
    const b = corePublic('wallet-b');
    const s = () => useStore.getState();
    s().addWallet(walletFromPublic(a), a.accounts.map(accountFromPublic));
    s().addWallet(walletFromPublic(b), b.accounts.map(accountFromPublic));
    expect(s().activeWalletId).toBe('wallet-a');
    expect(s().wallets[0]).toMatchObject({ createdAt: 1_700_000_000_000, enabledChains: ['xrpl', 'tx'] });
    expect('themeAccent' in s().wallets[0]).toBe(false);
    s().toggleWalletChain('wallet-a', 'solana', true);
    s().toggleWalletChain('wallet-a', 'solana', true);
    s().toggleWalletChain('wallet-a', 'xrpl', false);
    expect(s().wallets[0].enabledChains).toEqual(['tx', 'solana']);
    localStorage.setItem('varnholm-tokens-wallet-a', '[]');
    s().removeWallet('wallet-a');
    expect(localStorage.getItem('varnholm-tokens-wallet-a')).toBeNull();
    expect(s().activeWalletId).toBe('wallet-b');
    expect(s().accounts.every((x) => x.walletId === 'wallet-b')).toBe(true);
    s().removeWallet('wallet-b');
    expect(s().activeWalletId).toBeNull();
  });

  it('pingActivity sets or clears the deadline', async () => {
    vi.useFakeTimers({ now: 1_000_000 });
    const { useStore } = await loadStore();
    useStore.getState().pingActivity();
    expect(useStore.getState().vault.lockAt).toBe(1_000_000 + 5 * 60_000);
    useStore.getState().patchSettings({ autoLockMinutes: 0 });
    useStore.getState().pingActivity();
    expect(useStore.getState().vault.lockAt).toBeNull();
  });

  it('lock changes nothing when the core refuses', async () => {
    window.__varnholm = {
      invoke: () => Promise.reject('Command vault_lock not found'),
      listen: () => () => undefined,
      plugin: () => Promise.resolve(null),
    };
    const { useStore } = await loadStore();
    useStore.getState().setVault({ initialized: true, unlocked: true });
    await expect(useStore.getState().lock()).rejects.toBe('Command vault_lock not found');
    expect(useStore.getState().vault.unlocked).toBe(true);
  });

  it('reconcileWallets adds core-only wallets, drops page-only ones, keeps shared page records', async () => {
    const { useStore, walletFromPublic, accountFromPublic } = await loadStore();
    const s = () => useStore.getState();
    const shared = corePublic('wallet-shared');
    const pageOnly = corePublic('wallet-gone');
    s().addWallet(walletFromPublic(pageOnly), pageOnly.accounts.map(accountFromPublic));
    s().addWallet({ ...walletFromPublic(shared), themeAccent: 'forest', enabledChains: ['xrpl', 'solana'] }, []);
    localStorage.setItem('varnholm-tokens-wallet-gone', 'kept');
    s().reconcileWallets([shared, corePublic('wallet-new', ['tx'])]);
    expect(s().wallets.map((w) => w.id)).toEqual(['wallet-shared', 'wallet-new']);
    expect(s().wallets[0]).toMatchObject({ themeAccent: 'forest', enabledChains: ['xrpl', 'solana'] });
    expect(s().wallets[1].source).toMatchObject({ type: 'bip39', hasPassphrase: true, wordCount: 24 });
    expect(s().accounts.map((a) => a.walletId)).toEqual(['wallet-new']);
    expect(s().activeWalletId).toBe('wallet-shared');
    expect(localStorage.getItem('varnholm-tokens-wallet-gone')).toBe('kept');
  });

  it('what a duress session changes stays in memory for it alone: nothing is stored, the lock puts the real state back', async () => {
    const { useStore, walletFromPublic, accountFromPublic } = await loadStore();
    window.__varnholm = { invoke: async () => null, listen: () => () => undefined, plugin: async () => null };
    const s = () => useStore.getState();
    const real = corePublic('wallet-real');
    s().addWallet(walletFromPublic(real), real.accounts.map(accountFromPublic));
    s().setVault({ initialized: true, hasDuressPassword: true, antiPhishing: { format: 'curated', value: 'harbor' } });
    s().patchSettings({ fiat: 'EUR' });
    const before = localStorage.getItem(KEY);
    const realState = { network: s().network, settings: s().settings, theme: s().theme };

    s().showDecoyWallets([corePublic('wallet-duress-mock', ['xrpl', 'tx', 'solana'])]);
    s().setVault({ unlocked: true, duressActive: true });
    // What a coercer could change in the session: each stays for it, and none is written.
    const changes: [string, () => void][] = [
      ['a setting', () => s().patchSettings({ fiat: 'JPY', hideBalances: true, rememberPasswordOnThisPc: true })],
      ['a network row', () => s().patchNetworkConfig('xrpl', 'testnet', 'https://coercer.example:51234')],
      ['the environment', () => s().setEnvironment('mainnet')],
      ['the theme', () => s().setTheme({ accent: 'mint' })],
      ['the anti-phishing marker', () => s().setVault({ antiPhishing: { format: 'custom-phrase', value: 'coerced' } })],
      ['a wallet chain', () => s().toggleWalletChain('wallet-duress-mock', 'tx', false)],
      ['the active wallet', () => s().setActiveWallet('wallet-duress-mock')],
    ];
    for (const [what, change] of changes) {
      change();
      expect(localStorage.getItem(KEY), what).toBe(before);
    }
    expect(s().settings).toMatchObject({ fiat: 'JPY', hideBalances: true });
    expect(s().network.environment).toBe('mainnet');
    expect(s().network.configs.find((c) => c.chain === 'xrpl' && c.environment === 'testnet')?.rpcUrl).toBe(
      'https://coercer.example:51234',
    );
    expect(s().vault.antiPhishing?.value).toBe('coerced');

    await s().lock();
    expect(localStorage.getItem(KEY)).toBe(before);
    expect({ network: s().network, settings: s().settings, theme: s().theme }).toEqual(realState);
    expect(s().vault).toMatchObject({ unlocked: false, duressActive: false, hasDuressPassword: true });
    expect(s().vault.antiPhishing?.value).toBe('harbor');
    expect(s().wallets.map((w) => w.id)).toEqual(['wallet-real']);
    // An ordinary session after it stores again.
    s().patchSettings({ fiat: 'CHF' });
    expect(stored().state.settings.fiat).toBe('CHF');
  });

  it('decoy lists are shown in a duress session but never stored, and the real ones return after lock', async () => {
    const { useStore, walletFromPublic, accountFromPublic } = await loadStore();
    const s = () => useStore.getState();
    const real = corePublic('wallet-real');
    s().addWallet(walletFromPublic(real), real.accounts.map(accountFromPublic));
    s().setVault({ initialized: true, unlocked: true, duressActive: true });
    s().showDecoyWallets([corePublic('wallet-duress-mock', ['xrpl', 'tx', 'solana'])]);
    expect(s().wallets.map((w) => w.id)).toEqual(['wallet-duress-mock']);
    expect(s().activeWalletId).toBe('wallet-duress-mock');
    expect(stored().state.wallets.map((w: { id: string }) => w.id)).toEqual(['wallet-real']);
    expect(stored().state.activeWalletId).toBe('wallet-real');
    expect(JSON.stringify(stored())).not.toContain('wallet-duress-mock');
    await s().lock();
    expect(s().wallets.map((w) => w.id)).toEqual(['wallet-real']);
    expect(s().accounts.map((a) => a.address)).toEqual(['addr-wallet-real']);
    expect(s().vault).toMatchObject({ unlocked: false, duressActive: false });
  });
});
