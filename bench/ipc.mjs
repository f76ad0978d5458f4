// Bridge round trip invoke -> core -> page, measured in the real app under WebKitWebDriver.
// The page clock is clamped to 1 ms, so calls are timed in batches of 10.
//   VARNHOLM_APP=<varnholm> node bench/ipc.mjs     (under xvfb-run -a dbus-run-session)
import { Driver, makeHome } from '../tests/e2e/lib.mjs';

const home = makeHome('ipc-bench');
const driver = await Driver.start(home);
try {
  const r = await driver.execAsync(`
    const inv = window.__varnholm.invoke;
    for (let i = 0; i < 50; i++) await inv('app_launch_is_runner');
    const batches = [];
    for (let b = 0; b < 300; b++) {
      const t = performance.now();
      for (let i = 0; i < 10; i++) await inv('app_launch_is_runner');
      batches.push((performance.now() - t) / 10);
    }
    batches.sort((x, y) => x - y);
    const q = (p) => batches[Math.min(batches.length - 1, Math.floor(p * batches.length))];
    return { calls: 3000, median_ms: q(0.5), p95_ms: q(0.95), max_ms: batches[batches.length - 1] };`);
  console.log(JSON.stringify({ ...r.value, goal: 'median < 1 ms' }));
} finally {
  await driver.stop();
  home.cleanup();
}
