// The real app, its real core and its real window, through one user's life: the first-run
// wizard writes the vault and the wallet file; each restart shows the unlock screen, which backs
// off after wrong passwords, opens with the master password, opens only a decoy with the duress
// password, and opens by itself when the user chose to remember the password on this PC.
// The tests run in order and share one home, as the starts of one installation do.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { stringToPath } from '@cosmjs/crypto';
import { DirectSecp256k1HdWallet } from '@cosmjs/proto-signing';
import { PublicKey } from '@solana/web3.js';
import xrpl from 'xrpl';

import { appSession, waitFor } from './lib.mjs';
import {
  byAria, byButton, byPlaceholder, click, clippedElements, elementText, find, findAll, paintedColour, pressEnter,
  readPng, screenshot, tryUnlock, type, waitEl, waitText,
} from './ui.mjs';

const MASTER = 'Correct-Horse-42!';
const DURESS = 'decoy-pass-99';
const STATE_KEY = 'varnholm-app-state';
const MIN_W = 960;
const MIN_H = 640;
// The dark scheme's tokens and the default accent ("Deep Blue").
const INK_900 = '#040406';
const INK_800 = '#0a0a10';
const INK_700 = '#11111a';
const ACCENT = '#2b6cff';
// Primary buttons of Deep Blue sit on its dim shade: light text on the accent itself is 3.9:1.
const ACCENT_FILL = '#1a3d99';

// Each start is a new process on the same home, shown at the minimum window size.
const session = appSession('flows', { width: MIN_W, height: MIN_H });
const { home, step } = session;
const start = () => session.start();
const stop = () => session.stop();
const vaults = path.join(home.appdata, 'Varnholm', 'vaults');
// What the first run produced, checked by every later start.
const first = { phrase: null, word: null, walletId: null, addresses: [] };

after(session.close);

async function persisted(d) {
  return d.exec(`return JSON.parse(localStorage.getItem(${JSON.stringify(STATE_KEY)}) || 'null');`);
}

async function assertNothingCut(d, where) {
  assert.deepEqual(await clippedElements(d), [], `${where}: content reaches past a ${MIN_W}px window`);
}

// WebKit shows no font it drew with; a text's width tells the faces apart. The serif word, the
// body text and the marker's letters must each measure as the installed face named first for
// them, and the serif word must not measure as the sans face. The marker's emoji must be painted
// in colour, not as the empty box drawn when no colour-emoji face is found.
async function assertDrawnFaces(d) {
  const w = await d.exec(`
    const box = document.createElement('div');
    box.style.cssText = 'position:absolute;left:0;top:0;visibility:hidden;white-space:nowrap';
    document.body.append(box);
    const width = (className, text, family) => {
      const holder = document.createElement('div');
      holder.className = className;
      const span = document.createElement('span');
      span.textContent = text;
      if (family) span.style.fontFamily = family;
      holder.append(span);
      box.append(holder);
      return span.getBoundingClientRect().width;
    };
    const word = 'Varnholm';
    const out = {
      serif: [width('splash-word font-serif italic', word), width('splash-word italic', word, '"DejaVu Serif"'),
              width('splash-word italic', word, '"DejaVu Sans"')],
      sans: [width('font-sans', 'a non-custodial reckoning'), width('', 'a non-custodial reckoning', '"DejaVu Sans"')],
      mono: [width('antiphish', 'falcon'), width('antiphish', 'falcon', '"DejaVu Sans Mono"')],
    };
    box.remove();
    const marker = document.createElement('div');
    marker.id = 'emoji-probe';
    marker.className = 'antiphish';
    marker.style.cssText = 'position:fixed;left:0;top:0;z-index:99;font-size:48px;border:none';
    marker.textContent = '\u{1F98A}';
    document.body.append(marker);
    return out;`);
  assert.equal(w.serif[0], w.serif[1], 'the serif word is drawn in DejaVu Serif');
  assert.notEqual(w.serif[0], w.serif[2], 'the serif word is not drawn in a sans face');
  assert.equal(w.sans[0], w.sans[1], 'body text is drawn in DejaVu Sans');
  assert.equal(w.mono[0], w.mono[1], "the marker's letters are drawn in DejaVu Sans Mono");
  const png = readPng(await screenshot(d, 'marker-emoji'));
  const r = await d.exec(`const range = document.createRange();
    range.selectNodeContents(document.getElementById('emoji-probe'));
    const r = range.getBoundingClientRect();
    document.getElementById('emoji-probe').remove();
    return { x: r.left, y: r.top, w: r.width, h: r.height };`);
  let coloured = 0;
  for (let y = r.y; y < r.y + r.h; y += 2) {
    for (let x = r.x; x < r.x + r.w; x += 2) {
      const [cr, cg, cb] = [1, 3, 5].map((i) => parseInt(png.at(x, y).slice(i, i + 2), 16));
      if (Math.max(cr, cg, cb) - Math.min(cr, cg, cb) > 80) coloured++;
    }
  }
  assert.ok(coloured > 20, `the marker's emoji is painted in colour (${coloured} coloured samples)`);
}

const mainNav = byAria('Main navigation');
const dashboardTitle = "//h1[normalize-space(.)='Dashboard']";
const unlockButton = "//div[contains(@class,'unlock-footer')]//button[contains(@class,'btn-primary')]";

const tryPassword = (d, password) => tryUnlock(d, password);

test('first run: the wizard creates the vault and a wallet, and the wallet file is written', step(async () => {
  const d = await start();
  await waitEl(d, byButton('Create new vault'));
  const welcome = readPng(await screenshot(d, 'wizard-welcome'));
  assert.deepEqual([welcome.width, welcome.height], [MIN_W, MIN_H]);
  await assertNothingCut(d, 'welcome');
  // What the window painted: the dark ground, the accent on the primary button and the chain line.
  assert.equal(await d.exec(`return document.documentElement.className + ' ' + document.documentElement.dataset.accent;`),
    'dark deep-blue');
  assert.equal(welcome.at(5, 5), INK_900);
  assert.equal(await paintedColour(d, welcome, '.btn-primary', 6, 10), ACCENT_FILL);
  await assertDrawnFaces(d);
  assert.equal(fs.existsSync(path.join(vaults, 'wallets.bin')), false);
  await click(d, byButton('Create new vault'));

  await type(d, byAria('Password'), MASTER);
  await waitText(d, 'STRONG');
  await screenshot(d, 'wizard-master-password');
  await assertNothingCut(d, 'master password');
  await click(d, byButton('Continue'));

  await click(d, byButton('Curated word (choose from 6)'));
  const wordButtons = await findAll(d, "//*[contains(@class,'word-grid')]//button");
  assert.equal(wordButtons.length, 6);
  first.word = (await elementText(d, wordButtons[2])).trim();
  await d.req('POST', `/session/${d.sid}/element/${wordButtons[2]}/click`, {});
  await click(d, byButton('Continue'));

  await click(d, "//label[contains(normalize-space(.),'Enable duress password')]/input");
  await type(d, byAria('Duress password'), DURESS);
  await click(d, byButton('Continue'));

  // A phrase from the core, shown once and verified by typing six of its words.
  await click(d, byButton('24 words'));
  await click(d, byButton('Show seed'));
  await waitEl(d, "//li[contains(@class,'seed-word')]");
  const words = await d.exec(`return [...document.querySelectorAll('.seed-word')]
    .map((li) => li.textContent.trim().split(/\\s+/)[1]);`);
  assert.equal(words.length, 24);
  first.phrase = words.join(' ');
  assert.ok(xrpl.Wallet.fromMnemonic(first.phrase), 'the phrase is valid BIP-39');
  await screenshot(d, 'wizard-seed');
  await assertNothingCut(d, 'seed');
  for (const input of await findAll(d, "//*[contains(@class,'verify-grid')]//input")) {
    const n = Number((await d.req('GET', `/session/${d.sid}/element/${input}/attribute/placeholder`)).replace('word ', ''));
    await d.req('POST', `/session/${d.sid}/element/${input}/value`, { text: words[n - 1] });
  }
  await click(d, "//label[contains(@class,'check')]/input");
  // Twenty-four words do not fit a 640 px window: the rest of the step is reached by scrolling.
  await screenshot(d, 'wizard-seed-end', { scrollToEnd: true });
  const navBottom = await d.exec(`return document.querySelector('.wizard-nav').getBoundingClientRect().bottom;`);
  assert.ok(navBottom <= MIN_H, `the step's buttons reachable at the end of the page (${navBottom})`);
  await click(d, byButton('Continue'));

  await waitText(d, 'You must enable at least one chain');
  for (const chain of ['XRPL', 'Cosmos', 'Solana']) {
    await click(d, `//button[.//span[@class='chain-label' and normalize-space(.)=${JSON.stringify(chain)}]]`);
  }
  await screenshot(d, 'wizard-chains');
  await assertNothingCut(d, 'chains');
  await click(d, byButton('Continue'));

  await waitEl(d, mainNav, 60000);
  assert.equal(await d.exec('return location.pathname;'), '/dashboard');
  await waitEl(d, dashboardTitle);
  // The first visit shows the tutorial over the dashboard; skipping it is remembered.
  await click(d, byButton('Skip'));
  await waitFor('the tutorial to close', async () => !(await find(d, "//*[contains(@class,'tutorial-layer')]")));
  const shell = readPng(await screenshot(d, 'shell-empty'));
  await assertNothingCut(d, 'shell');
  assert.equal(await paintedColour(d, shell, '.sidebar', 4, 300), INK_800);
  assert.equal(await paintedColour(d, shell, '.nav-link-active', 1, 12), ACCENT, 'the current route\'s accent border');
  assert.equal(await paintedColour(d, shell, '.nav-link-active', 120, 4), INK_700, 'the current route\'s raised ground');
  assert.equal(shell.at(224, MIN_H / 2), INK_900, 'the ground beside the dashboard\'s panels');

  // The wallet file: private, and neither the password nor the phrase in it as text.
  const file = path.join(vaults, 'wallets.bin');
  assert.ok(fs.existsSync(file), 'wallets.bin was written');
  assert.equal(fs.statSync(file).mode & 0o077, 0, 'only the owner may read the wallet file');
  const bytes = fs.readFileSync(file);
  for (const secret of [MASTER, DURESS, `${words[0]} ${words[1]} ${words[2]}`]) {
    assert.equal(bytes.includes(Buffer.from(secret)), false, 'a secret in the clear in wallets.bin');
  }

  // The page keeps the public records only; their addresses are those of the phrase shown.
  const state = (await persisted(d)).state;
  assert.equal(state.wallets.length, 1);
  first.walletId = state.wallets[0].id;
  assert.deepEqual(state.wallets[0].enabledChains, ['xrpl', 'tx', 'solana']);
  assert.deepEqual(state.vault, {
    initialized: true, hasDuressPassword: true, antiPhishing: { format: 'curated', value: first.word },
    unlocked: false, lockAt: null, duressActive: false,
  });
  const text = JSON.stringify(state);
  for (const secret of [MASTER, DURESS, `${words[0]} ${words[1]} ${words[2]}`]) {
    assert.equal(text.includes(secret), false, 'a secret in the stored page state');
  }
  const byChain = Object.fromEntries(state.accounts.map((a) => [a.chain, a]));
  assert.deepEqual(Object.keys(byChain).sort(), ['solana', 'tx', 'xrpl']);
  const xrp = byChain.xrpl;
  assert.equal(xrp.address,
    xrpl.Wallet.fromMnemonic(first.phrase, { derivationPath: xrp.derivationPath }).classicAddress);
  const tx = byChain.tx;
  const [cosmos] = await (await DirectSecp256k1HdWallet.fromMnemonic(first.phrase,
    { prefix: 'core', hdPaths: [stringToPath(tx.derivationPath)] })).getAccounts();
  assert.equal(tx.address, cosmos.address);
  assert.ok(PublicKey.isOnCurve(new PublicKey(byChain.solana.address).toBytes()), 'a Solana address on the curve');
  first.addresses = state.accounts.map((a) => a.address);
  await stop();
}));

test('after a restart the unlock screen backs off after wrong passwords and opens with the master password', step(async () => {
  assert.ok(first.walletId, 'needs the first run');
  const d = await start();
  await waitEl(d, byPlaceholder('master password'));
  const banner = await elementText(d, await waitEl(d, "//*[@role='status' and contains(@class,'antiphish')]"));
  assert.match(banner, new RegExp(first.word), 'the anti-phishing word is shown before the password is asked');
  const unlock = readPng(await screenshot(d, 'unlock'));
  await assertNothingCut(d, 'unlock');
  assert.equal(await paintedColour(d, unlock, '.antiphish', 30, 0), ACCENT, 'the marker\'s accent frame');

  // Two failures leave the button usable; the third within a minute locks it for 2 s.
  assert.equal(await tryPassword(d, 'wrong-password-1'), 'unlock');
  await waitText(d, 'decrypt failed');
  assert.equal(await d.exec(`return document.querySelector('.pw-input').value;`), '', 'the field is emptied');
  assert.equal(await tryPassword(d, 'wrong-password-2'), 'unlock');
  assert.match(await tryPassword(d, 'wrong-password-3'), /^wait [12]s$/);
  await screenshot(d, 'unlock-backoff');
  const input = await type(d, byPlaceholder('master password'), MASTER);
  const button = await find(d, unlockButton);
  assert.equal(await d.req('GET', `/session/${d.sid}/element/${button}/enabled`), false);
  await pressEnter(d, input);
  assert.match(await elementText(d, button), /^wait [12]s$/, 'Enter does nothing during the lock-out');
  await waitFor('the end of the lock-out', async () => (await elementText(d, button)) === 'unlock', 5000);

  assert.equal(await tryPassword(d, MASTER), 'opened');
  assert.equal(await d.exec('return location.pathname;'), '/dashboard');
  assert.deepEqual(await d.invoke('wallet_is_duress'), { ok: true, value: false });
  const list = await d.invoke('wallet_list');
  assert.equal(list.ok, true, JSON.stringify(list));
  assert.deepEqual(list.value.map((w) => w.id), [first.walletId]);
  assert.deepEqual(list.value[0].accounts.map((a) => a.address).sort(), [...first.addresses].sort());
  assert.deepEqual((await persisted(d)).state.wallets.map((w) => w.id), [first.walletId]);
  // The core opened the very phrase the wizard showed.
  const exported = await d.invoke('wallet_export_mnemonic', { args: { wallet_id: first.walletId, password: MASTER } });
  assert.equal(exported.ok, true, JSON.stringify(exported));
  assert.equal(exported.value.mnemonic, first.phrase);
}));

test('the duress password opens only the decoy: no real address in the core answers, the window or the stored state', step(async () => {
  const d = session.driver;
  assert.ok(d, 'continues the unlocked session');
  await click(d, byAria('Lock now'));
  await waitEl(d, byPlaceholder('master password'));

  assert.equal(await tryPassword(d, DURESS), 'opened');
  assert.deepEqual(await d.invoke('wallet_is_duress'), { ok: true, value: true });
  const list = await d.invoke('wallet_list');
  assert.equal(list.ok, true, JSON.stringify(list));
  const decoyAddresses = list.value.flatMap((w) => w.accounts.map((a) => a.address));
  assert.ok(list.value.length >= 1 && decoyAddresses.length >= 1, 'a decoy wallet with addresses');
  assert.equal(list.value.some((w) => w.id === first.walletId), false);
  await waitEl(d, dashboardTitle);
  await screenshot(d, 'shell-duress');
  const shown = await d.exec('return document.documentElement.outerHTML;');
  const stored = JSON.stringify(await persisted(d));
  for (const address of first.addresses) {
    assert.equal(decoyAddresses.includes(address), false, `real address ${address} in the decoy`);
    assert.equal(shown.includes(address), false, `real address ${address} in the window`);
  }
  for (const w of list.value) assert.equal(stored.includes(w.id), false, 'the decoy is never stored');
  assert.deepEqual((await persisted(d)).state.wallets.map((w) => w.id), [first.walletId]);
  // The real session's secrets are out of reach.
  const exported = await d.invoke('wallet_export_mnemonic', { args: { wallet_id: first.walletId, password: MASTER } });
  assert.deepEqual(exported, { ok: false, error: 'wrong password', type: 'string' });

  await click(d, byAria('Lock now'));
  await waitEl(d, byPlaceholder('master password'));
  assert.deepEqual(await d.invoke('wallet_is_duress'), { ok: true, value: false });
}));

test('a remembered password opens the next start by itself only when the stored settings ask for it', step(async () => {
  const d = session.driver;
  assert.ok(d, 'continues at the unlock screen');
  const remembered = path.join(home.appdata, 'Varnholm', 'session-pw.bin');

  // Remembered, but the setting is off: the next start forgets it and asks.
  assert.deepEqual(await d.invoke('wallet_remember_password', { args: { password: MASTER } }), { ok: true, value: null });
  assert.ok(fs.existsSync(remembered));
  assert.equal(fs.readFileSync(remembered).includes(Buffer.from(MASTER)), false, 'the password is not kept in the clear');
  let again = await start();
  await waitEl(again, byPlaceholder('master password'));
  assert.equal(await find(again, mainNav), null);
  assert.deepEqual(await again.invoke('wallet_remember_exists'), { ok: true, value: false });

  // With the setting on, the start opens the real wallet without a word typed.
  assert.deepEqual(await again.invoke('wallet_remember_password', { args: { password: MASTER } }), { ok: true, value: null });
  const r = await again.exec(`
    const saved = JSON.parse(localStorage.getItem(arguments[0]));
    saved.state.settings = { ...saved.state.settings, rememberPasswordOnThisPc: true };
    localStorage.setItem(arguments[0], JSON.stringify(saved));
    return JSON.parse(localStorage.getItem(arguments[0])).state.settings.rememberPasswordOnThisPc;`, [STATE_KEY]);
  assert.equal(r, true);
  again = await start();
  await waitEl(again, mainNav);
  assert.equal(await find(again, byPlaceholder('master password')), null);
  assert.deepEqual(await again.invoke('wallet_is_duress'), { ok: true, value: false });
  const list = await again.invoke('wallet_list');
  assert.deepEqual(list.value.map((w) => w.id), [first.walletId]);
  assert.equal(await again.exec('return location.pathname;'), '/dashboard');
  await waitEl(again, dashboardTitle);
  await screenshot(again, 'shell-remembered');
  await stop();
}));
