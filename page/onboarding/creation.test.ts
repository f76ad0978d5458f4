import { beforeEach, describe, expect, it, vi } from 'vitest';

const calls: [string, Record<string, unknown>][] = [];
let n = 0;
vi.mock('../state/ipc', async (orig) => ({
  ...(await orig<object>()),
  ipc: vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push([cmd, args]);
    if (cmd === 'wallet_persist' || cmd === 'wallet_delete') {
      if (args.password !== 'right') throw 'wrong password';
      return null;
    }
    const id = 'new-' + ++n;
    return {
      id,
      label: args.label,
      source_kind: 'bip39',
      word_count: args.word_count,
      has_passphrase: false,
      enabled_chains: args.enabled_chains,
      theme_accent: args.theme_accent,
      created_at: 1,
      accounts: [],
    };
  }),
}));
import { useStore } from '../state/store';
import { createAnotherWallet, type NewWalletInputs } from './creation';

const WORDS = 'legal winner thank year wave sausage worth useful legal winner thank yellow'.split(' ');
const base: NewWalletInputs = { seedWords: WORDS, seedWordCount: 12, enabledChains: ['xrpl', 'tx'], label: 'Savings', themeAccent: 'mint', masterPassword: 'wrong' };

beforeEach(() => {
  calls.length = 0;
  n = 0;
  useStore.setState({
    wallets: [{ id: 'old', label: 'Main', source: { type: 'bip39', encryptedMnemonic: 'x', hasPassphrase: false, wordCount: 12 }, enabledChains: ['xrpl'], createdAt: 0 }],
    accounts: [],
    activeWalletId: 'old',
  });
});

describe('another wallet, saved with the master password', () => {
  it.each([
    ['same inputs, the right password: saves again only', {}, 1],
    ['a changed label', { label: 'Travel' }, 2],
    ['a changed accent', { themeAccent: null }, 2],
    ['changed chains', { enabledChains: ['solana'] }, 2],
  ] as [string, Partial<NewWalletInputs>, number][])('a wrong password first, then %s', async (_name, change, creates) => {
    const progress = {};
    await expect(createAnotherWallet(base, progress)).rejects.toBe('wrong password');
    // Made in the core and shown, not saved, and not yet the active wallet.
    expect(useStore.getState().wallets.map((w) => w.id)).toEqual(['old', 'new-1']);
    expect(useStore.getState().activeWalletId).toBe('old');
    const id = await createAnotherWallet({ ...base, ...change, masterPassword: 'right' }, progress);
    expect(calls.filter(([c]) => c === 'wallet_create_bip39')).toHaveLength(creates);
    expect(calls.filter(([c]) => c === 'wallet_delete').map(([, a]) => a.wallet_id)).toEqual(creates === 2 ? ['new-1'] : []);
    expect(id).toBe('new-' + creates);
    expect(useStore.getState().wallets.map((w) => w.id)).toEqual(['old', id]);
    expect(useStore.getState().activeWalletId).toBe(id);
  });

  it('sends the phrase, label and accent as the core expects', async () => {
    await createAnotherWallet({ ...base, masterPassword: 'right' }, {});
    expect(calls.map(([c]) => c)).toEqual(['wallet_create_bip39', 'wallet_persist']);
    expect(calls[0][1]).toEqual({
      label: 'Savings',
      mnemonic: WORDS.join(' '),
      passphrase: null,
      word_count: 12,
      enabled_chains: ['xrpl', 'tx'],
      theme_accent: 'mint',
    });
    expect(useStore.getState().wallets[1]).toMatchObject({ label: 'Savings', themeAccent: 'mint', enabledChains: ['xrpl', 'tx'] });
  });

  it.each([
    ['a blank label', { label: '  ' }, 'Enter a wallet label'],
    ['no password', { masterPassword: '' }, 'Enter your master password'],
    ['no chain', { enabledChains: [] }, 'no chains enabled (go back and pick at least one)'],
    ['lost words', { seedWords: [] }, 'seed words are empty (state lost between steps)'],
  ] as [string, Partial<NewWalletInputs>, string][])('%s is refused before the core is asked', async (_name, change, text) => {
    await expect(createAnotherWallet({ ...base, ...change }, {})).rejects.toThrow(text);
    expect(calls).toEqual([]);
  });
});
