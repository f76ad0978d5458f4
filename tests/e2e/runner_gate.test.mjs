// A timer wake of the background task that is not due ends before anything else; a due one goes on
// and records the slot it stands for.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { logLines, makeHome, startApp, stopApp, waitFor } from './lib.mjs';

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
