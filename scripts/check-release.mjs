// Checks that a release build holds no test hook: every page asset embedded in the executable is
// unpacked and searched for the test seams, and the executable itself for the core's test seams.
//   node scripts/check-release.mjs [build-dir]      (default build/release)
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { brotliDecompressSync } from 'node:zlib';

const build = process.argv[2] ?? 'build/release';
const generated = join(build, 'src/config/generated');
const exe = readFileSync(join(build, 'src/app/varnholm'));
const blob = readFileSync(join(generated, 'page_assets.bin'));
const table = readFileSync(join(generated, 'assets_generated.cpp'), 'utf8');

// Marks that only test builds carry: the page's WebDriver hook and mock-backend seams, and the
// core's crash-test switch and developer tools.
const PAGE_MARKS = ['__varnholmTest', 'installTestHook', '__varnholmMock', '__varnholmStore', 'testing/hook'];
// The loopback origins only test builds admit in the page's content-security policy.
const CORE_MARKS = ['VARNHOLM_TEST_CRASH_AT', 'http://127.0.0.1:*', 'ws://127.0.0.1:*'];

const failures = [];
if (blob.length === 0 || exe.indexOf(blob.subarray(0, Math.min(blob.length, 4096))) < 0) {
  failures.push('the executable does not embed the page blob of this build folder');
}
const rows = [...table.matchAll(/\{"([^"]+)", (\d+), (\d+), (\d+)\}/g)];
if (!rows.some((r) => r[1] === '/index.html')) failures.push('no /index.html in the asset table');
for (const [, key, offset, size, rawSize] of rows) {
  const raw = brotliDecompressSync(blob.subarray(Number(offset), Number(offset) + Number(size)));
  if (raw.length !== Number(rawSize)) failures.push(`${key}: unpacked size differs from the table`);
  const text = raw.toString('latin1');
  for (const mark of PAGE_MARKS) if (text.includes(mark)) failures.push(`${key} holds the test seam ${mark}`);
}
for (const mark of CORE_MARKS) if (exe.includes(mark)) failures.push(`the executable holds the test seam ${mark}`);

if (failures.length > 0) {
  for (const f of failures) console.error('check-release: ' + f);
  process.exit(1);
}
console.log(`check-release: ${rows.length} embedded assets, no test hook`);
