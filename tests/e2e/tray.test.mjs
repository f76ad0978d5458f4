// The tray item on its own session bus with a fake StatusNotifierWatcher: late registration,
// the dbusmenu menu, Activate, close-to-tray and quit. The window is observed on the X display.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import path from 'node:path';
import { after, test } from 'node:test';

import { HELPERS, helper, logLines, makeHome, startApp, stopApp, waitFor } from './lib.mjs';

const home = makeHome('tray');
let app;
let watcher;

after(async () => {
  if (app) await stopApp(app);
  watcher?.kill('SIGTERM');
  home.cleanup();
});

const windowState = async () => (await helper('x11_window', ['state', 'Varnholm'], home.env)).out;
const gdbus = (...args) => {
  const r = spawnSync('gdbus', ['call', '--session', ...args], { encoding: 'utf8', env: home.env });
  if (r.status !== 0) throw new Error(r.stderr);
  return r.stdout.trim();
};

test('the tray item registers late, shows its menu and drives the window; quit exits 0', async () => {
  app = startApp(home);
  const item = `org.kde.StatusNotifierItem-${app.child.pid}-1`;

  // No tray host yet: start-up goes on and the absence is logged once. The page shows the
  // window once it has loaded.
  await waitFor('the missing-host line', () =>
    logLines(home).some((l) => l.fields?.message?.startsWith('no tray host')));
  await waitFor('the page showing its window', async () => (await windowState()) === 'viewable');
  // Closed without a tray item, only a second start can bring the window back.
  assert.equal((await helper('x11_window', ['close', 'Varnholm'], home.env)).code, 0);
  await waitFor('hidden by close', async () => (await windowState()) !== 'viewable');
  const second = startApp(home);
  assert.equal((await second.exited).code, 0);
  await waitFor('the window shown by the second start', async () => (await windowState()) === 'viewable');

  // A watcher appears: the item registers with it.
  watcher = spawn(path.join(HELPERS, 'fake_watcher'), [], { env: home.env, stdio: ['ignore', 'pipe', 'inherit'] });
  let registrations = '';
  watcher.stdout.on('data', (d) => { registrations += d; });
  await waitFor('the registration', () => registrations.includes(`REGISTER`) && registrations.includes(item));
  assert.equal(logLines(home).filter((l) => l.fields?.message?.startsWith('no tray host')).length, 1);

  const layout = gdbus('-d', item, '-o', '/MenuBar', '-m', 'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '[]');
  const labels = [...layout.matchAll(/'label': <'([^']*)'>/g)].map((m) => m[1]);
  assert.deepEqual(labels, ['Show Varnholm', 'Hide to tray', 'Quit Varnholm']);
  const prop = (name) => gdbus('-d', item, '-o', '/StatusNotifierItem', '-m',
    'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', name);
  assert.equal(prop('ItemIsMenu'), '(<false>,)');
  assert.equal(prop('Menu'), "(<objectpath '/MenuBar'>,)");
  assert.match(prop('ToolTip'), /'Varnholm'/);
  assert.match(prop('IconPixmap'), /^\(<\[\(16, 16, /);

  // Closing the window hides it; the process keeps running.
  assert.equal((await helper('x11_window', ['close', 'Varnholm'], home.env)).code, 0);
  await waitFor('hidden by close', async () => (await windowState()) !== 'viewable');
  assert.equal(app.child.exitCode, null, 'still running');

  // Left click (Activate) shows it; the menu hides and shows it.
  gdbus('-d', item, '-o', '/StatusNotifierItem', '-m', 'org.kde.StatusNotifierItem.Activate', '10', '10');
  await waitFor('shown by Activate', async () => (await windowState()) === 'viewable');
  const click = (id) => gdbus('-d', item, '-o', '/MenuBar', '-m', 'com.canonical.dbusmenu.Event', '--',
                              String(id), 'clicked', '<int32 0>', '0');
  click(2);
  await waitFor('hidden by the menu', async () => (await windowState()) !== 'viewable');
  click(1);
  await waitFor('shown by the menu', async () => (await windowState()) === 'viewable');

  // With the tray item registered, a second start no longer shows a hidden window.
  click(2);
  await waitFor('hidden again', async () => (await windowState()) !== 'viewable');
  const third = startApp(home);
  assert.equal((await third.exited).code, 0);
  await new Promise((r) => setTimeout(r, 300));
  assert.notEqual(await windowState(), 'viewable');

  click(3);
  const { code, signal } = await app.exited;
  assert.deepEqual({ code, signal }, { code: 0, signal: null });
});
