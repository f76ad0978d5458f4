/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('./page', import.meta.url));

export default defineConfig({
  root,
  base: '/',
  publicDir: fileURLToPath(new URL('./page/public', import.meta.url)),
  esbuild: { jsx: 'automatic' },
  // The chain clients pull in libsodium, which the page never calls; tests keep the real one.
  resolve: process.env.VITEST
    ? {}
    : { alias: { 'libsodium-wrappers-sumo': fileURLToPath(new URL('./page/chains/stubs/libsodium.ts', import.meta.url)) } },
  build: {
    // Release and test pages never share a folder, so a release build cannot embed a test page.
    outDir: fileURLToPath(
      new URL(process.env.VARNHOLM_PAGE_MODE === 'production' ? './page-dist/release' : './page-dist/test', import.meta.url),
    ),
    emptyOutDir: true,
    sourcemap: false,
    target: 'es2022',
    modulePreload: { polyfill: false },
  },
  define: {
    // Development and test builds may fall back to the in-page mock backend; production never does.
    __VARNHOLM_DEV__: JSON.stringify(process.env.VARNHOLM_PAGE_MODE !== 'production'),
  },
  test: {
    root: fileURLToPath(new URL('.', import.meta.url)),
    include: ['page/**/*.test.{ts,tsx}', 'tests/page/**/*.test.{ts,tsx}'],
    environment: 'jsdom',
    globals: false,
  },
});
