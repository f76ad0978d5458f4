// Driving the page of the real window like a user: elements found by XPath, clicked and typed
// into through WebDriver's input actions (real key and pointer events in WebKitGTK), and
// screenshots of the window saved for a person to look at.
import fs from 'node:fs';
import path from 'node:path';

import { waitFor } from './lib.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// Where screenshots go: a git-ignored folder under the build tree (set by CMake).
export const ARTEFACTS = process.env.VARNHOLM_E2E_ARTEFACTS ?? path.join(process.cwd(), 'artefacts');

// An XPath literal for any text (quotes of both kinds allowed).
export function lit(text) {
  if (!text.includes("'")) return `'${text}'`;
  if (!text.includes('"')) return `"${text}"`;
  return `concat(${text.split("'").map((p) => `'${p}'`).join(`, "'", `)})`;
}

export const byButton = (label) => `//button[normalize-space(.)=${lit(label)}]`;
export const byAria = (label) => `//*[@aria-label=${lit(label)}]`;
export const byPlaceholder = (text) => `//input[@placeholder=${lit(text)}]`;

export async function find(d, xpath) {
  try {
    const v = await d.req('POST', `/session/${d.sid}/element`, { using: 'xpath', value: xpath });
    return v[ELEMENT];
  } catch (e) {
    if (/no such element/.test(e.message)) return null;
    throw e;
  }
}

export async function findAll(d, xpath) {
  const v = await d.req('POST', `/session/${d.sid}/elements`, { using: 'xpath', value: xpath });
  return v.map((e) => e[ELEMENT]);
}

export function waitEl(d, xpath, timeoutMs = 20000) {
  return waitFor(`element ${xpath}`, () => find(d, xpath), timeoutMs);
}

export async function isEnabled(d, id) {
  return d.req('GET', `/session/${d.sid}/element/${id}/enabled`);
}

export async function elementText(d, id) {
  return d.req('GET', `/session/${d.sid}/element/${id}/text`);
}

// Clicks the element once it exists and is enabled.
export async function click(d, xpath, timeoutMs = 20000) {
  const id = await waitFor(`enabled ${xpath}`, async () => {
    const e = await find(d, xpath);
    return e && (await isEnabled(d, e)) ? e : null;
  }, timeoutMs);
  await d.req('POST', `/session/${d.sid}/element/${id}/click`, {});
  return id;
}

// Replaces the content of a text field by typing.
export async function type(d, xpath, text) {
  const id = await waitEl(d, xpath);
  await d.req('POST', `/session/${d.sid}/element/${id}/clear`, {});
  await d.req('POST', `/session/${d.sid}/element/${id}/value`, { text });
  return id;
}

export async function pressEnter(d, id) {
  await d.req('POST', `/session/${d.sid}/element/${id}/value`, { text: '\uE007' });
}

export function bodyText(d) {
  return d.exec('return document.body.innerText;');
}

export function waitText(d, text, timeoutMs = 20000) {
  return waitFor(`text ${JSON.stringify(text)}`, async () => (await bodyText(d)).includes(text), timeoutMs);
}

// The page marks <html> once its start-up splash has ended.
export function waitReady(d, timeoutMs = 30000) {
  return waitFor('the page to settle',
    () => d.exec('return document.documentElement.getAttribute("data-varnholm-ready") === "true";'), timeoutMs);
}

export async function setWindowSize(d, width, height) {
  await d.req('POST', `/session/${d.sid}/window/rect`, { width, height });
  return waitFor(`a ${width}×${height} window`, async () => {
    const r = await d.req('GET', `/session/${d.sid}/window/rect`);
    return r.width === width && r.height === height ? r : null;
  }, 10000);
}

// Saves the page as the window shows it; answers the file's path.
export async function screenshot(d, name) {
  const png = await d.req('GET', `/session/${d.sid}/screenshot`);
  fs.mkdirSync(ARTEFACTS, { recursive: true });
  const file = path.join(ARTEFACTS, `webkitgtk-${name}.png`);
  fs.writeFileSync(file, Buffer.from(png, 'base64'));
  return file;
}

// Lists what overflows the viewport or its own box (text cut off or pushed out of sight): the
// document may not scroll sideways, and no visible element may reach past the right edge.
export function clippedElements(d) {
  return d.exec(`
    const out = [];
    const vw = document.documentElement.clientWidth;
    if (document.documentElement.scrollWidth > vw) out.push('document scrolls sideways: ' + document.documentElement.scrollWidth + ' > ' + vw);
    for (const el of document.querySelectorAll('body *')) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) continue;
      const style = getComputedStyle(el);
      if (style.visibility === 'hidden' || style.position === 'fixed' && style.opacity === '0') continue;
      if (r.right > vw + 1) out.push((el.className || el.tagName) + ' ends at ' + Math.round(r.right) + ' > ' + vw);
      if ((el.tagName === 'BUTTON' || el.tagName === 'LABEL') && el.scrollWidth > el.clientWidth + 1 && style.overflow !== 'visible')
        out.push((el.className || el.tagName) + ' text cut: ' + el.textContent.trim().slice(0, 40));
    }
    return out;`);
}
