import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// Browser flows in Debian's chromium against a test build of the page (mock backend enabled).
export default defineConfig({
  test: {
    root: fileURLToPath(new URL('../..', import.meta.url)),
    include: ['tests/page/**/*.e2e.ts', 'page/**/*.e2e.ts'],
    environment: 'node',
    globalSetup: [fileURLToPath(new URL('./global-setup.ts', import.meta.url))],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
