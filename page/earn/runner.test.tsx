import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { installFakeCore, WRITE_COMMANDS, type FakeCoreState } from '../../tests/fixtures/chains/autostakeCore';
import type { FireAllRequest } from './engine';


const W = { id: 'w1', label: 'w', source: { type: 'bip39', encryptedMnemonic: 'x', hasPassphrase: false, wordCount: 12 }, enabledChains: ['tx'], createdAt: 0 };

async function load(core: Partial<FakeCoreState>, page: { unlocked?: boolean; duress?: boolean; settings?: Record<string, unknown> } = {}) {
  const fake = installFakeCore(core);
  localStorage.clear();
  vi.resetModules();
  vi.doMock('./engine', async (orig) => ({ ...(await orig<object>()), fireAll: vi.fn() }));
  const { useStore } = await import('../state/store');
  useStore.setState({ wallets: [W as any], accounts: [] });
  useStore.getState().patchSettings({ backgroundAutoStakeEnabled: true, ...page.settings });
  useStore.getState().setVault({ initialized: true, unlocked: page.unlocked ?? false, duressActive: page.duress ?? false });
  const engine = await import('./engine');
  const fireAll = vi.mocked(engine.fireAll);
  const seen: { req: FireAllRequest; pageUnlocked: boolean; coreUnlocked: boolean }[] = [];
  fireAll.mockImplementation(async (req) => {
    seen.push({ req, pageUnlocked: useStore.getState().vault.unlocked, coreUnlocked: fake.coreUnlocked });
    return { fired: 1, skipped: 2, errors: 0 };
  });
  const runner = await import('./runner');
  const { useRunAutostakeNowListener } = await import('./trigger');
  return { fake, useStore, fireAll, seen, useRunAutostakeNowListener, ...runner };
}

afterEach(() => {
  delete window.__varnholm;
  vi.useRealTimers();
});

describe('in-app pass on "run-autostake-now"', () => {
  type Case = {
    name: string;
    core?: Partial<FakeCoreState>;
    page?: Parameters<typeof load>[1];
    fires: boolean;
    locks: boolean;
    lastLog: string | null;
  };
  const cases: Case[] = [
    { name: 'opt-in off', page: { settings: { backgroundAutoStakeEnabled: false } }, fires: false, locks: false, lastLog: 'info runner-trigger: opt-in disabled -- skip' },
    { name: 'task not installed', core: { remembered: true }, fires: false, locks: false, lastLog: 'warn runner-trigger: scheduled task not installed -- skip' },
    { name: 'locked, nothing remembered', core: { schedule: 'installed' }, fires: false, locks: false, lastLog: 'warn runner-trigger: locked + no remembered password -- skip' },
    {
      name: 'locked, remembered duress password',
      core: { schedule: 'installed', remembered: true, rememberedUnlock: 'duress' },
      fires: false,
      locks: true,
      lastLog: 'info runner-trigger (app open): fired=0 skipped=0 errors=0',
    },
    {
      name: 'locked, remembered password',
      core: { schedule: 'installed', remembered: true },
      fires: true,
      locks: true,
      lastLog: 'info runner-trigger (app open): fired=1 skipped=2 errors=0',
    },
    {
      name: 'unlocked page',
      core: { schedule: 'installed', coreUnlocked: true },
      page: { unlocked: true },
      fires: true,
      locks: false,
      lastLog: 'info runner-trigger (app open): fired=1 skipped=2 errors=0',
    },
    { name: 'unlocked duress page does nothing at all', core: { schedule: 'installed' }, page: { unlocked: true, duress: true }, fires: false, locks: false, lastLog: null },
  ];
  it.each(cases)('$name', async (c) => {
    const { fake, seen, useStore, runInAppBackgroundPass } = await load(c.core ?? {}, c.page);
    await runInAppBackgroundPass();
    expect(seen.length).toBe(c.fires ? 1 : 0);
    if (c.fires) {
      expect(seen[0].req).toMatchObject({ vaultUnlocked: true, source: 'background' });
      expect(seen[0].req.bypassIntervalGate).toBeFalsy();
      expect(seen[0].req.wallets.map((w) => w.id)).toEqual(['w1']);
      expect(seen[0].coreUnlocked).toBe(true);
      // The screens stay as they were, and a pass behind the locked screen shows nothing.
      expect(seen[0].pageUnlocked).toBe(c.page?.unlocked ?? false);
      expect(seen[0].req.quiet).toBe(!(c.page?.unlocked ?? false));
    }
    expect(fake.calls.includes('vault_lock')).toBe(c.locks);
    expect(useStore.getState().vault.unlocked).toBe(c.page?.unlocked ?? false);
    expect(fake.logs.at(-1) ?? null).toBe(c.lastLog);
    if (c.lastLog === null) expect(fake.calls).toEqual([]);
    expect(fake.calls.filter((x) => WRITE_COMMANDS.includes(x))).toEqual([]);
  });

  it('leaves the core open when the user began an unlock meanwhile, and runs one pass at a time', async () => {
    const { fake, fireAll, useStore, runInAppBackgroundPass } = await load({ schedule: 'installed', remembered: true });
    let release!: () => void;
    fireAll.mockImplementationOnce(
      () =>
        new Promise((resolve) => {
          release = () => resolve({ fired: 0, skipped: 0, errors: 0 });
        }),
    );
    const pass = runInAppBackgroundPass();
    await vi.waitFor(() => expect(fireAll).toHaveBeenCalledTimes(1));
    await runInAppBackgroundPass();
    expect(fireAll).toHaveBeenCalledTimes(1);
    useStore.getState().markUnlockAttempt();
    release();
    await pass;
    expect(fake.calls).not.toContain('vault_lock');
  });

  it('a pass behind a locked page has loaded the global Buffer the chain libraries expect before it fires', async () => {
    const order: string[] = [];
    vi.doMock('../state/polyfill', () => ({
      installBufferPolyfill: () =>
        new Promise<void>((resolve) =>
          setTimeout(() => {
            order.push('buffer');
            resolve();
          }, 5),
        ),
    }));
    try {
      const { fireAll, runInAppBackgroundPass } = await load({ schedule: 'installed', remembered: true });
      fireAll.mockImplementationOnce(async () => {
        order.push('fire');
        return { fired: 0, skipped: 0, errors: 0 };
      });
      await runInAppBackgroundPass();
      expect(order).toEqual(['buffer', 'fire']);
    } finally {
      vi.doUnmock('../state/polyfill');
    }
  });

  it('the listener runs a pass per event', async () => {
    const { fake, seen, useRunAutostakeNowListener } = await load({ schedule: 'installed', remembered: true });
    const hook = renderHook(() => useRunAutostakeNowListener());
    await act(async () => fake.listeners.get('run-autostake-now')?.(null));
    await vi.waitFor(() => expect(seen).toHaveLength(1));
    hook.unmount();
    expect(fake.listeners.has('run-autostake-now')).toBe(false);
  });

  it('a locked page listens from the start but loads the pass and its engine only when the event comes', async () => {
    const fake = installFakeCore({ schedule: 'installed', remembered: true });
    vi.resetModules();
    let loaded = 0;
    const pass = vi.fn(async () => undefined);
    vi.doMock('./runner', () => {
      loaded++;
      return { runInAppBackgroundPass: pass };
    });
    const { useRunAutostakeNowListener } = await import('./trigger');
    const hook = renderHook(() => useRunAutostakeNowListener());
    expect(fake.listeners.has('run-autostake-now')).toBe(true);
    expect(loaded).toBe(0);
    await act(async () => fake.listeners.get('run-autostake-now')?.(null));
    await vi.waitFor(() => expect(pass).toHaveBeenCalledTimes(1));
    expect(loaded).toBe(1);
    hook.unmount();
    vi.doUnmock('./runner');
  });
});

describe('the 30-minute tick', () => {
  it('fires at unlock and every 30 minutes, and stops at lock', async () => {
    vi.useFakeTimers();
    const { fireAll, seen, useStore, useAutoStakeTick } = await load({}, { unlocked: true });
    const hook = renderHook(() => useAutoStakeTick(30));
    expect(fireAll).toHaveBeenCalledTimes(1);
    expect(seen[0].req).toMatchObject({ source: 'tick', vaultUnlocked: true });
    await act(async () => vi.advanceTimersByTime(30 * 60_000));
    expect(fireAll).toHaveBeenCalledTimes(2);
    act(() => useStore.getState().setVault({ unlocked: false }));
    expect(seen[1].req.isCancelled?.()).toBe(true);
    await act(async () => vi.advanceTimersByTime(60 * 60_000));
    expect(fireAll).toHaveBeenCalledTimes(2);
    hook.unmount();
  });

  it('a duress session fires nothing and logs nothing', async () => {
    vi.useFakeTimers();
    const { fake, fireAll, useAutoStakeTick } = await load({}, { unlocked: true, duress: true });
    const hook = renderHook(() => useAutoStakeTick(30));
    await act(async () => vi.advanceTimersByTime(90 * 60_000));
    expect(fireAll).not.toHaveBeenCalled();
    expect(fake.calls).toEqual([]);
    hook.unmount();
  });

  it('warns about a bot grant expiring within a week', async () => {
    const { fireAll, useAutoStakeTick } = await load({}, { unlocked: true });
    const { useToastStore } = await import('../shell/toast');
    const hook = renderHook(() => useAutoStakeTick(30));
    const req = fireAll.mock.calls[0][0];
    req.onBotCompound?.('tx', 'corevaloper1abcdefghijklmnop', { strategy: 'validator-bot-compound', botGrantExpiresAt: Date.now() - 1 });
    req.onBotCompound?.('tx', 'corevaloper1zzz', { strategy: 'validator-bot-compound', botGrantExpiresAt: Date.now() + 8 * 86_400_000 });
    expect(useToastStore.getState().toasts.map((t) => [t.kind, t.message, t.ttlMs])).toEqual([
      ['warn', 'Auto-restake grant for tx corevaloper1ab… expires in <7 days. Re-grant to keep compounding.', 15_000],
    ]);
    hook.unmount();
  });
});

describe('headless run', () => {
  type Case = { name: string; core?: Partial<FakeCoreState>; settings?: Record<string, unknown>; fires: boolean; lastLog: string };
  const cases: Case[] = [
    { name: 'opt-in off', settings: { backgroundAutoStakeEnabled: false }, fires: false, lastLog: 'info auto-stake background run: opt-in disabled — exiting' },
    { name: 'no task', fires: false, lastLog: 'warn auto-stake background run: scheduled task not installed — exiting' },
    { name: 'nothing remembered', core: { schedule: 'installed' }, fires: false, lastLog: 'warn auto-stake background run: no remembered password — exiting' },
    {
      name: 'duress password remembered',
      core: { schedule: 'installed', remembered: true, rememberedUnlock: 'duress' },
      fires: false,
      lastLog: 'info auto-stake background run: fired=0 skipped=0 errors=0',
    },
    { name: 'fires once', core: { schedule: 'installed', remembered: true }, fires: true, lastLog: 'info auto-stake background run: fired=1 skipped=2 errors=0' },
    {
      name: 'a thrown failure',
      core: { schedule: 'installed', remembered: true, answers: { vault_unlock_from_remembered: () => { throw 'dpapi unprotect failed: x'; } } },
      fires: false,
      lastLog: 'error auto-stake background run failed: dpapi unprotect failed: x',
    },
  ];
  it.each(cases)('$name: exits 0', async (c) => {
    const { fake, seen } = await load(c.core ?? {}, { settings: c.settings });
    const { runHeadless } = await import('./RunnerBootstrap');
    const statuses: string[] = [];
    await runHeadless((s) => statuses.push(s));
    expect(fake.exits).toEqual([0]);
    expect(seen.length).toBe(c.fires ? 1 : 0);
    if (c.fires) {
      expect(seen[0].req).toMatchObject({ source: 'background', vaultUnlocked: true });
      expect(seen[0].req.bypassIntervalGate).toBeFalsy();
      expect(statuses).toEqual(['unlocking…', 'firing due strategies…']);
    }
    expect(fake.logs.at(-1)).toBe(c.lastLog);
  });

  it('"runner-stop" and the watchdog start no further fire; the run ends once the fire in flight is done', async () => {
    vi.useFakeTimers();
    for (const trigger of ['runner-stop', 'watchdog'] as const) {
      const { fake, fireAll } = await load({ schedule: 'installed', remembered: true });
      let cancelled: (() => boolean) | undefined;
      let finish!: () => void;
      fireAll.mockImplementation((req) => {
        cancelled = req.isCancelled;
        return new Promise((resolve) => (finish = () => resolve({ fired: 1, skipped: 0, errors: 0 })));
      });
      const { runHeadless } = await import('./RunnerBootstrap');
      void runHeadless(() => undefined);
      await vi.waitFor(() => expect(cancelled).toBeDefined());
      expect(cancelled!()).toBe(false);
      if (trigger === 'runner-stop') fake.listeners.get('runner-stop')?.(null);
      else await vi.advanceTimersByTimeAsync(300_000);
      expect(cancelled!()).toBe(true);
      // A fire in flight is never cut short: not even ten minutes later does the page end it.
      await vi.advanceTimersByTimeAsync(600_000);
      expect(fake.exits).toEqual([]);
      if (trigger === 'watchdog')
        expect(fake.logs).toContain('warn auto-stake background run: watchdog timeout — starting no further fires');
      finish();
      await vi.waitFor(() => expect(fake.exits).toEqual([0]));
      expect(fake.logs.at(-1)).toBe('info auto-stake background run: fired=1 skipped=0 errors=0');
    }
  });

  it('a stop before the fires start ends the run at once and fires nothing', async () => {
    let unlock!: () => void;
    const { fake, seen } = await load({
      schedule: 'installed',
      remembered: true,
      answers: {
        vault_unlock_from_remembered: () =>
          new Promise((resolve) => (unlock = () => resolve({ unlocked: true, is_duress: false, loaded: 0, wallets: [] }))),
      },
    });
    const { runHeadless } = await import('./RunnerBootstrap');
    const run = runHeadless(() => undefined);
    await vi.waitFor(() => expect(fake.calls).toContain('vault_unlock_from_remembered'));
    fake.listeners.get('runner-stop')?.(null);
    expect(fake.exits).toEqual([0]);
    unlock();
    await run;
    expect(seen).toEqual([]);
    expect(fake.exits).toEqual([0]);
  });

  it('the headless run and a pass behind a locked page raise no toasts', async () => {
    const { seen, runInAppBackgroundPass } = await load({ schedule: 'installed', remembered: true });
    await runInAppBackgroundPass();
    expect(seen[0].req.quiet).toBe(true);
    const { runHeadless } = await import('./RunnerBootstrap');
    await runHeadless(() => undefined);
    expect(seen[1].req.quiet).toBe(true);
  });
});

describe('the run’s limits nest', () => {
  it('the page’s watchdog and one fire’s bounds sit under the core’s deadline, as the core counts them', async () => {
    const { readFileSync } = await import('node:fs');
    const { join } = await import('node:path');
    const header = readFileSync(join(__dirname, '..', '..', 'src', 'schedule', 'gate.h'), 'utf8');
    const seconds = (name: string) => {
      const m = new RegExp('k' + name + '\\{(\\d+)\\}').exec(header);
      if (!m) throw new Error('no ' + name + ' in gate.h');
      return Number(m[1]) * 1000;
    };
    const { RUNNER_WATCHDOG_MS } = await import('./arming');
    const { ONE_FIRE_MAX_MS } = await import('./engine');
    expect(RUNNER_WATCHDOG_MS).toBe(seconds('PageWatchdog'));
    expect(ONE_FIRE_MAX_MS).toBe(seconds('OneFireBound'));
    expect(RUNNER_WATCHDOG_MS + ONE_FIRE_MAX_MS + seconds('RunnerExitFlush')).toBeLessThanOrEqual(seconds('RunnerDeadline'));
  });
});
