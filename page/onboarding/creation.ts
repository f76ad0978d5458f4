// The wizard's creation sequence. A retry after a failure skips each step that already succeeded
// with the same inputs, so a second "Create" never leaves a second wallet behind.
import { errorText, ipc } from '../state/ipc';
import type { WalletPublic } from '../state/records';
import { accountFromPublic, SECRET_IN_CORE_PLACEHOLDER, useStore, walletFromPublic, type AntiPhishing, type ChainId } from '../state/store';

export const VAULT_PAYLOAD = '{"settings":{}}';

export interface CreationInputs {
  masterPassword: string;
  hasDuressPassword: boolean;
  duressPassword: string;
  seedWords: string[];
  seedWordCount: number;
  enabledChains: ChainId[];
  antiPhishing: AntiPhishing | null;
}

/** What earlier runs achieved (kept by the wizard across retries and step changes). */
export interface CreationProgress {
  vaultPassword?: string;
  duressPassword?: string;
  wallet?: { id: string; key: string; added: boolean };
}

export class CreationError extends Error {
  constructor(
    readonly step: string,
    readonly cause: unknown,
  ) {
    super('Error at ' + step + ': ' + (describeError(cause) || '(empty error)'));
  }
}

export function describeError(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (error !== null && typeof error === 'object') {
    try {
      return JSON.stringify(error);
    } catch {
      return String(error);
    }
  }
  return String(error);
}

/** The phrase to send, after the checks that catch state lost between steps. */
function checkedMnemonic(input: { seedWords: string[]; seedWordCount: number; enabledChains: ChainId[] }): string {
  if (input.seedWords.length === 0) throw new Error('seed words are empty (state lost between steps)');
  if (input.seedWordCount !== 12 && input.seedWordCount !== 24) {
    throw new Error('seed word count must be 12 or 24, got ' + input.seedWordCount);
  }
  if (input.enabledChains.length === 0) throw new Error('no chains enabled (go back and pick at least one)');
  const mnemonic = input.seedWords.join(' ').trim();
  const count = mnemonic.split(/\s+/).filter(Boolean).length;
  if (count !== input.seedWordCount) {
    throw new Error('mnemonic word count (' + count + ') does not match selected word count (' + input.seedWordCount + ')');
  }
  return mnemonic;
}

export async function runCreation(input: CreationInputs, progress: CreationProgress): Promise<void> {
  let step = 'vault_create';
  try {
    if (progress.vaultPassword !== input.masterPassword) {
      await ipc('vault_create', { password: input.masterPassword, payload: VAULT_PAYLOAD });
      progress.vaultPassword = input.masterPassword;
    }

    step = 'wallet_duress_set';
    const wantDuress = input.hasDuressPassword && input.duressPassword !== '';
    if (wantDuress && progress.duressPassword !== input.duressPassword) {
      await ipc('wallet_duress_set', { duress_password: input.duressPassword });
      progress.duressPassword = input.duressPassword;
    } else if (!wantDuress && progress.duressPassword !== undefined) {
      // The user switched the duress password off after an earlier run had set it.
      step = 'wallet_duress_clear';
      await ipc('wallet_duress_clear');
      progress.duressPassword = undefined;
    }

    step = 'wallet_create_bip39';
    const mnemonic = checkedMnemonic(input);
    const key = JSON.stringify([mnemonic, input.seedWordCount, input.enabledChains]);
    if (progress.wallet && progress.wallet.key !== key) {
      // Different phrase, length or chains: the earlier wallet goes (no wallet file exists yet).
      await ipc('wallet_delete', { wallet_id: progress.wallet.id, password: input.masterPassword });
      if (progress.wallet.added) useStore.getState().removeWallet(progress.wallet.id);
      progress.wallet = undefined;
    }
    let created: WalletPublic | null = null;
    if (!progress.wallet) {
      created = await ipc<WalletPublic>('wallet_create_bip39', {
        label: 'Wallet 1',
        mnemonic,
        passphrase: null,
        word_count: input.seedWordCount,
        enabled_chains: input.enabledChains,
        theme_accent: null,
      });
      progress.wallet = { id: created.id, key, added: false };
    }

    step = 'addWallet';
    if (created && !progress.wallet.added) {
      useStore.getState().addWallet(
        {
          id: created.id,
          label: created.label,
          source: {
            type: 'bip39',
            encryptedMnemonic: SECRET_IN_CORE_PLACEHOLDER,
            hasPassphrase: created.has_passphrase,
            wordCount: input.seedWordCount,
          },
          enabledChains: [...input.enabledChains],
          createdAt: created.created_at * 1000,
        },
        created.accounts.map(accountFromPublic),
      );
      progress.wallet.added = true;
    }

    step = 'wallet_persist';
    await ipc('wallet_persist', { password: input.masterPassword });

    step = 'setVault';
    useStore.getState().setVault({
      initialized: true,
      unlocked: true,
      antiPhishing: input.antiPhishing,
      hasDuressPassword: input.hasDuressPassword,
    });
  } catch (error) {
    throw new CreationError(step, error);
  }
}

// ---------------------------------------------------------------------------------------------
// Another wallet, made from the Wallets screen

export interface NewWalletInputs {
  seedWords: string[];
  seedWordCount: number;
  enabledChains: ChainId[];
  label: string;
  themeAccent: string | null;
  masterPassword: string;
}

/** A wallet an earlier press made in the core and the page whose save failed (wrong password). */
export interface NewWalletProgress {
  unsaved?: { key: string; walletId: string };
}

/**
 * Makes the wallet in the core and the page, saves the wallet file with the master password and
 * makes the wallet active; answers its id. A failed save leaves the wallet unsaved: pressing again
 * with the same inputs only saves, so one phrase never becomes two wallets; changed inputs drop
 * the unsaved wallet first, as the next save would store every wallet the core holds.
 */
export async function createAnotherWallet(inputs: NewWalletInputs, progress: NewWalletProgress): Promise<string> {
  if (inputs.label.trim() === '') throw new Error('Enter a wallet label');
  if (inputs.masterPassword.trim() === '') throw new Error('Enter your master password');
  const mnemonic = checkedMnemonic(inputs);
  const key = JSON.stringify([mnemonic, inputs.enabledChains, inputs.label, inputs.themeAccent]);
  if (progress.unsaved && progress.unsaved.key !== key) {
    await ipc('wallet_delete', { wallet_id: progress.unsaved.walletId, password: inputs.masterPassword });
    useStore.getState().removeWallet(progress.unsaved.walletId);
    progress.unsaved = undefined;
  }
  if (!progress.unsaved) {
    const created = await ipc<WalletPublic>('wallet_create_bip39', {
      label: inputs.label,
      mnemonic,
      passphrase: null,
      word_count: inputs.seedWordCount,
      enabled_chains: inputs.enabledChains,
      theme_accent: inputs.themeAccent,
    });
    useStore.getState().addWallet(walletFromPublic(created), created.accounts.map(accountFromPublic));
    progress.unsaved = { key, walletId: created.id };
  }
  const walletId = progress.unsaved.walletId;
  await ipc('wallet_persist', { password: inputs.masterPassword });
  progress.unsaved = undefined;
  useStore.getState().setActiveWallet(walletId);
  return walletId;
}

export { errorText };
