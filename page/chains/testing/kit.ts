// Test support shared by the adapter tests: store set-up, a stand-in for the core's signing
// command built on independent curve libraries, and small loopback fixture servers.
import { createServer } from 'node:http';
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { ed25519 } from '@noble/curves/ed25519';
import { secp256k1 } from '@noble/curves/secp256k1';
import WebSocket from 'ws';
import { useStore } from '../../state/store';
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

export interface HttpLogEntry {
  method: string;
  url: string;
  body: string;
}

export type HttpHandler = (
  req: { method: string; url: string; body: string; json: any },
) => { status?: number; json?: unknown; text?: string; delayMs?: number } | undefined;

/** A loopback HTTP server answering recorded JSON; every request is logged. */
export async function httpFixture(handler: HttpHandler) {
  const log: HttpLogEntry[] = [];
  const server = createServer((req: IncomingMessage, res: ServerResponse) => {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      const entry = { method: req.method ?? 'GET', url: req.url ?? '/', body };
      log.push(entry);
      let json: any;
      try {
        json = body ? JSON.parse(body) : undefined;
      } catch {
        json = undefined;
      }
      const answer = handler({ ...entry, json }) ?? { status: 404, json: { error: 'not found' } };
      const send = () => {
        res.writeHead(answer.status ?? 200, {
          'content-type': 'application/json',
          'access-control-allow-origin': '*',
        });
        res.end(answer.text ?? JSON.stringify(answer.json ?? {}));
      };
      if (answer.delayMs) setTimeout(send, answer.delayMs);
      else send();
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = (server.address() as AddressInfo).port;
  return {
    url: `http://127.0.0.1:${port}`,
    port,
    log,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections?.();
        server.close(() => resolve());
      }),
  };
}

export type WsHandler = (request: any) => { result?: unknown; error?: string; error_message?: string; drop?: boolean } | undefined;

/** A loopback WebSocket server speaking the XRP Ledger request/response shape. */
export async function wsFixture(handler: WsHandler) {
  const log: any[] = [];
  const wss = new WebSocket.Server({ host: '127.0.0.1', port: 0 });
  await new Promise<void>((resolve) => wss.once('listening', () => resolve()));
  wss.on('connection', (socket: WebSocket) => {
    socket.on('message', (data: unknown) => {
      const request = JSON.parse(String(data));
      log.push(request);
      const answer = handler(request) ?? { result: {} };
      if (answer.drop) {
        socket.terminate();
        return;
      }
      const base = { id: request.id, type: 'response', api_version: 2 };
      if (answer.error) {
        socket.send(
          JSON.stringify({ ...base, status: 'error', error: answer.error, error_message: answer.error_message, request }),
        );
      } else {
        socket.send(JSON.stringify({ ...base, status: 'success', result: answer.result }));
      }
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
