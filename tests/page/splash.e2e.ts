import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ARTEFACTS, newPage, useBrowser } from './harness';

const app = useBrowser();

const open = (size: { width: number; height: number }, javaScriptEnabled: boolean) =>
  newPage(app.browser, { viewport: size, javaScriptEnabled });

describe('the splash drawn before any script runs', () => {
  it.each([
    { width: 1280, height: 800 },
    { width: 960, height: 640 },
  ])('looks exactly like the scripted one that replaces it at $width×$height', async (size) => {
    const drawn = await open(size, false);
    await drawn.page.goto(app.url + '/');
    await drawn.page.locator('.splash-footer', { hasText: 'unlocking…' }).waitFor();
    const before = await drawn.page.screenshot({ animations: 'disabled' });
    await drawn.context.close();

    const scripted = await open(size, true);
    await scripted.page.addInitScript(() => {
      document.addEventListener('DOMContentLoaded', () => {
        (window as unknown as { __drawn: Element | null }).__drawn = document.querySelector('#root .splash');
      });
    });
    await scripted.page.goto(app.url + '/');
    // The drawn nodes are gone and the first render's splash stands in their place (booting lasts 800 ms).
    await scripted.page.waitForFunction(() => {
      const drawnSplash = (window as unknown as { __drawn: Element | null }).__drawn;
      return !!drawnSplash && !drawnSplash.isConnected && document.querySelectorAll('#root .splash').length === 1;
    });
    expect(await scripted.page.locator('.splash-footer').textContent()).toBe('unlocking…');
    const after = await scripted.page.screenshot({ animations: 'disabled' });
    await scripted.context.close();

    if (!before.equals(after)) {
      mkdirSync(ARTEFACTS, { recursive: true });
      writeFileSync(join(ARTEFACTS, `splash-drawn-${size.width}.png`), before);
      writeFileSync(join(ARTEFACTS, `splash-scripted-${size.width}.png`), after);
    }
    expect(before.equals(after)).toBe(true);
  });
});

// The faces the browser really drew a node's text with (family name and glyph count).
async function facesOf(page: Page, selector: string): Promise<Record<string, number>> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('DOM.enable');
  await cdp.send('CSS.enable');
  const { root } = await cdp.send('DOM.getDocument');
  const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
  const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
  return Object.fromEntries(fonts.map((f) => [f.familyName, f.glyphCount]));
}

it("text is drawn in Debian's faces: the serif word in a serif face, emoji of the marker in colour", async () => {
  const { context, page } = await open({ width: 1280, height: 800 }, false);
  await page.goto(app.url + '/');
  await page.evaluate(() => {
    const probe = document.createElement('div');
    probe.innerHTML =
      '<h1 id="serif" class="splash-word font-serif italic">Varnholm</h1><p id="sans">a non-custodial reckoning</p>' +
      '<div class="antiphish"><span id="mono">falcon</span><span id="emoji">🦊</span></div>';
    document.body.replaceChildren(probe);
  });
  expect(await facesOf(page, '#serif')).toEqual({ 'DejaVu Serif': 8 });
  expect(await facesOf(page, '#sans')).toEqual({ 'DejaVu Sans': 25 });
  expect(await facesOf(page, '#mono')).toEqual({ 'DejaVu Sans Mono': 6 });
  expect(await facesOf(page, '#emoji')).toEqual({ 'Noto Color Emoji': 1 });
  await context.close();
});
