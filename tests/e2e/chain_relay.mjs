// Carries the page's network traffic to answers computed in Node. The app's content policy
// refuses loopback servers, so the page's fetch and WebSocket are replaced (from the WebDriver
// side, before any chain library loads) by stand-ins that park each request in a queue; the
// test drains the queue, answers every request, and hands the answers back.
import { setTimeout as sleep } from 'node:timers/promises';

// Runs in the page (WebDriver scripts are not subject to the page's policy).
const PAGE_SIDE = `
  if (window.__relay) return true;
  const R = { queue: [], waiting: new Map(), sockets: new Map(), next: 1, run: null };
  // Test builds let the page reach loopback fixture servers itself: those go straight through.
  const passLoopback = arguments[0] === true;
  const realFetch = window.fetch.bind(window);
  const RealSocket = window.WebSocket;
  const loopback = (url) => { try { return passLoopback && new URL(url, location.href).hostname === '127.0.0.1'; } catch { return false; } };
  const toText = async (body) => {
    if (body === undefined || body === null) return '';
    if (typeof body === 'string') return body;
    if (body instanceof Blob) return await body.text();
    if (body instanceof ArrayBuffer || ArrayBuffer.isView(body)) return new TextDecoder().decode(body);
    return String(body);
  };
  window.fetch = async (input, init = {}) => {
    const request = input instanceof Request ? input : null;
    const url = request ? request.url : String(input);
    if (loopback(url)) return realFetch(input, init);
    const method = (init.method || (request && request.method) || 'GET').toUpperCase();
    const body = init.body !== undefined ? await toText(init.body) : request ? await request.text() : '';
    const id = R.next++;
    const answer = new Promise((resolve) => R.waiting.set(id, resolve));
    R.queue.push({ id, kind: 'http', url, method, body });
    const a = await answer;
    return new Response(a.body, { status: a.status, headers: { 'content-type': 'application/json' } });
  };
  class RelaySocket {
    constructor(url) {
      this.url = String(url);
      this.id = R.next++;
      this.readyState = 0;
      this.listeners = {};
      R.sockets.set(this.id, this);
      setTimeout(() => {
        if (this.readyState !== 0) return;
        this.readyState = 1;
        this.fire('open', {});
      }, 0);
    }
    fire(type, event) {
      const handler = this['on' + type];
      if (typeof handler === 'function') handler.call(this, event);
      for (const l of this.listeners[type] || []) l.call(this, event);
    }
    addEventListener(type, l) { (this.listeners[type] ||= []).push(l); }
    removeEventListener(type, l) { this.listeners[type] = (this.listeners[type] || []).filter((x) => x !== l); }
    send(data) {
      if (this.readyState !== 1) throw new Error('socket not open');
      R.queue.push({ id: this.id, kind: 'ws', url: this.url, method: 'MESSAGE', body: String(data) });
    }
    close(code = 1000, reason = '') {
      if (this.readyState >= 2) return;
      this.readyState = 3;
      R.sockets.delete(this.id);
      setTimeout(() => this.fire('close', { code, reason, wasClean: true }), 0);
    }
  }
  RelaySocket.CONNECTING = 0; RelaySocket.OPEN = 1; RelaySocket.CLOSING = 2; RelaySocket.CLOSED = 3;
  window.WebSocket = function (url, protocols) {
    return loopback(String(url)) ? new RealSocket(url, protocols) : new RelaySocket(url);
  };
  Object.assign(window.WebSocket, { CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3 });
  R.deliver = (answers) => {
    for (const a of answers) {
      if (a.kind === 'ws') R.sockets.get(a.id)?.fire('message', { data: a.body });
      else { R.waiting.get(a.id)?.(a); R.waiting.delete(a.id); }
    }
  };
  window.__relay = R;
  return true;`;

// With `passLoopback`, requests to 127.0.0.1 (fixture servers the test build's policy admits)
// are made by the page itself; only the fixed outside services go through the relay.
export async function installRelay(driver, { passLoopback = false } = {}) {
  return driver.exec(PAGE_SIDE, [passLoopback]);
}

async function drainOnce(driver, answer) {
  const requests = await driver.exec('return window.__relay.queue.splice(0);');
  const answers = [];
  for (const r of requests) {
    const a = await answer(r);
    if (r.kind === 'ws') {
      if (a && a.body !== null && a.body !== undefined) answers.push({ id: r.id, kind: 'ws', body: a.body });
    } else answers.push({ id: r.id, kind: 'http', status: a?.status ?? 404, body: a?.body ?? '{"error":"not found"}' });
  }
  if (answers.length) await driver.exec('window.__relay.deliver(arguments[0]); return true;', [answers]);
  return requests;
}

// Answers the relay's queue in the background while a test drives the page (outside services a
// screen reads on its own: prices, the aggregator). `answer` as for runWithRelay; unanswered
// requests get a 404. Every request seen is kept in `seen`.
export function startPump(driver, answer = () => undefined, stepMs = 50) {
  let running = true;
  const seen = [];
  const done = (async () => {
    while (running) {
      try {
        seen.push(...(await drainOnce(driver, answer)));
      } catch {
        // the page is navigating or the session ended
      }
      await sleep(stepMs);
    }
  })();
  return { seen, stop: async () => { running = false; await done; } };
}

// Starts `body` (an async function body run in the page with `args`) and answers each network
// request it makes with `answer(request)` → {status, body} (HTTP) or {body} (WebSocket; null
// sends nothing). Resolves {ok, value} or {ok:false, error} once the body settles.
export async function runWithRelay(driver, body, args, answer, timeoutMs = 60000) {
  await driver.exec(
    `const R = window.__relay; R.run = null;
     (async (...args) => { ${body} })(...arguments).then(
       (value) => { R.run = { ok: true, value: value === undefined ? null : value }; },
       (e) => { R.run = { ok: false, error: e instanceof Error ? e.message : String(e) }; });
     return true;`,
    args,
  );
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const { requests, run } = await driver.exec('const R = window.__relay; return { requests: R.queue.splice(0), run: R.run };');
    const answers = [];
    for (const r of requests) {
      const a = await answer(r);
      if (r.kind === 'ws') {
        if (a && a.body !== null) answers.push({ id: r.id, kind: 'ws', body: a.body });
      } else answers.push({ id: r.id, kind: 'http', status: a?.status ?? 404, body: a?.body ?? '{"error":"not found"}' });
    }
    if (answers.length) await driver.exec('window.__relay.deliver(arguments[0]); return true;', [answers]);
    if (run && !requests.length) return run;
    await sleep(25);
  }
  throw new Error('the page did not finish in time');
}
