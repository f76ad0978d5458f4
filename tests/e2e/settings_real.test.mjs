// The Settings screen in the real window against the real core: the master password changed and
// proven at the unlock screen, the duress test, a trading-bot scope through its whole life with
// its token on the X clipboard (read back with xclip, cleared after 30 seconds), and the folder
// the log files really are in. The tests run in order on one home.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { appSession, readClipboard, waitFor } from './lib.mjs';
import {
  byAria, byButton, byPlaceholder, click, elementText, find, screenshot, setWindowSize, tryUnlock, type, waitEl,
  waitText,
} from './ui.mjs';

const MASTER = 'Settings-Master-1!';
const NEW_MASTER = 'Settings-Master-2?';
const DURESS = 'settings-duress-9';
const MNEMONIC = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
const SCOPE = 'e2e-bot';
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

const session = appSession('settings', { tutorialSeen: true });
const { home, step } = session;
const start = (width, height) => session.start(width, height);
after(session.close);

const dialog = "//div[@role='dialog']";
const tab = (name) => `//button[@role='tab' and normalize-space(.)=${JSON.stringify(name)}]`;
const scopeRow = `//div[@data-scope=${JSON.stringify(SCOPE)}]`;

const tryPassword = (d, password) => tryUnlock(d, password, 30000);

// Presses and holds a hold-to-confirm button with the pointer for longer than it asks.
async function hold(d, xpath, ms = 5400) {
  const id = await waitEl(d, xpath);
  await d.req('POST', `/session/${d.sid}/actions`, {
    actions: [{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', duration: 0, origin: { [ELEMENT]: id }, x: 0, y: 0 },
        { type: 'pointerDown', button: 0 },
        { type: 'pause', duration: ms },
        { type: 'pointerUp', button: 0 },
      ],
    }],
  });
  await d.req('DELETE', `/session/${d.sid}/actions`);
}

// Clicks after bringing the element to the middle of the scrolled content, clear of the toasts.
async function clickCentred(d, xpath) {
  const id = await waitEl(d, xpath);
  await d.exec('arguments[0].scrollIntoView({ block: "center" });', [{ [ELEMENT]: id }]);
  return click(d, xpath);
}

async function openSettings(d, name) {
  await click(d, `//nav[@aria-label='Main navigation']//a[@href='/settings']`);
  await click(d, tab(name));
}

async function invoke(d, cmd, args) {
  const r = await d.invoke(cmd, args === undefined ? undefined : { args });
  assert.equal(r.ok, true, `${cmd}: ${JSON.stringify(r)}`);
  return r.value;
}

test('a vault with a wallet file and a duress password', step(async () => {
  const d = await start();
  await invoke(d, 'vault_create', { password: MASTER, payload: '{"settings":{}}' });
  await invoke(d, 'wallet_duress_set', { duress_password: DURESS });
  await invoke(d, 'wallet_create_bip39', {
    label: 'Wallet 1', mnemonic: MNEMONIC, passphrase: null, word_count: 12,
    enabled_chains: ['xrpl', 'tx', 'solana'], theme_accent: null,
  });
  await invoke(d, 'wallet_persist', { password: MASTER });
  // What the wizard leaves in the page store; no background task on this machine.
  await d.exec(`const s = window.__varnholmTest.store.getState();
    s.setVault({ initialized: true, hasDuressPassword: true, antiPhishing: { format: 'curated', value: 'harbor' } });
    s.patchSettings({ backgroundAutoStakeDesired: false });`);
  assert.ok(fs.existsSync(path.join(home.appdata, 'Varnholm', 'vaults', 'wallets.bin')));
}));

test('the master password changes; after a lock the new one opens and the old one is refused', step(async () => {
  const d = await start();
  assert.equal(await tryPassword(d, MASTER), 'opened');
  await openSettings(d, 'Security');
  await click(d, byButton('change password…'));
  await type(d, byAria('Current password'), 'not-the-password');
  await type(d, byAria('New password'), NEW_MASTER);
  await type(d, byAria('Confirm new password'), NEW_MASTER);
  await hold(d, byAria('Hold to confirm: change password'));
  await waitText(d, 'decrypt failed: decrypt failed (wrong password or tampered file)');
  await type(d, byAria('Current password'), MASTER);
  await hold(d, byAria('Hold to confirm: change password'));
  await waitText(d, 'master password changed');
  assert.equal(await find(d, dialog), null);

  await click(d, byAria('Lock now'));
  await waitEl(d, byPlaceholder('master password'));
  assert.equal(await tryPassword(d, NEW_MASTER), 'opened');
  await click(d, byAria('Lock now'));
  await waitEl(d, byPlaceholder('master password'));
  assert.notEqual(await tryPassword(d, MASTER), 'opened');
  await waitText(d, 'decrypt failed');
  assert.equal(await tryPassword(d, NEW_MASTER), 'opened');
}));

test('the duress test answers for the right and a wrong password without entering duress', step(async () => {
  const d = session.driver;
  await openSettings(d, 'Security');
  await click(d, byButton('test duress password…'));
  await waitText(d, 'The check runs Argon2id, so each test takes a moment.');
  await type(d, byPlaceholder('enter your duress password'), 'not-the-duress-password');
  await click(d, byButton('test'));
  await waitText(d, '✗ No match. Try again or re-set the duress password.');
  await type(d, byPlaceholder('enter your duress password'), DURESS);
  await click(d, byButton('test'));
  await waitText(d, '✓ Match. Your duress password is set correctly.');
  await click(d, byButton('close'));
  assert.equal(await invoke(d, 'wallet_is_duress'), false);
}));

test('a bot scope: created, its token copied and cleared, halted, re-enabled and revoked', step(async () => {
  const d = session.driver;
  await openSettings(d, 'Bot');
  await waitText(d, 'No bot scopes yet.');
  await click(d, byButton('+ New scope'));
  await type(d, byPlaceholder('hyperliquid-momentum-v1'), SCOPE);
  await type(d, byPlaceholder('venue deposit address(es)'), 'core1venueaddress, core1other');
  await type(d, "//div[contains(@class,'bot-form')]//input[@aria-label='Master password']", NEW_MASTER);
  await clickCentred(d, byButton('Create scope'));

  const tokenBox = await waitEl(d, "//div[@data-token]");
  const token = (await elementText(d, tokenBox)).trim();
  assert.match(token, /^[0-9a-f]{64}$/);
  assert.ok(fs.existsSync(path.join(home.appdata, 'Varnholm', 'trading-scopes.bin')), 'the scope file was written');
  assert.equal(fs.readFileSync(path.join(home.appdata, 'Varnholm', 'trading-scopes.bin')).includes(Buffer.from(token)), false);

  await clickCentred(d, byButton('Copy'));
  const copiedAt = Date.now();
  await waitText(d, 'Copied (auto-clears in 30s)');
  await waitFor('the token on the clipboard', async () => (await readClipboard()) === token, 10000, 100);
  await clickCentred(d, byButton('I saved it'));
  assert.equal(await find(d, "//div[@data-token]"), null);
  await waitEl(d, scopeRow);
  const facts = await elementText(d, await find(d, scopeRow));
  assert.match(facts, /Recipients: 2 allow-listed/);
  assert.match(facts, /Txs: 0 \/ 20 per window/);

  await sleep(Math.max(0, copiedAt + 25000 - Date.now()));
  assert.equal(await readClipboard(), token, 'still there 25 seconds after the copy');
  await waitFor('the clipboard cleared', async () => (await readClipboard()) !== token, 20000, 250);
  assert.ok(Date.now() - copiedAt >= 29000, 'cleared no earlier than 30 seconds');
  assert.equal(await readClipboard(), '');

  await click(d, `${scopeRow}//button[normalize-space(.)='Kill switch (halt)']`);
  await waitEl(d, `${scopeRow}//span[normalize-space(.)='HALTED']`);

  await click(d, `${scopeRow}//button[normalize-space(.)='Re-enable']`);
  await waitText(d, 'Master password to re-enable this bot scope:');
  await type(d, `${dialog}//input[@aria-label='Master password']`, MASTER);
  await click(d, `${dialog}//button[normalize-space(.)='OK']`);
  await waitText(d, 'wrong password');
  await waitEl(d, `${scopeRow}//button[normalize-space(.)='Re-enable']`);
  assert.equal((await invoke(d, 'trading_bot_list_scopes'))[0].kill_switch_active, true);

  await click(d, `${scopeRow}//button[normalize-space(.)='Re-enable']`);
  await type(d, `${dialog}//input[@aria-label='Master password']`, NEW_MASTER);
  await click(d, `${dialog}//button[normalize-space(.)='OK']`);
  await waitEl(d, `${scopeRow}//button[normalize-space(.)='Kill switch (halt)']`);
  assert.equal((await invoke(d, 'trading_bot_list_scopes'))[0].kill_switch_active, false);

  await click(d, `${scopeRow}//button[normalize-space(.)='Revoke']`);
  await waitText(d, `Master password to permanently revoke scope "${SCOPE}":`);
  await type(d, `${dialog}//input[@aria-label='Master password']`, NEW_MASTER);
  await click(d, `${dialog}//button[normalize-space(.)='OK']`);
  await waitText(d, `Revoked ${SCOPE}`);
  await waitText(d, 'No bot scopes yet.');
  assert.deepEqual(await invoke(d, 'trading_bot_list_scopes'), []);
}));

test('the logs tab names the folder the log files are in', step(async () => {
  const d = session.driver;
  await openSettings(d, 'Logs');
  const folder = await waitFor('the log folder', async () => {
    const el = await find(d, "//span[contains(@class,'log-folder')]");
    const text = el && (await elementText(d, el));
    return text && text !== '…' ? text : null;
  });
  assert.equal(folder, home.logsDir);
  assert.ok(fs.readdirSync(folder).some((f) => f.startsWith('varnholm.log.')), 'a daily log file in it');
  await waitText(d, 'Daily files, kept 7 days; page messages redacted');
}));

test('screenshots of every tab at 1280×800 and 960×640', step(async () => {
  for (const [w, h] of [[1280, 800], [960, 640]]) {
    const d = session.driver;
    await setWindowSize(d, w, h);
    for (const name of ['General', 'Appearance', 'Security', 'Auto-Stake', 'Bot', 'Network', 'Tokens', 'Logs']) {
      await openSettings(d, name);
      await screenshot(d, `settings-${name.toLowerCase()}-${w}x${h}`);
    }
  }
}));
