import { beforeEach, describe, expect, it } from 'vitest';
import { randomBytes } from 'node:crypto';
import { encodeAccountID } from 'ripple-address-codec';
import { toBech32 } from '@cosmjs/encoding';
import { Keypair } from '@solana/web3.js';
import bs58 from 'bs58';
import { useStore } from '../state/store';
import {
  checkAmount,
  checkDestinationTag,
  isFirstTimeRecipient,
  isUnusualSendAmount,
  isValidNftRecipient,
  isValidSendAddress,
  loadSendHistory,
  noAccountText,
  recordSend,
  searchAddressBook,
  TAG_ERROR,
  trimRecipient,
  typicalSendCount,
} from './sendLogic';

const flip = (text: string, i: number) => {
  const alphabet = 'rpshnaf39wBUDNEGHJKLM4PQRST7VWXYZ2bcdeCg65jkm8oFqi1tuvAxyz';
  const c = text[i];
  return text.slice(0, i) + (c === alphabet[5] ? alphabet[6] : alphabet[5]) + text.slice(i + 1);
};

describe('recipient checks against independent codecs', () => {
  it('every XRPL account the ledger codec encodes passes; a changed character fails its checksum', () => {
    const samples = [new Uint8Array(20), new Uint8Array(20).fill(255), ...Array.from({ length: 200 }, () => randomBytes(20))];
    for (const id of samples) {
      const address = encodeAccountID(id);
      expect(isValidSendAddress(address, 'xrpl'), address).toBe(true);
      expect(isValidSendAddress(flip(address, 10), 'xrpl'), flip(address, 10)).toBe(false);
    }
    expect(isValidSendAddress(encodeAccountID(new Uint8Array(20)), 'xrpl')).toBe(true); // 25 characters
  });

  it('every TX account cosmjs encodes passes ("testcore" on testnet only); checksum and case errors fail', () => {
    for (let i = 0; i < 100; i++) {
      const data = randomBytes(20);
      const main = toBech32('core', data);
      const test = toBech32('testcore', data);
      expect(isValidSendAddress(main, 'tx', 'mainnet')).toBe(true);
      expect(isValidSendAddress(main, 'tx', 'testnet')).toBe(true);
      expect(isValidSendAddress(test, 'tx', 'testnet')).toBe(true);
      expect(isValidSendAddress(test, 'tx', 'mainnet')).toBe(false);
      const last = main.at(-1) === 'q' ? 'p' : 'q';
      expect(isValidSendAddress(main.slice(0, -1) + last, 'tx', 'mainnet')).toBe(false);
    }
    expect(isValidSendAddress(toBech32('core', randomBytes(32)), 'tx', 'mainnet')).toBe(false);
    expect(isValidSendAddress(toBech32('core', randomBytes(20)).toUpperCase(), 'tx', 'mainnet')).toBe(false);
  });

  it('Solana: any 32-byte key in Base58 passes, whatever its length; other lengths and alphabets fail', () => {
    for (let i = 0; i < 100; i++) expect(isValidSendAddress(Keypair.generate().publicKey.toBase58(), 'solana')).toBe(true);
    expect(isValidSendAddress('11111111111111111111111111111111', 'solana')).toBe(true);
    expect(isValidSendAddress(bs58.encode(randomBytes(31)), 'solana')).toBe(false);
    expect(isValidSendAddress(bs58.encode(new Uint8Array(33).fill(255)), 'solana')).toBe(false);
    expect(isValidSendAddress('0' + Keypair.generate().publicKey.toBase58().slice(1), 'solana')).toBe(false);
  });

  const xrpl = 'rPT1Sjq2YGrBMTttX4GZHjKu9dyfzbpAYe';
  const sol = '9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM';
  it.each([
    [' ' + xrpl, 'xrpl', false],
    [xrpl + ' ', 'xrpl', false],
    ['', 'xrpl', false],
    [xrpl, 'btc', false],
    [sol.slice(0, 42), 'solana', false],
  ])('send: %j on %s -> %s', (address, chain, ok) => {
    expect(isValidSendAddress(address, chain)).toBe(ok);
  });

  it.each([
    ['r0000000000000000000000000', 'xrpl', true], // looser than Send: "0" allowed
    ['core1' + 'a'.repeat(38), 'tx', true],
    ['core1' + 'a'.repeat(39), 'tx', false],
    ['testcore1' + 'q'.repeat(38), 'tx', true],
    ['abcdefghijkmnopqrstuvwxyzabcdefghijk', 'solana', true],
    ['0bcdefghijkmnopqrstuvwxyzabcdefghijk', 'solana', false],
    ['Obcdefghijkmnopqrstuvwxyzabcdefghijk', 'solana', false],
    ['Ibcdefghijkmnopqrstuvwxyzabcdefghijk', 'solana', false],
    ['lbcdefghijkmnopqrstuvwxyzabcdefghijk', 'solana', false],
    ['', 'xrpl', false],
  ])('NFT recipient %j on %s -> %s', (address, chain, ok) => {
    expect(isValidNftRecipient(address, chain, 'testnet')).toBe(ok);
  });
});

describe('amount and tag rules', () => {
  it.each([
    ['', 'xrpl', {}],
    ['1.5', 'xrpl', { amount: '1.5' }],
    ['0.000001', 'xrpl', { amount: '0.000001' }],
    ['0.0000001', 'xrpl', { error: 'At most 6 decimals on XRPL' }],
    ['0.1234567', 'tx', { error: 'At most 6 decimals on TX' }],
    ['0.000000001', 'solana', { amount: '0.000000001' }],
    ['0.0000000001', 'solana', { error: 'At most 9 decimals on SOLANA' }],
    ['0', 'xrpl', { error: 'Amount must be greater than 0' }],
    ['0.000', 'solana', { error: 'Amount must be greater than 0' }],
    ['0x10', 'xrpl', { error: 'Amount must be a plain decimal number' }],
    ['1e3', 'xrpl', { error: 'Amount must be a plain decimal number' }],
    ['-5', 'tx', { error: 'Amount must be a plain decimal number' }],
    ['1,5', 'solana', { error: 'Amount must be a plain decimal number' }],
    ['Infinity', 'solana', { error: 'Amount must be a plain decimal number' }],
    ['123456789012345678901234.5', 'tx', { amount: '123456789012345678901234.5' }],
  ] as const)('amount %j on %s', (text, chain, expected) => {
    expect(checkAmount(text, chain)).toEqual(expected);
  });

  it.each([
    ['', {}],
    ['0', { tag: 0 }],
    ['4294967295', { tag: 4294967295 }],
    ['4294967296', { error: TAG_ERROR }],
    ['-1', { error: TAG_ERROR }],
    ['1.5', { error: TAG_ERROR }],
    ['1e3', { error: TAG_ERROR }],
    [' 7', { error: TAG_ERROR }],
  ] as const)('tag %j', (text, expected) => {
    expect(checkDestinationTag(text)).toEqual(expected);
  });
});

describe('send history and the unusual-amount rule', () => {
  beforeEach(() => {
    localStorage.clear();
    useStore.setState({ vault: { ...useStore.getState().vault, unlocked: true, duressActive: false } });
  });

  it('an empty history warns from 500 units; after one send to one recipient, from 10', () => {
    expect(typicalSendCount('w1', 'xrpl')).toBe(50);
    expect(isUnusualSendAmount('499.999999', 'xrpl', 10, typicalSendCount('w1', 'xrpl'))).toBe(false);
    expect(isUnusualSendAmount('500', 'xrpl', 10, typicalSendCount('w1', 'xrpl'))).toBe(true);
    expect(isFirstTimeRecipient('w1', 'xrpl', 'rA')).toBe(true);
    recordSend('w1', 'xrpl', 'rA', 1000);
    expect(isFirstTimeRecipient('w1', 'xrpl', 'rA')).toBe(false);
    expect(isFirstTimeRecipient('w1', 'tx', 'rA')).toBe(true);
    expect(typicalSendCount('w1', 'xrpl')).toBe(1);
    expect(isUnusualSendAmount('9.999999', 'xrpl', 10, 1)).toBe(false);
    expect(isUnusualSendAmount('10', 'xrpl', 10, 1)).toBe(true);
    recordSend('w1', 'xrpl', 'rA', 2000);
    expect(JSON.parse(localStorage.getItem('varnholm-send-history-w1-xrpl')!)).toEqual({ rA: { count: 2, lastSent: 2000 } });
  });

  it('an unreadable history reads as empty', () => {
    localStorage.setItem('varnholm-send-history-w1-tx', '{not json');
    expect(loadSendHistory('w1', 'tx')).toEqual({});
    expect(typicalSendCount('w1', 'tx')).toBe(50);
  });

  it('a decoy session keeps its history in memory only, until the vault locks', () => {
    useStore.setState({ vault: { ...useStore.getState().vault, unlocked: true, duressActive: true } });
    recordSend('decoy', 'solana', 'Dest', 5);
    expect(isFirstTimeRecipient('decoy', 'solana', 'Dest')).toBe(false);
    const keys = Array.from({ length: localStorage.length }, (_, i) => localStorage.key(i));
    expect(keys.filter((k) => k?.startsWith('varnholm-send-history-'))).toEqual([]);
    useStore.setState({ vault: { ...useStore.getState().vault, unlocked: false, duressActive: false } });
    useStore.setState({ vault: { ...useStore.getState().vault, unlocked: true, duressActive: true } });
    expect(isFirstTimeRecipient('decoy', 'solana', 'Dest')).toBe(true);
  });

  it('address-book search: two characters or more, label, address or tag, chain filter, stored order', () => {
    localStorage.setItem(
      'varnholm-addressbook-w1',
      JSON.stringify([
        { chain: 'xrpl', address: 'rAlice', label: 'Alice' },
        { chain: 'tx', address: 'core1bob', label: 'Bob', tag: 'exchange' },
        { chain: 'xrpl', address: 'rCarol', label: 'carol', tag: 'ALI' },
      ]),
    );
    expect(searchAddressBook('w1', '  ')).toEqual([]);
    expect(searchAddressBook('w1', 'ali', 'xrpl').map((e) => e.label)).toEqual(['Alice', 'carol']);
    expect(searchAddressBook('w1', 'EXCH').map((e) => e.label)).toEqual(['Bob']);
    expect(searchAddressBook('w1', 'ali', 'tx')).toEqual([]);
  });
});

describe('pasted recipients', () => {
  const xrpl = 'rPT1Sjq2YGrBMTttX4GZHjKu9dyfzbpAYe';
  const tx = toBech32('core', new Uint8Array(20).fill(7));
  const sol = '9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM';
  it.each([
    ['  ' + xrpl + '  ', 'xrpl', xrpl],
    ['\t' + xrpl + '\r\n', 'xrpl', xrpl],
    ['\u00a0' + tx + '\n', 'tx', tx],
    ['\n\n' + sol + ' ', 'solana', sol],
    ['\ufeff' + sol, 'solana', sol],
    [xrpl, 'xrpl', xrpl],
  ])('%j keeps the bare address, which passes the %s check', (pasted, chain, bare) => {
    expect(isValidSendAddress(pasted, chain, 'mainnet')).toBe(pasted === bare);
    expect(trimRecipient(pasted)).toBe(bare);
    expect(isValidSendAddress(trimRecipient(pasted), chain, 'mainnet')).toBe(true);
  });

  it('white space inside an address is kept, and stays invalid', () => {
    const split = xrpl.slice(0, 10) + ' ' + xrpl.slice(10);
    expect(trimRecipient(' ' + split + ' ')).toBe(split);
    expect(isValidSendAddress(trimRecipient(split), 'xrpl')).toBe(false);
  });
});

describe('receive without an account on the chosen chain', () => {
  it.each([
    ['xrplFamilySeed', 'tx', 'This wallet holds XRPL keys only; choose a wallet with a TX account or import one'],
    ['xrplFamilySeed', 'solana', 'This wallet holds XRPL keys only; choose a wallet with a SOLANA account or import one'],
    ['bip39', 'tx', 'Enable TX on this wallet first'],
    ['bip39', '', 'Enable  on this wallet first'],
  ])('a %s wallet on %j says %j', (source, chain, text) => {
    expect(noAccountText(source, chain)).toBe(text);
  });
});
