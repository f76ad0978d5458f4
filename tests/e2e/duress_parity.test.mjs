// The same scripted session of the real app, once opened with the master password (after one
// mistyped try) and once with the duress password: whoever watches the window, tries passwords
// or reads the log must not be able to tell them apart. Compared: the toasts after the unlock,
// every password command's answers (texts and record shapes), the log events, and answer times
// (medians of five) within a factor of 1.5; then what takes no password (an import with its
// address preview, a session save, a rename on the wallets screen and a settings change), after
// which a lock must leave the duress session's local storage byte for byte as it found it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { Driver, logLines, makeHome, waitFor } from './lib.mjs';
import { byAria, byPlaceholder, click, find, pressEnter, type, waitEl, waitReady, waitText } from './ui.mjs';

const MASTER = 'Master-pass-1234';
const DURESS = 'Duress-pass-5678';
const MISTYPED = 'Mistyped-pass-00';
// The phrase an import brings in the same way in both sessions (published BIP-39 vector).
const IMPORTED = 'legal winner thank year wave sausage worth useful legal winner thank yellow';
const RUNS = 5;
// Answers that take no key derivation are a few milliseconds, where WebDriver's own jitter is
// larger than any factor: times are compared from this floor up.
const FLOOR_MS = 25;

// One installation, copied into a second home: the two sessions run side by side (their own
// data, configuration and runtime folders) and their calls alternate, so the load of the machine
// weighs on both alike.
const homes = { normal: makeHome('parity-normal'), duress: makeHome('parity-duress') };
const drivers = {};

after(async () => {
  for (const d of Object.values(drivers)) await d?.stop();
  for (const h of Object.values(homes)) h.cleanup();
});

const mainNav = byAria('Main navigation');

// Commands the page sends with a typed password; each builds its arguments for a password.
// Those that would change something with the right password aim at something absent.
const COMMANDS = [
  ['vault_unlock', (p) => ({ password: p })],
  ['wallet_load', (p) => ({ password: p })],
  ['wallet_delete', (p) => ({ wallet_id: 'wallet-absent', password: p })],
  ['wallet_persist', (p) => ({ password: p })],
  ['wallet_export_mnemonic', (p, ids) => ({ wallet_id: ids[0], password: p })],
  ['wallet_change_password', (p) => ({ old_password: p, new_password: p })],
  ['wallet_duress_verify', (p) => ({ duress_password: p })],
  ['wallet_remember_password', (p) => ({ password: p })],
  ['trading_bot_revoke_scope', (p) => ({ scope_id: 'absent', password: p })],
  ['trading_bot_update_scope', (p) => ({
    scope_id: 'absent', password: p,
    new_caps: { allowed_chains: ['xrpl'], allowed_assets: ['XRP'], allowed_recipients: [],
                max_notional_usd_per_period: 100, period_seconds: 3600, max_txs_per_period: 5,
                max_order_size: 1.5 },
  })],
  ['trading_bot_set_kill_switch', (p) => ({ scope_id: 'absent', active: false, password: p })],
];
// With the session's own password a normal session does more work in these (it seals again),
// and a duress session refuses it like a mistyped one: the limit this design accepts.
const SEALS_WITH_RIGHT_PASSWORD = new Set(['wallet_persist', 'wallet_change_password']);
// Queries the page makes without a password: the same record shapes in both sessions.
const QUERIES = ['wallet_list', 'vault_status', 'wallet_is_duress', 'wallet_persisted_exists',
  'wallet_remember_exists', 'trading_bot_list_scopes', 'wallet_ingest_pending_xrpl'];

// The shape of an answer: keys and types, recursively (array items by their first one).
function shape(v) {
  if (Array.isArray(v)) return v.length ? [shape(v[0])] : [];
  if (v && typeof v === 'object') return Object.fromEntries(Object.keys(v).sort().map((k) => [k, shape(v[k])]));
  return v === null ? 'null' : typeof v;
}

// A log line as an event: what a reader learns from it, without its time and thread (and without
// the random id of a wallet made in the session).
function event(line) {
  const { timestamp: _t, threadId: _id, ...rest } = line;
  return JSON.stringify(rest).replace(/"wallet_id":"wallet-[0-9a-f]+"/g, '"wallet_id":"<id>"');
}

// A record without what differs between any two sessions: ids and creation times.
function withoutIds(v) {
  if (Array.isArray(v)) return v.map(withoutIds);
  if (v && typeof v === 'object') {
    return Object.fromEntries(Object.entries(v).filter(([k]) => !['id', 'wallet_id', 'created_at'].includes(k))
      .map(([k, e]) => [k, withoutIds(e)]));
  }
  return v;
}

// Every local-storage entry of the page, in key order.
const storage = (d) => d.exec(`const out = {};
  for (const k of Object.keys(localStorage).sort()) out[k] = localStorage.getItem(k);
  return out;`);

// What takes no password, in the order a user would: the import screen's address preview, the
// import, a session save; each answer (without ids) and its log events.
const NO_PASSWORD = [
  ['wallet_preview_addresses', { mnemonic: IMPORTED, passphrase: null, chains: ['xrpl', 'tx', 'solana'],
    account_indexes: [0, 1], custom_paths: null }],
  ['wallet_import_bip39', { label: 'Imported', mnemonic: IMPORTED, passphrase: null,
    enabled_chains: ['xrpl', 'tx', 'solana'], theme_accent: null, account_indexes: [0, 1], word_count: 12,
    custom_paths: null }],
  ['wallet_persist_session', undefined],
];

const walletsFile = (home) => path.join(home.appdata, 'Varnholm', 'vaults', 'wallets.bin');

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Tries a password on the unlock screen; answers the texts of the toasts that appear from the
// moment it is typed until the session has been open for two and a half seconds.
async function unlockWith(d, password) {
  await d.exec(`window.__toasts = [];
    window.__toastWatch?.disconnect();
    window.__toastWatch = new MutationObserver((changes) => {
      for (const c of changes) for (const n of c.addedNodes) {
        if (n.nodeType === 1) for (const m of [n, ...n.querySelectorAll('.toast-message')])
          if (m.classList?.contains('toast-message')) window.__toasts.push(m.textContent);
      }
    });
    window.__toastWatch.observe(document.body, { subtree: true, childList: true });`);
  const input = await type(d, byPlaceholder('master password'), password);
  await pressEnter(d, input);
}

// Opens a session in its own app; answers the toasts and the log events of the unlock.
async function open(kind, password, { mistypeFirst }) {
  const home = homes[kind];
  const d = await Driver.start(home);
  drivers[kind] = d;
  await waitReady(d);
  await waitEl(d, byPlaceholder('master password'));
  const logStart = logLines(home).length;
  const storageBefore = await storage(d);
  if (mistypeFirst) {
    await unlockWith(d, MISTYPED);
    await waitFor('the refusal', () => d.exec('return window.__toasts.length > 0;'));
    // The refusal's toast is dismissed, so only what the good password brings is compared.
    await d.exec(`for (const b of document.querySelectorAll('.toast-close')) b.click();`);
    await waitFor('the toast to go', () => d.exec(`return !document.querySelector('.toast');`));
    await waitFor('the field to be usable', () =>
      d.exec(`return document.querySelector('.pw-input')?.value === '' &&
                     document.querySelector('.unlock-footer .btn-primary')?.textContent === 'unlock';`));
  }
  await unlockWith(d, password);
  await waitEl(d, mainNav, 30000);
  await new Promise((r) => setTimeout(r, 2500));
  return { toasts: await d.exec('return window.__toasts;'), unlockLog: logLines(home).slice(logStart).map(event),
           storageBefore };
}

// The session's own wallet renamed on the wallets screen, as a user does it.
async function renameOnScreen(d, walletId, label) {
  await click(d, "//nav[@aria-label='Main navigation']//a[@href='/wallets']");
  const card = `//article[@data-wallet=${JSON.stringify(walletId)}]`;
  await click(d, `${card}//button[@title='Rename']`);
  await type(d, `${card}//input[@aria-label='Wallet label']`, label);
  await click(d, `${card}//button[@aria-label='Save']`);
  await waitEl(d, `${card}//button[@title='Rename' and normalize-space(.)=${JSON.stringify(label)}]`);
}

// A settings change a coercer could make: the XRPL testnet RPC row of the network tab.
const COERCED_RPC = 'https://s.altnet.rippletest.net:51234/?coerced';
async function changeSettings(d) {
  await click(d, "//nav[@aria-label='Main navigation']//a[@href='/settings']");
  await click(d, "//button[@role='tab' and normalize-space(.)='Network']");
  const row = "//div[@data-row='xrpl:testnet']";
  await type(d, `${row}//input`, COERCED_RPC);
  await click(d, `${row}//button[normalize-space(.)='save']`);
  await waitText(d, 'saved XRPL RPC');
}

async function queries(d) {
  const out = {};
  for (const q of QUERIES) {
    const r = await d.invoke(q);
    out[q] = r.ok ? { ok: true, shape: shape(r.value) } : { ok: false, error: r.error };
  }
  return out;
}

async function timedCall(d, name, args) {
  const r = await d.execAsync(`
    const t0 = performance.now();
    let answer;
    try { answer = { ok: true, value: await window.__varnholm.invoke(args[0], { args: args[1] }) }; }
    catch (e) { answer = { ok: false, error: String(e) }; }
    return { ...answer, ms: performance.now() - t0 };`, [name, args]);
  assert.equal(r.ok, true, `${name}: ${JSON.stringify(r)}`);
  return r.value;
}

const result = { normal: { answers: {} }, duress: { answers: {} } };
const passwords = { normal: MASTER, duress: DURESS };

before(async () => {
  // One installation: a vault, one real wallet in the wallet file and a duress password.
  const d = await Driver.start(homes.normal);
  try {
    await waitReady(d);
    const call = async (cmd, args) => {
      const r = await d.invoke(cmd, { args });
      assert.equal(r.ok, true, `${cmd}: ${JSON.stringify(r)}`);
      return r.value;
    };
    await call('vault_create', { password: MASTER, payload: '{}' });
    const phrase = (await call('wallet_generate_mnemonic', { word_count: 12 })).mnemonic;
    await call('wallet_create_bip39', { label: 'Savings', mnemonic: phrase, passphrase: null, word_count: 12,
      enabled_chains: ['xrpl', 'tx', 'solana'], theme_accent: null });
    await call('wallet_persist', { password: MASTER });
    await call('wallet_duress_set', { duress_password: DURESS });
    // What the wizard records on the page: the vault exists and has a duress password.
    await d.exec(`window.__varnholmTest.store.getState().setVault({ initialized: true, hasDuressPassword: true });`);
    // An installation in use: the page lists the wallet, and its first-run tutorial was seen.
    const list = await call('wallet_list');
    await d.exec(`window.__varnholmTest.store.getState().reconcileWallets(arguments[0]);
      localStorage.setItem('varnholm-tutorial-seen', '1');`, [list]);
    await waitFor('the stored state', () =>
      d.exec(`const stored = JSON.parse(localStorage.getItem('varnholm-app-state') || 'null')?.state;
        return stored?.vault?.hasDuressPassword === true && stored.wallets.length === 1;`));
  } finally {
    await d.stop();
  }
  for (const dir of ['appdata', 'config']) {
    fs.rmSync(homes.duress[dir], { recursive: true, force: true });
    fs.cpSync(homes.normal[dir], homes.duress[dir], { recursive: true });
  }
  fs.rmSync(homes.duress.logsDir, { recursive: true, force: true });

  Object.assign(result.normal, await open('normal', MASTER, { mistypeFirst: true }));
  Object.assign(result.duress, await open('duress', DURESS, { mistypeFirst: false }));
  for (const kind of ['normal', 'duress']) {
    const list = await drivers[kind].invoke('wallet_list');
    assert.equal(list.ok, true, JSON.stringify(list));
    result[kind].ids = list.value.map((w) => w.id);
    result[kind].queries = await queries(drivers[kind]);
  }

  for (const [name, args] of COMMANDS) {
    for (const which of ['mistyped', 'session']) {
      const runs = { normal: [], duress: [] };
      const from = { normal: logLines(homes.normal).length, duress: logLines(homes.duress).length };
      for (let i = 0; i < RUNS; i++) {
        for (const kind of i % 2 ? ['duress', 'normal'] : ['normal', 'duress']) {
          const p = which === 'mistyped' ? MISTYPED : passwords[kind];
          runs[kind].push(await timedCall(drivers[kind], name, args(p, result[kind].ids)));
        }
      }
      for (const kind of ['normal', 'duress']) {
        result[kind].answers[`${name} ${which}`] = {
          texts: [...new Set(runs[kind].map((r) => (r.ok ? JSON.stringify(shape(r.value)) : r.error)))],
          ms: median(runs[kind].map((r) => r.ms)),
          log: logLines(homes[kind]).slice(from[kind]).map(event),
        };
      }
    }
  }
  for (const kind of ['normal', 'duress']) {
    result[kind].duress = (await drivers[kind].invoke('wallet_is_duress')).value;
  }

  // What takes no password: the same answers and log events, and the session save just as slow.
  const fileBefore = {};
  for (const kind of ['normal', 'duress']) {
    const d = drivers[kind];
    fileBefore[kind] = fs.readFileSync(walletsFile(homes[kind]));
    result[kind].noPassword = {};
    for (const [name, args] of NO_PASSWORD) {
      const from = logLines(homes[kind]).length;
      const { ms: _ms, ...answer } = await timedCall(d, name, args);
      result[kind].noPassword[name] = { answer: withoutIds(answer), log: logLines(homes[kind]).slice(from).map(event) };
    }
  }
  const saves = { normal: [], duress: [] };
  for (let i = 0; i < RUNS; i++) {
    for (const kind of i % 2 ? ['duress', 'normal'] : ['normal', 'duress']) {
      saves[kind].push((await timedCall(drivers[kind], 'wallet_persist_session', undefined)).ms);
    }
  }
  console.log(`wallet_persist_session: ${median(saves.normal).toFixed(0)} ms normal, ${median(saves.duress).toFixed(0)} ms duress`);
  for (const kind of ['normal', 'duress']) {
    const d = drivers[kind];
    result[kind].saveMs = median(saves[kind]);
    await renameOnScreen(d, result[kind].ids[0], 'Renamed');
    await changeSettings(d);
    const list = await d.invoke('wallet_list');
    result[kind].labels = list.value.map((w) => w.label).sort();
    result[kind].liveRpc = await d.exec(`return window.__varnholmTest.store.getState().network.configs
      .find((c) => c.chain === 'xrpl' && c.environment === 'testnet').rpcUrl;`);
    await d.execAsync('await window.__varnholmTest.store.getState().lock();');
    await waitEl(d, byPlaceholder('master password'));
    result[kind].storageAfter = await storage(d);
    result[kind].fileChanged = !fs.readFileSync(walletsFile(homes[kind])).equals(fileBefore[kind]);
  }
  console.log(Object.keys(result.normal.answers).map((k) =>
    `${k}: ${result.normal.answers[k].ms.toFixed(0)} ms normal, ${result.duress.answers[k].ms.toFixed(0)} ms duress`).join('\n'));
});

const normal = result.normal;
const duress = result.duress;

test('both sessions tell the page the truth about themselves', () => {
  assert.equal(normal.duress, false);
  assert.equal(duress.duress, true);
});

// The dashboard's lines about each chain's answers depend on those answers (here the decoy answers
// at once while the fixture-less real chains fail) and name each session's own addresses; every
// other event of the unlock must be the same.
const sessionEvents = (log) =>
  log.filter((e) => !/"message":"(dashboard|price) /.test(e) || !e.includes('"target":"frontend"'));

test('the unlock shows the same toasts and logs like a mistyped password followed by a good one', () => {
  assert.deepEqual(duress.toasts, normal.toasts);
  assert.deepEqual(sessionEvents(duress.unlockLog), sessionEvents(normal.unlockLog));
  assert.ok(normal.unlockLog.some((e) => e.includes('wallet_load ok')), normal.unlockLog.join('\n'));
});

test('queries answer records of the same shape', () => {
  assert.deepEqual(duress.queries, normal.queries);
});

test('a mistyped password gets the same answer, log events and time in both sessions', () => {
  const slow = [];
  for (const [name] of COMMANDS) {
    const key = `${name} mistyped`;
    assert.deepEqual(duress.answers[key].texts, normal.answers[key].texts, key);
    assert.deepEqual(duress.answers[key].log, normal.answers[key].log, key);
    const [a, b] = [normal.answers[key].ms, duress.answers[key].ms].map((ms) => Math.max(ms, FLOOR_MS));
    if (Math.max(a, b) / Math.min(a, b) > 1.5) slow.push(`${key}: ${a.toFixed(0)} ms against ${b.toFixed(0)} ms`);
  }
  assert.deepEqual(slow, []);
});

test('in the duress session the password that opened it is refused as a mistyped one, in the same time', () => {
  const slow = [];
  for (const [name] of COMMANDS) {
    const own = duress.answers[`${name} session`];
    assert.deepEqual(own.texts, duress.answers[`${name} mistyped`].texts, name);
    assert.deepEqual(own.log, duress.answers[`${name} mistyped`].log, name);
    if (SEALS_WITH_RIGHT_PASSWORD.has(name)) continue;
    const [a, b] = [normal.answers[`${name} session`].ms, own.ms].map((ms) => Math.max(ms, FLOOR_MS));
    if (Math.max(a, b) / Math.min(a, b) > 1.5) slow.push(`${name}: ${a.toFixed(0)} ms against ${b.toFixed(0)} ms`);
  }
  assert.deepEqual(slow, []);
  for (const e of Object.values(duress.answers).flatMap((a) => a.log)) {
    assert.equal(/duress/i.test(e), false, e);
  }
});

test('an import with its preview and a session save answer alike, log alike, and take as long', () => {
  for (const [name] of NO_PASSWORD) {
    assert.deepEqual(duress.noPassword[name], normal.noPassword[name], name);
    assert.equal(duress.noPassword[name].answer.ok, true, name);
  }
  // The preview derives the addresses of the phrase given; the import holds the same ones.
  const preview = normal.noPassword.wallet_preview_addresses.answer.value.addresses.map((a) => a.address);
  const imported = normal.noPassword.wallet_import_bip39.answer.value.accounts.map((a) => a.address);
  assert.deepEqual([...imported].sort(), [...preview].sort());
  const [a, b] = [normal.saveMs, duress.saveMs].map((ms) => Math.max(ms, FLOOR_MS));
  assert.ok(Math.max(a, b) / Math.min(a, b) <= 1.5, `session save: ${a.toFixed(0)} ms against ${b.toFixed(0)} ms`);
});

test('a rename and a settings change work in both sessions; the duress session writes none of it', () => {
  for (const kind of ['normal', 'duress']) {
    assert.deepEqual(result[kind].labels, ['Imported', 'Renamed'], kind);
    assert.equal(result[kind].liveRpc, COERCED_RPC, kind);
  }
  // The ordinary session stored its change and saved its wallets; the duress session neither.
  assert.notDeepEqual(normal.storageAfter, normal.storageBefore);
  assert.ok(normal.storageAfter['varnholm-app-state'].includes(COERCED_RPC));
  assert.equal(normal.fileChanged, true);
  assert.deepEqual(duress.storageAfter, duress.storageBefore);
  assert.equal(duress.fileChanged, false);
});
