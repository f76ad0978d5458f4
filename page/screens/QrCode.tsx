// The receive address as a QR Code symbol a phone can scan: byte mode (the address's UTF-8 bytes),
// error correction M or higher, drawn dark on white with a quiet zone of at least four modules,
// each module a whole number of pixels so the edges stay sharp.
import { useMemo } from 'react';
import { encode } from 'uqr';

/** The side of the drawing in CSS pixels. */
export const QR_BOX = 280;
/** Light modules the standard asks for around the symbol. */
export const QR_QUIET_ZONE = 4;

/** The symbol's modules (true = dark), without the quiet zone. */
export function encodeQrCode(text: string): boolean[][] {
  const bytes = Array.from(new TextEncoder().encode(text));
  // Bytes, not a string, so the library always writes one byte-mode segment.
  return encode(bytes, { ecc: 'M', boostEcc: true, border: 0 }).data;
}

/** Whole pixels per module and the offset that centres the symbol in the box. */
export function qrLayout(modules: number, box = QR_BOX): { module: number; offset: number } {
  const module = Math.floor(box / (modules + 2 * QR_QUIET_ZONE));
  return { module, offset: Math.floor((box - modules * module) / 2) };
}

/** One path of horizontal runs of dark modules, in module units. */
function darkRuns(modules: boolean[][]): string {
  let d = '';
  modules.forEach((row, r) => {
    for (let c = 0; c < row.length; ) {
      if (!row[c]) {
        c++;
        continue;
      }
      let end = c;
      while (end < row.length && row[end]) end++;
      d += `M${c} ${r}h${end - c}v1h${c - end}z`;
      c = end;
    }
  });
  return d;
}

export function QrCode({ text }: { text: string }) {
  const modules = useMemo(() => encodeQrCode(text), [text]);
  const { module, offset } = qrLayout(modules.length);
  return (
    <svg
      className="qr-code"
      width={QR_BOX}
      height={QR_BOX}
      viewBox={`0 0 ${QR_BOX} ${QR_BOX}`}
      role="img"
      aria-label="QR code of the address"
      data-modules={modules.length}
      shapeRendering="crispEdges"
    >
      <rect x={0} y={0} width={QR_BOX} height={QR_BOX} fill="#ffffff" />
      <path transform={`translate(${offset} ${offset}) scale(${module})`} d={darkRuns(modules)} fill="#000000" />
    </svg>
  );
}
