// The first-step check of a typed recovery phrase: every word from the BIP-39 English list and the
// checksum right, before the user fills in chains, names and passwords. The word list loads only
// when a screen asks for a check, never with the page's first load.
import { useEffect, useState } from 'react';

export const CHECKSUM_TEXT = 'Not a valid recovery phrase (checksum)';
export const unknownWordText = (word: string) => 'Unknown word: ' + word;

/** Word counts of a BIP-39 phrase (128 to 256 bits of entropy). */
export const PHRASE_WORD_COUNTS: readonly number[] = [12, 15, 18, 21, 24];

export type PhraseCheck = { ok: true } | { ok: false; error: string };

/** The words as the core reads them: NFKD, trimmed, split on runs of white space. */
export function phraseWords(text: string): string[] {
  const normal = text.normalize('NFKD').trim();
  return normal === '' ? [] : normal.split(/\s+/);
}

type Bip39 = { wordlist: readonly string[]; validate: (phrase: string) => boolean };
let loading: Promise<Bip39> | null = null;

function loadBip39(): Promise<Bip39> {
  loading ??= Promise.all([import('@scure/bip39'), import('@scure/bip39/wordlists/english')]).then(([bip39, english]) => ({
    wordlist: english.wordlist,
    validate: (phrase: string) => bip39.validateMnemonic(phrase, english.wordlist),
  }));
  // A failed load (a chunk missing) may be tried again at the next check.
  loading.catch(() => {
    loading = null;
  });
  return loading;
}

/**
 * Checks a phrase of 12, 15, 18, 21 or 24 words: the first word outside the list is named, else a
 * wrong checksum is said. Any other word count answers null (not a phrase this check judges).
 */
export async function checkRecoveryPhrase(text: string): Promise<PhraseCheck | null> {
  const words = phraseWords(text);
  if (!PHRASE_WORD_COUNTS.includes(words.length)) return null;
  const { wordlist, validate } = await loadBip39();
  const known = new Set(wordlist);
  const unknown = words.find((w) => !known.has(w));
  if (unknown !== undefined) return { ok: false, error: unknownWordText(unknown) };
  return validate(words.join(' ')) ? { ok: true } : { ok: false, error: CHECKSUM_TEXT };
}

/**
 * The check of `text` as the user types: `pending` until the answer for exactly this text is in
 * (an answer for an earlier text is never shown for a later one).
 */
export function usePhraseCheck(text: string): { pending: boolean; result: PhraseCheck | null } {
  const [answer, setAnswer] = useState<{ text: string; result: PhraseCheck | null } | null>(null);
  useEffect(() => {
    let current = true;
    checkRecoveryPhrase(text).then(
      (result) => current && setAnswer({ text, result }),
      () => current && setAnswer({ text, result: { ok: false, error: 'Could not check the recovery phrase' } }),
    );
    return () => {
      current = false;
    };
  }, [text]);
  return answer?.text === text ? { pending: false, result: answer.result } : { pending: true, result: null };
}
