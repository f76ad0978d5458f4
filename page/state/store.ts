// The page's one application store, with its versioned copy in local storage.
import { create } from 'zustand';
import { localStore } from './storage';
import { ipc, wipeWalletStorage } from './ipc';
import type { ChainId, WalletPublic, AccountPublic } from './records';
import {
  DEFAULT_NETWORK_CONFIGS,
  LEGACY_SOLANA_MAINNET_RPCS,
  type NetworkConfig,
  type NetworkEnv,
} from './endpoints';

export type { ChainId, NetworkConfig, NetworkEnv };

export interface AntiPhishing {
  format: 'curated' | 'custom-phrase' | 'word-emoji';
  value: string;
}

export interface VaultSessionState {
  initialized: boolean;
  unlocked: boolean;
  antiPhishing: AntiPhishing | null;
  hasDuressPassword: boolean;
  lockAt: number | null;
  duressActive: boolean;
}

/** The page never holds a phrase or seed; these fields only ever carry this text. */
export const SECRET_IN_CORE_PLACEHOLDER = 'held by the native core (process memory only)';

export type WalletSource =
  | { type: 'bip39'; encryptedMnemonic: string; hasPassphrase: boolean; wordCount: number }
  | { type: 'xrplFamilySeed'; encryptedSeed: string };

export interface Wallet {
  id: string;
  label: string;
  source: WalletSource;
  enabledChains: ChainId[];
  themeAccent?: string;
  createdAt: number;
}

export interface Account {
  id: string;
  walletId: string;
  chain: ChainId;
  derivationPath: string | null;
  accountIndex: number;
  publicKey: string;
  address: string;
  label: string;
  readOnly: boolean;
}

export interface NetworkState {
  environment: NetworkEnv;
  configs: NetworkConfig[];
}

export type RewardStrategy = 'auto-compound' | 'claim-to-wallet' | 'manual' | string;

export interface AppSettings {
  fiat: string;
  autoLockMinutes: number;
  clipboardTtlSecs: number;
  hideZeroBalances: boolean;
  hideBalances: boolean;
  allowListEnabled: boolean;
  virtualKeyboardEnabled: boolean;
  decentralizationMode: boolean;
  unusualAmountMultiplier: number;
  refreshIntervalSecs: number;
  rewardStrategyDefault: RewardStrategy;
  rememberPasswordOnThisPc: boolean;
  backgroundAutoStakeEnabled: boolean;
  backgroundAutoStakeDesired: boolean;
  backgroundAutoStakeCadenceHours: number;
  backgroundAutoStakeTime: string;
  priceOverrides: Partial<Record<ChainId, number>>;
}

export interface ThemeState {
  mode: 'dark' | 'light';
  accent: string;
}

export const DEFAULT_SETTINGS: AppSettings = {
  fiat: 'USD',
  autoLockMinutes: 5,
  clipboardTtlSecs: 30,
  hideZeroBalances: false,
  hideBalances: false,
  allowListEnabled: false,
  virtualKeyboardEnabled: false,
  decentralizationMode: false,
  unusualAmountMultiplier: 10,
  refreshIntervalSecs: 60,
  rewardStrategyDefault: 'auto-compound',
  rememberPasswordOnThisPc: false,
  backgroundAutoStakeEnabled: false,
  backgroundAutoStakeDesired: true,
  backgroundAutoStakeCadenceHours: 24,
  backgroundAutoStakeTime: '09:00',
  priceOverrides: {},
};

const DEFAULT_VAULT: VaultSessionState = {
  initialized: false,
  unlocked: false,
  antiPhishing: null,
  hasDuressPassword: false,
  lockAt: null,
  duressActive: false,
};

interface Lists {
  wallets: Wallet[];
  accounts: Account[];
  activeWalletId: string | null;
}

/**
 * What a duress session sets aside until the next lock: the real lists (the decoy lists are shown
 * meanwhile) and every other stored part as it was. Changes made in the session stay in memory
 * for it alone: nothing is stored while it lasts, and the lock puts these back.
 */
export interface HiddenState extends Lists {
  network: NetworkState;
  settings: AppSettings;
  theme: ThemeState;
  vault: VaultSessionState;
}

export interface StoreData extends Lists {
  vault: VaultSessionState;
  network: NetworkState;
  settings: AppSettings;
  theme: ThemeState;
  /** The real state, set aside (in memory only) while a duress session lasts. */
  hiddenLists: HiddenState | null;
  /** Counts unlocks begun in this page (memory only): background work must not undo one. */
  unlockAttempt: number;
}

export interface StoreActions {
  setVault(patch: Partial<VaultSessionState>): void;
  addWallet(wallet: Wallet, accounts: Account[]): void;
  setActiveWallet(walletId: string): void;
  toggleWalletChain(walletId: string, chain: ChainId, on: boolean): void;
  removeWallet(walletId: string): void;
  setEnvironment(environment: NetworkEnv): void;
  patchNetworkConfig(chain: ChainId, environment: NetworkEnv, rpcUrl: string, wsUrl?: string): void;
  patchSettings(patch: Partial<AppSettings>): void;
  setTheme(patch: Partial<ThemeState>): void;
  pingActivity(): void;
  lock(): Promise<void>;
  /** After a normal unlock: align the page's lists with the wallets the core holds. */
  reconcileWallets(core: WalletPublic[]): void;
  /**
   * Starts a duress session: the decoy lists replace the shown lists until the next lock, and
   * nothing is stored until then.
   */
  showDecoyWallets(core: WalletPublic[]): void;
  /** Noted by every unlock before its first command. */
  markUnlockAttempt(): void;
}

export type StoreState = StoreData & StoreActions;

export const APP_STATE_KEY = 'varnholm-app-state';
export const APP_STATE_VERSION = 10;

function defaultData(): StoreData {
  return {
    vault: { ...DEFAULT_VAULT },
    wallets: [],
    accounts: [],
    activeWalletId: null,
    network: { environment: 'testnet', configs: DEFAULT_NETWORK_CONFIGS.map((c) => ({ ...c })) },
    settings: { ...DEFAULT_SETTINGS, priceOverrides: {} },
    theme: { mode: 'dark', accent: 'deep-blue' },
    hiddenLists: null,
    unlockAttempt: 0,
  };
}

// ---------------------------------------------------------------------------------------------
// Mapping of the core's records

export function accountFromPublic(a: AccountPublic): Account {
  return {
    id: a.id,
    walletId: a.wallet_id,
    chain: a.chain as ChainId,
    derivationPath: a.derivation_path ?? null,
    accountIndex: a.account_index,
    publicKey: a.public_key_hex,
    address: a.address,
    label: a.label,
    readOnly: a.read_only,
  };
}

/** Maps a core wallet record; `source` defaults to what its kind says. */
export function walletFromPublic(w: WalletPublic, source?: WalletSource): Wallet {
  const wallet: Wallet = {
    id: w.id,
    label: w.label,
    source:
      source ??
      (w.source_kind === 'xrplFamilySeed'
        ? { type: 'xrplFamilySeed', encryptedSeed: SECRET_IN_CORE_PLACEHOLDER }
        : {
            type: 'bip39',
            encryptedMnemonic: SECRET_IN_CORE_PLACEHOLDER,
            hasPassphrase: w.has_passphrase,
            wordCount: w.word_count ?? 0,
          }),
    enabledChains: [...w.enabled_chains] as ChainId[],
    createdAt: w.created_at * 1000,
  };
  if (w.theme_accent) wallet.themeAccent = w.theme_accent;
  return wallet;
}

// ---------------------------------------------------------------------------------------------
// Persistence


const PERSISTED_KEYS = ['wallets', 'accounts', 'activeWalletId', 'network', 'settings', 'theme', 'vault'] as const;

/**
 * The exact record written under "varnholm-app-state". An open session is never stored, and in a
 * duress session the record is the real state set aside (which is what stays stored).
 */
export function persistedState(s: StoreData) {
  const real = s.hiddenLists ?? s;
  return {
    wallets: real.wallets,
    accounts: real.accounts,
    activeWalletId: real.activeWalletId,
    network: real.network,
    settings: real.settings,
    theme: real.theme,
    vault: {
      initialized: real.vault.initialized,
      hasDuressPassword: real.vault.hasDuressPassword,
      antiPhishing: real.vault.antiPhishing,
      unlocked: false,
      lockAt: null,
      duressActive: false,
    },
  };
}

type Loose = Record<string, unknown>;

/** Brings a stored state of an older version up to date (mutates and returns the same object). */
export function migrateAppState(state: unknown, _version: number): unknown {
  if (!state || typeof state !== 'object') return state;
  const s = state as Loose;
  if (s.settings && typeof s.settings === 'object') {
    const settings = { ...DEFAULT_SETTINGS, priceOverrides: {}, ...(s.settings as Loose) } as Loose;
    if (settings.rewardStrategyDefault === 'manual') settings.rewardStrategyDefault = 'auto-compound';
    s.settings = settings;
  }
  const network = s.network as Loose | undefined;
  if (network && Array.isArray(network.configs)) {
    const current = DEFAULT_NETWORK_CONFIGS.find((c) => c.chain === 'solana' && c.environment === 'mainnet');
    for (const row of network.configs as Loose[]) {
      if (
        row &&
        row.chain === 'solana' &&
        row.environment === 'mainnet' &&
        typeof row.rpcUrl === 'string' &&
        LEGACY_SOLANA_MAINNET_RPCS.includes(row.rpcUrl) &&
        current
      ) {
        row.rpcUrl = current.rpcUrl;
      }
    }
  }
  return s;
}

function writePersisted(s: StoreData): void {
  // A duress session writes nothing: what it changes must not reach the next real session.
  if (s.hiddenLists) return;
  const store = localStore();
  if (!store) return;
  try {
    store.setItem(APP_STATE_KEY, JSON.stringify({ state: persistedState(s), version: APP_STATE_VERSION }));
  } catch {
    // without usable storage the store lives in memory only
  }
}

function readPersisted(): { state: Loose; migrated: boolean } | null {
  const store = localStore();
  if (!store) return null;
  let text: string | null;
  try {
    text = store.getItem(APP_STATE_KEY);
  } catch {
    return null;
  }
  if (text === null) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (error) {
    console.error('varnholm: stored app state is not valid JSON; defaults kept', error);
    return null;
  }
  if (!parsed || typeof parsed !== 'object') return null;
  const record = parsed as Loose;
  let state = record.state;
  if (!state || typeof state !== 'object') return null;
  const version = record.version;
  const migrated = typeof version === 'number' && version !== APP_STATE_VERSION;
  if (migrated) state = migrateAppState(state, version);
  return { state: state as Loose, migrated };
}

function mergeStored(stored: Loose): Partial<StoreData> {
  const out: Partial<StoreData> = {};
  for (const key of PERSISTED_KEYS) {
    if (key in stored && stored[key] !== undefined) (out as Loose)[key] = stored[key];
  }
  if (out.vault) {
    // Whatever was written, a loaded page starts locked.
    out.vault = { ...out.vault, unlocked: false, lockAt: null, duressActive: false };
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The store

export function sameHost(a: string, b: string): boolean {
  try {
    return new URL(a).hostname === new URL(b).hostname;
  } catch {
    return false;
  }
}

export const useStore = create<StoreState>()((set, get) => ({
  ...defaultData(),

  setVault: (patch) => set((s) => ({ vault: { ...s.vault, ...patch } })),

  addWallet: (wallet, accounts) =>
    set((s) => ({
      wallets: [...s.wallets, wallet],
      accounts: [...s.accounts, ...accounts],
      activeWalletId: s.activeWalletId ?? wallet.id,
    })),

  setActiveWallet: (walletId) => set({ activeWalletId: walletId }),

  toggleWalletChain: (walletId, chain, on) =>
    set((s) => ({
      wallets: s.wallets.map((w) => {
        if (w.id !== walletId) return w;
        if (on) return w.enabledChains.includes(chain) ? w : { ...w, enabledChains: [...w.enabledChains, chain] };
        return { ...w, enabledChains: w.enabledChains.filter((c) => c !== chain) };
      }),
    })),

  removeWallet: (walletId) => {
    wipeWalletStorage(walletId);
    set((s) => {
      const wallets = s.wallets.filter((w) => w.id !== walletId);
      return {
        wallets,
        accounts: s.accounts.filter((a) => a.walletId !== walletId),
        activeWalletId: s.activeWalletId === walletId ? (wallets[0]?.id ?? null) : s.activeWalletId,
      };
    });
  },

  setEnvironment: (environment) => set((s) => ({ network: { ...s.network, environment } })),

  patchNetworkConfig: (chain, environment, rpcUrl, wsUrl) =>
    set((s) => {
      const configs = [...s.network.configs];
      const index = configs.findIndex((c) => c.chain === chain && c.environment === environment);
      const existing = index >= 0 ? configs[index] : undefined;
      const row: NetworkConfig = { chain, environment, rpcUrl: rpcUrl.trim(), explorerUrl: existing?.explorerUrl ?? '' };
      if (wsUrl !== undefined && wsUrl.trim() !== '') {
        row.wsUrl = wsUrl.trim();
      } else if (existing?.wsUrl && sameHost(existing.rpcUrl, row.rpcUrl)) {
        // Same server: its WebSocket address still holds (an XRPL row cannot work without it).
        row.wsUrl = existing.wsUrl;
      }
      // Keep the key order of the stored rows: chain, environment, rpcUrl, wsUrl, explorerUrl.
      const ordered: NetworkConfig =
        row.wsUrl !== undefined
          ? { chain, environment, rpcUrl: row.rpcUrl, wsUrl: row.wsUrl, explorerUrl: row.explorerUrl }
          : { chain, environment, rpcUrl: row.rpcUrl, explorerUrl: row.explorerUrl };
      if (index >= 0) configs[index] = ordered;
      else configs.push(ordered);
      return { network: { ...s.network, configs } };
    }),

  patchSettings: (patch) => set((s) => ({ settings: { ...s.settings, ...patch } })),

  setTheme: (patch) => set((s) => ({ theme: { ...s.theme, ...patch } })),

  pingActivity: () =>
    set((s) => ({
      vault: {
        ...s.vault,
        lockAt: s.settings.autoLockMinutes === 0 ? null : Date.now() + s.settings.autoLockMinutes * 60_000,
      },
    })),

  lock: async () => {
    await ipc('vault_lock');
    set((s) => {
      const hidden = s.hiddenLists;
      const vault = { ...s.vault, unlocked: false, lockAt: null, duressActive: false };
      if (!hidden) return { vault };
      // The end of a duress session: the real state comes back as it was before it.
      return {
        wallets: hidden.wallets,
        accounts: hidden.accounts,
        activeWalletId: hidden.activeWalletId,
        network: hidden.network,
        settings: hidden.settings,
        theme: hidden.theme,
        vault: {
          ...vault,
          initialized: hidden.vault.initialized,
          antiPhishing: hidden.vault.antiPhishing,
          hasDuressPassword: hidden.vault.hasDuressPassword,
        },
        hiddenLists: null,
      };
    });
  },

  reconcileWallets: (core) =>
    set((s) => {
      const coreIds = new Set(core.map((w) => w.id));
      const pageIds = new Set(s.wallets.map((w) => w.id));
      const kept = s.wallets.filter((w) => coreIds.has(w.id));
      const added = core.filter((w) => !pageIds.has(w.id));
      const wallets = [...kept, ...added.map((w) => walletFromPublic(w))];
      const accounts = [
        ...s.accounts.filter((a) => coreIds.has(a.walletId)),
        ...added.flatMap((w) => w.accounts.map(accountFromPublic)),
      ];
      const ids = new Set(wallets.map((w) => w.id));
      const activeWalletId =
        s.activeWalletId !== null && ids.has(s.activeWalletId) ? s.activeWalletId : (wallets[0]?.id ?? null);
      return { wallets, accounts, activeWalletId };
    }),

  markUnlockAttempt: () => set((s) => ({ unlockAttempt: s.unlockAttempt + 1 })),

  showDecoyWallets: (core) =>
    set((s) => {
      const wallets = core.map((w) => walletFromPublic(w));
      return {
        hiddenLists: s.hiddenLists ?? {
          wallets: s.wallets,
          accounts: s.accounts,
          activeWalletId: s.activeWalletId,
          network: s.network,
          settings: s.settings,
          theme: s.theme,
          vault: s.vault,
        },
        wallets,
        accounts: core.flatMap((w) => w.accounts.map(accountFromPublic)),
        activeWalletId: wallets[0]?.id ?? null,
      };
    }),
}));

// Fill from local storage before anything renders, then keep the stored copy current.
{
  const loaded = readPersisted();
  if (loaded) {
    useStore.setState(mergeStored(loaded.state));
    if (loaded.migrated) writePersisted(useStore.getState());
  }
  useStore.subscribe((state) => writePersisted(state));
}
