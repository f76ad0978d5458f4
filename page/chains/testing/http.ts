// Fixture answers for chain services, usable three ways: behind a loopback HTTP server (adapter
// tests in Node, the real window through loopback endpoint rows) and from a browser route that
// answers the service on its real origin (page flows). No store or page imports here.
import { createServer } from 'node:http';
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import WebSocket from 'ws';

export interface HttpLogEntry {
  method: string;
  url: string;
  body: string;
}

export type HttpHandler = (
  req: { method: string; url: string; body: string; json: any },
) => { status?: number; json?: unknown; text?: string; delayMs?: number; hang?: boolean } | undefined;

export interface FixtureAnswer {
  status: number;
  headers: Record<string, string>;
  body: string;
  delayMs?: number;
  /** Take the request and never answer it (a node that has stopped answering). */
  hang?: boolean;
}

const CORS = {
  'access-control-allow-origin': '*',
  'access-control-allow-methods': 'GET, POST, OPTIONS',
  'access-control-max-age': '600',
};

/**
 * The answer of a fixture handler to one request. Browsers ask before a cross-origin JSON POST
 * (CORS preflight); that question is answered here for every fixture alike.
 */
export function fixtureAnswer(
  handler: HttpHandler,
  req: { method: string; url: string; body: string; requestHeaders?: string },
): FixtureAnswer {
  if (req.method === 'OPTIONS') {
    return {
      status: 204,
      headers: { ...CORS, 'access-control-allow-headers': req.requestHeaders || 'content-type, solana-client' },
      body: '',
    };
  }
  let json: any;
  try {
    json = req.body ? JSON.parse(req.body) : undefined;
  } catch {
    json = undefined;
  }
  const answer = handler({ method: req.method, url: req.url, body: req.body, json }) ?? { status: 404, json: { error: 'not found' } };
  return {
    status: answer.status ?? 200,
    headers: { 'content-type': 'application/json', ...CORS },
    body: answer.text ?? JSON.stringify(answer.json ?? {}),
    delayMs: answer.delayMs,
    hang: answer.hang,
  };
}

/** A loopback HTTP server answering from a handler; every request but preflights is logged. */
export async function httpFixture(handler: HttpHandler) {
  const log: HttpLogEntry[] = [];
  const server = createServer((req: IncomingMessage, res: ServerResponse) => {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      const entry = { method: req.method ?? 'GET', url: req.url ?? '/', body };
      if (entry.method !== 'OPTIONS') log.push(entry);
      const answer = fixtureAnswer(handler, {
        ...entry,
        requestHeaders: String(req.headers['access-control-request-headers'] ?? ''),
      });
      const send = () => {
        res.writeHead(answer.status, answer.headers);
        res.end(answer.body);
      };
      if (answer.hang) return;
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
    handler,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections?.();
        server.close(() => resolve());
      }),
  };
}

export type WsAnswer = { result?: unknown; error?: string; error_message?: string; drop?: boolean };
export type WsHandler = (request: any) => WsAnswer | undefined;

/** The XRP Ledger response envelope of a handler's answer to one request (null: drop the socket). */
export function xrplWsReply(handler: WsHandler, request: any): string | null {
  const answer = handler(request) ?? { result: {} };
  if (answer.drop) return null;
  const base = { id: request.id, type: 'response', api_version: 2 };
  if (answer.error) {
    return JSON.stringify({ ...base, status: 'error', error: answer.error, error_message: answer.error_message, request });
  }
  return JSON.stringify({ ...base, status: 'success', result: answer.result });
}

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

