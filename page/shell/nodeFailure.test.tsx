import { cleanup, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, describe, expect, it } from 'vitest';
import { FailureText, plainFailure } from './nodeFailure';

afterEach(cleanup);

describe('a node that did not answer, in plain words', () => {
  it.each([
    ['solana rpc timeout (getLatestBlockhash, 8000ms)', 'Solana node did not answer in 8 s — check Settings → Network'],
    ['Build failed: xrpl rpc timeout (connect, 8000ms)', 'Build failed: XRPL node did not answer in 8 s — check Settings → Network'],
    ['tx rpc timeout (query, 7500ms)', 'TX node did not answer in 7.5 s — check Settings → Network'],
    // Labels carry parentheses and commas of their own.
    ['solana rpc timeout (getProgramAccounts(Stake, claim), 15000ms)', 'Solana node did not answer in 15 s — check Settings → Network'],
    ['insufficient funds', 'insufficient funds'],
    ['Quote failed: 503', 'Quote failed: 503'],
  ])('%s', (text, plain) => expect(plainFailure(text)).toBe(plain));

  it('the settings words link to the network settings inside the app, and stay plain text outside a router', () => {
    render(
      <MemoryRouter>
        <p>
          <FailureText text="solana rpc timeout (simulateTransaction, 8000ms)" />
        </p>
      </MemoryRouter>,
    );
    expect(screen.getByRole('link', { name: 'Settings → Network' }).getAttribute('href')).toBe('/settings/network');
    cleanup();
    render(<FailureText text="solana rpc timeout (simulateTransaction, 8000ms)" />);
    expect(screen.queryByRole('link')).toBeNull();
    expect(document.body.textContent).toBe('Solana node did not answer in 8 s — check Settings → Network');
  });
});
