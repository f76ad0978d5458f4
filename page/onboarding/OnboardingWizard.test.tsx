import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { readFileSync } from 'node:fs';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useToastStore } from '../shell/toast';

let failAt: string | null = null;
vi.mock('../state/ipc', async (orig) => ({
  ...(await orig<object>()),
  ipc: vi.fn(async (cmd: string) => {
    if (cmd === failAt) throw 'wrong password';
    if (cmd === 'wallet_create_bip39')
      return { id: 'wallet-1', label: 'Wallet 1', has_passphrase: false, word_count: 12, enabled_chains: ['xrpl'], theme_accent: null, created_at: 1, accounts: [] };
    return null;
  }),
}));
import { CreateVaultStep, INITIAL, SeedImportStep, type WizardState } from './OnboardingWizard';

const fixture = JSON.parse(readFileSync('tests/fixtures/vectors/bip39-english.json', 'utf8')) as {
  vectors: { mnemonic: string }[];
  invalid: { mnemonic: string }[];
};
const VALID_12 = fixture.vectors[1].mnemonic;

afterEach(() => {
  cleanup();
  failAt = null;
  useToastStore.setState({ toasts: [] });
});

describe('first-run import: the phrase is checked before its tick', () => {
  it.each([
    ['a valid phrase, in capitals over two lines', VALID_12.toUpperCase().replace(' year ', ' YEAR\n'), '12 words ✓', null],
    ['a bad checksum', fixture.invalid[0].mnemonic, '12 words', 'Not a valid recovery phrase (checksum)'],
    ['a word outside the list', VALID_12.replace('thank', 'thanks'), '12 words', 'Unknown word: thanks'],
    ['eleven words', VALID_12.split(' ').slice(1).join(' '), '11 words', null],
  ])('%s', async (_name, text, count, problem) => {
    const next = vi.fn();
    const update = vi.fn();
    render(<SeedImportStep state={{ ...INITIAL, walletSource: 'import' }} update={update} next={next} back={() => undefined} />);
    fireEvent.change(screen.getByLabelText('Recovery phrase'), { target: { value: text } });
    await waitFor(() => expect(screen.queryByTestId('phrase-problem')?.textContent ?? null).toBe(problem));
    await waitFor(() => expect(screen.getByTestId('word-count').textContent).toBe(count));
    const cont = screen.getByRole('button', { name: 'Continue' }) as HTMLButtonElement;
    expect(cont.disabled).toBe(!count.endsWith('✓'));
    fireEvent.click(cont);
    expect(next).toHaveBeenCalledTimes(count.endsWith('✓') ? 1 : 0);
    if (count.endsWith('✓')) expect(update.mock.calls[0][0].seedWords).toEqual(VALID_12.split(' '));
  });
});

describe('the last page says what happened', () => {
  const state: WizardState = { ...INITIAL, masterPassword: 'master-pw-1', seedWords: VALID_12.split(' '), enabledChains: ['xrpl'] };
  it.each([
    ['vault_create', 'Vault not created'],
    ['wallet_persist', 'Vault not created'],
  ])('a failure at %s: the heading reads %j, never "Vault created"', async (step, heading) => {
    failAt = step;
    render(
      <MemoryRouter>
        <CreateVaultStep state={state} update={() => undefined} next={() => undefined} back={() => undefined} progress={{}} />
      </MemoryRouter>,
    );
    expect(screen.getByRole('heading').textContent).toBe('Creating your vault');
    await act(async () => undefined);
    await waitFor(() => expect(screen.getByRole('heading').textContent).toBe(heading));
    expect(screen.getByRole('alert').textContent).toBe(`Not created: Error at ${step}: wrong password. Go Back to fix it or press Create to retry.`);
    expect(screen.queryByText('Master password secured')).toBeNull();
  });

  it('success: "Vault created"', async () => {
    render(
      <MemoryRouter>
        <CreateVaultStep state={state} update={() => undefined} next={() => undefined} back={() => undefined} progress={{}} />
      </MemoryRouter>,
    );
    await waitFor(() => expect(screen.getByRole('heading').textContent).toBe('Vault created'));
  });
});
