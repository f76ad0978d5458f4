// The page's only road to the core's own commands. Inside the desktop window calls go to the native
// bridge; in development and test builds opened outside it they are answered by an in-memory mock.
// A production page without the bridge refuses every call instead of pretending to be a wallet.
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

function pageStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** Removes every local-storage key that belongs to the wallet (never another wallet's keys). */
export function wipeWalletStorage(walletId: string): void {
  const storage = pageStorage();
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
  failures: Map<string, string>;
}

/** What a test may hand the mock before the page loads (window.__varnholmMockSeed). */
export interface MockSeed {
  initialized?: boolean;
  password?: string;
  payload?: string;
  wallets?: WalletPublic[];
  failOnce?: Record<string, string>;
}

function emptyMockState(): MockState {
  return { initialized: false, unlocked: false, payload: '', password: '', wallets: [], scopes: [], duress: false, failures: new Map() };
}

const mock: MockState = emptyMockState();

function seedMock(seed: MockSeed | undefined): void {
  if (!seed) return;
  if (typeof seed.initialized === 'boolean') mock.initialized = seed.initialized;
  if (typeof seed.password === 'string') mock.password = seed.password;
  if (typeof seed.payload === 'string') mock.payload = seed.payload;
  if (Array.isArray(seed.wallets)) mock.wallets = structuredClone(seed.wallets);
  for (const [cmd, text] of Object.entries(seed.failOnce ?? {})) mock.failures.set(cmd, text);
}

if (__VARNHOLM_DEV__ && typeof window !== 'undefined' && !BRIDGE) {
  const w = window as unknown as Record<string, unknown>;
  seedMock(w.__varnholmMockSeed as MockSeed | undefined);
  // Test seam: lets browser tests make one command fail and read what the mock holds.
  w.__varnholmMock = {
    failOnce(cmd: string, text?: string) {
      mock.failures.set(cmd, text ?? 'mock failure: ' + cmd);
    },
    snapshot(): MockSeed & { unlocked: boolean } {
      return structuredClone({
        initialized: mock.initialized,
        unlocked: mock.unlocked,
        password: mock.password,
        payload: mock.payload,
        wallets: mock.wallets,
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
  tx: (i) => `m/44'/118'/${i}'/0/0`,
  solana: (i) => `m/44'/501'/${i}'/0'`,
};

/** Stores a phrase wallet in the mock, as the core would answer its record. */
function addMockBip39Wallet(a: Args, id: string, accounts: AccountPublic[]): WalletPublic {
  const wallet: WalletPublic = {
    id,
    label: str(a, 'label'),
    source_kind: 'bip39',
    word_count: a.word_count as number,
    has_passphrase: false,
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
  const failure = mock.failures.get(cmd);
  if (failure !== undefined) {
    mock.failures.delete(cmd);
    throw new Error(failure);
  }
  // As the core: in a duress session a command that tests a password refuses any password
  // with the text of a mistyped one.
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
      return { unlocked: false, is_duress: false, loaded: 0, wallets: [] };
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
      const label = str(a, 'label');
      const chains = a.enabled_chains as string[];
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
            address: importedAddress(chain, index),
            label: chain.toUpperCase() + ' ' + label + ' #' + index,
            read_only: false,
          });
        }
      }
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
          addresses.push({ chain, account_index: index, derivation_path, address: previewAddress(chain, index) });
        }
      }
      return { addresses };
    }
    case 'wallet_list':
      return structuredClone(mock.wallets);
    case 'wallet_rename': {
      const wallet = mock.wallets.find((w) => w.id === str(args, 'wallet_id'));
      if (!wallet) throw new Error('wallet not found');
      wallet.label = str(args, 'new_label');
      return structuredClone(wallet);
    }
    case 'wallet_delete': {
      const id = str(args, 'wallet_id');
      mock.wallets = mock.wallets.filter((w) => w.id !== id);
      return null;
    }
    case 'wallet_export_mnemonic':
      return { mnemonic: MOCK_WORDS.slice(0, 12).join(' '), has_passphrase: false };
    case 'wallet_sign':
      return { signature_hex: '00'.repeat(64) };
    case 'wallet_lock_all':
      mock.wallets = [];
      mock.duress = false;
      return null;
    case 'wallet_persist':
    case 'wallet_persist_session':
      return null;
    case 'wallet_load':
      return { loaded: mock.wallets.length, wallets: structuredClone(mock.wallets) };
    case 'wallet_persisted_exists':
      return mock.wallets.length > 0;
    case 'wallet_duress_set':
    case 'wallet_duress_clear':
    case 'wallet_remember_password':
    case 'wallet_forget_password':
      return null;
    case 'wallet_is_duress':
      return mock.duress;
    case 'wallet_duress_verify': {
      const value = (args as Args | undefined)?.duress_password;
      return typeof value === 'string' && value !== '';
    }
    case 'wallet_change_password': {
      const oldPassword = (args as Args | undefined)?.old_password;
      const newPassword = (args as Args | undefined)?.new_password;
      if (typeof oldPassword !== 'string' || oldPassword === '' || typeof newPassword !== 'string' || newPassword === '') {
        throw new Error('decrypt failed');
      }
      mock.password = newPassword;
      return null;
    }
    case 'wallet_remember_exists':
      return false;
    case 'wallet_duress_unlock': {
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
    case 'schedule_clear_autostake':
      return null;
    case 'schedule_status':
      return { installed: false, state: 'absent', next_run: null, cadence_hours: null };
    case 'trading_bot_start_listener':
      return null;
    case 'trading_bot_list_scopes':
      return structuredClone(mock.scopes);
    case 'trading_bot_create_scope': {
      const a = args as Args;
      const id = str(a, 'id');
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
      const id = str(args, 'scope_id');
      mock.scopes = mock.scopes.filter((s) => s.id !== id);
      return null;
    }
    case 'trading_bot_update_scope': {
      const scope = mock.scopes.find((s) => s.id === str(args, 'scope_id'));
      if (scope) scope.caps = structuredClone((args as Args).new_caps) as ScopeView['caps'];
      return null;
    }
    case 'trading_bot_set_kill_switch': {
      const scope = mock.scopes.find((s) => s.id === str(args, 'scope_id'));
      if (scope) scope.kill_switch_active = Boolean((args as Args).active);
      return null;
    }
    default:
      throw new Error('mockIpc: unknown command ' + cmd);
  }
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
