import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

export const E2E_DIST = fileURLToPath(new URL('../../build-page-e2e/dist', import.meta.url));

// One test build of the page for every flow; its output stays out of page-dist (the app's assets).
export default function setup(): void {
  if (process.env.VARNHOLM_E2E_SKIP_BUILD === '1') return;
  execFileSync('npx', ['vite', 'build', '--outDir', E2E_DIST, '--emptyOutDir', '--logLevel', 'warn'], {
    cwd: fileURLToPath(new URL('../..', import.meta.url)),
    env: { ...process.env, VARNHOLM_PAGE_MODE: 'test' },
    stdio: 'inherit',
  });
}
