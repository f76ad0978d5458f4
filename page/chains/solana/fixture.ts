// A loopback Solana JSON-RPC node (plus the digital-asset batch method) for tests.
import { httpFixture } from '../testing/http';
import type { HttpHandler } from '../testing/http';

export type RpcMethods = Record<string, (params: any[] | any) => unknown>;

/** A method answer that makes the node take the request and never answer it. */
export const HANG = Symbol('hang');

/** JSON-RPC answers from a method table, for a loopback server or a browser route. */
export function solanaHandler(methods: () => RpcMethods, extra?: () => HttpHandler | undefined): HttpHandler {
  return (req) => {
    if (req.method === 'POST' && req.json?.jsonrpc === '2.0') {
      const handler = methods()[req.json.method];
      if (!handler) return { json: { jsonrpc: '2.0', id: req.json.id, error: { code: -32601, message: `Method not found: ${req.json.method}` } } };
      try {
        const result = handler(req.json.params);
        if (result === HANG) return { hang: true };
        return { json: { jsonrpc: '2.0', id: req.json.id, result } };
      } catch (error) {
        return { json: { jsonrpc: '2.0', id: req.json.id, error: { code: -32002, message: (error as Error).message } } };
      }
    }
    return extra?.()?.(req);
  };
}

export async function solanaNode(methods: () => RpcMethods, extra?: () => HttpHandler | undefined) {
  return httpFixture(solanaHandler(methods, extra));
}

export const ctx = (value: unknown) => ({ context: { slot: 100 }, value });

export function accountInfo(data: Uint8Array, owner: string, lamports = 1_000_000) {
  return { data: [Buffer.from(data).toString('base64'), 'base64'], executable: false, lamports, owner, rentEpoch: 0, space: data.length };
}
