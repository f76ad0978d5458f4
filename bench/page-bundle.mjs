#!/usr/bin/env node
// First-load size of the page, Brotli-compressed (quality 11) as the asset table stores it: the
// entry document, its script and stylesheet, and every chunk the entry loads before the unlock
// screen can be used. The entry loads the boot frame with import(), and the frame the unlock
// screen; each of those chunks counts with whatever it imports statically and whatever Vite
// preloads beside it (a stylesheet of its own). The frame's other dynamic imports (the wizard, the
// shell, the runner, the auto-stake engine) load later and only when needed: they are listed, not
// counted. Run after a production page build:
//   node bench/page-bundle.mjs [page-dist] [--max BYTES]
// With --max the run fails (exit 1) when the first load passes BYTES; scripts/test uses it.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const BUDGET = 75_000;
// The boot path's dynamic imports, in order: the chunk named after each module (Vite names a
// dynamically imported chunk after its module's file), loaded from the chunks counted so far.
const BOOT_PATH = ['frame', 'UnlockScreen'];

const args = process.argv.slice(2);
const maxAt = args.indexOf('--max');
const max = maxAt >= 0 ? Number(args[maxAt + 1]) : null;
if (maxAt >= 0 && !(max > 0)) throw new Error('--max needs a number of bytes');
const dist = args.find((a, i) => !a.startsWith('--') && (maxAt < 0 || i !== maxAt + 1)) ?? 'page-dist/release';

const assets = new Set(readdirSync(join(dist, 'assets')));
const text = (file) => readFileSync(join(dist, file), 'utf8');
const chunkOf = (name) => [...assets].find((f) => new RegExp(`^${name}-[\\w-]{8}\\.js$`).test(f));

const counted = new Map(); // file -> why it loads
function add(file, why) {
  if (counted.has(file)) return;
  if (!existsSync(join(dist, file))) throw new Error(`${file} is named by the page but not in ${dist}`);
  counted.set(file, why);
  if (file.endsWith('.js')) for (const m of text(file).matchAll(/(?:from|import)\s*"\.\/([^"]+\.js)"/g)) add(`assets/${m[1]}`, why);
}

// The files Vite preloads with a dynamic import: __vite__mapDeps([i, …]) beside import("./x.js"),
// indexing the chunk's own list of asset paths.
function preloadedWith(file, target) {
  const source = text(file);
  const list = /m\.f=\[([^\]]*)\]/.exec(source);
  const call = new RegExp(`import\\("\\./${target.replace(/[.$]/g, '\\$&')}"\\)[^;]{0,80}?__vite__mapDeps\\(\\[([\\d,]*)\\]\\)`).exec(source);
  if (!list || !call) return [];
  const paths = [...list[1].matchAll(/"([^"]+)"/g)].map((m) => m[1]);
  return call[1].split(',').filter(Boolean).map((i) => paths[Number(i)]);
}

const html = text('index.html');
add('index.html', 'entry');
for (const m of html.matchAll(/(?:src|href)="\/(assets\/[^"]+\.(?:js|css))"/g)) add(m[1], 'entry');
for (const name of BOOT_PATH) {
  const chunk = chunkOf(name);
  if (!chunk) throw new Error(`no chunk named ${name} in ${dist}: the boot path changed, update BOOT_PATH`);
  const importer = [...counted.keys()].find((f) => f.endsWith('.js') && text(f).includes(`import("./${chunk}")`));
  if (!importer) throw new Error(`${chunk} is not loaded by the chunks before it: the boot path changed, update BOOT_PATH`);
  add(`assets/${chunk}`, name);
  for (const file of preloadedWith(importer, chunk)) add(file, name);
}

let total = 0;
for (const [file, why] of counted) {
  const raw = readFileSync(join(dist, file));
  const size = brotliCompressSync(raw, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: raw.length },
  }).length;
  total += size;
  console.log(`${file.padEnd(40)} ${String(raw.length).padStart(9)} raw ${String(size).padStart(8)} brotli  (${why})`);
}
const later = new Set();
for (const file of counted.keys()) {
  if (!file.endsWith('.js')) continue;
  for (const m of text(file).matchAll(/import\("\.\/([^"]+\.js)"\)/g)) if (!counted.has(`assets/${m[1]}`)) later.add(m[1]);
}
console.log(`loaded later, when needed: ${[...later].sort().join(' ') || '(none)'}`);
console.log(`first load: ${total} bytes brotli (budget ${BUDGET}, ${((total / BUDGET) * 100).toFixed(1)} %)`);
if (max !== null && total > max) {
  console.error(`page-bundle: the first load (${total} bytes) passes the limit of ${max} bytes`);
  process.exit(1);
}
