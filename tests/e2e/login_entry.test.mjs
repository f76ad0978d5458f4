// The launch-at-login entry is turned on at every start, and recreated after deletion.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { APP, logLines, makeHome, startApp, stopApp, waitFor } from './lib.mjs';

const home = makeHome('login');
after(() => home.cleanup());

test('the login entry exists after start and comes back after deletion', async () => {
  const entry = path.join(home.config, 'autostart', 'com.varnholm.wallet.desktop');
  for (let round = 0; round < 2; round++) {
    assert.equal(fs.existsSync(entry), false);
    const app = startApp(home);
    await waitFor('the entry', () => fs.existsSync(entry));
    await waitFor('set-up', () => logLines(home).some((l) => l.fields?.message === 'set-up complete'));
    await stopApp(app);
    const text = fs.readFileSync(entry, 'utf8');
    const exec = text.split('\n').find((l) => l.startsWith('Exec='));
    assert.equal(exec, `Exec="${APP}" "--autostart"`);
    assert.match(text, /^\[Desktop Entry\]\nType=Application\n/);
    fs.rmSync(entry);
  }
});

test('a start from the entry behaves like a normal start', async () => {
  const app = startApp(home, ['--autostart']);
  await waitFor('set-up', () => logLines(home).filter((l) => l.fields?.message === 'set-up complete').length >= 3);
  assert.equal(app.child.exitCode, null);
  await stopApp(app);
  assert.equal((await app.exited).code, 0, 'SIGTERM ends it cleanly');
});
