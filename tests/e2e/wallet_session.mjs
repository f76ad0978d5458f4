// An open wallet session in the real app without walking the first-run wizard: the core creates
// and opens the vault and imports a phrase wallet (the real commands over the bridge), and the
// page's store is told what the unlock screen would have told it. Chain endpoints may point at
// loopback fixture servers, which test builds admit.
import { waitFor } from './lib.mjs';

async function ok(promise) {
  const r = await promise;
  if (!r.ok) throw new Error(JSON.stringify(r));
  return r.value;
}

// Endpoint rows of the current environment pointing at fixtures: { xrpl: wsUrl, tx: url, solana: url }.
export function loopbackRows(urls, environment = 'testnet') {
  const rows = [];
  if (urls.xrpl) rows.push({ chain: 'xrpl', environment, rpcUrl: urls.xrpl.replace(/^ws/, 'http'), wsUrl: urls.xrpl, explorerUrl: '' });
  if (urls.tx) rows.push({ chain: 'tx', environment, rpcUrl: urls.tx, explorerUrl: '' });
  if (urls.solana) rows.push({ chain: 'solana', environment, rpcUrl: urls.solana, explorerUrl: '' });
  return rows;
}

// Answers { wallet, accounts } (the core's records). `rows` become the store's endpoint rows.
export async function openWalletSession(driver, { password, mnemonic, label = 'Main', chains = ['xrpl', 'tx', 'solana'],
  rows = [], environment = 'testnet', settings = {} }) {
  await waitFor('the test hook', () => driver.exec('return !!window.__varnholmTest'));
  await ok(driver.invoke('vault_create', { args: { password, payload: '{}' } }));
  await ok(driver.invoke('vault_unlock', { args: { password } }));
  const wallet = await ok(driver.invoke('wallet_import_bip39', {
    args: { label, mnemonic, enabled_chains: chains, word_count: mnemonic.trim().split(/\s+/).length },
  }));
  await ok(driver.execAsync(`
    const T = window.__varnholmTest;
    const [w, rows, environment, settings] = args;
    const s = T.store.getState();
    T.store.setState({
      wallets: [{ id: w.id, label: w.label, enabledChains: w.enabled_chains, createdAt: w.created_at * 1000,
        source: { type: 'bip39', encryptedMnemonic: 'held by the native core (process memory only)',
                  hasPassphrase: w.has_passphrase, wordCount: w.word_count ?? 12 } }],
      accounts: w.accounts.map((a) => ({ id: a.id, walletId: a.wallet_id, chain: a.chain,
        derivationPath: a.derivation_path ?? null, accountIndex: a.account_index, publicKey: a.public_key_hex,
        address: a.address, label: a.label, readOnly: a.read_only })),
      activeWalletId: w.id,
      network: { environment, configs: rows },
      settings: { ...s.settings, backgroundAutoStakeDesired: false, ...settings },
      vault: { ...s.vault, initialized: true, unlocked: true, lockAt: null, duressActive: false,
               antiPhishing: { format: 'curated', value: 'harbor' } },
    });`, [wallet, rows, environment, settings]));
  return { wallet, accounts: wallet.accounts };
}

// Moves the page to a route the way its own links do (history and a popstate for the router).
export async function goTo(driver, path) {
  await driver.exec(`history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate', { state: {} }));
    return true;`, [path]);
}
