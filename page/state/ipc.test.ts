import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

async function loadIpc() {
  vi.resetModules();
  return import('./ipc');
}

afterEach(() => {
  delete window.__varnholm;
  localStorage.clear();
});

describe('ipc inside the desktop shell', () => {
  let calls: [string, unknown][];
  beforeEach(() => {
    calls = [];
    window.__varnholm = {
      invoke: (cmd, payload) => {
        calls.push([cmd, payload]);
        if (cmd === 'Nope') return Promise.reject('Command Nope not found');
        return Promise.resolve({ initialized: true, unlocked: false });
      },
      listen: () => () => undefined,
      plugin: () => Promise.resolve(null),
    };
  });

  it('sends {args} only when an argument record is given', async () => {
    const { ipc, IN_SHELL } = await loadIpc();
    expect(IN_SHELL).toBe(true);
    await ipc('vault_status');
    await ipc('vault_unlock', { password: 'pw' });
    await ipc('wallet_list', null);
    expect(calls).toEqual([
      ['vault_status', {}],
      ['vault_unlock', { args: { password: 'pw' } }],
      ['wallet_list', {}],
    ]);
  });

  it('passes the core refusal through as the plain text', async () => {
    const { ipc } = await loadIpc();
    await expect(ipc('Nope')).rejects.toBe('Command Nope not found');
  });

  it('never answers from the mock', async () => {
    const { ipc } = await loadIpc();
    await expect(ipc('app_launch_is_runner')).resolves.toEqual({ initialized: true, unlocked: false });
  });
});

describe('mock backend', () => {
  it('answers outside the shell and rejects with the mock refusal', async () => {
    const { ipc, IN_SHELL } = await loadIpc();
    expect(IN_SHELL).toBe(false);
    await expect(ipc('vault_status')).resolves.toEqual({ initialized: false, unlocked: false });
    await ipc('vault_create', { password: 'right-password', payload: '{"settings":{}}' });
    await expect(ipc('vault_unlock', { password: 'wrong' })).rejects.toThrow(
      'decrypt failed (wrong password or tampered file)',
    );
    await expect(ipc('vault_unlock', { password: 'right-password' })).resolves.toEqual({ payload: '{"settings":{}}' });
    await expect(ipc('wallet_frobnicate')).rejects.toThrow('mockIpc: unknown command wallet_frobnicate');
  });

  it('generates phrases from the fixed stride over its word list', async () => {
    const { mockIpc, MOCK_WORDS } = await loadIpc();
    const { mnemonic } = mockIpc('wallet_generate_mnemonic', { word_count: 12 }) as { mnemonic: string };
    expect(mnemonic.split(' ')).toEqual([3, 10, 17, 0, 7, 14, 21, 4, 11, 18, 1, 8].map((i) => MOCK_WORDS[i]));
    expect(new Set(MOCK_WORDS).size).toBe(24);
  });

  it('derives import paths from templates and custom paths', async () => {
    const { mockIpc } = await loadIpc();
    const wallet = mockIpc('wallet_import_bip39', {
      label: 'Imp',
      mnemonic: 'x',
      word_count: 12,
      enabled_chains: ['xrpl', 'tx', 'solana'],
      account_indexes: [3],
      custom_paths: { tx: "m/44'/{i}'/{i}'/0/0", solana: "m/44'/501'/9'/0'" },
    }) as { id: string; accounts: { id: string; derivation_path: string; label: string; address: string }[] };
    expect(wallet.id).toMatch(/^wallet-mock-[0-9a-f]{1,8}$/);
    expect(wallet.accounts.map((a) => a.derivation_path)).toEqual([
      "m/44'/144'/3'/0/0",
      "m/44'/3'/{i}'/0/0",
      "m/44'/501'/9'/0'",
    ]);
    expect(wallet.accounts[0]).toMatchObject({
      id: `acct-xrpl-${wallet.id}-3`,
      label: 'XRPL Imp #3',
      address: 'rMockImported3MockMockMockMockMockMock',
    });
  });

  it('persisted-exists follows the wallet list and duress unlock shows only the decoy', async () => {
    const { mockIpc } = await loadIpc();
    expect(mockIpc('wallet_persisted_exists', undefined)).toBe(false);
    mockIpc('wallet_create_bip39', { label: 'Wallet 1', mnemonic: 'm', word_count: 12, enabled_chains: ['solana'] });
    expect(mockIpc('wallet_persisted_exists', undefined)).toBe(true);
    const { wallet } = mockIpc('wallet_duress_unlock', { duress_password: 'd' }) as {
      wallet: { id: string; accounts: { address: string }[] };
    };
    expect(wallet.id).toBe('wallet-duress-mock');
    const list = mockIpc('wallet_list', undefined) as { id: string }[];
    expect(list.map((w) => w.id)).toEqual(['wallet-duress-mock']);
    expect(mockIpc('wallet_is_duress', undefined)).toBe(true);
    mockIpc('vault_lock', undefined);
    expect(mockIpc('wallet_is_duress', undefined)).toBe(false);
  });

  it('fails a named command once through the test seam', async () => {
    const { ipc } = await loadIpc();
    const seam = (window as unknown as { __varnholmMock: { failOnce(c: string, t?: string): void } }).__varnholmMock;
    seam.failOnce('wallet_persist', 'disk full');
    await expect(ipc('wallet_persist', { password: 'p' })).rejects.toThrow('disk full');
    await expect(ipc('wallet_persist', { password: 'p' })).resolves.toBeNull();
  });
});

describe('wipeWalletStorage', () => {
  it("removes exactly the wallet's own keys", async () => {
    const { wipeWalletStorage } = await loadIpc();
    const keys = [
      'varnholm-strategies-w1',
      'varnholm-runner-fires-w1',
      'varnholm-addressbook-w1',
      'varnholm-portfolio-w1',
      'varnholm-tokens-w1',
      'varnholm-send-history-w1-xrpl',
      'varnholm-send-history-w1-solana',
    ];
    const others = [
      'varnholm-tokens-w10',
      'varnholm-send-history-w10-xrpl',
      'varnholm-app-state',
      'varnholm-tokens-w1x',
    ];
    for (const key of [...keys, ...others]) localStorage.setItem(key, '1');
    wipeWalletStorage('w1');
    for (const key of keys) expect(localStorage.getItem(key)).toBeNull();
    for (const key of others) expect(localStorage.getItem(key)).toBe('1');
  });

  it('does nothing for an empty id', async () => {
    const { wipeWalletStorage } = await loadIpc();
    localStorage.setItem('varnholm-tokens-', '1');
    wipeWalletStorage('');
    expect(localStorage.getItem('varnholm-tokens-')).toBe('1');
  });
});
