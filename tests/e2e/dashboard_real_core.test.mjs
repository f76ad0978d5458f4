// The dashboard in the real app after a real unlock: the core derives the accounts of a known
// phrase, the page asks each chain for their balances, and Node answers as the chains' servers
// would (chain_relay.mjs) with balances held in atomic units. What the window shows is compared
// with the exact decimal of each fixture, converted by the chains' own libraries. Then the app
// starts again with no network: every chain says so in words, and no dollar figure is made up.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { dropsToXrp } from 'xrpl';
import { Decimal } from '@cosmjs/math';
import { fromBech32, toBech32 } from '@cosmjs/encoding';
import { QueryAllBalancesResponse, QueryBalanceRequest, QueryBalanceResponse } from 'cosmjs-types/cosmos/bank/v1beta1/query.js';
import {
  QueryDelegatorDelegationsResponse,
  QueryDelegatorUnbondingDelegationsResponse,
  QueryValidatorsResponse,
} from 'cosmjs-types/cosmos/staking/v1beta1/query.js';
import { LAMPORTS_PER_SOL } from '@solana/web3.js';

import { installRelay, runWithRelay } from './chain_relay.mjs';
import { appSession, logText, waitFor } from './lib.mjs';
import { byPlaceholder, find, pressEnter, screenshot, setWindowSize, type, waitEl } from './ui.mjs';

const MNEMONIC = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
const PASSWORD = 'dashboard-e2e-password';
// Balances the servers hold, in atomic units: at most 6 decimals and far below 2^53.
const HELD = { xrpl: 1_234_567_891n, tx: 98_765_432n, solana: 3_141_593_000n };

const session = appSession('dashboard');
const { home } = session;
let driver;
let accounts;
const asked = new Map(); // chain → addresses the page asked about

after(session.close);

function note(chain, address) {
  if (!asked.has(chain)) asked.set(chain, new Set());
  asked.get(chain).add(address);
}

const rpcReply = (id, result) => ({ status: 200, body: JSON.stringify({ jsonrpc: '2.0', id, result }) });
const abci = (id, bytes) =>
  rpcReply(id, { response: { code: 0, log: '', info: '', index: '0', key: null, value: Buffer.from(bytes).toString('base64'), height: '100', codespace: '' } });

function answer(r) {
  const url = new URL(r.url);
  if (r.kind === 'ws') {
    const q = JSON.parse(r.body);
    if (q.account) note('xrpl', q.account);
    const results = {
      account_info: { account_data: { Account: q.account, Balance: HELD.xrpl.toString(), OwnerCount: 0, Sequence: 1 }, validated: true },
      server_info: { info: { build_version: '2.3.0', validated_ledger: { reserve_base_xrp: 1, reserve_inc_xrp: 0.2, seq: 9 } } },
      account_lines: { account: q.account, lines: [] },
    };
    return { body: JSON.stringify({ id: q.id, type: 'response', status: 'success', api_version: 2, result: results[q.command] ?? {} }) };
  }
  if (url.host === 'full-node.testnet-1.coreum.dev:26657') {
    const { id, method, params } = JSON.parse(r.body);
    if (method === 'status') return rpcReply(id, { node_info: { version: '0.37.2', network: 'coreum-testnet-1' }, sync_info: {}, validator_info: {} });
    if (method !== 'abci_query') return rpcReply(id, null);
    const data = Buffer.from(params.data, 'hex');
    switch (params.path) {
      case '/cosmos.bank.v1beta1.Query/Balance': {
        const q = QueryBalanceRequest.decode(data);
        note('tx', q.address);
        return abci(id, QueryBalanceResponse.encode({ balance: { denom: q.denom, amount: HELD.tx.toString() } }).finish());
      }
      case '/cosmos.bank.v1beta1.Query/AllBalances':
        return abci(id, QueryAllBalancesResponse.encode({ balances: [{ denom: 'utestcore', amount: HELD.tx.toString() }] }).finish());
      case '/cosmos.staking.v1beta1.Query/DelegatorDelegations':
        return abci(id, QueryDelegatorDelegationsResponse.encode({ delegationResponses: [] }).finish());
      case '/cosmos.staking.v1beta1.Query/DelegatorUnbondingDelegations':
        return abci(id, QueryDelegatorUnbondingDelegationsResponse.encode({ unbondingResponses: [] }).finish());
      case '/cosmos.staking.v1beta1.Query/Validators':
        return abci(id, QueryValidatorsResponse.encode({ validators: [] }).finish());
      default:
        return { status: 200, body: JSON.stringify({ jsonrpc: '2.0', id, error: { code: -32603, message: `no fixture for ${params.path}` } }) };
    }
  }
  if (url.host === 'api.devnet.solana.com') {
    const { id, method, params } = JSON.parse(r.body);
    if (method === 'getBalance') note('solana', params[0]);
    const results = {
      getBalance: { context: { slot: 1 }, value: Number(HELD.solana) },
      getMinimumBalanceForRentExemption: 0,
      getTokenAccountsByOwner: { context: { slot: 1 }, value: [] },
      getProgramAccounts: [],
      getEpochInfo: { absoluteSlot: 1, blockHeight: 1, epoch: 5, slotIndex: 1, slotsInEpoch: 432000, transactionCount: 1 },
      getVoteAccounts: { current: [], delinquent: [] },
    };
    return rpcReply(id, results[method] ?? null);
  }
  if (url.host === 'api.coingecko.com') return { status: 200, body: JSON.stringify({ ripple: { usd: 2 }, coreum: { usd: 0.1 }, solana: { usd: 100 } }) };
  return { status: 503, body: '{}' };
}

before(async () => {
  driver = await session.start();
  const ok = async (p) => {
    const r = await p;
    assert.equal(r.ok, true, JSON.stringify(r));
    return r.value;
  };
  // A vault with one imported wallet, made by the core; the page learns of it as after a first run.
  await ok(driver.invoke('vault_create', { args: { password: PASSWORD, payload: '{}' } }));
  await ok(driver.invoke('vault_unlock', { args: { password: PASSWORD } }));
  const wallet = await ok(
    driver.invoke('wallet_import_bip39', {
      args: { label: 'Main', mnemonic: MNEMONIC, enabled_chains: ['xrpl', 'tx', 'solana'], word_count: 12 },
    }),
  );
  accounts = wallet.accounts;
  // Sealed into the wallet file, so the app started again (with no network) holds it too.
  await ok(driver.invoke('wallet_persist', { args: { password: PASSWORD } }));
  await ok(driver.invoke('vault_lock'));
  await installRelay(driver);
  await ok(
    driver.execAsync(
      `const [w, accts] = args;
       localStorage.setItem('varnholm-tutorial-seen', '1');
       window.__varnholmTest.store.setState((s) => ({
         wallets: [{ id: w.id, label: w.label, source: { type: 'bip39', encryptedMnemonic: 'x', hasPassphrase: false, wordCount: 12 },
                     enabledChains: w.enabled_chains, createdAt: w.created_at * 1000 }],
         accounts: accts.map((a) => ({ id: a.id, walletId: a.wallet_id, chain: a.chain, derivationPath: a.derivation_path ?? null,
           accountIndex: a.account_index, publicKey: a.public_key_hex, address: a.address, label: a.label, readOnly: a.read_only })),
         activeWalletId: w.id,
         settings: { ...s.settings, backgroundAutoStakeDesired: false, autoLockMinutes: 0 },
         vault: { ...s.vault, initialized: true, unlocked: false, hasDuressPassword: false },
       }));`,
      [wallet, accounts],
    ),
  );
});

const shown = (xpath) => `const n = document.evaluate(${JSON.stringify(xpath)}, document, null, 9, null).singleNodeValue; return n ? n.textContent : null;`;

test('after unlock the dashboard shows what the servers hold for the core-derived addresses, exactly', async () => {
  try {
    const input = await type(driver, byPlaceholder('master password'), PASSWORD);
    await pressEnter(driver, input);
    await waitEl(driver, "//h1[normalize-space(.)='Dashboard']", 30000);
    // Answer the chains until every row is in and no chain is still being queried.
    const run = await runWithRelay(
      driver,
      `for (let i = 0; i < 600; i++) {
         const rows = [...document.querySelectorAll('[data-amount]')].map((e) => [e.dataset.amount, e.textContent]);
         const busy = document.querySelector('.tag-querying, .placeholder-row');
         if (rows.length === 3 && !busy) return Object.fromEntries(rows);
         await new Promise((r) => setTimeout(r, 100));
       }
       throw new Error('the dashboard did not settle: ' + document.body.innerText);`,
      [],
      answer,
    );
    assert.equal(run.ok, true, JSON.stringify(run));

    const fmt = (decimal) => Number(decimal).toLocaleString('en-US', { minimumFractionDigits: 0, maximumFractionDigits: 6 });
    const xrp = String(dropsToXrp(HELD.xrpl.toString()));
    const tx = Decimal.fromAtomics(HELD.tx.toString(), 6).toString();
    const sol = `${HELD.solana / BigInt(LAMPORTS_PER_SOL)}.${(HELD.solana % BigInt(LAMPORTS_PER_SOL)).toString().padStart(9, '0')}`.replace(/0+$/, '');
    assert.deepEqual(run.value, { xrpl: `${fmt(xrp)} XRP`, tx: `${fmt(tx)} TX`, solana: `${fmt(sol)} SOL` });
    assert.deepEqual(run.value, { xrpl: '1,234.567891 XRP', tx: '98.765432 TX', solana: '3.141593 SOL' });

    // The page asked about exactly the core's addresses (the TX one under the testnet prefix).
    const by = Object.fromEntries(accounts.map((a) => [a.chain, a.address]));
    assert.deepEqual([...asked.get('xrpl')], [by.xrpl]);
    assert.deepEqual([...asked.get('solana')], [by.solana]);
    assert.deepEqual([...asked.get('tx')], [toBech32('testcore', fromBech32(by.tx).data)]);
    // 1234.567891 × 2 + 98.765432 × 0.1 + 3.141593 × 100 = 2793.1716…
    assert.equal(await driver.exec(shown("//*[@data-card='total']")), '$2,793.17');
    assert.equal(logText(home).includes('FAILED'), false, 'no chain query failed');
    assert.equal(await driver.exec('return location.pathname;'), '/dashboard');
    assert.equal(await find(driver, "//*[contains(@class,'tag-timeout') or contains(@class,'tag-error')]"), null);
    await screenshot(driver, 'dashboard-1280x800');
    await setWindowSize(driver, 960, 640);
    await screenshot(driver, 'dashboard-960x640');
  } catch (e) {
    e.message += `\n--- driver and app output ---\n${driver.output().slice(-3000)}\n--- app log ---\n${logText(home).split('\n').slice(-30).join('\n')}`;
    throw e;
  }
});

// Runs in the page before any chain library loads: no outside address can be reached, as with the
// network gone (the page's own assets still load). Requests fail the way the web view fails them.
const NO_NETWORK = `
  if (window.__noNetwork) return true;
  const realFetch = window.fetch.bind(window);
  const own = (input) => {
    try { return new URL(input instanceof Request ? input.url : String(input), location.href).origin === location.origin; } catch { return false; }
  };
  window.fetch = async (input, init) => {
    if (own(input)) return realFetch(input, init);
    throw new TypeError('Load failed');
  };
  class NoSocket {
    constructor(url) {
      this.url = String(url);
      this.readyState = 0;
      this.listeners = {};
      setTimeout(() => {
        this.readyState = 3;
        this.fire('error', { type: 'error' });
        this.fire('close', { code: 1006, reason: '', wasClean: false });
      }, 0);
    }
    fire(type, event) {
      const handler = this['on' + type];
      if (typeof handler === 'function') handler.call(this, event);
      for (const l of this.listeners[type] || []) l.call(this, event);
    }
    addEventListener(type, l) { (this.listeners[type] ||= []).push(l); }
    removeEventListener(type, l) { this.listeners[type] = (this.listeners[type] || []).filter((x) => x !== l); }
    send() { throw new Error('WebSocket is not open'); }
    close() {}
  }
  Object.assign(NoSocket, { CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3 });
  window.WebSocket = NoSocket;
  window.__noNetwork = true;
  return true;`;

test('with no network, the dashboard after unlock says "—" and why for each chain within 10 s, and never "$0.00"', async () => {
  try {
    driver = await session.start();
    await driver.exec(NO_NETWORK);
    const offline = await driver.exec('return navigator.onLine === false;');
    const input = await type(driver, byPlaceholder('master password'), PASSWORD);
    await pressEnter(driver, input);
    await waitEl(driver, "//h1[normalize-space(.)='Dashboard']", 30000);
    const unlocked = Date.now();
    const rows = await waitFor(
      'every chain to say why it has no balance',
      async () => {
        const seen = await driver.exec(
          `return [...document.querySelectorAll('.chain-group')].map((g) => [
             g.dataset.chain,
             g.querySelector('[data-amount]')?.textContent,
             g.querySelector('.holding-failure')?.textContent ?? null,
           ]);`,
        );
        return seen.length === 3 && seen.every(([, , reason]) => reason) ? seen : null;
      },
      10_000,
      100,
    );
    assert.ok(Date.now() - unlocked < 10_000, 'within 10 s of the unlock');
    const node = { xrpl: 'XRPL server', tx: 'TX node', solana: 'Solana node' };
    for (const [chain, amount, reason] of rows) {
      assert.equal(amount, '—', chain);
      if (offline) assert.equal(reason, 'offline', chain);
      else assert.equal(reason, `${node[chain]} could not be reached`, chain);
    }
    assert.deepEqual(
      await driver.exec(`return ['total', 'staked', 'available'].map((c) => document.querySelector('[data-card="' + c + '"]')?.textContent);`),
      ['—', '—', '—'],
    );
    const text = await driver.exec("return document.querySelector('.dashboard').innerText;");
    assert.doesNotMatch(text, /\$0\.00|\b0 (XRP|TX|SOL|XRPL|SOLANA)\b/);
    assert.match(text, /no chain answered/);
    await screenshot(driver, 'dashboard-no-network-1280x800');
    await setWindowSize(driver, 960, 640);
    await screenshot(driver, 'dashboard-no-network-960x640');
  } catch (e) {
    e.message += `\n--- driver and app output ---\n${driver.output().slice(-3000)}\n--- app log ---\n${logText(home).split('\n').slice(-30).join('\n')}`;
    throw e;
  }
});
