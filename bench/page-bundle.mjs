#!/usr/bin/env node
// First-load size of the page: entry document, entry script and stylesheet, Brotli-compressed as the
// asset table stores them. Run after a production page build: node bench/page-bundle.mjs [page-dist]
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const BUDGET = 93_995;
const dist = process.argv[2] ?? 'page-dist/release';
const html = readFileSync(join(dist, 'index.html'), 'utf8');
const files = ['index.html'];
for (const m of html.matchAll(/(?:src|href)="\/(assets\/[^"]+\.(?:js|css))"/g)) files.push(m[1]);
// The entry script is small and loads the frame's script at once with import(): every chunk the
// entry imports, statically or not, counts, and so does whatever those import statically.
function follow(file, dynamicToo) {
  const imports = dynamicToo ? /(?:from|import)\s*\(?\s*"\.\/([^"]+\.js)"/g : /(?:from|import)\s*"\.\/([^"]+\.js)"/g;
  for (const m of readFileSync(join(dist, file), 'utf8').matchAll(imports)) {
    const chunk = `assets/${m[1]}`;
    if (files.includes(chunk)) continue;
    files.push(chunk);
    follow(chunk, false);
  }
}
for (const file of files.filter((f) => f.endsWith('.js'))) follow(file, true);
let total = 0;
for (const file of files) {
  const raw = readFileSync(join(dist, file));
  const size = brotliCompressSync(raw, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: raw.length },
  }).length;
  total += size;
  console.log(`${file.padEnd(40)} ${String(raw.length).padStart(9)} raw ${String(size).padStart(8)} brotli`);
}
console.log(`first load: ${total} bytes brotli (budget ${BUDGET}, ${((total / BUDGET) * 100).toFixed(1)} %)`);
