// Wallets, import and activity in the real window against the real core: a second wallet made on
// the Wallets screen as a person would, at the addresses independent libraries derive from the
// phrase it showed, drawn on Receive as QR codes a decoder reads back; a rename that survives a
// restart; a phrase imported with a wrong and then the right master password lands exactly once
// in wallets.bin and is read back after a restart; its export shows that phrase; the activity CSV
// is saved to the test's own Downloads folder and an explorer link reaches the system's https
// handler (a fake one, in the test's own XDG folders, so nothing touches the real home).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { stringToPath } from '@cosmjs/crypto';
import { fromBech32, toBech32 } from '@cosmjs/encoding';
import { DirectSecp256k1HdWallet } from '@cosmjs/proto-signing';
import { ed25519 } from '@noble/curves/ed25519';
import { hmac } from '@noble/hashes/hmac';
import { sha512 } from '@noble/hashes/sha512';
import { HDKey } from '@scure/bip32';
import { mnemonicToSeedSync } from '@scure/bip39';
import bs58 from 'bs58';
import jsQR from 'jsqr';
import { deriveAddress } from 'ripple-keypairs';
import xrpl from 'xrpl';

import { installRelay } from './chain_relay.mjs';
import { appSession, waitFor } from './lib.mjs';
import {
  byButton, byPlaceholder, click, clippedElements, elementText, find, findAll, readPng, screenshot, setWindowSize, type,
  waitEl, waitText,
} from './ui.mjs';

const MASTER = 'Correct-Horse-42!';
const PHRASE = 'legal winner thank year wave sausage worth useful legal winner thank yellow';
const HASH = 'C0FFEE'.repeat(10) + 'C0FE';

const session = appSession('wallets', { tutorialSeen: true });
const { home, step } = session;
const userHome = path.join(home.root, 'home');
const dataHome = path.join(home.root, 'data');
const downloads = path.join(userHome, 'Downloads');
const opened = path.join(home.root, 'opened.txt');
fs.mkdirSync(path.join(dataHome, 'applications'), { recursive: true });
fs.mkdirSync(downloads, { recursive: true });
Object.assign(home.env, { HOME: userHome, XDG_DATA_HOME: dataHome });
// The system opener: the test's own https handler, which only notes the address it was given.
const handler = path.join(home.root, 'fake-browser.sh');
fs.writeFileSync(handler, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o700 });
fs.writeFileSync(
  path.join(dataHome, 'applications', 'varnholm-test-browser.desktop'),
  `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${handler} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\nNoDisplay=true\n`,
);
fs.writeFileSync(
  path.join(home.config, 'mimeapps.list'),
  '[Default Applications]\nx-scheme-handler/https=varnholm-test-browser.desktop\nx-scheme-handler/http=varnholm-test-browser.desktop\n',
);
fs.writeFileSync(path.join(home.config, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');

const vaults = path.join(home.appdata, 'Varnholm', 'vaults');
const state = { importedId: null, accounts: [], created: null };

after(session.close);
const start = () => session.start();

const navLink = (name) => `//nav//a[contains(normalize-space(.), ${JSON.stringify(name)})]`;
const holdButton = (label) => `//button[@aria-label=${JSON.stringify('Hold to confirm: ' + label)}]`;

// Press and hold until the button confirms (it needs five seconds). The press is dispatched in
// the page: a real pointer held that long meets crossing events from other windows on a shared
// display, which end the hold early.
async function hold(d, label) {
  const id = await waitFor(`enabled ${label}`, async () => {
    const e = await find(d, holdButton(label));
    return e && (await d.req('GET', `/session/${d.sid}/element/${e}/enabled`)) ? e : null;
  });
  const r = await d.execAsync(`
    const button = document.querySelector('button[aria-label="' + args[0] + '"]');
    button.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
    await new Promise((done) => setTimeout(done, 5400));
    button.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, button: 0 }));`, ['Hold to confirm: ' + label]);
  assert.equal(r.ok, true, JSON.stringify(r));
  return id;
}

// Answers the page's parked network requests until `done` holds.
async function pump(d, answer, done, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const requests = await d.exec('return window.__relay.queue.splice(0);');
    const answers = [];
    for (const r of requests) {
      const a = answer(r);
      if (r.kind === 'ws') {
        if (a && a.body !== null) answers.push({ id: r.id, kind: 'ws', body: a.body });
      } else answers.push({ id: r.id, kind: 'http', status: a?.status ?? 404, body: a?.body ?? '{"error":"not found"}' });
    }
    if (answers.length) await d.exec('window.__relay.deliver(arguments[0]); return true;', [answers]);
    if (!requests.length && (await done())) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('the page did not settle while its requests were answered');
}

test('first run: a vault with one wallet made by the wizard', step(async () => {
  const d = await start();
  await click(d, byButton('Create new vault'));
  await type(d, "//*[@aria-label='Password']", MASTER);
  await waitText(d, 'STRONG');
  await click(d, byButton('Continue'));
  await click(d, byButton('Curated word (choose from 6)'));
  const words = await findAll(d, "//*[contains(@class,'word-grid')]//button");
  await d.req('POST', `/session/${d.sid}/element/${words[0]}/click`, {});
  await click(d, byButton('Continue'));
  await click(d, byButton('Continue')); // no duress password
  await click(d, byButton('12 words'));
  await click(d, byButton('Show seed'));
  await waitEl(d, "//li[contains(@class,'seed-word')]");
  const seed = await d.exec(`return [...document.querySelectorAll('.seed-word')].map((li) => li.textContent.trim().split(/\\s+/)[1]);`);
  for (const input of await findAll(d, "//*[contains(@class,'verify-grid')]//input")) {
    const n = Number((await d.req('GET', `/session/${d.sid}/element/${input}/attribute/placeholder`)).replace('word ', ''));
    await d.req('POST', `/session/${d.sid}/element/${input}/value`, { text: seed[n - 1] });
  }
  await click(d, "//label[contains(@class,'check')]/input");
  await click(d, byButton('Continue'));
  await click(d, `//button[.//span[@class='chain-label' and normalize-space(.)='XRPL']]`);
  await click(d, byButton('Continue'));
  await waitEl(d, "//*[@aria-label='Main navigation']", 60000);
  assert.ok(fs.existsSync(path.join(vaults, 'wallets.bin')));
}));

// SLIP-0010 Ed25519 (hardened steps only), the derivation Solana wallets use.
function slip10Ed25519(seed, pathText) {
  let I = hmac(sha512, new TextEncoder().encode('ed25519 seed'), seed);
  for (const part of pathText.split('/').slice(1)) {
    const data = new Uint8Array(37);
    data.set(I.slice(0, 32), 1);
    new DataView(data.buffer).setUint32(33, (parseInt(part, 10) | 0x80000000) >>> 0);
    I = hmac(sha512, I.slice(32), data);
  }
  return I.slice(0, 32);
}

// Account 0 of a phrase on each chain, derived by libraries that are not the wallet's code.
async function independentAddresses(phrase) {
  const seed = mnemonicToSeedSync(phrase);
  const xrplKey = HDKey.fromMasterSeed(seed).derive("m/44'/144'/0'/0/0").publicKey;
  const [cosmos] = await (await DirectSecp256k1HdWallet.fromMnemonic(phrase, { prefix: 'core', hdPaths: [stringToPath("m/44'/990'/0'/0/0")] })).getAccounts();
  return {
    xrpl: deriveAddress(Buffer.from(xrplKey).toString('hex').toUpperCase()),
    tx: cosmos.address,
    solana: bs58.encode(ed25519.getPublicKey(slip10Ed25519(seed, "m/44'/501'/0'/0'"))),
  };
}

// Both window sizes of one screen, then back to the usual size.
async function screenshots(d, name) {
  await screenshot(d, name);
  await setWindowSize(d, 960, 640);
  await screenshot(d, name + '-960');
  assert.deepEqual(await clippedElements(d), [], `${name} at 960 × 640`);
  await setWindowSize(d, 1280, 800);
}

test('a second wallet made on the Wallets screen as a person would: the core holds two, at the addresses its phrase gives', step(async () => {
  const d = session.driver;
  await click(d, navLink('Wallets'));
  await click(d, "//a[normalize-space(.)='+ Create new']");
  await waitText(d, 'Choose seed length and generate your backup phrase.');
  await click(d, byButton('24 words'));
  await click(d, byButton('12 words'));
  assert.equal(await find(d, "//li[contains(@class,'seed-word')]"), null, 'the words stay hidden until revealed');
  await screenshots(d, 'create-length');
  await click(d, byButton('Show seed'));
  await waitEl(d, "//li[contains(@class,'seed-word')]");
  const words = await d.exec(`return [...document.querySelectorAll('.seed-word')].map((li) => li.textContent.trim().split(/\\s+/)[1]);`);
  assert.equal(words.length, 12);
  const phrase = words.join(' ');
  for (const input of await findAll(d, "//*[contains(@class,'verify-grid')]//input")) {
    const n = Number((await d.req('GET', `/session/${d.sid}/element/${input}/attribute/placeholder`)).replace('word ', ''));
    await type(d, `//input[@placeholder='word ${n}']`, words[n - 1]);
  }
  await click(d, "//label[contains(@class,'check')]/input");
  await screenshots(d, 'create-seed');
  await click(d, byButton('Continue'));
  for (const name of ['XRPL', 'Cosmos', 'Solana']) await click(d, `//button[.//span[@class='chain-label' and normalize-space(.)='${name}']]`);
  await click(d, byButton('Continue'));
  await type(d, byPlaceholder('e.g., Savings'), 'Savings');
  await click(d, "//button[@aria-label='Forest']");
  await type(d, byPlaceholder('master password'), 'not-the-master');
  await screenshots(d, 'create-name');
  const before = fs.readFileSync(path.join(vaults, 'wallets.bin'));
  await hold(d, 'create wallet');
  await waitText(d, 'wrong password');
  assert.deepEqual(fs.readFileSync(path.join(vaults, 'wallets.bin')), before, 'a wrong password rewrites nothing');
  await type(d, byPlaceholder('master password'), MASTER);
  await hold(d, 'create wallet');
  await waitText(d, 'Wallet created');
  await waitFor('the wallets list', async () => (await d.exec('return location.pathname;')) === '/wallets');
  await screenshots(d, 'create-done');

  const list = await d.invoke('wallet_list');
  assert.equal(list.ok, true, JSON.stringify(list));
  assert.deepEqual(list.value.map((w) => w.label).sort(), ['Savings', 'Wallet 1']);
  const created = list.value.find((w) => w.label === 'Savings');
  assert.equal(created.theme_accent, 'forest');
  assert.equal(created.word_count, 12);
  const byChain = Object.fromEntries(created.accounts.map((a) => [a.chain, a.address]));
  assert.deepEqual(byChain, await independentAddresses(phrase));
  state.created = created;
  const active = await d.exec(`return JSON.parse(localStorage.getItem('varnholm-app-state')).state.activeWalletId;`);
  assert.equal(active, created.id, 'the new wallet is the active one');
}));

test('Receive draws each address of the new wallet as a QR code that a decoder reads from the window', step(async () => {
  const d = session.driver;
  await click(d, navLink('Receive'));
  const shown = { xrpl: 'XRPL', tx: 'TX', solana: 'SOLANA' };
  for (const account of state.created.accounts) {
    await click(d, byButton(shown[account.chain]));
    // The test network shows the TX account in its "testcore" form.
    const address = account.chain === 'tx' ? toBech32('testcore', fromBech32(account.address).data) : account.address;
    await waitText(d, address);
    const png = readPng(await screenshot(d, `receive-${account.chain}`));
    const code = jsQR(png.rgba(), png.width, png.height);
    assert.equal(code?.data, address, `the ${account.chain} code in the window reads back`);
  }
  await setWindowSize(d, 960, 640);
  const small = readPng(await screenshot(d, 'receive-960'));
  assert.equal(jsQR(small.rgba(), small.width, small.height)?.data, state.created.accounts.find((a) => a.chain === 'solana').address);
  assert.deepEqual(await clippedElements(d), [], 'receive at 960 × 640');
  await setWindowSize(d, 1280, 800);
}));

test('a rename is saved at once: Send names the account after it, and it survives a restart', step(async () => {
  const d = session.driver;
  await click(d, navLink('Wallets'));
  const card = `//article[@data-wallet=${JSON.stringify(state.created.id)}]`;
  await click(d, `${card}//button[normalize-space(.)='Savings']`);
  await type(d, `${card}//input[@aria-label='Wallet label']`, 'Holiday fund');
  await click(d, `${card}//button[@aria-label='Save']`);
  await waitText(d, 'Wallet renamed');
  await click(d, navLink('Send'));
  await waitText(d, 'XRPL Holiday fund • ');

  const again = await start();
  await type(again, byPlaceholder('master password'), MASTER);
  await again.req('POST', `/session/${again.sid}/element/${await find(again, byPlaceholder('master password'))}/value`, { text: '\uE007' });
  await waitEl(again, "//*[@aria-label='Main navigation']", 30000);
  const list = await again.invoke('wallet_list');
  assert.equal(list.ok, true, JSON.stringify(list));
  assert.deepEqual(list.value.map((w) => w.label).sort(), ['Holiday fund', 'Wallet 1']);
  await click(again, navLink('Wallets'));
  await waitEl(again, `//article[@data-wallet=${JSON.stringify(state.created.id)}]//button[normalize-space(.)='Holiday fund']`);
}));

test('import with a wrong then the right master password: one new wallet, read back after a restart', step(async () => {
  const d = session.driver;
  await click(d, navLink('Wallets'));
  await click(d, "//a[normalize-space(.)='+ Import existing']");
  await type(d, "//textarea[@placeholder='Paste your secret here...']", PHRASE);
  await waitText(d, 'BIP39 12-word');
  await click(d, byButton('Continue'));
  await click(d, byButton('Skip Discovery'));
  await waitText(d, "m/44'/990'/0'/0/0");
  await type(d, byPlaceholder('e.g., My Main Wallet'), 'Imported');
  await click(d, "//button[@aria-label='Forest']");
  await type(d, byPlaceholder('master password'), 'not-the-master');
  await screenshot(d, 'import-confirm');
  const before = fs.readFileSync(path.join(vaults, 'wallets.bin'));
  await hold(d, 'import wallet');
  await waitText(d, 'wrong password');
  assert.deepEqual(fs.readFileSync(path.join(vaults, 'wallets.bin')), before, 'a wrong password rewrites nothing');
  await type(d, byPlaceholder('master password'), MASTER);
  await hold(d, 'import wallet');
  await waitText(d, 'Wallet imported successfully');
  await waitFor('the wallets list', async () => (await d.exec('return location.pathname;')) === '/wallets');
  await screenshot(d, 'wallets');

  // After a restart the core reads the file: the wizard's wallet, the one made on the Wallets
  // screen and exactly one imported copy.
  const again = await start();
  await type(again, byPlaceholder('master password'), MASTER);
  await again.req('POST', `/session/${again.sid}/element/${await find(again, byPlaceholder('master password'))}/value`, { text: '\uE007' });
  await waitEl(again, "//*[@aria-label='Main navigation']", 30000);
  const list = await again.invoke('wallet_list');
  assert.equal(list.ok, true, JSON.stringify(list));
  const imported = list.value.filter((w) => w.label === 'Imported');
  assert.equal(list.value.length, 3);
  assert.equal(imported.length, 1);
  state.importedId = imported[0].id;
  state.accounts = imported[0].accounts;
  assert.equal(imported[0].theme_accent, 'forest');
  // The addresses are those independent libraries derive from the phrase (TX on coin type 990).
  const byChain = Object.fromEntries(imported[0].accounts.map((a) => [a.chain, a]));
  assert.equal(byChain.xrpl.address, xrpl.Wallet.fromMnemonic(PHRASE, { derivationPath: "m/44'/144'/0'/0/0" }).classicAddress);
  const [cosmos] = await (await DirectSecp256k1HdWallet.fromMnemonic(PHRASE, { prefix: 'core', hdPaths: [stringToPath("m/44'/990'/0'/0/0")] })).getAccounts();
  assert.equal(byChain.tx.address, cosmos.address);
  assert.equal(byChain.tx.derivation_path, "m/44'/990'/0'/0/0");
}));

test('export shows the phrase the wallet was imported from, only with the master password', step(async () => {
  const d = session.driver;
  await click(d, navLink('Wallets'));
  const card = `//article[@data-wallet=${JSON.stringify(state.importedId)}]`;
  await click(d, `${card}//button[normalize-space(.)='Export mnemonic']`);
  await type(d, `//*[@role='dialog']${byPlaceholder('master password')}`, 'not-the-master');
  await hold(d, 'show mnemonic');
  await waitText(d, 'wrong password');
  await type(d, `//*[@role='dialog']${byPlaceholder('master password')}`, MASTER);
  await hold(d, 'show mnemonic');
  await waitEl(d, "//*[@data-testid='phrase']");
  const shown = await d.exec(`return [...document.querySelectorAll('[data-testid=phrase] li')].map((li) => li.textContent.replace(/^\\d+\\.\\s*/, '').trim()).join(' ');`);
  assert.equal(shown, PHRASE);
  await screenshot(d, 'export');
  await click(d, byButton('Done'));
  assert.equal(await find(d, "//*[@data-testid='phrase']"), null);
}));

test('activity: the CSV is saved to Downloads and an explorer link goes to the system opener', step(async () => {
  const d = session.driver;
  // Network answers come from this test; installed before the chain libraries load.
  await installRelay(d);
  const xrplAccount = state.accounts.find((a) => a.chain === 'xrpl').address;
  const rippleDate = Math.floor(Date.now() / 1000) - 3600 - 946684800;
  const answer = (r) => {
    if (r.kind === 'ws') {
      const req = JSON.parse(r.body);
      let result = {};
      if (req.command === 'server_info') result = { info: { validated_ledger: { reserve_base_xrp: 1, reserve_inc_xrp: 0.2 } } };
      if (req.command === 'account_tx')
        result = {
          transactions:
            req.account === xrplAccount
              ? [{
                  tx_json: { hash: HASH, TransactionType: 'Payment', Account: xrplAccount, Destination: 'rPT1Sjq2YGrBMTttX4GZHjKu9dyfzbpAYe', DeliverMax: '1250000', Fee: '12', date: rippleDate,
                    Memos: [{ Memo: { MemoData: Buffer.from('=cmd|x, "q"').toString('hex') } }] },
                  meta: { TransactionResult: 'tesSUCCESS', delivered_amount: '1250000' },
                  validated: true,
                }]
              : [],
        };
      return { body: JSON.stringify({ id: req.id, status: 'success', type: 'response', result }) };
    }
    if (/solana/.test(r.url)) {
      const call = JSON.parse(r.body);
      return { status: 200, body: JSON.stringify({ jsonrpc: '2.0', id: call.id, result: [] }) };
    }
    return { status: 503, body: '{"error":"unavailable"}' }; // the TX node and anything else
  };
  await click(d, navLink('Activity'));
  await pump(d, answer, async () => (await d.exec('return document.querySelectorAll(".activity-table tbody tr").length;')) === 1);
  await waitText(d, 'Could not load TX history — showing the rest');
  await screenshot(d, 'activity');

  await click(d, byButton('Export CSV'));
  const saved = await waitFor('the CSV in Downloads', () => {
    const files = fs.readdirSync(downloads).filter((f) => f.endsWith('.csv'));
    return files.length === 1 && fs.statSync(path.join(downloads, files[0])).size > 0 ? files[0] : null;
  });
  const active = (await d.exec(`return JSON.parse(localStorage.getItem('varnholm-app-state')).state.activeWalletId;`));
  assert.match(saved, new RegExp(`^varnholm-activity-${active}-\\d{8}\\.csv$`));
  const csv = fs.readFileSync(path.join(downloads, saved), 'utf8').split('\n');
  assert.equal(csv[0], 'timestamp_iso,chain,type,status,from,to,amount,ticker,fee,fee_ticker,hash,memo');
  assert.equal(csv.length, 2);
  assert.match(csv[1], new RegExp(`,xrpl,send,confirmed,${xrplAccount},rPT1Sjq2YGrBMTttX4GZHjKu9dyfzbpAYe,1\\.250000,XRP,0\\.000012,XRP,${HASH},"'=cmd\\|x, ""q"""$`));

  const link = await waitEl(d, "//a[contains(@class,'hash-link')]");
  assert.equal(await elementText(d, link), HASH.slice(0, 8) + '…' + HASH.slice(-6));
  await d.req('POST', `/session/${d.sid}/element/${link}/click`, {});
  const url = await waitFor('the system opener', () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').trim() : null), 15000);
  assert.equal(url, 'https://testnet.xrpl.org/tx/' + HASH);
  assert.equal(await d.exec('return location.pathname;'), '/activity', 'the app stays where it was');

  // At the smallest window nothing reaches past its edge.
  await setWindowSize(d, 960, 640);
  await screenshot(d, 'activity-960');
  assert.deepEqual(await clippedElements(d), [], 'activity at 960 × 640');
  await click(d, navLink('Wallets'));
  await waitEl(d, `//article[@data-wallet=${JSON.stringify(state.importedId)}]`);
  await screenshot(d, 'wallets-960');
  assert.deepEqual(await clippedElements(d), [], 'wallets at 960 × 640');
  await click(d, "//a[normalize-space(.)='+ Import existing']");
  await waitEl(d, "//textarea[@placeholder='Paste your secret here...']");
  await screenshot(d, 'import-960');
  assert.deepEqual(await clippedElements(d), [], 'import at 960 × 640');
}));
