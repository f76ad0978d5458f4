// The first-step check of a typed recovery phrase: every word from the BIP-39 English list and the
// checksum right, before the user fills in chains, names and passwords. The word list loads only
// when a screen asks for a check, never with the page's first load.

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

let loading: Promise<readonly string[]> | null = null;

function loadWordlist(): Promise<readonly string[]> {
  loading ??= import('@scure/bip39/wordlists/english').then((m) => m.wordlist);
  // A failed load (a chunk missing) may be tried again at the next check.
  loading.catch(() => {
    loading = null;
  });
  return loading;
}

/**
 * The BIP-39 checksum: the word indexes, 11 bits each, are the entropy followed by the first
 * (entropy bits ÷ 32) bits of its SHA-256. WebCrypto's digest keeps hashing code out of the page.
 */
async function checksumHolds(indexes: number[]): Promise<boolean> {
  const totalBits = indexes.length * 11;
  const checksumBits = totalBits / 33;
  const bits = new Uint8Array(Math.ceil(totalBits / 8));
  indexes.forEach((index, w) => {
    for (let b = 0; b < 11; b++) if ((index >> (10 - b)) & 1) bits[(w * 11 + b) >> 3] |= 0x80 >> ((w * 11 + b) & 7);
  });
  const entropyBytes = (totalBits - checksumBits) / 8;
  const hash = new Uint8Array(await crypto.subtle.digest('SHA-256', bits.slice(0, entropyBytes)));
  const mask = (0xff << (8 - checksumBits)) & 0xff;
  return (hash[0] & mask) === (bits[entropyBytes] & mask);
}

/**
 * Checks a phrase of 12, 15, 18, 21 or 24 words: the first word outside the list is named, else a
 * wrong checksum is said. Any other word count answers null (not a phrase this check judges).
 */
export async function checkRecoveryPhrase(text: string): Promise<PhraseCheck | null> {
  const words = phraseWords(text);
  if (!PHRASE_WORD_COUNTS.includes(words.length)) return null;
  const wordlist = await loadWordlist();
  const index = new Map(wordlist.map((w, i) => [w, i]));
  const unknown = words.find((w) => !index.has(w));
  if (unknown !== undefined) return { ok: false, error: unknownWordText(unknown) };
  return (await checksumHolds(words.map((w) => index.get(w)!))) ? { ok: true } : { ok: false, error: CHECKSUM_TEXT };
}
