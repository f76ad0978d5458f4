/** Display text of an XRP Ledger currency code (three letters or 40 hexadecimal digits). */
export function formatXrplCurrency(code: string): string {
  if (!code || code.length <= 3) return code;
  if (!/^[0-9a-fA-F]{40}$/.test(code)) return code;
  const fallback = '0x' + code.slice(0, 8);
  let rest = code;
  while (rest.length >= 2 && rest.endsWith('00')) rest = rest.slice(0, -2);
  if (!rest) return fallback;
  try {
    const bytes = new Uint8Array(rest.match(/../g)!.map((h) => parseInt(h, 16)));
    const text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    if (text && /^[\x20-\x7e]+$/.test(text)) return text.trim();
  } catch {
    /* not UTF-8: shown by its code */
  }
  return fallback;
}
