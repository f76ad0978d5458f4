// Differential tests of the native keys module against independent libraries: @scure/bip39,
// @scure/bip32, @cosmjs/crypto (SLIP-0010), ripple-keypairs and ripple-address-codec,
// @cosmjs/encoding, @solana/web3.js and @noble/curves. The native side is driven through the
// test-only keys_cli seam (one JSON request per line).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { randomBytes, randomInt } from 'node:crypto';

import * as bip39 from '@scure/bip39';
import { wordlist } from '@scure/bip39/wordlists/english';
import { HDKey } from '@scure/bip32';
import { Slip10, Slip10Curve, stringToPath, sha256, ripemd160 } from '@cosmjs/crypto';
import { toBech32, toHex, fromHex } from '@cosmjs/encoding';
import rippleKeypairs from 'ripple-keypairs';
import rippleCodec from 'ripple-address-codec';
import { Keypair, PublicKey } from '@solana/web3.js';
import { secp256k1 } from '@noble/curves/secp256k1';
import { ed25519 } from '@noble/curves/ed25519';
import { sha512 } from '@noble/hashes/sha512';

const CLI = process.env.VARNHOLM_KEYS_CLI;
const ROUNDS = Number(process.env.VARNHOLM_KEYS_ROUNDS ?? 150);

let child;
let lines;
const pending = [];

before(() => {
  assert.ok(CLI, 'VARNHOLM_KEYS_CLI must name the keys_cli binary');
  child = spawn(CLI, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  lines = createInterface({ input: child.stdout });
  lines.on('line', (line) => pending.shift()(JSON.parse(line)));
});

after(() => {
  child.stdin.end();
});

function call(request) {
  return new Promise((resolve) => {
    pending.push(resolve);
    child.stdin.write(JSON.stringify(request) + '\n');
  });
}

async function ok(request) {
  const answer = await call(request);
  assert.equal(answer.error, undefined, `${JSON.stringify(request)} -> ${answer.error}`);
  return answer;
}

const hex = (bytes) => Buffer.from(bytes).toString('hex');
const sha512half = (bytes) => sha512(bytes).slice(0, 32);
const pick = (list) => list[randomInt(list.length)];
const WORD_COUNTS = [12, 15, 18, 21, 24];

function randomPassphrase() {
  return pick(['', 'TREZOR', hex(randomBytes(4)), 'pässwörd', 'caf\u00e9 \u{1F511}', ' spaced  out ']);
}

function randomBip32Path() {
  const depth = randomInt(7);
  let path = 'm';
  for (let i = 0; i < depth; i++) {
    const index = pick([randomInt(20), randomInt(0x80000000)]);
    path += '/' + index + (Math.random() < 0.5 ? "'" : '');
  }
  return path;
}

function randomEd25519Path() {
  const depth = randomInt(6);
  let path = 'm';
  for (let i = 0; i < depth; i++) path += '/' + pick([randomInt(20), randomInt(0x80000000)]) + "'";
  return path;
}

test('phrases from entropy, generation and seeds match @scure/bip39', async () => {
  for (let i = 0; i < ROUNDS; i++) {
    const words = pick(WORD_COUNTS);
    const entropy = randomBytes((words / 3) * 4);
    const phrase = bip39.entropyToMnemonic(entropy, wordlist);
    assert.equal((await ok({ op: 'from_entropy', entropy: hex(entropy) })).phrase, phrase);
    const passphrase = randomPassphrase();
    const seed = await ok({ op: 'seed', phrase, passphrase });
    assert.equal(seed.seed, hex(bip39.mnemonicToSeedSync(phrase, passphrase)));
  }
  for (const words of WORD_COUNTS) {
    for (let i = 0; i < 10; i++) {
      const { phrase } = await ok({ op: 'new_mnemonic', words });
      assert.equal(phrase.split(' ').length, words);
      assert.ok(bip39.validateMnemonic(phrase, wordlist), phrase);
    }
  }
});

test('phrases the reference refuses are refused too', async () => {
  for (let i = 0; i < ROUNDS; i++) {
    const phrase = bip39.generateMnemonic(wordlist, pick([128, 256]));
    const words = phrase.split(' ');
    // Replace one word by another list word: the checksum breaks in most cases.
    words[randomInt(words.length)] = pick(wordlist);
    const mutated = words.join(' ');
    const answer = await call({ op: 'seed', phrase: mutated });
    assert.equal(answer.error === undefined, bip39.validateMnemonic(mutated, wordlist), mutated);
  }
});

test('BIP-32 keys for random paths match @scure/bip32', async () => {
  for (let i = 0; i < ROUNDS; i++) {
    const phrase = bip39.generateMnemonic(wordlist, pick([128, 256]));
    const passphrase = randomPassphrase();
    const path = randomBip32Path();
    const mine = await ok({ op: 'derive', phrase, passphrase, path, ed25519: false });
    const ref = HDKey.fromMasterSeed(bip39.mnemonicToSeedSync(phrase, passphrase)).derive(path);
    assert.equal(mine.secret_key, hex(ref.privateKey), path);
    assert.equal(mine.public_key, hex(ref.publicKey), path);
    assert.equal(mine.curve, 'Secp256k1');
  }
});

test('SLIP-0010 Ed25519 keys match @cosmjs/crypto and Solana addresses match @solana/web3.js', async () => {
  for (let i = 0; i < ROUNDS; i++) {
    const phrase = bip39.generateMnemonic(wordlist, pick([128, 256]));
    const passphrase = randomPassphrase();
    const useDefault = Math.random() < 0.5;
    const path = useDefault
      ? (await ok({ op: 'path_for', chain: 'solana', index: randomInt(0x80000000) })).path
      : randomEd25519Path();
    const mine = await ok({ op: 'derive', phrase, passphrase, path, ed25519: true });
    const seed = bip39.mnemonicToSeedSync(phrase, passphrase);
    const ref = Slip10.derivePath(Slip10Curve.Ed25519, seed, stringToPath(path));
    assert.equal(mine.secret_key, toHex(ref.privkey), path);
    const solana = Keypair.fromSeed(ref.privkey);
    assert.equal(mine.public_key, hex(solana.publicKey.toBytes()));
    const address = await ok({ op: 'address', chain: 'solana', public_key: mine.public_key });
    assert.equal(address.address, solana.publicKey.toBase58());
    assert.ok(PublicKey.isOnCurve(new PublicKey(address.address).toBytes()));
  }
});

test('TX-chain keys and core1 addresses match @cosmjs (default and custom paths)', async () => {
  for (let i = 0; i < ROUNDS; i++) {
    const phrase = bip39.generateMnemonic(wordlist, 256);
    const index = randomInt(0x80000000);
    const template = pick([undefined, "m/44'/990'/{i}'/0/{i}", "m/44'/118'/0'/0/{i}", ' m/44h/990h/{i}h/1/2 ']);
    const choice = await ok({ op: 'path_for', chain: 'tx', index, ...(template ? { template } : {}) });
    assert.equal(choice.ed25519, false);
    const mine = await ok({ op: 'derive', phrase, path: choice.path, ed25519: false });
    const seed = bip39.mnemonicToSeedSync(phrase);
    const ref = Slip10.derivePath(Slip10Curve.Secp256k1, seed, stringToPath(choice.path.replaceAll('h', "'")));
    assert.equal(mine.secret_key, toHex(ref.privkey), choice.path);
    const pub = secp256k1.getPublicKey(ref.privkey, true);
    assert.equal(mine.public_key, hex(pub));
    const address = await ok({ op: 'address', chain: 'tx', public_key: mine.public_key });
    assert.equal(address.address, toBech32('core', ripemd160(sha256(pub))));
  }
});

test('XRPL keys from phrases and family seeds match ripple-keypairs and ripple-address-codec', async () => {
  for (let i = 0; i < ROUNDS; i++) {
    // From a phrase, on the default path.
    const phrase = bip39.generateMnemonic(wordlist, 128);
    const index = randomInt(1000);
    const choice = await ok({ op: 'path_for', chain: 'xrpl', index });
    assert.equal(choice.path, `m/44'/144'/${index}'/0/0`);
    const mine = await ok({ op: 'derive', phrase, path: choice.path, ed25519: false });
    const address = await ok({ op: 'address', chain: 'xrpl', public_key: mine.public_key });
    assert.equal(address.address, rippleKeypairs.deriveAddress(mine.public_key.toUpperCase()));

    // From family seeds of both key types.
    const entropy = randomBytes(16);
    for (const algorithm of ['ecdsa-secp256k1', 'ed25519']) {
      const seed = rippleKeypairs.generateSeed({ entropy, algorithm });
      const ref = rippleKeypairs.deriveKeypair(seed);
      const key = await ok({ op: 'family', text: ` ${seed}\n` });
      assert.equal(key.public_key, ref.publicKey.toLowerCase(), seed);
      assert.equal(key.secret_key, ref.privateKey.slice(2).toLowerCase(), seed);
      assert.equal(key.curve, algorithm === 'ed25519' ? 'Ed25519' : 'Secp256k1');
      const addr = await ok({ op: 'address', chain: 'xrpl', public_key: key.public_key });
      assert.equal(addr.address, rippleKeypairs.deriveAddress(ref.publicKey));
      assert.ok(rippleCodec.isValidClassicAddress(addr.address));
    }
    const encoded = await ok({ op: 'encode_family_seed', entropy: hex(entropy) });
    assert.equal(encoded.seed, rippleCodec.encodeSeed(entropy, 'secp256k1'));

    // Secret Numbers: eight groups of value and check digit, separators of any kind.
    const groups = [];
    for (let g = 0; g < 8; g++) {
      const value = entropy.readUInt16BE(g * 2);
      groups.push(String(value).padStart(5, '0') + String((value * (g * 2 + 1)) % 9));
    }
    const text = groups.join(pick([' ', '-', '\n', '  ', '']));
    const fromNumbers = await ok({ op: 'family', text });
    assert.equal(fromNumbers.seed, rippleCodec.encodeSeed(entropy, 'secp256k1'));
    assert.equal(fromNumbers.public_key, rippleKeypairs.deriveKeypair(fromNumbers.seed).publicKey.toLowerCase());
  }
});

test('secp256k1 signatures: RFC 6979 determinism, low S, DER and compact agree, verified independently', async () => {
  const halfOrder = secp256k1.CURVE.n >> 1n;
  for (let i = 0; i < ROUNDS; i++) {
    const secret = secp256k1.utils.randomPrivateKey();
    const digest = randomBytes(32);
    const compact = await ok({ op: 'sign', mode: 'secp256k1-compact', secret_key: hex(secret), bytes: hex(digest) });
    const der = await ok({ op: 'sign', mode: 'secp256k1-der', secret_key: hex(secret), bytes: hex(digest) });
    // The same deterministic signature as an independent RFC 6979 signer.
    const ref = secp256k1.sign(digest, secret, { lowS: true, prehash: false });
    assert.equal(compact.signature, hex(ref.toCompactRawBytes()));
    assert.equal(der.signature, hex(ref.toDERRawBytes()));
    const parsed = secp256k1.Signature.fromDER(der.signature);
    assert.ok(parsed.s <= halfOrder, 'low S');
    assert.equal(hex(parsed.toCompactRawBytes()), compact.signature);
    assert.ok(secp256k1.verify(compact.signature, digest, compact.public_key, { lowS: true, prehash: false }));
    // ripple-keypairs signs SHA-512-half of a message: the XRPL secp256k1 road.
    const message = randomBytes(1 + randomInt(200));
    const xrpl = await ok({ op: 'sign', mode: 'secp256k1-der', secret_key: hex(secret), bytes: hex(sha512half(message)) });
    assert.equal(xrpl.signature.toUpperCase(), rippleKeypairs.sign(hex(message).toUpperCase(), '00' + hex(secret).toUpperCase()));
    assert.ok(rippleKeypairs.verify(hex(message), xrpl.signature, xrpl.public_key));
  }
});

test('Ed25519 signatures over any length match @noble/curves and ripple-keypairs', async () => {
  for (let i = 0; i < ROUNDS; i++) {
    const secret = randomBytes(32);
    const message = randomBytes(pick([0, 1, 32, 64, randomInt(2000)]));
    const sig = await ok({ op: 'sign', mode: 'ed25519-raw', secret_key: hex(secret), bytes: hex(message) });
    assert.equal(sig.signature, hex(ed25519.sign(message, secret)));
    assert.ok(ed25519.verify(sig.signature, message, sig.public_key));
    if (message.length > 0) {
      const viaRipple = rippleKeypairs.sign(hex(message), 'ED' + hex(secret));
      assert.equal(sig.signature.toUpperCase(), viaRipple);
    }
  }
  // An Ed25519 family seed signs like ripple-keypairs does with its derived key.
  const seed = rippleKeypairs.generateSeed({ algorithm: 'ed25519' });
  const message = randomBytes(100);
  const mine = await ok({ op: 'sign_family', seed, mode: 'ed25519-raw', bytes: hex(message) });
  const ref = rippleKeypairs.deriveKeypair(seed);
  assert.equal(mine.signature.toUpperCase(), rippleKeypairs.sign(hex(message), ref.privateKey));
});

test('path and digest errors read as the wallet shows them', async () => {
  const phrase = bip39.generateMnemonic(wordlist);
  const cases = [
    [{ path: "m/44'/501'/0'/0", ed25519: true }, 'invalid derivation path: SLIP-0010 ed25519 requires every segment hardened (got 0)'],
    [{ path: "M/44'/144'/2'/0/2", ed25519: false }, 'invalid derivation path: decoding error'],
    [{ path: 'm/0H', ed25519: false }, 'invalid derivation path: invalid child number'],
  ];
  for (const [req, error] of cases) {
    assert.equal((await call({ op: 'derive', phrase, ...req })).error, error);
  }
  const secret = hex(secp256k1.utils.randomPrivateKey());
  assert.equal((await call({ op: 'sign', mode: 'secp256k1-der', secret_key: secret, bytes: '00'.repeat(31) })).error,
    'secp256k1 DER signing expects a 32-byte digest');
  assert.equal((await call({ op: 'sign', mode: 'secp256k1-compact', secret_key: secret, bytes: '00'.repeat(33) })).error,
    'secp256k1 compact signing expects a 32-byte digest');
});
