export const ANTI_PHISHING_WORDS: readonly string[] = [
  'compass', 'harbor', 'ember', 'willow', 'marble', 'quartz', 'lantern', 'rivet', 'mantle', 'beacon',
  'talon', 'juniper', 'prism', 'parchment', 'otter', 'cobalt', 'raven', 'ridge', 'satchel', 'clover',
  'brook', 'mosaic', 'kindle', 'switch', 'anchor', 'summit', 'glimmer', 'drift', 'brisk', 'vivid',
  'crisp', 'bright', 'swift', 'sturdy', 'keen', 'noble', 'sleek', 'robust', 'lush', 'bold',
  'serene', 'fierce', 'calm', 'vivid', 'sharp', 'warm', 'cool', 'deep', 'clear', 'soar',
  'forge', 'gleam', 'ripple', 'surge', 'crest', 'carved', 'swept', 'spun', 'cast', 'dwelt',
  'thrived', 'echoed', 'blazed', 'roamed',
];

/** One word drawn with the platform's cryptographic random source (byte mod 64; 256 is a multiple of 64). */
export function pickCuratedWord(): string {
  const byte = new Uint8Array(1);
  crypto.getRandomValues(byte);
  return ANTI_PHISHING_WORDS[byte[0] % 64];
}

/** `count` different curated words (the list holds one word twice, so a draw may repeat). */
export function pickDistinctCuratedWords(count: number): string[] {
  const chosen = new Set<string>();
  while (chosen.size < count) chosen.add(pickCuratedWord());
  return [...chosen];
}
