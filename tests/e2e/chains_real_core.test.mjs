// One transfer per chain built by the page's own adapter inside the real app, signed by the real
// core over the bridge, and checked in Node with each chain's own client library. The network is
// answered from Node through a relay (chain_relay.mjs); nothing leaves the machine, and the
// signed bytes are taken where the node would have received them.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { decode, deriveAddress, verifySignature, Wallet } from 'xrpl';
import { pubkeyToAddress } from '@cosmjs/amino';
import { Secp256k1, Secp256k1Signature, sha256, stringToPath } from '@cosmjs/crypto';
import { fromBase64, fromBech32, toBase64, toBech32, toHex } from '@cosmjs/encoding';
import { DirectSecp256k1HdWallet } from '@cosmjs/proto-signing';
import { BaseAccount } from 'cosmjs-types/cosmos/auth/v1beta1/auth.js';
import { QueryAccountRequest, QueryAccountResponse } from 'cosmjs-types/cosmos/auth/v1beta1/query.js';
import { MsgSend } from 'cosmjs-types/cosmos/bank/v1beta1/tx.js';
import { PubKey } from 'cosmjs-types/cosmos/crypto/secp256k1/keys.js';
import { AuthInfo, SignDoc, TxBody, TxRaw } from 'cosmjs-types/cosmos/tx/v1beta1/tx.js';
import { PublicKey, SystemInstruction, SystemProgram, Transaction } from '@solana/web3.js';
import { ed25519 } from '@noble/curves/ed25519';

import { installRelay, runWithRelay } from './chain_relay.mjs';
import { Driver, makeHome, waitFor } from './lib.mjs';

const MNEMONIC = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
const PASSWORD = 'chain-e2e-password';

const home = makeHome('chains');
let driver;
let accounts; // the core's answer to the import, one per chain
let policy; // origins the app's content policy lets the page connect to
const requested = new Set(); // origins the adapters asked for

const acct = (chain) => accounts.find((a) => a.chain === chain);

async function ok(promise) {
  const r = await promise;
  assert.equal(r.ok, true, JSON.stringify(r));
  return r.value;
}

before(async () => {
  driver = await Driver.start(home);
  await waitFor('the test hook', () => driver.exec('return !!window.__varnholmTest'));
  await ok(driver.invoke('vault_create', { args: { password: PASSWORD, payload: '{}' } }));
  await ok(driver.invoke('vault_unlock', { args: { password: PASSWORD } }));
  const wallet = await ok(
    driver.invoke('wallet_import_bip39', {
      args: { label: 'chains', mnemonic: MNEMONIC, enabled_chains: ['xrpl', 'tx', 'solana'], word_count: 12 },
    }),
  );
  accounts = wallet.accounts;
  assert.deepEqual(accounts.map((a) => a.chain).sort(), ['solana', 'tx', 'xrpl']);
  // Read before the relay replaces fetch.
  policy = await ok(driver.execAsync(`return (await fetch('/')).headers.get('content-security-policy');`));
  // The store the adapters read, filled from the core's own records; the chain libraries load
  // only after fetch and WebSocket are replaced.
  await installRelay(driver);
  await ok(
    driver.execAsync(
      `const T = window.__varnholmTest;
       T.store.setState({ accounts: args[0].map((a) => ({ id: a.id, walletId: a.wallet_id, chain: a.chain,
         derivationPath: a.derivation_path ?? null, accountIndex: a.account_index, publicKey: a.public_key_hex,
         address: a.address, label: a.label, readOnly: a.read_only })) });
       await T.loadChains();`,
      [accounts],
    ),
  );
});

after(async () => {
  await driver?.stop();
  home.cleanup();
});

// Builds a transfer with the chain's adapter in the page, then signs and submits it.
async function transfer(chain, to, amount, answer) {
  const run = await runWithRelay(
    driver,
    `const T = window.__varnholmTest;
     const chains = await T.loadChains();
     const adapter = chains.getAdapter(args[0]);
     const from = T.store.getState().accounts.find((a) => a.chain === args[0]);
     const built = await adapter.buildTransfer({ from, to: args[1], amount: args[2] });
     const id = await adapter.signAndBroadcast(built, { accountId: from.id });
     return { payload: built.payload, id };`,
    [chain, to, amount],
    (r) => {
      requested.add(new URL(r.url).origin);
      return answer(r);
    },
  );
  assert.equal(run.ok, true, `${chain}: ${JSON.stringify(run)}`);
  return run.value;
}

const rpcReply = (id, result) => ({ status: 200, body: JSON.stringify({ jsonrpc: '2.0', id, result }) });

test('XRP Ledger payment: the blob the core signed verifies and equals the ledger library signing the same payment', async () => {
  const x = acct('xrpl');
  const to = 'rPT1Sjq2YGrBMTttX4GZHjKu9dyfzbpAYe';
  let blob;
  const answers = {
    server_info: { info: { build_version: '2.3.0', load_factor: 1, validated_ledger: { base_fee_xrp: 0.00001, seq: 10 } } },
    ledger: { ledger_index: 10, validated: true },
    account_info: { account_data: { Account: x.address, Balance: '50000000', Sequence: 3, OwnerCount: 0 } },
  };
  const sent = await transfer('xrpl', to, '1.25', (r) => {
    assert.equal(r.kind, 'ws', `unexpected ${r.method} ${r.url}`);
    const q = JSON.parse(r.body);
    let result = answers[q.command] ?? {};
    if (q.command === 'submit') {
      blob = q.tx_blob;
      result = { engine_result: 'tesSUCCESS', engine_result_message: '', tx_json: { hash: 'AB'.repeat(32) } };
    }
    return { body: JSON.stringify({ id: q.id, type: 'response', api_version: 2, status: 'success', result }) };
  });
  assert.equal(sent.id, 'AB'.repeat(32));
  assert.ok(blob, 'the page submitted a blob');
  assert.equal(verifySignature(blob), true);
  const tx = decode(blob);
  assert.deepEqual(
    { type: tx.TransactionType, account: tx.Account, to: tx.Destination, amount: tx.Amount, seq: tx.Sequence, key: tx.SigningPubKey },
    { type: 'Payment', account: x.address, to, amount: '1250000', seq: 3, key: x.public_key_hex.toUpperCase() },
  );
  assert.equal(deriveAddress(tx.SigningPubKey), x.address);
  // The ledger library derives the same account from the phrase and, signing the same payment
  // (deterministic nonces), produces the very same blob.
  const wallet = Wallet.fromMnemonic(MNEMONIC, { derivationPath: x.derivation_path });
  assert.equal(wallet.classicAddress, x.address);
  const { TxnSignature, SigningPubKey, ...unsigned } = tx;
  assert.equal(wallet.sign(unsigned).tx_blob, blob);
});

test('TX-chain send: the broadcast TxRaw verifies over its sign document and equals cosmjs signing it', async () => {
  const t = acct('tx');
  const testAddress = toBech32('testcore', fromBech32(t.address).data);
  const to = 'core1qtk3eq20fuu2ndv3529zd7kqlskjefv3r09f8p';
  const broadcasts = [];
  const queried = [];
  const sent = await transfer('tx', to, '0.1', (r) => {
    assert.equal(r.kind, 'http', `unexpected ${r.kind} ${r.url}`);
    const { id, method, params } = JSON.parse(r.body);
    switch (method) {
      case 'status':
        return rpcReply(id, { node_info: { version: '0.37.2', network: 'coreum-testnet-1' }, sync_info: {}, validator_info: {} });
      case 'abci_query': {
        assert.equal(params.path, '/cosmos.auth.v1beta1.Query/Account');
        const { address } = QueryAccountRequest.decode(Buffer.from(params.data, 'hex'));
        queried.push(address);
        const value = BaseAccount.encode(BaseAccount.fromPartial({ address, accountNumber: 5n, sequence: 2n })).finish();
        const answer = QueryAccountResponse.encode({ account: { typeUrl: '/cosmos.auth.v1beta1.BaseAccount', value } }).finish();
        return rpcReply(id, { response: { code: 0, log: '', info: '', index: '0', key: null, value: toBase64(answer), height: '100', codespace: '' } });
      }
      case 'broadcast_tx_sync': {
        const tx = fromBase64(params.tx);
        broadcasts.push(tx);
        return rpcReply(id, { code: 0, data: '', log: '[]', codespace: '', hash: toHex(sha256(tx)).toUpperCase() });
      }
      case 'tx_search': {
        const tx = broadcasts.at(-1);
        const hash = toHex(sha256(tx)).toUpperCase();
        assert.equal(params.query, `tx.hash='${hash}'`);
        return rpcReply(id, {
          txs: [{ hash, height: '101', index: 0, tx: toBase64(tx), tx_result: { code: 0, log: '', gas_wanted: '300000', gas_used: '80000', events: [] } }],
          total_count: '1',
        });
      }
      default:
        return rpcReply(id, null);
    }
  });
  assert.equal(broadcasts.length, 1);
  assert.deepEqual(queried, [testAddress], 'the signer is looked up under the testnet prefix');
  const raw = TxRaw.decode(broadcasts[0]);
  assert.equal(sent.id, toHex(sha256(broadcasts[0])).toUpperCase());
  assert.equal(toBase64(raw.bodyBytes), sent.payload.bodyBytes, 'the built body is carried verbatim');
  const body = TxBody.decode(raw.bodyBytes);
  assert.equal(body.messages[0].typeUrl, '/cosmos.bank.v1beta1.MsgSend');
  const msg = MsgSend.decode(body.messages[0].value);
  assert.deepEqual(
    { from: msg.fromAddress, to: msg.toAddress, amount: msg.amount },
    { from: testAddress, to: toBech32('testcore', fromBech32(to).data), amount: [{ denom: 'utestcore', amount: '100000' }] },
  );
  const auth = AuthInfo.decode(raw.authInfoBytes);
  assert.equal(auth.signerInfos[0].sequence, 2n);
  const pubkey = PubKey.decode(auth.signerInfos[0].publicKey.value).key;
  assert.equal(toHex(pubkey), t.public_key_hex.toLowerCase());
  const signDoc = { bodyBytes: raw.bodyBytes, authInfoBytes: raw.authInfoBytes, chainId: 'coreum-testnet-1', accountNumber: 5n };
  const signature = Secp256k1Signature.fromFixedLength(raw.signatures[0]);
  assert.equal(await Secp256k1.verifySignature(signature, sha256(SignDoc.encode(signDoc).finish()), pubkey), true);
  assert.equal(pubkeyToAddress({ type: 'tendermint/PubKeySecp256k1', value: toBase64(pubkey) }, 'core'), t.address);
  // cosmjs's own wallet, from the same phrase and path, signs the same document to the same bytes.
  const wallet = await DirectSecp256k1HdWallet.fromMnemonic(MNEMONIC, { prefix: 'testcore', hdPaths: [stringToPath(t.derivation_path)] });
  const signed = await wallet.signDirect(testAddress, signDoc);
  assert.equal(signed.signature.signature, toBase64(raw.signatures[0]));
});

test('Solana transfer: the sent transaction verifies with the Solana library and an independent Ed25519 check', async () => {
  const s = acct('solana');
  const to = '9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM';
  const blockhash = 'EETubP5AKHgjPAhzPAFcb8BAY1hMH639CWCFTqi3hq1k';
  let wire;
  const sent = await transfer('solana', to, '0.5', (r) => {
    assert.equal(r.kind, 'http', `unexpected ${r.kind} ${r.url}`);
    const { id, method, params } = JSON.parse(r.body);
    switch (method) {
      case 'getLatestBlockhash':
        return rpcReply(id, { context: { slot: 100 }, value: { blockhash, lastValidBlockHeight: 1 } });
      case 'sendTransaction':
        assert.equal(params[1]?.encoding, 'base64');
        wire = params[0];
        return rpcReply(id, '1'.repeat(64));
      default:
        return { status: 200, body: JSON.stringify({ jsonrpc: '2.0', id, error: { code: -32601, message: `Method not found: ${method}` } }) };
    }
  });
  assert.equal(sent.id, '1'.repeat(64));
  assert.ok(wire, 'the page sent a transaction');
  const tx = Transaction.from(Buffer.from(wire, 'base64'));
  assert.equal(tx.verifySignatures(), true);
  assert.equal(tx.feePayer.toBase58(), s.address);
  assert.equal(new PublicKey(Buffer.from(s.public_key_hex, 'hex')).toBase58(), s.address);
  assert.equal(tx.recentBlockhash, blockhash);
  assert.equal(tx.instructions.length, 1);
  assert.ok(tx.instructions[0].programId.equals(SystemProgram.programId));
  const transferIx = SystemInstruction.decodeTransfer(tx.instructions[0]);
  assert.deepEqual(
    { from: transferIx.fromPubkey.toBase58(), to: transferIx.toPubkey.toBase58(), lamports: transferIx.lamports },
    { from: s.address, to, lamports: 500_000_000n },
  );
  assert.equal(ed25519.verify(tx.signature, tx.serializeMessage(), Buffer.from(s.public_key_hex, 'hex')), true);
});

test('every endpoint the adapters asked for is one the app policy lets the page reach', () => {
  assert.ok(requested.size >= 3, [...requested].join(' '));
  const connect = policy.split(';').map((d) => d.trim().split(/\s+/)).find((d) => d[0] === 'connect-src');
  assert.ok(connect, policy);
  for (const origin of requested) {
    assert.ok(connect.slice(1).map((s) => s.replace(/\/+$/, '')).includes(origin), `${origin} is not in connect-src`);
  }
});
