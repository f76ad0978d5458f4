// Page flows against chain services answered on their real origins (so the app's content
// policy applies as in the app), from the same answer functions the adapter tests' loopback
// fixtures use; and wallets seeded with real addresses derived here by independent libraries.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import type { BrowserContext, Page } from 'playwright-core';
import { mnemonicToSeedSync } from '@scure/bip39';
import { HDKey } from '@scure/bip32';
import { hmac } from '@noble/hashes/hmac';
import { sha512 } from '@noble/hashes/sha512';
import { ed25519 } from '@noble/curves/ed25519';
import { secp256k1 } from '@noble/curves/secp256k1';
import { deriveAddress } from 'ripple-keypairs';
import { toBech32 } from '@cosmjs/encoding';
import { ripemd160, sha256 } from '@cosmjs/crypto';
import { PublicKey } from '@solana/web3.js';
import { fixtureAnswer, xrplWsReply } from '../fixtures/chains/http';
import type { HttpHandler, WsHandler } from '../fixtures/chains/http';
import { persistedStore, seedStorage, walletRecord, type SeedAccount, type SeededWallet } from './harness';

export type { SeedAccount, SeededWallet };

/** Every origin the page may reach, as the app's policy lists them. */
export const ORIGINS: { id: string; origin: string }[] = JSON.parse(
  readFileSync(fileURLToPath(new URL('../../src/config/origins.json', import.meta.url)), 'utf8'),
).origins;
const origin = (id: string) => ORIGINS.find((o) => o.id === id)!.origin;

export const XRPL_TESTNET_WS = origin('xrplTestnetWs');
export const TX_TESTNET_RPC = 'https://full-node.testnet-1.coreum.dev:26657';
export const SOLANA_DEVNET_RPC = 'https://api.devnet.solana.com';

/**
 * The app's content-security policy as its core sends it with the page (the same ten
 * directives and the same outside origins; no injected bridge script in the browser).
 */
export function appCsp(): string {
  return [
    "default-src 'self'",
    "img-src 'self' data: blob: https:",
    "style-src 'self' 'unsafe-inline'",
    "script-src 'self'",
    "connect-src 'self' ipc: " + ORIGINS.map((o) => o.origin).join(' '),
    "font-src 'self' data:",
    "object-src 'none'",
    "frame-ancestors 'none'",
    "base-uri 'self'",
    "form-action 'none'",
  ].join('; ');
}

type Target = Page | BrowserContext;

/** Answers an HTTP service on its real origin from a fixture handler; requests are logged. */
export async function routeHttp(target: Target, base: string, handler: HttpHandler) {
  const log: { method: string; url: string; body: string }[] = [];
  const escaped = base.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
  await target.route(new RegExp('^' + escaped + '(/|$|\\?)'), async (route) => {
    const request = route.request();
    const url = new URL(request.url());
    const entry = { method: request.method(), url: url.pathname + url.search, body: request.postData() ?? '' };
    if (entry.method !== 'OPTIONS') log.push(entry);
    const answer = fixtureAnswer(handler, { ...entry, requestHeaders: await request.headerValue('access-control-request-headers') ?? '' });
    // A node that takes the request and never answers: the request stays open.
    if (answer.hang) return;
    if (answer.delayMs) await new Promise((r) => setTimeout(r, answer.delayMs));
    await route.fulfill({ status: answer.status, headers: answer.headers, body: answer.body });
  });
  return log;
}

/** Answers the XRP Ledger WebSocket server on its real origin; every request is logged. */
export async function routeXrpl(target: Target, handler: WsHandler, url: string = XRPL_TESTNET_WS) {
  const log: any[] = [];
  await target.routeWebSocket(url, (ws) => {
    ws.onMessage((message) => {
      const request = JSON.parse(String(message));
      log.push(request);
      const reply = xrplWsReply(handler, request);
      if (reply === null) void ws.close();
      else ws.send(reply);
    });
  });
  return log;
}

// --- wallets with real addresses ----------------------------------------------------------------

export const MNEMONIC = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
export const PATHS = { xrpl: "m/44'/144'/0'/0/0", tx: "m/44'/990'/0'/0/0", solana: "m/44'/501'/0'/0'" } as const;

/** SLIP-0010 Ed25519 derivation (hardened steps only), as Solana wallets derive their keys. */
function slip10Ed25519(seed: Uint8Array, path: string): Uint8Array {
  let I = hmac(sha512, new TextEncoder().encode('ed25519 seed'), seed);
  for (const step of path.split('/').slice(1)) {
    const index = (parseInt(step, 10) | 0x80000000) >>> 0;
    const data = new Uint8Array(37);
    data.set(I.slice(0, 32), 1);
    new DataView(data.buffer).setUint32(33, index);
    I = hmac(sha512, I.slice(32), data);
  }
  return I.slice(0, 32);
}


/** A further TX account of a phrase (index > 0), derived without the wallet's code. */
export function deriveTxAccount(index: number, mnemonic: string = MNEMONIC): SeedAccount {
  const path = `m/44'/990'/0'/0/${index}`;
  const t = HDKey.fromMasterSeed(mnemonicToSeedSync(mnemonic)).derive(path).publicKey!;
  return { chain: 'tx', address: toBech32('core', ripemd160(sha256(t))), publicKeyHex: Buffer.from(t).toString('hex'), path, index };
}

/** The three accounts of a phrase, derived without the wallet's code. */
export function deriveAccounts(mnemonic: string = MNEMONIC): Record<SeedAccount['chain'], SeedAccount> {
  const seed = mnemonicToSeedSync(mnemonic);
  const root = HDKey.fromMasterSeed(seed);
  const hex = (b: Uint8Array) => Buffer.from(b).toString('hex');
  const x = root.derive(PATHS.xrpl).publicKey!;
  const t = root.derive(PATHS.tx).publicKey!;
  const s = ed25519.getPublicKey(slip10Ed25519(seed, PATHS.solana));
  return {
    xrpl: { chain: 'xrpl', address: deriveAddress(hex(x).toUpperCase()), publicKeyHex: hex(x).toUpperCase(), path: PATHS.xrpl },
    tx: { chain: 'tx', address: toBech32('core', ripemd160(sha256(t))), publicKeyHex: hex(t), path: PATHS.tx },
    solana: { chain: 'solana', address: new PublicKey(s).toBase58(), publicKeyHex: hex(s), path: PATHS.solana },
  };
}


export function seededWallet(id = 'wallet-0a1b2c3d4e5f6789', label = 'Main', mnemonic = MNEMONIC): SeededWallet {
  const all = deriveAccounts(mnemonic);
  return { id, label, chains: ['xrpl', 'tx', 'solana'], accounts: [all.xrpl, all.tx, all.solana] };
}

/**
 * A page that holds these wallets in a vault that opens with `password` (the mock backend keeps
 * them, the store remembers them); `state` adds persisted store fields (settings, network).
 */
export async function seedWallets(
  page: Page,
  options: { password: string; wallets: SeededWallet[]; state?: Record<string, unknown>; localStorage?: Record<string, string> },
): Promise<void> {
  const records = options.wallets.map(walletRecord);
  await seedStorage(page, {
    store: persistedStore(records, { settings: { backgroundAutoStakeDesired: false }, ...(options.state ?? {}) }),
    mock: { initialized: true, password: options.password, payload: '{"settings":{}}', wallets: records },
    localStorage: options.localStorage,
  });
}

/**
 * Lets the mock backend answer `wallet_sign` with real signatures: keys derived here from the
 * phrase by the same independent libraries, looked up by derivation path.
 */
export async function installSigner(page: Page, mnemonic: string = MNEMONIC): Promise<void> {
  const seed = mnemonicToSeedSync(mnemonic);
  const root = HDKey.fromMasterSeed(seed);
  const keys: Record<string, { curve: 'ed25519' | 'secp256k1'; key: Uint8Array }> = {
    [PATHS.xrpl]: { curve: 'secp256k1', key: root.derive(PATHS.xrpl).privateKey! },
    [PATHS.tx]: { curve: 'secp256k1', key: root.derive(PATHS.tx).privateKey! },
    [PATHS.solana]: { curve: 'ed25519', key: slip10Ed25519(seed, PATHS.solana) },
  };
  await page.exposeFunction('__varnholmMockSigner', (args: { derivation_path: string; mode: string; bytes_hex: string }) => {
    // Further secp256k1 accounts (index > 0) are derived on first use.
    if (!keys[args.derivation_path] && /^m\/44'\/(990|144)'\//.test(args.derivation_path))
      keys[args.derivation_path] = { curve: 'secp256k1', key: root.derive(args.derivation_path).privateKey! };
    const entry = keys[args.derivation_path];
    if (!entry) throw new Error('no key for ' + args.derivation_path);
    const bytes = Buffer.from(args.bytes_hex, 'hex');
    if (args.mode === 'ed25519-raw') return { signature_hex: Buffer.from(ed25519.sign(bytes, entry.key)).toString('hex') };
    const sig = secp256k1.sign(bytes, entry.key, { lowS: true });
    return { signature_hex: args.mode === 'secp256k1-der' ? sig.toDERHex() : sig.toCompactHex() };
  });
}

/** Opens the seeded page and unlocks it with the master password. */
export async function openUnlocked(page: Page, url: string, password: string, path = '/'): Promise<void> {
  await page.goto(url + path);
  const field = page.getByPlaceholder('master password');
  await field.waitFor();
  await field.fill(password);
  await field.press('Enter');
  await page.locator('.shell').waitFor({ timeout: 20_000 });
}
