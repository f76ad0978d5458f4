import { afterEach, describe, expect, it, vi } from 'vitest';

type Answers = Record<string, unknown | ((args: unknown) => unknown)>;

async function boot(answers: Answers, settings: Record<string, unknown> = {}) {
  const calls: string[] = [];
  const logs: string[] = [];
  window.__varnholm = {
    invoke: async (cmd, payload) => {
      calls.push(cmd);
      if (cmd === 'debug_log') logs.push((payload as { args: { msg: string } }).args.msg);
      const a = answers[cmd];
      if (a === undefined) throw 'Command ' + cmd + ' not found';
      if (a instanceof Error) throw a.message;
      return typeof a === 'function' ? (a as (x: unknown) => unknown)((payload as { args?: unknown })?.args) : a;
    },
    listen: () => () => undefined,
    plugin: async () => null,
  };
  localStorage.clear();
  vi.resetModules();
  const { useStore } = await import('../state/store');
  useStore.getState().patchSettings(settings);
  const { runStartupUnlock } = await import('./session');
  await runStartupUnlock(() => false);
  return { calls, logs, state: useStore.getState() };
}

const decoy = {
  id: 'wallet-decoy',
  label: 'Wallet 1',
  source_kind: 'bip39',
  word_count: 12,
  has_passphrase: false,
  enabled_chains: ['xrpl'],
  theme_accent: null,
  created_at: 1,
  accounts: [],
};

afterEach(() => {
  delete window.__varnholm;
});

describe('start-up unlock', () => {
  it('without a wallet file nothing changes', async () => {
    const { calls, state } = await boot({ wallet_persisted_exists: false });
    expect(calls).toEqual(['wallet_persisted_exists']);
    expect(state.vault.initialized).toBe(false);
  });

  it('with remembering off, the remembered password is deleted and the unlock screen follows', async () => {
    const { calls, state } = await boot({ wallet_persisted_exists: true, wallet_forget_password: null });
    expect(calls).toEqual(['wallet_persisted_exists', 'wallet_forget_password']);
    expect(state.vault).toMatchObject({ initialized: true, unlocked: false });
  });

  // Only a password the wallet file refuses is forgotten: a file that cannot be read (or unsealed)
  // now says nothing about the password.
  it.each([
    ['decrypt failed (wrong password or tampered file)', true],
    ['io error: file too large', false],
    ['io error: not a regular file', false],
    ['dpapi unprotect failed: not protected data', false],
    ['session-pw not valid utf-8', false],
  ])('a remembered unlock answered %j forgets the password: %s', async (answer, forgotten) => {
    const { calls, state } = await boot(
      { wallet_persisted_exists: true, vault_unlock_from_remembered: new Error(answer), wallet_forget_password: null },
      { rememberPasswordOnThisPc: true },
    );
    expect(calls.includes('wallet_forget_password')).toBe(forgotten);
    expect(calls.at(-1)).toBe(forgotten ? 'wallet_forget_password' : 'vault_unlock_from_remembered');
    expect(state.vault).toMatchObject({ initialized: true, unlocked: false });
  });

  it('a remembered duress password opens the decoy, logs what arming would, and writes nothing', async () => {
    const shared = {
      wallet_persisted_exists: true,
      schedule_status: { installed: false, state: 'absent', next_run: null, cadence_hours: null },
      wallet_remember_exists: true,
      schedule_set_autostake: null,
      debug_log: null,
      wallet_ingest_pending_xrpl: { imported: false, wallet: null, address: null },
    };
    const normal = await boot(
      {
        ...shared,
        vault_unlock_from_remembered: { unlocked: true, is_duress: false, loaded: 1, wallets: [decoy] },
        schedule_status: (() => {
          let n = 0;
          return () => ({ installed: n++ > 0, state: n > 1 ? 'installed' : 'absent', next_run: null, cadence_hours: null });
        })(),
      },
      { rememberPasswordOnThisPc: true },
    );
    const { calls, logs, state } = await boot(
      { ...shared, vault_unlock_from_remembered: { unlocked: true, is_duress: true, loaded: 1, wallets: [decoy] } },
      { rememberPasswordOnThisPc: true },
    );
    expect(logs).toEqual(normal.logs);
    expect(logs.at(-1)).toBe('auto-stake arm: task created + verified installed');
    for (const write of ['schedule_set_autostake', 'wallet_remember_password', 'wallet_forget_password', 'wallet_ingest_pending_xrpl'])
      expect(calls).not.toContain(write);
    expect(normal.calls).toContain('schedule_set_autostake');
    expect(state.vault).toMatchObject({ unlocked: true, duressActive: true });
    expect(state.settings.backgroundAutoStakeEnabled).toBe(false);
    expect(state.wallets.map((w) => w.id)).toEqual(['wallet-decoy']);
    expect(state.vault.lockAt).not.toBeNull();
  });

  it('a normal remembered unlock reconciles the lists and ingests a pending import', async () => {
    const imported = { ...decoy, id: 'wallet-bot', source_kind: 'xrplFamilySeed', word_count: null };
    const { calls, state } = await boot(
      {
        wallet_persisted_exists: true,
        vault_unlock_from_remembered: { unlocked: true, is_duress: false, loaded: 1, wallets: [decoy] },
        wallet_ingest_pending_xrpl: { imported: true, wallet: imported, address: 'rBot' },
      },
      { rememberPasswordOnThisPc: true },
    );
    expect(calls.at(-1)).toBe('wallet_ingest_pending_xrpl');
    expect(state.vault).toMatchObject({ unlocked: true, duressActive: false });
    expect(state.wallets.map((w) => [w.id, w.source.type])).toEqual([
      ['wallet-decoy', 'bip39'],
      ['wallet-bot', 'xrplFamilySeed'],
    ]);
  });
});
