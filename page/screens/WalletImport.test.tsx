import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { readFileSync } from 'node:fs';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';

const ipc = vi.fn(async () => null);
vi.mock('../state/ipc', async (orig) => ({ ...(await orig<object>()), ipc: (...a: unknown[]) => ipc(...(a as [])) }));
import WalletImport from './WalletImport';

const fixture = JSON.parse(readFileSync('tests/fixtures/vectors/bip39-english.json', 'utf8')) as {
  vectors: { mnemonic: string }[];
  invalid: { mnemonic: string }[];
};
const VALID_12 = fixture.vectors.find((v) => v.mnemonic.split(' ').length === 12)!.mnemonic;
const VALID_24 = fixture.vectors.find((v) => v.mnemonic.split(' ').length === 24)!.mnemonic;
const BAD_CHECKSUM_12 = fixture.invalid[0].mnemonic;

afterEach(cleanup);

describe('import, step 1: the secret is checked before anything else is asked', () => {
  it.each([
    ['empty', '', 'Unknown format', null, false],
    ['eleven words', VALID_12.split(' ').slice(1).join(' '), 'Unknown format', null, false],
    ['a bad checksum', BAD_CHECKSUM_12, 'BIP39 12-word', 'Not a valid recovery phrase (checksum)', false],
    ['24 words with a bad checksum', 'abandon '.repeat(23) + 'abandon', 'BIP39 24-word', 'Not a valid recovery phrase (checksum)', false],
    ['a word outside the list', VALID_12.split(' ').map((w, i) => (i === 3 ? 'winer' : w)).join(' '), 'BIP39 12-word', 'Unknown word: winer', false],
    ['15 words with a bad checksum', 'abandon '.repeat(15).trim(), 'Unknown format', 'Not a valid recovery phrase (checksum)', false],
    ['a valid 12-word phrase', VALID_12, 'BIP39 12-word', null, true],
    ['a valid 24-word phrase, pasted on several lines', VALID_24.replace(/ /g, '\n'), 'BIP39 24-word', null, true],
    ['an XRPL family seed', 'sn259rEFXrQrWyx3Q7XneWcwV6dfL', 'XRPL Family Seed', null, true],
  ])('%s', async (_name, input, format, problem, enabled) => {
    render(
      <MemoryRouter>
        <WalletImport />
      </MemoryRouter>,
    );
    fireEvent.change(screen.getByPlaceholderText('Paste your secret here...'), { target: { value: input } });
    expect(screen.getByTestId('format').textContent).toBe(format);
    const cont = screen.getByRole('button', { name: 'Continue' }) as HTMLButtonElement;
    // The word list loads on demand; the answer for this text settles the button.
    await waitFor(() => expect(screen.queryByTestId('phrase-problem')?.textContent ?? null).toBe(problem));
    await waitFor(() => expect(cont.disabled).toBe(!enabled));
    await act(async () => fireEvent.click(cont));
    const moved = screen.queryByText('Step 2: Enable Chains') ?? screen.queryByText('Step 4: Confirm & Name');
    expect(moved !== null).toBe(enabled);
    expect(ipc).not.toHaveBeenCalled();
  });
});
