// The real app under WebKitWebDriver: the page served from the asset table, the command bridge,
// the content-security policy and the plug-in capability check.
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, test } from 'node:test';

import { Driver, logLines, makeHome, waitFor } from './lib.mjs';

const home = makeHome('bridge');
let driver;

before(async () => {
  driver = await Driver.start(home);
});

after(async () => {
  await driver?.stop();
  home.cleanup();
});

test('the page loads from the app origin, with the policy header on the entry document', async () => {
  const page = await driver.execAsync(`
    const res = await fetch('/');
    const route = await fetch('/settings/bot');
    const script = document.querySelector('script[type=module]');
    const js = await fetch(script.getAttribute('src'));
    return { href: location.href, origin: location.origin, secure: isSecureContext,
             title: document.title, csp: res.headers.get('content-security-policy'),
             type: res.headers.get('content-type'), routeStatus: route.status,
             routeBody: (await route.text()) === (await res.clone().text()),
             jsType: js.headers.get('content-type'), jsCsp: js.headers.get('content-security-policy') };`);
  assert.equal(page.ok, true, JSON.stringify(page));
  const v = page.value;
  assert.equal(v.href, 'varnholm://app/');
  assert.equal(v.origin, 'varnholm://app');
  assert.equal(v.secure, true);
  assert.equal(v.title, 'Varnholm');
  assert.match(v.type, /^text\/html/);
  assert.equal(v.csp.split('; ').length, 10);
  assert.match(v.csp, /^default-src 'self'; img-src 'self' data: blob: https:; /);
  assert.match(v.csp, /connect-src 'self' ipc: https:\/\/s\.altnet\.rippletest\.net:51234 /);
  assert.equal(v.csp.includes('ipc.localhost'), false, 'no http origin of this machine');
  assert.equal(v.routeStatus, 200);
  assert.equal(v.routeBody, true, 'a router path answers the entry page');
  assert.match(v.jsType, /^text\/javascript/);
  assert.equal(v.jsCsp, null, 'only HTML answers carry the policy');
});

test('core commands answer through the bridge', async () => {
  const cases = [
    { cmd: 'app_launch_is_runner', payload: undefined, ok: true, value: false },
    { cmd: 'app_launch_is_runner', payload: { args: { anything: 1 } }, ok: true, value: false },
    { cmd: 'Nope', payload: undefined, ok: false, error: 'Command Nope not found' },
    { cmd: 'app_launch_is_runner ', payload: {}, ok: false, error: 'Command app_launch_is_runner  not found' },
    { cmd: 'debug_log', payload: { args: { level: 'info' } }, ok: false,
      errorMatch: /^invalid args `args` for command `debug_log`: / },
    { cmd: 'debug_log', payload: {}, ok: false, errorMatch: /^invalid args `args` for command `debug_log`: / },
  ];
  for (const c of cases) {
    const r = await driver.invoke(c.cmd, c.payload);
    assert.equal(r.ok, c.ok, `${c.cmd}: ${JSON.stringify(r)}`);
    if (c.ok) assert.deepEqual(r.value, c.value);
    else {
      assert.equal(r.type, 'string', 'a failure rejects with the plain text');
      if (c.error) assert.equal(r.error, c.error);
      else assert.match(r.error, c.errorMatch);
    }
  }
});

test('requests over 1 MiB are refused before parsing; long command names are cut', async () => {
  const big = await driver.execAsync(`return await window.__varnholm.invoke('debug_log',
    { args: { level: 'info', msg: 'x'.repeat(1 << 20) } });`);
  assert.deepEqual(big, { ok: false, error: 'request too large', type: 'string' });
  const long = await driver.execAsync(`return await window.__varnholm.invoke('n'.repeat(5000));`);
  assert.deepEqual(long, { ok: false, error: 'Command ' + 'n'.repeat(63) + '\u2026 not found', type: 'string' });
  // A request just under the limit still goes through.
  const fits = await driver.execAsync(`return await window.__varnholm.invoke('debug_log',
    { args: { level: 'info', msg: 'y'.repeat(1000 * 1000) } });`);
  assert.deepEqual(fits, { ok: true, value: null });
});

test('debug_log of a recovery phrase reaches the log file redacted', async () => {
  const phrase = 'abandon ability able about above absent absorb abstract absurd abuse access accident';
  const marker = `marker-${Date.now()}`;
  const r = await driver.invoke('debug_log', { args: { level: 'info', msg: `${marker} ${phrase}` } });
  assert.equal(r.ok, true, JSON.stringify(r));
  const line = await waitFor('the frontend log line', () =>
    logLines(home).find((l) => l.target === 'frontend' && JSON.stringify(l).includes('redacted')));
  const all = JSON.stringify(logLines(home));
  assert.ok(!all.includes('abandon ability'), 'the phrase never reaches the file');
  assert.ok(!all.includes('accident'), 'not even its last word');
  assert.ok(JSON.stringify(line).includes('redacted'));
});

test('a request to an origin outside the policy is blocked before it leaves the page', async () => {
  const hits = [];
  const server = http.createServer((req, res) => {
    hits.push(req.url);
    res.writeHead(200, { 'Access-Control-Allow-Origin': '*' });
    res.end('reached');
  });
  // Test builds admit loopback fixture servers on 127.0.0.1 only; 127.0.0.2 is as far outside
  // the policy as any foreign host, and the server still sees whatever would leave the page.
  await new Promise((r) => server.listen(0, '127.0.0.2', r));
  const { port } = server.address();
  try {
    const r = await driver.execAsync(`
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
      let outcome;
      try { await fetch(args[0]); outcome = 'fetched'; } catch (e) { outcome = 'blocked'; }
      await new Promise((r) => setTimeout(r, 200));
      return { outcome, violations };`, [`http://127.0.0.2:${port}/probe`]);
    assert.equal(r.ok, true, JSON.stringify(r));
    assert.equal(r.value.outcome, 'blocked');
    assert.ok(r.value.violations.includes('connect-src'), JSON.stringify(r.value));
    assert.deepEqual(hits, [], 'the server never saw the request');
  } finally {
    server.close();
  }
});

test('plug-in commands outside the capability are refused; granted ones answer', async () => {
  const refused = [['window', 'hide'], ['window', 'unminimize'], ['autostart', 'enable'], ['fs', 'read_file']];
  for (const [p, c] of refused) {
    const r = await driver.plugin(p, c);
    assert.deepEqual({ ok: r.ok, error: r.error, type: r.type },
      { ok: false, error: `plugin command not allowed: ${p}.${c}`, type: 'string' });
  }
  assert.deepEqual(await driver.plugin('os', 'platform'), { ok: true, value: 'linux' });
  assert.deepEqual(await driver.plugin('app', 'version'), { ok: true, value: '0.0.29' });
  assert.deepEqual(await driver.plugin('window', 'show'), { ok: true, value: null });
  assert.equal((await driver.plugin('window', 'is_visible')).value, true);
  const opener = await driver.plugin('opener', 'open', { url: 'file:///etc/passwd' });
  assert.equal(opener.ok, false);
});

test('events sent by the page come back to its listeners as typed values', async () => {
  const r = await driver.execAsync(`
    const got = new Promise((resolve) => {
      const off = window.__varnholm.listen('ping', (p) => { off(); resolve(p); });
    });
    await window.__varnholm.plugin('event', 'emit', { event: 'ping', payload: { n: 1, s: "quote'\\"</script>" } });
    return await got;`);
  assert.deepEqual(r, { ok: true, value: { n: 1, s: `quote'"</script>` } });
});

test('navigation away from the app origin is refused in the top frame and in frames', async () => {
  const r = await driver.execAsync(`
    const frame = document.createElement('iframe');
    frame.src = 'https://example.invalid/';
    document.body.appendChild(frame);
    location.href = 'https://example.invalid/elsewhere';
    await new Promise((r) => setTimeout(r, 500));
    let frameHref = null;
    try { frameHref = frame.contentWindow.location.href; } catch (e) { frameHref = 'cross-origin'; }
    return { href: location.href, frameHref };`);
  assert.equal(r.ok, true, JSON.stringify(r));
  assert.equal(r.value.href, 'varnholm://app/');
  assert.equal(r.value.frameHref, 'about:blank');
});
