// Driving the page of the real window like a user: elements found by XPath, clicked and typed
// into through WebDriver's input actions (real key and pointer events in WebKitGTK), and
// screenshots of the window saved for a person to look at.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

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
// The window's picture can trail the document by a frame or two, and bars animate their width:
// let both settle first.
export async function screenshot(d, name, { scrollToEnd = false } = {}) {
  await d.execAsync(`${scrollToEnd ? 'window.scrollTo(0, document.documentElement.scrollHeight);' : ''}await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    await new Promise((r) => setTimeout(r, 400));`);
  const png = await d.req('GET', `/session/${d.sid}/screenshot`);
  fs.mkdirSync(ARTEFACTS, { recursive: true });
  const file = path.join(ARTEFACTS, `webkitgtk-${name}.png`);
  fs.writeFileSync(file, Buffer.from(png, 'base64'));
  return file;
}

// Lists what overflows the viewport or its own box (text cut off or pushed out of sight): the
// document may not scroll sideways, no visible element may reach past the right edge or start
// above the top of the document; taller content must stay reachable by scrolling down.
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
      // Content above the document's start can never be scrolled to (centred flex overflow).
      if (r.top + window.scrollY < -1) out.push((el.className || el.tagName) + ' starts above the page at ' + Math.round(r.top + window.scrollY));
      if ((el.tagName === 'BUTTON' || el.tagName === 'LABEL') && el.scrollWidth > el.clientWidth + 1 && style.overflow !== 'visible')
        out.push((el.className || el.tagName) + ' text cut: ' + el.textContent.trim().slice(0, 40));
    }
    return out;`);
}

// Reads an 8-bit, non-interlaced PNG (what the window's screenshots are) into RGBA pixels, so a
// test can check the colours the window really painted.
export function readPng(file) {
  const buf = fs.readFileSync(file);
  let pos = 8;
  let width = 0, height = 0, colourType = 0;
  const data = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos);
    const kind = buf.toString('ascii', pos + 4, pos + 8);
    const body = buf.subarray(pos + 8, pos + 8 + len);
    if (kind === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error('only 8-bit non-interlaced PNG');
      colourType = body[9];
    } else if (kind === 'IDAT') data.push(body);
    pos += 12 + len;
  }
  const channels = { 2: 3, 6: 4 }[colourType];
  if (!channels) throw new Error(`PNG colour type ${colourType} not handled`);
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const px = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? px[y * stride + x - channels] : 0;
      const b = y > 0 ? px[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? px[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      px[y * stride + x] = v & 0xff;
    }
  }
  return {
    width, height,
    // Every pixel as red, green, blue, alpha (for image readers such as a QR decoder).
    rgba: () => {
      const out = new Uint8ClampedArray(width * height * 4).fill(255);
      for (let i = 0; i < width * height; i++) out.set(px.subarray(i * channels, i * channels + 3), i * 4);
      return out;
    },
    at: (x, y) => {
      const i = Math.round(y) * stride + Math.round(x) * channels;
      return '#' + [px[i], px[i + 1], px[i + 2]].map((n) => n.toString(16).padStart(2, '0')).join('');
    },
  };
}

// The colour painted a few pixels inside the first element matching `selector` (from its top-left
// corner by default), read from a screenshot taken just before.
export async function paintedColour(d, png, selector, dx = 4, dy = 4) {
  const r = await d.exec(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return { x: r.left, y: r.top, dpr: devicePixelRatio };`, [selector]);
  return png.at((r.x + dx) * r.dpr, (r.y + dy) * r.dpr);
}

// Presses the element with the mouse, keeps the button down for `ms` and releases it, through
// WebDriver's input actions (real pointer events in the window, as a person's hold).
export async function holdPress(d, xpath, ms = 5300, timeoutMs = 20000) {
  const id = await waitFor(`enabled ${xpath}`, async () => {
    const e = await find(d, xpath);
    return e && (await isEnabled(d, e)) ? e : null;
  }, timeoutMs);
  await d.req('POST', `/session/${d.sid}/actions`, {
    actions: [{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', origin: { [ELEMENT]: id }, x: 0, y: 0, duration: 0 },
        { type: 'pointerDown', button: 0 },
        { type: 'pause', duration: ms },
        { type: 'pointerUp', button: 0 },
      ],
    }],
  });
  await d.req('DELETE', `/session/${d.sid}/actions`);
  return id;
}

// One try on the unlock screen; answers 'opened' or the button's label once the answer has come.
// The page must have shown "unlocking…" first, so a label read before the try began never counts.
export async function tryUnlock(d, password, timeoutMs = 20000) {
  const input = await type(d, byPlaceholder('master password'), password);
  await d.exec(`window.__sawBusy = false;
    const watch = new MutationObserver(() => {
      if (document.querySelector('.unlock-footer .btn-primary')?.textContent === 'unlocking…') {
        window.__sawBusy = true;
        watch.disconnect();
      }
    });
    watch.observe(document.body, { subtree: true, childList: true, characterData: true });`);
  await pressEnter(d, input);
  return waitFor('the answer to the unlock', async () => {
    if (!(await d.exec('return window.__sawBusy === true;'))) return null;
    if (await find(d, byAria('Main navigation'))) return 'opened';
    const b = await find(d, "//div[contains(@class,'unlock-footer')]//button[contains(@class,'btn-primary')]");
    const label = b && (await elementText(d, b));
    return label && label !== 'unlocking…' ? label : null;
  }, timeoutMs, 25);
}
