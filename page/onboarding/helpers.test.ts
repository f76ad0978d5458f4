import { describe, expect, it, vi } from 'vitest';
import { ANTI_PHISHING_WORDS, pickCuratedWord, pickDistinctCuratedWords } from './antiPhishing';
import { recordFailure } from './backoff';
import { passwordStrength } from './strength';
import { shiftedChar } from './VirtualKeyboard';
import { normalisePhrase } from './OnboardingWizard';

describe('passwordStrength', () => {
  it.each([
    ['abcdefg', 0, 'too short'],
    ['Ab1!xyz', 0, 'too short'],
    ['abcdefgh', 1, 'weak'],
    ['Abcdefgh1!', 1, 'weak'],
    ['Abcdefgh1!zz', 2, 'ok'],
    ['abcdefghijklmnopqrstuvwxy1', 2, 'ok'],
    ['abcdefghijklmnopqrstuvwxy', 1, 'weak'],
    ['Abcdefghijklmno1', 3, 'strong'],
    ['Abcdefghijklmnopqr1!', 4, 'very strong'],
    ['Abcdefghijklmnopq1!', 3, 'strong'],
  ])('%j scores %i (%s)', (pw, score, label) => expect(passwordStrength(pw)).toEqual({ score, label }));
});

describe('pickCuratedWord', () => {
  it.each([
    [0, 'compass'],
    [29, 'vivid'],
    [43, 'vivid'],
    [63, 'roamed'],
    [64, 'compass'],
    [255, 'roamed'],
  ])('random byte %i gives %s', (byte, word) => {
    const spy = vi.spyOn(crypto, 'getRandomValues').mockImplementation(((a: Uint8Array) => {
      a[0] = byte;
      return a;
    }) as typeof crypto.getRandomValues);
    expect(pickCuratedWord()).toBe(word);
    spy.mockRestore();
  });
  it('list has 64 entries', () => expect(ANTI_PHISHING_WORDS).toHaveLength(64));
  it('the chooser draws again until its words differ', () => {
    // 29 and 43 are both "vivid"; 0 repeats "compass".
    const bytes = [29, 43, 0, 0, 1, 2, 3, 4];
    const spy = vi.spyOn(crypto, 'getRandomValues').mockImplementation(((a: Uint8Array) => {
      a[0] = bytes.shift() ?? 0;
      return a;
    }) as typeof crypto.getRandomValues);
    expect(pickDistinctCuratedWords(6)).toEqual(['vivid', 'compass', 'harbor', 'ember', 'willow', 'marble']);
    spy.mockRestore();
  });
});

describe('unlock back-off', () => {
  it('follows the window and the doubling delays', () => {
    const at = (failures: number[], now: number) => recordFailure(failures, now);
    let r = at([], 0);
    r = at(r.failures, 2_000);
    expect(r.lockUntil).toBe(0);
    r = at(r.failures, 40_000);
    expect(r.lockUntil).toBe(41_500);
    r = at(r.failures, 71_000);
    expect(r).toEqual({ failures: [40_000, 71_000], lockUntil: 0 });
    r = at(r.failures, 73_000);
    expect(r.lockUntil).toBe(74_500);
    const delays: number[] = [];
    let f: number[] = [];
    for (let i = 0; i < 9; i++) {
      const x = at(f, 100_000 + i);
      f = x.failures;
      delays.push(x.lockUntil ? x.lockUntil - (100_000 + i) : 0);
    }
    expect(delays).toEqual([0, 0, 1500, 3000, 6000, 12000, 24000, 30000, 30000]);
  });
});

describe('wizard helpers', () => {
  it('normalises a pasted phrase', () => {
    expect(normalisePhrase('  Abandon  ABOUT\tzoo\n')).toEqual(['abandon', 'about', 'zoo']);
    expect(normalisePhrase('   ')).toEqual([]);
  });
  it.each([
    ['a', 'A'],
    ['1', '!'],
    ['-', '_'],
    ['=', '+'],
    ['[', '{'],
    [']', '}'],
    [';', ':'],
    ["'", '"'],
    [',', '<'],
    ['.', '>'],
    ['/', '?'],
  ])('shift %j types %j', (c, out) => expect(shiftedChar(c)).toBe(out));
});
