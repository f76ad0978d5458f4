// The page's layout, read from its imports: the rooms import downwards, the state at the bottom
// reads bottom-up, nothing that ships reaches a test fixture, and the boot path (the entry, the
// frame and the unlock screen) reaches none of what loads only when needed.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, normalize, relative } from 'node:path';
import { describe, expect, it } from 'vitest';

const PAGE = 'page';

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$|\.d\.ts$/.test(name) ? [path] : [];
  });
}

interface Import {
  target: string;
  /** Erased at build time (`import type`). */
  typeOnly: boolean;
  dynamic: boolean;
}

const IMPORT = /(?:^|[\s;])(import|export)\s+(type\s+)?(?:[^'";]*?\sfrom\s+)?['"]([^'"]+)['"]|import\(\s*['"]([^'"]+)['"]\s*\)/g;

function resolve(from: string, specifier: string): string {
  if (!specifier.startsWith('.')) return specifier;
  const base = normalize(join(dirname(from), specifier));
  for (const candidate of [base, base + '.ts', base + '.tsx', join(base, 'index.ts')]) {
    try {
      if (statSync(candidate).isFile()) return candidate;
    } catch {
      // try the next form
    }
  }
  return base;
}

function importsOf(file: string): Import[] {
  const text = readFileSync(file, 'utf8').replace(/\/\*[\s\S]*?\*\/|\/\/[^\n]*/g, '');
  return [...text.matchAll(IMPORT)].map((m) => ({
    target: resolve(file, m[3] ?? m[4]),
    typeOnly: Boolean(m[2]),
    dynamic: m[4] !== undefined,
  }));
}

const FILES = sources(PAGE);
const IMPORTS = new Map(FILES.map((f) => [f, importsOf(f)]));
const room = (file: string) => relative(PAGE, file).split('/')[0];

/** What loading `file` loads at once: its static imports, followed (types and import() left out). */
function staticClosure(file: string, seen = new Set<string>()): Set<string> {
  if (seen.has(file)) return seen;
  seen.add(file);
  for (const i of IMPORTS.get(file) ?? []) if (!i.typeOnly && !i.dynamic) staticClosure(i.target, seen);
  return seen;
}

describe('the page reads bottom-up', () => {
  it('app → screens, earn, onboarding → chains, shell → state: no room imports one above it', () => {
    const LEVEL: Record<string, number> = { app: 4, screens: 3, earn: 3, onboarding: 3, chains: 2, shell: 2, state: 1 };
    const upward = FILES.flatMap((file) =>
      (IMPORTS.get(file) ?? [])
        .filter((i) => i.target.startsWith(PAGE + '/') && room(i.target) !== room(file))
        .filter((i) => (LEVEL[room(i.target)] ?? 0) > (LEVEL[room(file)] ?? 0) && room(file) !== 'testing')
        .map((i) => `${file} → ${i.target}`),
    );
    expect(upward).toEqual([]);
  });

  it('page/state imports nothing of the page above it and has no circle between its files', () => {
    const state = FILES.filter((f) => room(f) === 'state');
    const outside = state.flatMap((f) =>
      (IMPORTS.get(f) ?? []).filter((i) => i.target.startsWith(PAGE + '/') && room(i.target) !== 'state').map((i) => `${f} → ${i.target}`),
    );
    expect(outside).toEqual([]);
    const circles: string[] = [];
    const walk = (file: string, path: string[]) => {
      for (const i of IMPORTS.get(file) ?? []) {
        if (room(i.target) !== 'state' || !i.target.startsWith(PAGE)) continue;
        if (path.includes(i.target)) circles.push([...path.slice(path.indexOf(i.target)), i.target].join(' → '));
        else walk(i.target, [...path, i.target]);
      }
    };
    for (const file of state) walk(file, [file]);
    expect(circles).toEqual([]);
  });

  it('nothing that ships imports a test fixture or the test runner', () => {
    const reached = FILES.flatMap((file) =>
      (IMPORTS.get(file) ?? []).filter((i) => i.target.startsWith('tests/') || /^vitest/.test(i.target)).map((i) => `${file} → ${i.target}`),
    );
    expect(reached).toEqual([]);
  });
});

describe('the boot path loads only what the unlock screen needs', () => {
  const LATER = [
    /^react-router/,
    /^page\/app\/(Shell|Sidebar|CommandPalette|palette|useIdleAutoLock|AutoLockCountdown|RenderErrorBoundary)\.tsx?$/,
    /^page\/earn\/(engine|engineClaim|runner|arming|RunnerBootstrap)\.tsx?$/,
    /^page\/onboarding\/OnboardingWizard\.tsx$/,
    /^page\/(chains|screens)\//,
    /^(@solana|@cosmjs|xrpl|cosmjs-types|buffer)/,
  ];
  it.each([
    ['the entry', 'page/app/main.tsx'],
    ['the frame', 'page/app/frame.tsx'],
    ['the unlock screen', 'page/onboarding/UnlockScreen.tsx'],
  ])('%s loads none of the shell, the router, the engine, the wizard or the chains at once', (_name, file) => {
    const loaded = [...staticClosure(file)];
    expect(loaded.filter((m) => LATER.some((re) => re.test(m)))).toEqual([]);
  });

  it('the entry loads no React: it shows the window before the larger script is read', () => {
    expect([...staticClosure('page/app/main.tsx')].filter((m) => /^react/.test(m))).toEqual([]);
  });
});
