// What the import screen decides without touching a chain: the format of a pasted secret, the
// derivation-path templates, the discovery gap rule and the import sequence with its save-only retry.
import { errorText, ipc } from '../state/ipc';
import type { WalletPublic } from '../state/records';
import { accountFromPublic, SECRET_IN_CORE_PLACEHOLDER, useStore, type ChainId, type Wallet } from '../state/store';

export type SecretFormat =
  | { type: 'bip39'; wordCount: 12 | 24 }
  | { type: 'xrpl'; seed: string }
  | { type: 'cosmos'; key: string }
  | { type: 'solana'; key: string }
  | { type: 'unknown' };

export function detectSecretFormat(text: string): SecretFormat {
  const input = text.trim();
  const words = input.split(/\s+/).filter((w) => w !== '');
  if (words.length === 12 || words.length === 24) return { type: 'bip39', wordCount: words.length };
  if (/^s[a-zA-Z0-9]{28}$/.test(input)) return { type: 'xrpl', seed: input };
  if (/^[a-fA-F0-9]{64}$/.test(input)) return { type: 'cosmos', key: input };
  if (/^[a-zA-Z0-9]{88}$/.test(input)) return { type: 'solana', key: input };
  // Secret Numbers: 48 digits in any grouping, no letters; the core decodes them.
  if (input !== '' && !/[a-zA-Z]/.test(input) && input.replace(/\D/g, '').length === 48) return { type: 'xrpl', seed: input };
  return { type: 'unknown' };
}

export function formatLabel(format: SecretFormat): string {
  switch (format.type) {
    case 'bip39':
      return 'BIP39 ' + format.wordCount + '-word';
    case 'xrpl':
      return 'XRPL Family Seed';
    case 'cosmos':
      return 'Cosmos Hex Privkey';
    case 'solana':
      return 'Solana Base58 Privkey';
    default:
      return 'Unknown format';
  }
}

export const IMPORT_CHAINS: readonly ChainId[] = ['xrpl', 'tx', 'solana'];

export const DEFAULT_PATH_TEMPLATES: Readonly<Record<ChainId, string>> = {
  xrpl: "m/44'/144'/{i}'/0/0",
  tx: "m/44'/118'/{i}'/0/0",
  solana: "m/44'/501'/{i}'/0'",
};

/** The paths the core derives when no custom path is given (TX on coin type 990). */
export const CORE_PATH_TEMPLATES: Readonly<Record<ChainId, string>> = {
  xrpl: "m/44'/144'/{i}'/0/0",
  tx: "m/44'/990'/{i}'/0/0",
  solana: "m/44'/501'/{i}'/0'",
};

export const DISCOVERY_GAP_LIMIT = 5;
export const DISCOVERY_MAX_SCAN = 20;

export function isValidPathTemplate(text: string): boolean {
  const t = text.trim();
  if (!t.startsWith('m/') && !t.startsWith('M/')) return false;
  const segments = t.split('/').slice(1);
  if (segments.length === 0) return false;
  return segments.every((raw) => {
    let s = raw.trim();
    if (s === '') return false;
    if (/['hH]$/.test(s)) s = s.slice(0, -1);
    if (s === '{i}') return true;
    return /^[0-9]+$/.test(s) && Number(s) <= 2147483647;
  });
}

/** The path shown for an index: the custom template when custom paths are on, else the core's own. */
export function buildPath(chain: ChainId, index: number, useCustomPaths: boolean, customPaths: Record<string, string>): string {
  const template = useCustomPaths ? (customPaths[chain] ?? '') : CORE_PATH_TEMPLATES[chain];
  return template.replace('{i}', String(index));
}

/** Each enabled chain's trimmed non-empty template when custom paths are on; null when none. */
export function customPathMap(useCustomPaths: boolean, customPaths: Record<string, string>, chains: readonly ChainId[]): Record<string, string> | null {
  if (!useCustomPaths) return null;
  const map: Record<string, string> = {};
  for (const chain of chains) {
    const t = (customPaths[chain] ?? '').trim();
    if (t !== '') map[chain] = t;
  }
  return Object.keys(map).length > 0 ? map : null;
}

// ---------------------------------------------------------------------------------------------
// Discovery

export type ProbeState = 'active' | 'empty' | 'unknown';
export interface ProbeResult {
  state: ProbeState;
  detail?: string;
}
export interface DiscoveryResult {
  index: number;
  derivationPath: string;
  address: string;
  state: ProbeState;
  detail?: string;
}
export interface ChainDiscovery {
  status: 'idle' | 'running' | 'done' | 'failed';
  scanned: number;
  total: number;
  results: DiscoveryResult[];
  selected: Set<number>;
  error?: string;
}

export const freshDiscovery = (): ChainDiscovery => ({ status: 'idle', scanned: 0, total: DISCOVERY_MAX_SCAN, results: [], selected: new Set() });

export interface Preview {
  index: number;
  derivationPath: string;
  address: string;
}

/**
 * Probes one chain's addresses in index order and reports every step. Stops when cancelled, after
 * `DISCOVERY_GAP_LIMIT` empty results in a row, or at the end of the list. An "unknown" result
 * (the node did not answer) neither counts toward the gap nor resets it.
 */
export async function discoverChain(
  previews: Preview[],
  probe: (address: string) => Promise<ProbeResult>,
  cancelled: () => boolean,
  report: (d: ChainDiscovery) => void,
): Promise<ChainDiscovery> {
  let d: ChainDiscovery = { status: 'running', scanned: 0, total: previews.length || DISCOVERY_MAX_SCAN, results: [], selected: new Set() };
  report(d);
  let empties = 0;
  for (const p of previews) {
    if (cancelled()) return d;
    const result = await probe(p.address);
    if (cancelled()) return d;
    const selected = new Set(d.selected);
    if (result.state === 'active') selected.add(p.index);
    if (p.index === 0 && d.scanned === 0) selected.add(0);
    const entry: DiscoveryResult = { index: p.index, derivationPath: p.derivationPath, address: p.address, state: result.state };
    if (result.detail !== undefined) entry.detail = result.detail;
    d = { ...d, scanned: d.scanned + 1, results: [...d.results, entry], selected };
    if (result.state === 'empty') empties += 1;
    else if (result.state === 'active') empties = 0;
    if (empties >= DISCOVERY_GAP_LIMIT && p.index >= DISCOVERY_GAP_LIMIT - 1) {
      d = { ...d, status: 'done' };
      report(d);
      return d;
    }
    report(d);
  }
  d = { ...d, status: 'done' };
  report(d);
  return d;
}

/**
 * Discovery runs of one screen. Starting a run, or stopping (Continue, Skip, Back, leaving the
 * screen), makes every earlier run stale: a stale run probes nothing more and its reports, late
 * answers included, are dropped, so a run left going never writes into a newer one.
 */
export class DiscoveryRuns {
  private generation = 0;
  start(): () => boolean {
    const mine = ++this.generation;
    return () => this.generation === mine;
  }
  stop(): void {
    this.generation += 1;
  }
}

export interface PreviewAnswer {
  addresses: { chain: string; account_index: number; derivation_path: string; address: string }[];
}

/**
 * One discovery run over `chains`: the previewed addresses grouped by chain and probed in index
 * order, every chain at once. `report` and `fail` are called only while the run is current.
 */
export async function runDiscovery(
  current: () => boolean,
  chains: readonly ChainId[],
  preview: () => Promise<PreviewAnswer>,
  probe: (chain: ChainId, address: string) => Promise<ProbeResult>,
  report: (chain: ChainId, d: ChainDiscovery) => void,
  fail: (text: string) => void,
): Promise<void> {
  let answer: PreviewAnswer;
  try {
    answer = await preview();
  } catch (e) {
    const text = failureText(e);
    if (current()) fail(text === 'Unknown error' ? 'derivation failed' : text);
    return;
  }
  if (!current()) return;
  const byChain = new Map<ChainId, Preview[]>();
  for (const a of answer?.addresses ?? []) {
    const chain = a.chain as ChainId;
    if (!byChain.has(chain)) byChain.set(chain, []);
    byChain.get(chain)!.push({ index: a.account_index, derivationPath: a.derivation_path, address: a.address });
  }
  await Promise.all(
    chains.map((chain) =>
      discoverChain(
        (byChain.get(chain) ?? []).sort((x, y) => x.index - y.index),
        (address) => probe(chain, address),
        () => !current(),
        (d) => {
          if (current()) report(chain, d);
        },
      ).catch((e) => console.error('[discovery] unexpected error', e)),
    ),
  );
}

/** The summary shown for a chain: "queued", "3/20", "2 active · 1 unverified", or the error. */
export function discoveryStatusText(d: ChainDiscovery): string {
  switch (d.status) {
    case 'idle':
      return 'queued';
    case 'running':
      return d.scanned + '/' + d.total;
    case 'failed':
      return d.error || 'failed';
    default: {
      const active = d.results.filter((r) => r.state === 'active').length;
      const unknown = d.results.filter((r) => r.state === 'unknown').length;
      return active + ' active' + (unknown > 0 ? ' · ' + unknown + ' unverified' : '');
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Import

export interface ImportInputs {
  format: SecretFormat;
  rawInput: string;
  passphrase: string;
  enabledChains: ChainId[];
  accountIndexes: number[];
  customPaths: Record<string, string> | null;
  label: string;
  themeAccent: string | null;
  masterPassword: string;
}

/** What an earlier press achieved: the wallet imported into the core and the page but not yet saved. */
export interface ImportProgress {
  unsaved?: { key: string; walletId: string };
}

/** Everything but the master password: a retry with the same key only saves again. */
export function importKey(i: ImportInputs): string {
  return JSON.stringify([
    i.format.type,
    i.rawInput.trim(),
    i.passphrase,
    i.enabledChains,
    i.accountIndexes,
    i.customPaths,
    i.label,
    i.themeAccent,
  ]);
}

/** Account indexes to import: the union of every enabled chain's selection, ascending, or [0]. */
export function unionIndexes(enabledChains: readonly ChainId[], selections: Partial<Record<ChainId, Set<number>>>): number[] {
  const all = new Set<number>();
  for (const chain of enabledChains) for (const i of selections[chain] ?? []) all.add(i);
  const list = [...all].sort((a, b) => a - b);
  return list.length > 0 ? list : [0];
}

function storeWallet(pub: WalletPublic, inputs: ImportInputs): Wallet {
  const wallet: Wallet = {
    id: pub.id,
    label: pub.label,
    source:
      inputs.format.type === 'xrpl'
        ? { type: 'xrplFamilySeed', encryptedSeed: SECRET_IN_CORE_PLACEHOLDER }
        : {
            type: 'bip39',
            encryptedMnemonic: SECRET_IN_CORE_PLACEHOLDER,
            hasPassphrase: pub.has_passphrase,
            wordCount: inputs.format.type === 'bip39' ? inputs.format.wordCount : (pub.word_count ?? 0),
          },
    enabledChains: inputs.format.type === 'xrpl' ? ([...pub.enabled_chains] as ChainId[]) : [...inputs.enabledChains],
    createdAt: pub.created_at * 1000,
  };
  if (inputs.themeAccent) wallet.themeAccent = inputs.themeAccent;
  return wallet;
}

/**
 * Imports the wallet into the core and the page store, then saves the wallet file with the master
 * password. When only the save failed before, pressing again with unchanged inputs saves again
 * instead of importing a second copy; with changed inputs the unsaved wallet is dropped and the new
 * one imported. Answers the success toast text; throws the failure text.
 */
export async function runImport(inputs: ImportInputs, progress: ImportProgress): Promise<string> {
  if (inputs.label.trim() === '') throw new Error('Enter a wallet label');
  if (inputs.masterPassword.trim() === '') throw new Error('Enter your master password');
  const { format } = inputs;
  if (format.type === 'cosmos' || format.type === 'solana') throw new Error('This seed format is not supported yet');
  if (format.type === 'unknown') throw new Error('Please enter a valid seed phrase');
  const key = importKey(inputs);
  if (progress.unsaved && progress.unsaved.key !== key) {
    // Changed inputs import a new wallet. The earlier one, never saved, goes first: the next save
    // writes every wallet the core holds, so keeping it would store a second copy of the secret.
    await ipc('wallet_delete', { wallet_id: progress.unsaved.walletId, password: inputs.masterPassword });
    useStore.getState().removeWallet(progress.unsaved.walletId);
    progress.unsaved = undefined;
  }
  if (!progress.unsaved) {
    const pub =
      format.type === 'xrpl'
        ? await ipc<WalletPublic>('wallet_import_xrpl_seed', { label: inputs.label, seed: inputs.rawInput.trim(), theme_accent: inputs.themeAccent })
        : await ipc<WalletPublic>('wallet_import_bip39', {
            label: inputs.label,
            mnemonic: inputs.rawInput.trim(),
            passphrase: inputs.passphrase === '' ? null : inputs.passphrase,
            word_count: format.wordCount,
            enabled_chains: inputs.enabledChains,
            theme_accent: inputs.themeAccent,
            account_indexes: inputs.accountIndexes,
            custom_paths: inputs.customPaths,
          });
    useStore.getState().addWallet(storeWallet(pub, inputs), pub.accounts.map(accountFromPublic));
    progress.unsaved = { key, walletId: pub.id };
  }
  await ipc('wallet_persist', { password: inputs.masterPassword });
  progress.unsaved = undefined;
  return format.type === 'xrpl' ? 'XRPL wallet imported successfully' : 'Wallet imported successfully';
}

/** Failure text of these screens: the message, the rejected text itself, else "Unknown error". */
export function failureText(error: unknown): string {
  if (error instanceof Error) return error.message || 'Unknown error';
  if (typeof error === 'string' && error !== '') return error;
  const message = (error as { message?: unknown } | null)?.message;
  if (typeof message === 'string' && message !== '') return message;
  return error === undefined || error === null || error === '' ? 'Unknown error' : errorText(error);
}
