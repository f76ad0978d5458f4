// A timer wake of the background task that is not due ends before anything else; a due one goes on
// and records the slot it stands for once it holds the instance and has a display, so a run that
// ends before that keeps its slot.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { fileURLToPath } from 'node:url';

import { Driver, logLines, makeHome, startApp, stopApp, waitFor } from './lib.mjs';

const home = makeHome('runner-gate');
after(() => home.cleanup());
const record = path.join(home.appdata, 'Varnholm', 'autostake-schedule.json');
const now = () => Math.floor(Date.now() / 1000);

function writeRecord(lastDueStart) {
  fs.mkdirSync(path.dirname(record), { recursive: true, mode: 0o700 });
  fs.writeFileSync(record, JSON.stringify({ cadence_hours: 48, first_slot: now() - 96 * 3600,
                                            last_due_start: lastDueStart }));
}

test('a wake that is not due logs it and exits 0 before the single-instance lock', async () => {
  writeRecord(now() - 24 * 3600);
  const before = fs.readFileSync(record, 'utf8');
  const app = startApp(home, ['--runner']);
  const { code } = await app.exited;
  assert.equal(code, 0, app.output());
  const lines = logLines(home);
  assert.ok(lines.some((l) => l.fields?.message === 'auto-stake background run: not due — exiting'),
            JSON.stringify(lines));
  assert.ok(!lines.some((l) => l.fields?.message === 'varnholm boot'));
  assert.deepEqual(fs.readdirSync(home.runtime), [], 'no lock or socket was made');
  assert.equal(fs.readFileSync(record, 'utf8'), before);
});

test('a due wake goes on and records its slot', async () => {
  writeRecord(now() - 47 * 3600);
  const app = startApp(home, ['--runner']);
  await waitFor('boot', () => logLines(home).some((l) => l.fields?.message === 'varnholm boot'));
  await stopApp(app);
  const last = JSON.parse(fs.readFileSync(record, 'utf8')).last_due_start;
  assert.ok(last > now() - 3600, `recorded ${last}`);
});

test('a due wake that ends before it has the instance and a display keeps its slot', async () => {
  const fake = fileURLToPath(new URL('../fixtures/systemctl/fake-systemctl', import.meta.url));
  fs.mkdirSync(path.join(home.runtime, 'fake-systemctl'), { recursive: true });
  const last = now() - 47 * 3600;
  // No display anywhere: the run gives up waiting for one.
  writeRecord(last);
  const env = { ...home.env, VARNHOLM_TEST_SYSTEMCTL: fake, VARNHOLM_TEST_DISPLAY_WAIT_MS: '1000' };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const run = startApp({ ...home, env }, ['--runner']);
  assert.equal((await run.exited).code, 0, run.output());
  assert.ok(logLines(home).some((l) => l.fields?.message === 'auto-stake background run: no display — exiting'));
  assert.equal(JSON.parse(fs.readFileSync(record, 'utf8')).last_due_start, last, 'the slot is still free');

  // The app runs: the wake hands over to it, and the slot stays free for the timer's next wake.
  const driver = await Driver.start(home);
  try {
    const handed = startApp(home, ['--runner']);
    assert.equal((await handed.exited).code, 0, handed.output());
    assert.equal(JSON.parse(fs.readFileSync(record, 'utf8')).last_due_start, last);
  } finally {
    await driver.stop();
  }
});
