import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// Real-window tests written for Vitest's node environment, so they can start the TypeScript
// chain fixtures (and the litesvm endpoint) the adapter tests use. CTest runs one file at a time.
export default defineConfig({
  test: {
    root: fileURLToPath(new URL('../..', import.meta.url)),
    include: ['tests/e2e/**/*.app.ts'],
    environment: 'node',
    testTimeout: 240_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
