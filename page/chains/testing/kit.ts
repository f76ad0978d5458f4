// Test support shared by the adapter tests: store set-up, a stand-in for the core's signing
// command built on independent curve libraries, and small loopback fixture servers.
import type { AddressInfo } from 'node:net';
import { ed25519 } from '@noble/curves/ed25519';
import { secp256k1 } from '@noble/curves/secp256k1';
import WebSocket from 'ws';
import { useStore } from '../../state/store';
import { xrplWsReply } from './http';
import type { WsHandler } from './http';
import type { Account, NetworkConfig } from '../../state/store';

export interface ChainState {
  accounts?: Account[];
  environment?: 'testnet' | 'mainnet';
  configs?: NetworkConfig[];
  duress?: boolean;
  settings?: Record<string, unknown>;
}

export function setChainState(state: ChainState): void {
  const current = useStore.getState();
  useStore.setState({
    accounts: state.accounts ?? [],
    network: { environment: state.environment ?? 'testnet', configs: state.configs ?? [] },
    vault: { ...current.vault, unlocked: true, duressActive: state.duress ?? false },
    settings: { ...current.settings, ...(state.settings ?? {}) } as typeof current.settings,
  });
}

export function account(partial: Partial<Account> & Pick<Account, 'chain' | 'address' | 'publicKey'>): Account {
  return {
    id: partial.id ?? `acct-${partial.chain}`,
    walletId: partial.walletId ?? 'w1',
    derivationPath: partial.derivationPath ?? null,
    accountIndex: 0,
    label: 'test',
    readOnly: false,
    ...partial,
  };
}

export interface KeyEntry {
  curve: 'ed25519' | 'secp256k1';
  privateKeyHex: string;
}

export interface CoreCall {
  cmd: string;
  args: Record<string, any>;
}

/**
 * A stand-in for the core's `wallet_sign`: signs exactly the given bytes with keys looked up by
 * wallet id (Ed25519 raw, secp256k1 DER or compact over a 32-byte digest, low-S, RFC 6979).
 */
export function fakeCore(keys: Record<string, KeyEntry>, calls: CoreCall[] = []) {
  return async (cmd: string, args?: Record<string, any> | null): Promise<any> => {
    calls.push({ cmd, args: args ?? {} });
    if (cmd === 'debug_log') return null;
    if (cmd !== 'wallet_sign') throw new Error(`unexpected command ${cmd}`);
    const key = keys[args!.wallet_id];
    if (!key) throw new Error('wallet not found');
    const bytes = Buffer.from(args!.bytes_hex, 'hex');
    const priv = Buffer.from(key.privateKeyHex, 'hex');
    if (args!.mode === 'ed25519-raw') return { signature_hex: Buffer.from(ed25519.sign(bytes, priv)).toString('hex') };
    if (bytes.length !== 32) throw new Error('digest must be 32 bytes');
    const sig = secp256k1.sign(bytes, priv, { lowS: true });
    if (args!.mode === 'secp256k1-der') return { signature_hex: sig.toDERHex() };
    if (args!.mode === 'secp256k1-compact') return { signature_hex: sig.toCompactHex() };
    throw new Error(`bad mode ${args!.mode}`);
  };
}

export { fixtureAnswer, httpFixture, xrplWsReply } from './http';
export type { FixtureAnswer, HttpHandler, HttpLogEntry, WsAnswer, WsHandler } from './http';

/** A loopback WebSocket server speaking the XRP Ledger request/response shape. */
export async function wsFixture(handler: WsHandler) {
  const log: any[] = [];
  const wss = new WebSocket.Server({ host: '127.0.0.1', port: 0 });
  await new Promise<void>((resolve) => wss.once('listening', () => resolve()));
  wss.on('connection', (socket: WebSocket) => {
    socket.on('message', (data: unknown) => {
      const request = JSON.parse(String(data));
      log.push(request);
      const reply = xrplWsReply(handler, request);
      if (reply === null) socket.terminate();
      else socket.send(reply);
    });
  });
  const port = (wss.address() as AddressInfo).port;
  return {
    url: `ws://127.0.0.1:${port}`,
    log,
    connections: () => wss.clients.size,
    close: () =>
      new Promise<void>((resolve) => {
        for (const c of wss.clients) c.terminate();
        wss.close(() => resolve());
      }),
  };
}

/** A minimal in-memory local storage for tests that run in plain Node. */
class MemoryStorage {
  private data = new Map<string, string>();
  get length() {
    return this.data.size;
  }
  clear() {
    this.data.clear();
  }
  getItem(key: string) {
    return this.data.has(key) ? this.data.get(key)! : null;
  }
  key(i: number) {
    return [...this.data.keys()][i] ?? null;
  }
  removeItem(key: string) {
    this.data.delete(key);
  }
  setItem(key: string, value: string) {
    this.data.set(key, String(value));
  }
}

if (typeof (globalThis as { localStorage?: unknown }).localStorage === 'undefined') {
  (globalThis as { localStorage?: unknown }).localStorage = new MemoryStorage();
}
