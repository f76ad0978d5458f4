// The page's only road to the core's own commands. Inside the desktop window calls go to the native
// bridge; in development and test builds opened outside it they are answered by an in-memory mock.
// A production page without the bridge refuses every call instead of pretending to be a wallet.
import { localStore } from './storage';
import type { AccountPublic, ScopeView, WalletPublic } from './records';

type Args = Record<string, unknown>;

function findBridge(): VarnholmNativeBridge | null {
  if (typeof window === 'undefined') return null;
  const bridge = window.__varnholm;
  return bridge && typeof bridge.invoke === 'function' ? bridge : null;
}

const BRIDGE = findBridge();

/** True when the page runs inside the desktop shell (decided once, when this module loads). */
export const IN_SHELL: boolean = BRIDGE !== null;

/** The native bridge for event and plug-in calls, or null outside the desktop shell. */
export function nativeBridge(): VarnholmNativeBridge | null {
  return BRIDGE;
}

export const NO_BRIDGE_TEXT = 'the desktop bridge is not available';

/** Text of a rejection: an error object's message, anything else in its string form. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  return String(error);
}

/** Calls one core command; the promise rejects with the core's error text. */
export function ipc<T = unknown>(cmd: string, args?: Args | null): Promise<T> {
  if (BRIDGE) {
    return BRIDGE.invoke(cmd, args !== undefined && args !== null ? { args } : {}) as Promise<T>;
  }
  if (!__VARNHOLM_DEV__) return Promise.reject(NO_BRIDGE_TEXT);
  try {
    return Promise.resolve(mockIpc(cmd, args ?? undefined) as T);
  } catch (error) {
    return Promise.reject(error);
  }
}

// ---------------------------------------------------------------------------------------------
// Local storage of one wallet

export const WALLET_STORAGE_PREFIXES = [
  'varnholm-strategies-',
  'varnholm-runner-fires-',
  'varnholm-addressbook-',
  'varnholm-portfolio-',
  'varnholm-tokens-',
] as const;

const SEND_HISTORY_PREFIX = 'varnholm-send-history-';


/** Removes every local-storage key that belongs to the wallet (never another wallet's keys). */
export function wipeWalletStorage(walletId: string): void {
  const storage = localStore();
  if (!storage || !walletId) return;
  for (const prefix of WALLET_STORAGE_PREFIXES) {
    try {
      storage.removeItem(prefix + walletId);
    } catch {
      // one failed removal must not stop the others
    }
  }
  try {
    // The trailing dash keeps "w1" from matching the keys of "w10".
    const histPrefix = SEND_HISTORY_PREFIX + walletId + '-';
    const keys: string[] = [];
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i);
      if (key !== null && key.startsWith(histPrefix)) keys.push(key);
    }
    for (const key of keys) storage.removeItem(key);
  } catch {
    // nothing more to do
  }
}

// ---------------------------------------------------------------------------------------------
// In-page mock backend (development and test builds only)

export const MOCK_WORDS: readonly string[] = [
  'anchor', 'breeze', 'cobalt', 'drift', 'ember', 'fable', 'glacier', 'harbor',
  'island', 'jasper', 'kettle', 'lantern', 'meadow', 'nectar', 'orbit', 'pebble',
  'quarry', 'ripple', 'summit', 'timber', 'umbra', 'velvet', 'willow', 'zephyr',
];

interface MockState {
  initialized: boolean;
  unlocked: boolean;
  payload: string;
  password: string;
  wallets: WalletPublic[];
  scopes: ScopeView[];
  /** Set by a duress unlock until the next lock, as the core keeps its duress flag. */
  duress: boolean;
  /** The duress password the core would check against ("" when none is set). */
  duressPassword: string;
  failures: Map<string, string>;
  /** Every command the mock was asked, in order (lets tests prove what was never sent). */
  calls: string[];
  /** The phrase or seed each imported wallet came from, so an export answers what was imported. */
  secrets: Map<string, string>;
  previews: Record<string, string[]>;
  /** The background task as schedule_status reports it. */
  schedule: MockScheduleState;
  /** Error texts that schedule_set_autostake / schedule_clear_autostake answer (null: success). */
  scheduleSetError: string | null;
  scheduleClearError: string | null;
  /** Arguments of every schedule_set_autostake call. */
  scheduleSets: Record<string, unknown>[];
  /** A remembered password exists (session-pw.bin). */
  remembered: boolean;
  /** What vault_unlock_from_remembered opens while a password is remembered. */
  rememberedUnlock: 'normal' | 'duress';
}

export type MockScheduleState = 'absent' | 'disabled' | 'installed' | 'unknown' | 'no-user-manager';

/** What a test may hand the mock before the page loads (window.__varnholmMockSeed). */
export interface MockSeed {
  initialized?: boolean;
  password?: string;
  payload?: string;
  wallets?: WalletPublic[];
  scopes?: ScopeView[];
  duressPassword?: string;
  failOnce?: Record<string, string>;
  /** Addresses the mock derives, per chain and account index (tests hand real ones). */
  previews?: Record<string, string[]>;
  schedule?: MockScheduleState;
  scheduleSetError?: string | null;
  scheduleClearError?: string | null;
  remembered?: boolean;
  rememberedUnlock?: 'normal' | 'duress';
}

function emptyMockState(): MockState {
  return {
    initialized: false,
    unlocked: false,
    payload: '',
    password: '',
    wallets: [],
    scopes: [],
    duress: false,
    duressPassword: '',
    failures: new Map(),
    secrets: new Map(),
    previews: {},
    schedule: 'absent',
    scheduleSetError: null,
    scheduleClearError: null,
    scheduleSets: [],
    remembered: false,
    rememberedUnlock: 'normal',
    calls: [],
  };
}

const mock: MockState = emptyMockState();

function seedMock(seed: MockSeed | undefined): void {
  if (!seed) return;
  if (typeof seed.initialized === 'boolean') mock.initialized = seed.initialized;
  if (typeof seed.password === 'string') mock.password = seed.password;
  if (typeof seed.payload === 'string') mock.payload = seed.payload;
  if (Array.isArray(seed.wallets)) mock.wallets = structuredClone(seed.wallets);
  if (Array.isArray(seed.scopes)) mock.scopes = structuredClone(seed.scopes);
  if (typeof seed.duressPassword === 'string') mock.duressPassword = seed.duressPassword;
  for (const [cmd, text] of Object.entries(seed.failOnce ?? {})) mock.failures.set(cmd, text);
  if (seed.previews && typeof seed.previews === 'object') mock.previews = structuredClone(seed.previews);
  if (seed.schedule) mock.schedule = seed.schedule;
  if (seed.scheduleSetError !== undefined) mock.scheduleSetError = seed.scheduleSetError;
  if (seed.scheduleClearError !== undefined) mock.scheduleClearError = seed.scheduleClearError;
  if (typeof seed.remembered === 'boolean') mock.remembered = seed.remembered;
  if (seed.rememberedUnlock) mock.rememberedUnlock = seed.rememberedUnlock;
}

if (__VARNHOLM_DEV__ && typeof window !== 'undefined' && !BRIDGE) {
  const w = window as unknown as Record<string, unknown>;
  seedMock(w.__varnholmMockSeed as MockSeed | undefined);
  // Test seam: lets browser tests make one command fail and read what the mock holds.
  w.__varnholmMock = {
    failOnce(cmd: string, text?: string) {
      mock.failures.set(cmd, text ?? 'mock failure: ' + cmd);
    },
    /** Changes the schedule and remembered-password knobs while the page runs. */
    set(seed: MockSeed) {
      seedMock(seed);
    },
    snapshot(): MockSeed & { unlocked: boolean; scheduleSets: Record<string, unknown>[]; calls: string[] } {
      return structuredClone({
        initialized: mock.initialized,
        unlocked: mock.unlocked,
        password: mock.password,
        payload: mock.payload,
        wallets: mock.wallets,
        scopes: mock.scopes,
        duressPassword: mock.duressPassword,
        schedule: mock.schedule,
        remembered: mock.remembered,
        scheduleSets: mock.scheduleSets,
        calls: mock.calls,
      });
    },
  };
}

/** Test helper: forget everything the mock was told. */
export function resetMockIpc(seed?: MockSeed): void {
  Object.assign(mock, emptyMockState());
  seedMock(seed);
}

const nowSecs = () => Math.floor(Date.now() / 1000);
const mockId = () => 'wallet-mock-' + Math.random().toString(16).slice(2, 10);

const DEFAULT_PATHS: Record<string, (i: number) => string> = {
  xrpl: (i) => `m/44'/144'/${i}'/0/0`,
  tx: (i) => `m/44'/990'/${i}'/0/0`,
  solana: (i) => `m/44'/501'/${i}'/0'`,
};

/** Stores a phrase wallet in the mock, as the core would answer its record. */
function addMockBip39Wallet(a: Args, id: string, accounts: AccountPublic[]): WalletPublic {
  const wallet: WalletPublic = {
    id,
    label: mockCleanLabel(str(a, 'label')),
    source_kind: 'bip39',
    word_count: a.word_count as number,
    has_passphrase: typeof a.passphrase === 'string' && a.passphrase !== '',
    enabled_chains: [...(a.enabled_chains as string[])],
    theme_accent: (a.theme_accent as string | null | undefined) ?? null,
    created_at: nowSecs(),
    accounts,
  };
  mock.wallets.push(wallet);
  return structuredClone(wallet);
}

function createdAddress(chain: string): string {
  if (chain === 'xrpl') return 'rMockMockMockMockMockMockMockMock';
  if (chain === 'tx') return 'core1mockmockmockmockmockmockmockmockmockmockmocku';
  return 'MockSolanaAddressMockSolanaAddressMockSola';
}
function importedAddress(chain: string, i: number): string {
  if (chain === 'xrpl') return 'rMockImported' + i + 'MockMockMockMockMockMock';
  if (chain === 'tx') return 'core1mockimported' + i + 'mockmockmockmockmockmockmu';
  return 'MockSolanaImported' + i + 'AddressMockMockMockMock';
}
function previewAddress(chain: string, i: number): string {
  if (chain === 'xrpl') return 'rMockPreview' + i + 'MockMockMockMockMockMockMock';
  if (chain === 'tx') return 'core1mockpreview' + i + 'mockmockmockmockmockmockmu';
  return 'MockSolanaPreview' + i + 'AddressMockMockMockMock';
}

function importPath(chain: string, index: number, customPaths: unknown): string | null {
  const custom = (customPaths as Record<string, unknown> | null | undefined)?.[chain];
  if (typeof custom === 'string' && custom !== '') return custom.replace('{i}', String(index));
  const template = DEFAULT_PATHS[chain];
  return template ? template(index) : null;
}

function accountIndexes(value: unknown): number[] {
  return Array.isArray(value) && value.length > 0 ? (value as number[]) : [0];
}

function str(args: Args | undefined, key: string): string {
  const value = (args as Args)[key];
  return value as string;
}

/** As the core stores a label: control and direction characters out, at most 256 UTF-8 bytes. */
export function mockCleanLabel(label: string): string {
  let out = '';
  for (const ch of label) {
    const cp = ch.codePointAt(0)!;
    if ((cp >= 0x09 && cp <= 0x0d) || cp === 0x85) out += ' ';
    else if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp === 0x61c || cp === 0x200e || cp === 0x200f) continue;
    else if ((cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069)) continue;
    else if (new TextEncoder().encode(out + ch).length > 256) break;
    else out += ch;
  }
  return out;
}

/** A changing command's password is checked as the core checks it against the wallet file. */
function checkMockPassword(args: Args | undefined): void {
  if (mock.duress) throw new Error('decrypt failed');
  if (mock.password !== '' && (args as Args | undefined)?.password !== mock.password) throw new Error('wrong password');
}
const MOCK_DURESS_REFUSALS: Record<string, string> = {
  vault_unlock: 'decrypt failed (wrong password or tampered file)',
  wallet_load: 'decrypt failed (wrong password or tampered file)',
  wallet_delete: 'wrong password',
  wallet_persist: 'wrong password',
  wallet_export_mnemonic: 'wrong password',
  wallet_change_password: 'decrypt failed: decrypt failed (wrong password or tampered file)',
};

/** The mock's answer to one command (throws the mock's refusal text). */
export function mockIpc(cmd: string, args?: Args): unknown {
  mock.calls.push(cmd);
  const failure = mock.failures.get(cmd);
  if (failure !== undefined) {
    mock.failures.delete(cmd);
    throw new Error(failure);
  }
  // As the core: in a duress session the commands that take no password (rename, create, import,
  // preview, session save) work on the decoy wallets in memory as in an ordinary session, and a
  // command that tests a password refuses any password with the text of a mistyped one.
  const duressRefusal = mock.duress ? MOCK_DURESS_REFUSALS[cmd] : undefined;
  if (duressRefusal !== undefined) throw new Error(duressRefusal);
  if (mock.duress && cmd === 'wallet_duress_verify') return false;
  switch (cmd) {
    case 'vault_status':
      return { initialized: mock.initialized, unlocked: mock.unlocked };
    case 'vault_create':
      mock.password = str(args, 'password');
      mock.payload = str(args, 'payload');
      mock.initialized = true;
      mock.unlocked = true;
      return { initialized: true, unlocked: true };
    case 'vault_unlock':
      if (str(args, 'password') !== mock.password) throw new Error('decrypt failed (wrong password or tampered file)');
      mock.unlocked = true;
      return { payload: mock.payload };
    case 'vault_unlock_from_remembered':
      if (!mock.remembered) return { unlocked: false, is_duress: false, loaded: 0, wallets: [] };
      mock.unlocked = true;
      if (mock.rememberedUnlock === 'duress') {
        mock.duress = true;
        return { unlocked: true, is_duress: true, loaded: 0, wallets: [decoyWallet()] };
      }
      return { unlocked: true, is_duress: false, loaded: mock.wallets.length, wallets: structuredClone(mock.wallets) };
    case 'vault_lock':
      mock.unlocked = false;
      mock.duress = false;
      return { initialized: mock.initialized, unlocked: false };
    case 'wallet_generate_mnemonic': {
      const count = Number((args as Args).word_count);
      const words: string[] = [];
      for (let k = 0; k < count; k++) words.push(MOCK_WORDS[(7 * k + 3) % MOCK_WORDS.length]);
      return { mnemonic: words.join(' ') };
    }
    case 'wallet_create_bip39': {
      const a = args as Args;
      const id = mockId();
      const label = mockCleanLabel(str(a, 'label'));
      const chains = a.enabled_chains as string[];
      mock.secrets.set(id, str(a, 'mnemonic'));
      return addMockBip39Wallet(
        a,
        id,
        chains.map(
          (chain): AccountPublic => ({
            id: 'acct-' + chain + '-' + id,
            wallet_id: id,
            chain,
            derivation_path: DEFAULT_PATHS[chain]?.(0) ?? null,
            account_index: 0,
            public_key_hex: '00'.repeat(33),
            address: createdAddress(chain),
            label: chain.toUpperCase() + ' ' + label,
            read_only: false,
          }),
        ),
      );
    }
    case 'wallet_import_bip39': {
      const a = args as Args;
      const id = mockId();
      const label = str(a, 'label');
      const chains = a.enabled_chains as string[];
      const accounts: AccountPublic[] = [];
      for (const chain of chains) {
        for (const index of accountIndexes(a.account_indexes)) {
          accounts.push({
            id: 'acct-' + chain + '-' + id + '-' + index,
            wallet_id: id,
            chain,
            derivation_path: importPath(chain, index, a.custom_paths),
            account_index: index,
            public_key_hex: '00'.repeat(33),
            address: mock.previews[chain]?.[index] ?? importedAddress(chain, index),
            label: chain.toUpperCase() + ' ' + label + ' #' + index,
            read_only: false,
          });
        }
      }
      mock.secrets.set(id, str(a, 'mnemonic'));
      return addMockBip39Wallet(a, id, accounts);
    }
    case 'wallet_import_xrpl_seed': {
      const a = args as Args;
      const id = mockId();
      const label = str(a, 'label');
      const wallet: WalletPublic = {
        id,
        label,
        source_kind: 'xrplFamilySeed',
        word_count: null,
        has_passphrase: false,
        enabled_chains: ['xrpl'],
        theme_accent: (a.theme_accent as string | null | undefined) ?? null,
        created_at: nowSecs(),
        accounts: [
          {
            id: 'acct-xrpl-' + id,
            wallet_id: id,
            chain: 'xrpl',
            derivation_path: null,
            account_index: 0,
            public_key_hex: '00'.repeat(33),
            address: 'rMockXrplSeedImportedMockMockMockMo',
            label: 'XRPL ' + label,
            read_only: false,
          },
        ],
      };
      mock.wallets.push(wallet);
      mock.secrets.set(id, str(a, 'seed'));
      return structuredClone(wallet);
    }
    case 'wallet_ingest_pending_xrpl':
      return { imported: false, wallet: null, address: null };
    case 'wallet_preview_addresses': {
      const a = args as Args;
      const addresses = [];
      for (const chain of a.chains as string[]) {
        for (const index of a.account_indexes as number[]) {
          const pathChain = chain === 'xrpl' || chain === 'tx' ? chain : 'solana';
          const custom = (a.custom_paths as Record<string, unknown> | null | undefined)?.[chain];
          const derivation_path =
            typeof custom === 'string' && custom !== ''
              ? custom.replace('{i}', String(index))
              : DEFAULT_PATHS[pathChain](index);
          addresses.push({ chain, account_index: index, derivation_path, address: mock.previews[chain]?.[index] ?? previewAddress(chain, index) });
        }
      }
      return { addresses };
    }
    case 'wallet_list':
      return structuredClone(mock.wallets);
    case 'wallet_rename': {
      const wallet = mock.wallets.find((w) => w.id === str(args, 'wallet_id'));
      if (!wallet) throw new Error('wallet not found');
      wallet.label = mockCleanLabel(str(args, 'new_label'));
      return structuredClone(wallet);
    }
    case 'wallet_delete': {
      checkMockPassword(args);
      const id = str(args, 'wallet_id');
      if (!mock.wallets.some((w) => w.id === id)) throw new Error('wallet not found');
      mock.wallets = mock.wallets.filter((w) => w.id !== id);
      return null;
    }
    case 'wallet_export_mnemonic': {
      checkMockPassword(args);
      const wallet = mock.wallets.find((w) => w.id === str(args, 'wallet_id'));
      if (!wallet) throw new Error('wallet not found');
      return { mnemonic: mock.secrets.get(wallet.id) ?? MOCK_WORDS.slice(0, 12).join(' '), has_passphrase: wallet.has_passphrase };
    }
    case 'wallet_sign': {
      // Test seam: browser flows may sign with keys they derived themselves.
      const signer = (window as unknown as { __varnholmMockSigner?: (a: unknown) => unknown }).__varnholmMockSigner;
      if (typeof signer === 'function') return signer(args);
      return { signature_hex: '00'.repeat(64) };
    }
    case 'wallet_lock_all':
      mock.wallets = [];
      mock.duress = false;
      return null;
    case 'wallet_persist':
      checkMockPassword(args);
      return null;
    case 'wallet_persist_session':
      return null;
    case 'wallet_load':
      return { loaded: mock.wallets.length, wallets: structuredClone(mock.wallets) };
    case 'wallet_persisted_exists':
      return mock.wallets.length > 0;
    case 'wallet_duress_set':
      mock.duressPassword = str(args, 'duress_password') ?? '';
      return null;
    case 'wallet_duress_clear':
      mock.duressPassword = '';
      return null;
    case 'wallet_remember_password':
      // Like the core: only the password that opens the wallets is remembered.
      if (mock.duress || (mock.password !== '' && str(args, 'password') !== mock.password)) throw new Error('wrong password');
      mock.remembered = true;
      return null;
    case 'wallet_forget_password':
      mock.remembered = false;
      return null;
    case 'wallet_is_duress':
      return mock.duress;
    case 'wallet_duress_verify': {
      if (mock.duress) throw new Error('decrypt failed');
      const value = (args as Args | undefined)?.duress_password;
      return typeof value === 'string' && value !== '' && value === mock.duressPassword;
    }
    case 'wallet_change_password': {
      const oldPassword = (args as Args | undefined)?.old_password;
      const newPassword = (args as Args | undefined)?.new_password;
      if (mock.duress) throw new Error('decrypt failed');
      if (typeof oldPassword !== 'string' || oldPassword === '' || typeof newPassword !== 'string' || newPassword === '') {
        throw new Error('decrypt failed');
      }
      if (oldPassword !== mock.password) throw new Error('decrypt failed: decrypt failed (wrong password or tampered file)');
      mock.password = newPassword;
      return null;
    }
    case 'wallet_remember_exists':
      return mock.remembered;
    case 'wallet_duress_unlock': {
      if (mock.duressPassword !== '' && str(args, 'duress_password') !== mock.duressPassword) throw new Error('decrypt failed');
      const wallet = decoyWallet();
      mock.wallets = [wallet];
      mock.duress = true;
      return { wallet: structuredClone(wallet) };
    }
    case 'clipboard_write_with_autoclear': {
      const text = (args as Args | undefined)?.text;
      try {
        void navigator.clipboard?.writeText(String(text)).catch(() => undefined);
      } catch {
        // a clipboard refusal is ignored
      }
      return null;
    }
    case 'debug_log':
      console.log('[mock debug_log]', args);
      return null;
    case 'app_launch_is_runner':
      return false;
    case 'schedule_set_autostake':
      if (mock.scheduleSetError !== null) throw new Error(mock.scheduleSetError);
      if (mock.schedule === 'no-user-manager')
        throw new Error('systemctl failed (exit code: 1): Failed to connect to bus: No such file or directory');
      mock.scheduleSets.push(structuredClone(args ?? {}));
      mock.schedule = 'installed';
      return null;
    case 'schedule_clear_autostake':
      if (mock.scheduleClearError !== null) throw new Error(mock.scheduleClearError);
      mock.schedule = 'absent';
      return null;
    case 'schedule_status': {
      const installed = mock.schedule === 'installed';
      return {
        installed,
        state: mock.schedule,
        next_run: installed ? 'Fri 2026-12-18 09:00:00 UTC' : null,
        cadence_hours: null,
      };
    }
    case 'trading_bot_start_listener':
      return null;
    case 'trading_bot_list_scopes':
      return mock.duress ? [] : structuredClone(mock.scopes);
    case 'trading_bot_create_scope': {
      const a = args as Args;
      checkScopePassword(a);
      const id = str(a, 'id');
      if (mock.scopes.some((s) => s.id === id)) throw new Error('a scope with that id already exists');
      mock.scopes.push({
        id,
        wallet_id: str(a, 'wallet_id'),
        caps: structuredClone(a.caps) as ScopeView['caps'],
        kill_switch_active: false,
        created_at: 0,
        txs_in_window: 0,
        spent_notional_usd: 0,
        last_nonce: 0,
      });
      return { scope_id: id, bearer_token: 'mock-token-' + id };
    }
    case 'trading_bot_revoke_scope': {
      checkScopePassword(args);
      const id = str(args, 'scope_id');
      if (!mock.scopes.some((s) => s.id === id)) throw new Error('scope not found');
      mock.scopes = mock.scopes.filter((s) => s.id !== id);
      return null;
    }
    case 'trading_bot_update_scope': {
      checkScopePassword(args);
      const scope = mock.scopes.find((s) => s.id === str(args, 'scope_id'));
      if (!scope) throw new Error('scope not found');
      scope.caps = structuredClone((args as Args).new_caps) as ScopeView['caps'];
      return null;
    }
    case 'trading_bot_set_kill_switch': {
      const active = Boolean((args as Args).active);
      if (!active) {
        const password = (args as Args).password;
        if (typeof password !== 'string') throw new Error('password required to re-enable');
        if (mock.duress || password !== mock.password) throw new Error('wrong password');
      }
      // A duress session lists no scopes, so none it is asked to halt is found.
      const scope = mock.duress ? undefined : mock.scopes.find((s) => s.id === str(args, 'scope_id'));
      if (!scope) throw new Error('scope not found');
      scope.kill_switch_active = active;
      return null;
    }
    default:
      throw new Error('mockIpc: unknown command ' + cmd);
  }
}

/** As the core: the master password before anything else; a duress session refuses any password. */
function checkScopePassword(args: Args | undefined): void {
  if (mock.duress || (args as Args).password !== mock.password) throw new Error('wrong password');
}

function decoyWallet(): WalletPublic {
  const id = 'wallet-duress-mock';
  const account = (chain: string, acctId: string, label: string, keyBytes: number, address: string): AccountPublic => ({
    id: acctId,
    wallet_id: id,
    chain,
    derivation_path: DEFAULT_PATHS[chain](0),
    account_index: 0,
    public_key_hex: '00'.repeat(keyBytes),
    address,
    label,
    read_only: false,
  });
  return {
    id,
    label: 'Wallet 1',
    source_kind: 'bip39',
    word_count: 12,
    has_passphrase: false,
    enabled_chains: ['xrpl', 'tx', 'solana'],
    theme_accent: null,
    created_at: nowSecs(),
    accounts: [
      account('xrpl', 'acct-duress-xrpl', 'XRPL Wallet 1', 33, 'rDuressMockMockMockMockMockMockMock'),
      account('tx', 'acct-duress-tx', 'TX Wallet 1', 33, 'core1duressmockmockmockmockmockmockmockmocku'),
      account('solana', 'acct-duress-sol', 'SOL Wallet 1', 32, 'DuressMockSolanaAddressMockMockMockMockMock'),
    ],
  };
}
