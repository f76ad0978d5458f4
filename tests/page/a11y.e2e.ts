import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { afterAll, beforeAll, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import type { Server } from 'node:http';
import { launch, newPage, screenshot, seedExistingVault, serve } from './harness';

// axe-core (Deque's accessibility engine) judges contrast in the real browser: an oracle nobody
// here wrote, measuring the colours Chromium actually paints.
const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

let browser: Browser;
let server: Server;
let url: string;

beforeAll(async () => {
  ({ server, url } = await serve());
  browser = await launch();
});
afterAll(async () => {
  await browser?.close();
  server?.close();
});

const PASSWORD = 'master-password-1';
const WALLET = { id: 'wallet-0123456789abcdef', label: 'Savings', address: 'rRealAddressOfTheUserXXXXXXXXXXXX' };

interface Violation {
  id: string;
  nodes: { target: string[]; any: { message: string }[] }[];
}

async function contrastViolations(page: Page): Promise<string[]> {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ content: AXE });
  const violations = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run: (o: unknown) => Promise<{ violations: unknown[] }> } }).axe;
    const result = await axe.run({ runOnly: { type: 'rule', values: ['color-contrast'] } });
    return result.violations;
  });
  return (violations as Violation[]).flatMap((v) =>
    v.nodes.map((n) => `${n.target.join(' ')}: ${n.any.map((a) => a.message).join('; ')}`),
  );
}

it('the unlock screen, the shell and the palette keep small text readable on the dark theme', async () => {
  const { page, context } = await newPage(browser);
  await seedExistingVault(page, { password: PASSWORD, wallet: WALLET, hasDuressPassword: false });
  await page.goto(url + '/');
  await page.getByRole('button', { name: 'unlock' }).waitFor();
  expect(await contrastViolations(page)).toEqual([]);

  await page.getByPlaceholder('master password').fill(PASSWORD);
  await page.getByPlaceholder('master password').press('Enter');
  await page.getByRole('navigation', { name: 'Main navigation' }).waitFor({ timeout: 15000 });
  expect(await contrastViolations(page)).toEqual([]);

  // "Skip to main content" is the first stop of the tab order and lands on the content.
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  await page.keyboard.press('Tab');
  expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Skip to main content');
  await screenshot(page, 'skip-link');
  await page.keyboard.press('Enter');
  expect(await page.evaluate(() => document.activeElement?.id)).toBe('main-content');

  await page.keyboard.press('Control+k');
  await page.locator('.palette-input').waitFor();
  expect(await contrastViolations(page)).toEqual([]);
  await context.close();
});

it('the wizard keeps small text readable on the dark theme', async () => {
  const { page, context } = await newPage(browser);
  await page.goto(url + '/');
  await page.getByRole('button', { name: 'Create new vault' }).waitFor();
  expect(await contrastViolations(page)).toEqual([]);
  await context.close();
});
