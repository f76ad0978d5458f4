import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  DISCOVERY_MAX_SCAN,
  buildPath,
  customPathMap,
  detectSecretFormat,
  discoverChain,
  DiscoveryRuns,
  discoveryStatusText,
  isValidPathTemplate,
  runDiscovery,
  unionIndexes,
  type ImportInputs,
  type PreviewAnswer,
  type ProbeResult,
  type ProbeState,
} from './walletImport';

const words = (n: number) => Array.from({ length: n }, (_, i) => 'w' + i).join(' ');
const FAMILY_SEED = 'sn259rEFXrQrWyx3Q7XneWcwV6dfL'; // 29 characters
const SECRET_NUMBERS = ['554872', '394230', '209376', '323698', '140250', '387423', '652032', '476924'];

describe('detectSecretFormat', () => {
  it.each([
    ['12 words', words(12), { type: 'bip39', wordCount: 12 }],
    ['24 words over blanks, tabs and lines', '  ' + words(24).replace(/ /g, ' \n\t ') + '  ', { type: 'bip39', wordCount: 24 }],
    ['15 words', words(15), { type: 'unknown' }],
    ['18 words', words(18), { type: 'unknown' }],
    ['21 words', words(21), { type: 'unknown' }],
    ['family seed (29 characters)', ' ' + FAMILY_SEED + ' ', { type: 'xrpl', seed: FAMILY_SEED }],
    ['31-character sEd seed', 'sEdTM1uX8pu2do5XvTnutH6HsouMaM2', { type: 'unknown' }],
    ['seed without the s', 'x' + FAMILY_SEED.slice(1), { type: 'unknown' }],
    ['64 hex digits', 'aB'.repeat(32), { type: 'cosmos', key: 'aB'.repeat(32) }],
    ['63 hex digits', 'a'.repeat(63), { type: 'unknown' }],
    ['88 base58-ish characters', 'Z9'.repeat(44), { type: 'solana', key: 'Z9'.repeat(44) }],
    ['Secret Numbers with blanks', SECRET_NUMBERS.join(' '), { type: 'xrpl', seed: SECRET_NUMBERS.join(' ') }],
    ['Secret Numbers with dashes', SECRET_NUMBERS.join('-'), { type: 'xrpl', seed: SECRET_NUMBERS.join('-') }],
    ['48 digits in a row', SECRET_NUMBERS.join(''), { type: 'xrpl', seed: SECRET_NUMBERS.join('') }],
    ['47 digits', SECRET_NUMBERS.join(' ').slice(1), { type: 'unknown' }],
    ['digits with a letter', SECRET_NUMBERS.join(' ') + ' x', { type: 'unknown' }],
    ['empty', '   ', { type: 'unknown' }],
  ])('%s', (_name, input, expected) => {
    expect(detectSecretFormat(input)).toEqual(expected);
  });
});

describe('isValidPathTemplate', () => {
  it.each([
    ["m/44'/144'/{i}'/0/0", true],
    ["M/44h/501H/{i}'/0'", true],
    [" m/ 44' / 0 /{i} ", true],
    ["m/2147483647'", true],
    ["m/2147483648'", false],
    ['m/', false],
    ['m', false],
    ["44'/0'", false],
    ["m/44''/0", false],
    ['m/44//0', false],
    ['m/{i}{i}', false],
    ["m/{j}'", false],
    ['m/-1', false],
    ['m/0x10', false],
    ['', false],
  ])('%j → %s', (text, valid) => {
    expect(isValidPathTemplate(text)).toBe(valid);
  });

  it('shows the core default path for TX while custom paths are off, the template when on', () => {
    const custom = { xrpl: "m/44'/144'/{i}'/0/0", tx: "m/44'/118'/{i}'/0/0", solana: "m/44'/501'/7'" };
    expect(buildPath('tx', 3, false, custom)).toBe("m/44'/990'/3'/0/0");
    expect(buildPath('tx', 3, true, custom)).toBe("m/44'/118'/3'/0/0");
    expect(buildPath('solana', 3, true, custom)).toBe("m/44'/501'/7'");
    expect(customPathMap(true, { ...custom, xrpl: '  ' }, ['xrpl', 'tx'])).toEqual({ tx: custom.tx });
    expect(customPathMap(true, { xrpl: '' }, ['xrpl'])).toBeNull();
    expect(customPathMap(false, custom, ['tx'])).toBeNull();
  });

  it('imports the union of the selected indexes of the enabled chains, or [0]', () => {
    expect(unionIndexes(['tx', 'xrpl'], { xrpl: new Set([3]), tx: new Set([0]), solana: new Set([9]) })).toEqual([0, 3]);
    expect(unionIndexes([], {})).toEqual([0]);
  });
});

describe('discovery gap rule', () => {
  const A = 'active', E = 'empty', U = 'unknown';
  async function run(states: ProbeState[], cancelAfter = Infinity) {
    const previews = Array.from({ length: DISCOVERY_MAX_SCAN }, (_, i) => ({ index: i, derivationPath: 'p' + i, address: 'a' + i }));
    let probes = 0;
    const final = await discoverChain(
      previews,
      async () => ({ state: states[probes++] ?? 'empty' }),
      () => probes >= cancelAfter,
      () => undefined,
    );
    return { probes, final };
  }

  it.each([
    ['five never-funded addresses end after index 4', [E, E, E, E, E], 5, [0]],
    ['an active account restarts the count', [E, A, E, E, E, E, E], 7, [0, 1]],
    ['an unknown between empties neither ends nor restarts the count', [E, E, U, E, E, E], 6, [0]],
    ['unknowns alone scan everything', Array(20).fill(U), 20, [0]],
    ['active accounts far apart are all found', [A, E, E, E, E, A, E, E, E, E, E], 11, [0, 5]],
  ] as [string, ProbeState[], number, number[]][])('%s', async (_name, states, scanned, selected) => {
    const { probes, final } = await run(states);
    expect(probes).toBe(scanned);
    expect(final.scanned).toBe(scanned);
    expect(final.status).toBe('done');
    expect([...final.selected].sort((a, b) => a - b)).toEqual(selected);
  });

  it('stops before the next address once cancelled and reports unverified counts', async () => {
    const { probes, final } = await run([A, U, A, E], 2);
    expect(probes).toBe(2);
    expect(final.status).toBe('running');
    expect(discoveryStatusText({ ...final, status: 'done' })).toBe('1 active');
    const done = await run([A, U, E, E, E, E, E]);
    expect(discoveryStatusText(done.final)).toBe('1 active · 1 unverified');
  });
});

describe('discovery runs', () => {
  const deferred = <T,>() => {
    let resolve!: (v: T) => void, reject!: (e: unknown) => void;
    const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)));
    return { promise, resolve, reject };
  };
  const previewOf = (tag: string): PreviewAnswer => ({
    addresses: [0, 1, 2].map((i) => ({ chain: 'xrpl', account_index: i, derivation_path: 'p' + i, address: tag + i })),
  });
  /** One run whose preview and probes answer only when the test says so. */
  function start(runs: DiscoveryRuns, tag: string, log: string[]) {
    const preview = deferred<PreviewAnswer>();
    const probes: { address: string; answer: (r: ProbeResult) => void }[] = [];
    const done = runDiscovery(
      runs.start(),
      ['xrpl'],
      () => preview.promise,
      (_chain, address) => {
        log.push('probe ' + address);
        const d = deferred<ProbeResult>();
        probes.push({ address, answer: d.resolve });
        return d.promise;
      },
      (chain, d) => log.push(`report ${tag} ${chain} ${d.status} ${d.scanned}`),
      (text) => log.push(`fail ${tag} ${text}`),
    );
    return { preview, probes, done };
  }
  const settle = () => new Promise((r) => setTimeout(r, 0));

  it.each([
    ['Back, then Discover again, before the first preview answers', true, 'preview'],
    ['Back, then Discover again, while the first run probes', true, 'probe'],
    ['Discover again without Back while the first run probes', false, 'probe'],
    ['the first preview fails after the second run began', true, 'fail'],
  ])('%s: only the newer run reports', async (_name, back, stage) => {
    const runs = new DiscoveryRuns();
    const log: string[] = [];
    const a = start(runs, 'A', log);
    if (stage !== 'preview' && stage !== 'fail') {
      a.preview.resolve(previewOf('a'));
      await settle();
      expect(log).toEqual(['report A xrpl running 0', 'probe a0']);
    }
    if (back) runs.stop();
    log.length = 0;
    const b = start(runs, 'B', log);
    b.preview.resolve(previewOf('b'));
    await settle();
    // The older run answers late: nothing of it shows, and it probes no further address.
    if (stage === 'preview') a.preview.resolve(previewOf('a'));
    if (stage === 'fail') a.preview.reject('derivation failed: boom');
    if (stage === 'probe') a.probes[0].answer({ state: 'active' });
    await settle();
    for (let i = 0; i < 3; i++) {
      b.probes[i].answer({ state: 'empty' });
      await settle();
    }
    await Promise.all([a.done, b.done]);
    expect(log).toEqual([
      'report B xrpl running 0',
      'probe b0',
      'report B xrpl running 1',
      'probe b1',
      'report B xrpl running 2',
      'probe b2',
      'report B xrpl running 3',
      'report B xrpl done 3',
    ]);
  });

  it('a run stopped by Continue or by leaving the screen reports nothing more', async () => {
    const runs = new DiscoveryRuns();
    const log: string[] = [];
    const a = start(runs, 'A', log);
    a.preview.resolve(previewOf('a'));
    await settle();
    runs.stop();
    a.probes[0].answer({ state: 'active' });
    await a.done;
    expect(log).toEqual(['report A xrpl running 0', 'probe a0']);
  });
});

describe('import and the save-only retry', () => {
  afterEach(() => {
    delete window.__varnholm;
    localStorage.clear();
  });

  async function withCore(failPersist: (password: string) => boolean) {
    const calls: [string, Record<string, unknown>][] = [];
    let n = 0;
    window.__varnholm = {
      invoke: (cmd, payload) => {
        const args = ((payload as { args?: Record<string, unknown> }).args ?? {}) as Record<string, unknown>;
        calls.push([cmd, args]);
        if (cmd === 'wallet_persist' || cmd === 'wallet_delete')
          return failPersist(String(args.password)) ? Promise.reject('wrong password') : Promise.resolve(null);
        const id = 'w' + ++n;
        return Promise.resolve({
          id,
          label: args.label,
          source_kind: 'bip39',
          word_count: 12,
          has_passphrase: false,
          enabled_chains: args.enabled_chains ?? ['xrpl'],
          theme_accent: null,
          created_at: 1,
          accounts: [],
        });
      },
      listen: () => () => undefined,
      plugin: () => Promise.resolve(null),
    };
    vi.resetModules();
    const mod = await import('./walletImport');
    const { useStore } = await import('../state/store');
    return { calls, mod, useStore };
  }

  const base = {
    format: { type: 'bip39', wordCount: 12 } as const,
    rawInput: words(12),
    passphrase: '',
    enabledChains: ['xrpl', 'tx'] as ('xrpl' | 'tx')[],
    accountIndexes: [0],
    customPaths: null,
    label: 'Main',
    themeAccent: null,
    masterPassword: 'wrong',
  };

  it.each([
    ['same inputs, new password: saves again only', {}, 1],
    ['changed label: imports the changed wallet', { label: 'Other' }, 2],
    ['changed passphrase', { passphrase: 'p' }, 2],
    ['changed chains', { enabledChains: ['xrpl'] }, 2],
    ['changed indexes', { accountIndexes: [0, 3] }, 2],
    ['changed paths', { customPaths: { tx: "m/44'/118'/{i}'/0/0" } }, 2],
    ['changed accent', { themeAccent: 'mint' }, 2],
    ['changed secret', { rawInput: words(12).replace('w0', 'x0') }, 2],
  ] as [string, Partial<ImportInputs>, number][])('%s', async (_name, change, imports) => {
    const { calls, mod, useStore } = await withCore((pw) => pw === 'wrong');
    const progress = {};
    await expect(mod.runImport(base, progress)).rejects.toBe('wrong password');
    expect(useStore.getState().wallets.map((w) => w.id)).toEqual(['w1']);
    await expect(mod.runImport({ ...base, ...change, masterPassword: 'right' }, progress)).resolves.toBe('Wallet imported successfully');
    expect(calls.filter(([c]) => c === 'wallet_import_bip39')).toHaveLength(imports);
    expect(calls.filter(([c]) => c === 'wallet_persist').map(([, a]) => a.password)).toEqual(['wrong', 'right']);
    // The unsaved wallet leaves the core before the changed one comes in, so the save that
    // follows can never write both: one wallet in the end either way.
    const names = calls.map(([c]) => c);
    const deletes = calls.filter(([c]) => c === 'wallet_delete').map(([, a]) => a);
    expect(deletes).toEqual(imports === 2 ? [{ wallet_id: 'w1', password: 'right' }] : []);
    if (imports === 2) expect(names.indexOf('wallet_delete')).toBeLessThan(names.lastIndexOf('wallet_import_bip39'));
    expect(useStore.getState().wallets.map((w) => w.id)).toEqual([imports === 2 ? 'w2' : 'w1']);
  });

  it('changed inputs with the wrong password again: the unsaved wallet stays and nothing new is imported', async () => {
    const { calls, mod, useStore } = await withCore((pw) => pw === 'wrong');
    const progress = {};
    await expect(mod.runImport(base, progress)).rejects.toBe('wrong password');
    await expect(mod.runImport({ ...base, label: 'Other' }, progress)).rejects.toBe('wrong password');
    expect(calls.filter(([c]) => c === 'wallet_import_bip39')).toHaveLength(1);
    expect(useStore.getState().wallets.map((w) => w.id)).toEqual(['w1']);
    // With the right password the same changed inputs then go through.
    await expect(mod.runImport({ ...base, label: 'Other', masterPassword: 'right' }, progress)).resolves.toBe('Wallet imported successfully');
    expect(useStore.getState().wallets.map((w) => w.label)).toEqual(['Other']);
  });

  it('sends the import record as the core expects and refuses what cannot be imported', async () => {
    const { calls, mod } = await withCore(() => false);
    await mod.runImport({ ...base, passphrase: '', customPaths: null, masterPassword: 'right' }, {});
    expect(calls[0]).toEqual([
      'wallet_import_bip39',
      {
        label: 'Main',
        mnemonic: words(12),
        passphrase: null,
        word_count: 12,
        enabled_chains: ['xrpl', 'tx'],
        theme_accent: null,
        account_indexes: [0],
        custom_paths: null,
      },
    ]);
    await expect(mod.runImport({ ...base, format: { type: 'xrpl', seed: ' s ' }, rawInput: ' ' + FAMILY_SEED + ' ' , masterPassword: 'right' }, {})).resolves.toBe(
      'XRPL wallet imported successfully',
    );
    expect(calls[2]).toEqual(['wallet_import_xrpl_seed', { label: 'Main', seed: FAMILY_SEED, theme_accent: null }]);
    await expect(mod.runImport({ ...base, format: { type: 'cosmos', key: 'k' } }, {})).rejects.toThrow('This seed format is not supported yet');
    await expect(mod.runImport({ ...base, label: '  ' }, {})).rejects.toThrow('Enter a wallet label');
    await expect(mod.runImport({ ...base, masterPassword: ' ' }, {})).rejects.toThrow('Enter your master password');
  });
});
