import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import jsQR from 'jsqr';
import { encodeAccountID } from 'ripple-address-codec';
import { toBech32 } from '@cosmjs/encoding';
import bs58 from 'bs58';
import { QR_BOX, QrCode } from './QrCode';

afterEach(cleanup);

/** Paints the drawn SVG (white box, one path of dark runs) into RGBA pixels as a screen would. */
function rasterise(svg: SVGSVGElement) {
  const path = svg.querySelector('path')!;
  const [, tx, ty, scale] = /translate\((\d+) (\d+)\) scale\((\d+)\)/.exec(path.getAttribute('transform')!)!.map(Number);
  const px = new Uint8ClampedArray(QR_BOX * QR_BOX * 4).fill(255);
  expect(svg.querySelector('rect')!.getAttribute('fill')).toBe('#ffffff');
  expect(path.getAttribute('fill')).toBe('#000000');
  let cells = 0;
  for (const m of path.getAttribute('d')!.matchAll(/M(\d+) (\d+)h(\d+)v1h-(\d+)z/g)) {
    const [c, r, w, back] = m.slice(1).map(Number);
    expect(back).toBe(w);
    cells = Math.max(cells, c + w, r + 1);
    for (let y = ty + r * scale; y < ty + (r + 1) * scale; y++)
      for (let x = tx + c * scale; x < tx + (c + w) * scale; x++) px.fill(0, (y * QR_BOX + x) * 4, (y * QR_BOX + x) * 4 + 3);
  }
  return { px, offset: tx, offsetY: ty, module: scale, modules: Number(svg.getAttribute('data-modules')), cells };
}

/** The error-correction level written in the symbol's first copy of its format information. */
function formatLevel(px: Uint8ClampedArray, offset: number, module: number): string {
  const dark = (row: number, col: number) => px[((offset + row * module + 1) * QR_BOX + offset + col * module + 1) * 4] === 0;
  // Bits 0-5 down column 8, then (7,8), (8,8), (8,7), then bits 9-14 leftwards along row 8.
  const cells: [number, number][] = [[0, 8], [1, 8], [2, 8], [3, 8], [4, 8], [5, 8], [7, 8], [8, 8], [8, 7], [8, 5], [8, 4], [8, 3], [8, 2], [8, 1], [8, 0]];
  let bits = 0;
  cells.forEach(([r, c], i) => {
    if (dark(r, c)) bits |= 1 << i;
  });
  let check = bits ^ 0x5412;
  for (let i = 14; i >= 10; i--) if ((check >> i) & 1) check ^= 0x537 << (i - 10);
  expect(check, 'format information passes its BCH check').toBe(0);
  return ['M', 'L', 'H', 'Q'][((bits ^ 0x5412) >> 13) & 3];
}

const xrplShortest = encodeAccountID(new Uint8Array(20));
const xrplLongest = encodeAccountID(new Uint8Array(20).fill(255));
const txShortest = toBech32('core', new Uint8Array(20).fill(255));
const txLongest = toBech32('testcore', new Uint8Array(20).fill(255)); // the form Receive shows on testnet
const solShortest = bs58.encode(new Uint8Array(32));
const solLongest = bs58.encode(new Uint8Array(32).fill(255));

describe('QrCode', () => {
  it.each([
    ['XRPL shortest', xrplShortest],
    ['XRPL longest', xrplLongest],
    ['TX mainnet', txShortest],
    ['TX testnet', txLongest],
    ['Solana shortest', solShortest],
    ['Solana longest', solLongest],
  ])('%s (%s) decodes back to the exact address with an independent reader', (_name, address) => {
    const { container } = render(<QrCode text={address} />);
    const svg = container.querySelector('svg')!;
    expect(svg.getAttribute('aria-label')).toBe('QR code of the address');
    expect([svg.getAttribute('width'), svg.getAttribute('height')]).toEqual(['280', '280']);
    const { px, offset, offsetY, module, modules, cells } = rasterise(svg);
    expect(cells).toBeLessThanOrEqual(modules);
    // Whole pixels per module, and a light quiet zone of at least four modules on every side.
    expect(Number.isInteger(module) && module >= 5).toBe(true);
    expect(offset).toBe(offsetY);
    expect(offset).toBeGreaterThanOrEqual(4 * module);
    expect(QR_BOX - offset - modules * module).toBeGreaterThanOrEqual(4 * module);
    const code = jsQR(px, QR_BOX, QR_BOX);
    expect(code?.data).toBe(address);
    expect(code?.chunks.map((c) => c.type)).toEqual(['byte']);
    expect(['M', 'Q', 'H']).toContain(formatLevel(px, offset, module));
  });

  it('the shortest and longest addresses of each chain differ in length as expected', () => {
    expect([xrplShortest.length, xrplLongest.length]).toEqual([27, 34]);
    expect([txShortest.length, txLongest.length]).toEqual([43, 47]);
    expect([solShortest.length, solLongest.length]).toEqual([32, 44]);
  });
});
