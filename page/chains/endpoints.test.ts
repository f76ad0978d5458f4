// @vitest-environment node
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { DEFAULT_NETWORK_CONFIGS } from '../state/endpoints';
import { OUTSIDE_ADDRESSES, defaultRow } from './endpoints';

// The content-security policy's connect-src origins come from this one table.
const table = JSON.parse(
  readFileSync(fileURLToPath(new URL('../../src/config/origins.json', import.meta.url)), 'utf8'),
) as { origins: { origin: string }[] };
const allowed = new Set(table.origins.map((o) => new URL(o.origin).origin));

describe('outside addresses', () => {
  it('every fixed address of the chain layer is an allowed origin', () => {
    expect(OUTSIDE_ADDRESSES.length).toBeGreaterThan(0);
    for (const address of OUTSIDE_ADDRESSES) expect(allowed, address).toContain(new URL(address).origin);
  });

  it('every default endpoint row (and the REST port of the TX rows) is an allowed origin', () => {
    for (const row of DEFAULT_NETWORK_CONFIGS) {
      const urls = [row.rpcUrl, row.wsUrl].filter((u): u is string => !!u);
      if (row.chain === 'tx') urls.push(row.rpcUrl.replace(':26657', ':1317'));
      for (const url of urls) expect(allowed, url).toContain(new URL(url).origin);
    }
    expect(defaultRow('solana', 'testnet').rpcUrl).toContain('devnet');
  });
});
