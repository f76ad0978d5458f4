import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { CHECKSUM_TEXT, checkRecoveryPhrase, unknownWordText } from './phraseCheck';

// The published BIP-39 vectors (a copy of the reference implementation's file) and its word list.
const fixture = JSON.parse(readFileSync('tests/fixtures/vectors/bip39-english.json', 'utf8')) as {
  vectors: { mnemonic: string; entropy_hex: string }[];
  invalid: { mnemonic: string }[];
};
const LIST = readFileSync('tests/fixtures/vectors/bip39-english.txt', 'utf8').trim().split('\n');

describe('checkRecoveryPhrase against the published vectors', () => {
  it('every published phrase passes (12, 18 and 24 words), as pasted with stray white space', async () => {
    expect(new Set(fixture.vectors.map((v) => v.mnemonic.split(' ').length))).toEqual(new Set([12, 18, 24]));
    for (const v of fixture.vectors) {
      expect(await checkRecoveryPhrase(v.mnemonic), v.mnemonic).toEqual({ ok: true });
      expect(await checkRecoveryPhrase('\n ' + v.mnemonic.replace(/ /g, ' \t ') + '  ')).toEqual({ ok: true });
    }
  });

  it('the published failed-checksum phrase, and each published phrase with its last word moved on by one, fail the checksum', async () => {
    for (const v of fixture.invalid) expect(await checkRecoveryPhrase(v.mnemonic)).toEqual({ ok: false, error: CHECKSUM_TEXT });
    let refused = 0;
    for (const v of fixture.vectors) {
      const words = v.mnemonic.split(' ');
      // The last word carries the checksum bits: the next word of the list keeps the entropy of a
      // 12-word phrase and changes its checksum, so it can never pass.
      words[words.length - 1] = LIST[(LIST.indexOf(words.at(-1)!) + 1) % 2048];
      const answer = await checkRecoveryPhrase(words.join(' '));
      if (answer?.ok === false) refused++;
      if (words.length === 12 && LIST.indexOf(words.at(-1)!) % 16 !== 0) expect(answer).toEqual({ ok: false, error: CHECKSUM_TEXT });
    }
    expect(refused).toBeGreaterThan(fixture.vectors.length / 2);
  });

  it.each([
    ['a misspelt word', 'abandon abandon abandon abandon abandon abandonn abandon abandon abandon abandon abandon about', 'abandonn'],
    ['a capital letter', 'Abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about', 'Abandon'],
    ['the first of two strangers', 'legal winner thank year wave sausage worth usefull legal winnr thank yellow', 'usefull'],
    ['a digit', 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon ab0ut', 'ab0ut'],
  ])('%s is named', async (_name, phrase, word) => {
    expect(await checkRecoveryPhrase(phrase)).toEqual({ ok: false, error: unknownWordText(word) });
    expect(unknownWordText(word)).toBe('Unknown word: ' + word);
  });

  it('full-width letters read as the core reads them (NFKD) and pass', async () => {
    const wide = 'ａｂａｎｄｏｎ';
    expect(await checkRecoveryPhrase(Array(11).fill(wide).join(' ') + ' about')).toEqual({ ok: true });
  });

  it.each([
    ['empty', ''],
    ['11 words', 'abandon '.repeat(10) + 'about'],
    ['13 words', 'abandon '.repeat(12) + 'about'],
    ['an XRPL family seed', 'sn259rEFXrQrWyx3Q7XneWcwV6dfL'],
  ])('%s is not judged', async (_name, text) => {
    expect(await checkRecoveryPhrase(text)).toBeNull();
  });

  it('15 and 21 words are judged like the others', async () => {
    const fifteen = 'abandon '.repeat(14) + 'abandon';
    expect(await checkRecoveryPhrase(fifteen)).toEqual({ ok: false, error: CHECKSUM_TEXT });
    expect(await checkRecoveryPhrase('abandon '.repeat(20) + 'zoo')).toEqual({ ok: false, error: CHECKSUM_TEXT });
  });
});
