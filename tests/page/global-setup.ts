import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

export const E2E_DIST = fileURLToPath(new URL('../../build-page-e2e/dist', import.meta.url));
export const E2E_DIST_PRODUCTION = fileURLToPath(new URL('../../build-page-e2e/dist-production', import.meta.url));

// One test build of the page for every flow; its output stays out of page-dist (the app's assets).
export default function setup(): void {
  if (process.env.VARNHOLM_E2E_SKIP_BUILD === '1') return;
  for (const [outDir, mode] of [
    [E2E_DIST, 'test'],
    [E2E_DIST_PRODUCTION, 'production'],
  ]) {
    execFileSync('npx', ['vite', 'build', '--outDir', outDir, '--emptyOutDir', '--logLevel', 'error'], {
      cwd: fileURLToPath(new URL('../..', import.meta.url)),
      // vitest sets NODE_ENV=test, which would give a development build of React
      env: { ...process.env, NODE_ENV: 'production', VARNHOLM_PAGE_MODE: mode },
      stdio: 'inherit',
    });
  }
}
