// A QR-like drawing of an address: finder and timing patterns and the raw data bits, without
// error correction, format information or mask, so scanners do not read it; it lets a person
// compare two screens at a glance.
import { useMemo } from 'react';

export function encodeQrMatrix(text: string): boolean[][] {
  const bytes = new TextEncoder().encode(text);
  const n = bytes.length;
  const version = n <= 17 ? 1 : n <= 34 ? 2 : n <= 55 ? 3 : n <= 80 ? 4 : 5;
  const s = 17 + 4 * version;
  const m: boolean[][] = Array.from({ length: s }, () => new Array<boolean>(s).fill(false));

  for (const [top, left] of [
    [0, 0],
    [0, s - 7],
    [s - 7, 0],
  ]) {
    for (let r = 0; r < 7; r++) {
      for (let c = 0; c < 7; c++) {
        m[top + r][left + c] = r === 0 || r === 6 || c === 0 || c === 6 || (r >= 2 && r <= 4 && c >= 2 && c <= 4);
      }
    }
  }
  // Separators (row 7 / column 7 beside each finder) stay light: nothing below writes there.
  for (let i = 8; i <= s - 9; i++) {
    m[6][i] = i % 2 === 0;
    m[i][6] = i % 2 === 0;
  }

  const bits: number[] = [0, 1, 0, 0];
  const pushByte = (b: number) => {
    for (let k = 7; k >= 0; k--) bits.push((b >> k) & 1);
  };
  pushByte(n & 0xff);
  for (const b of bytes) pushByte(b);
  const capacity = (s - 10) * (s - 10);
  while (bits.length < capacity) {
    bits.push(1, 1);
    if (bits.length < capacity) bits.push(0, 0);
  }

  let k = 0;
  for (let c = s - 1; c >= 9; c -= 2) {
    for (let r = s - 1; r >= 0; r--) {
      if (r === 6) continue;
      if (r <= 8 && c >= s - 8) continue;
      if (k < bits.length) m[r][c] = bits[k++] === 1;
      if (k < bits.length) m[r][c - 1] = bits[k++] === 1;
    }
  }
  return m;
}

export function QrMatrix({ text }: { text: string }) {
  const matrix = useMemo(() => encodeQrMatrix(text), [text]);
  const s = matrix.length;
  const side = 280 / s;
  return (
    <svg
      className="qr-matrix"
      width={280}
      height={280}
      viewBox="0 0 280 280"
      role="img"
      aria-label="Address pattern"
      data-size={s}
      shapeRendering="crispEdges"
    >
      <rect x={0} y={0} width={280} height={280} fill="#ffffff" />
      {matrix.flatMap((row, r) =>
        row.map((dark, c) =>
          dark ? <rect key={r * s + c} x={c * side} y={r * side} width={side} height={side} fill="#000000" /> : null,
        ),
      )}
    </svg>
  );
}
