// What each way of opening the vault sets in the page store.
import { errorText, ipc } from '../state/ipc';
import type { IngestResult, UnlockResult } from '../state/records';
import { accountFromPublic, SECRET_IN_CORE_PLACEHOLDER, useStore, walletFromPublic } from '../state/store';

/**
 * Arms background auto-staking (see earn/arming). The arming and the engine it shares rules with
 * are loaded here, once a session is open, not with the unlock screen.
 */
export async function armAutoStake(...args: Parameters<typeof import('../earn/arming').armAutoStake>): Promise<boolean> {
  return (await import('../earn/arming')).armAutoStake(...args);
}

/** Imports a seed another program left for us; answers the address when a wallet was added. */
export async function ingestPendingXrpl(): Promise<{ address: string | null } | null> {
  const answer = await ipc<IngestResult>('wallet_ingest_pending_xrpl');
  if (!answer?.imported || !answer.wallet) return null;
  const w = answer.wallet;
  const store = useStore.getState();
  if (!store.wallets.some((x) => x.id === w.id)) {
    store.addWallet(
      walletFromPublic(w, { type: 'xrplFamilySeed', encryptedSeed: SECRET_IN_CORE_PLACEHOLDER }),
      w.accounts.map(accountFromPublic),
    );
  }
  return { address: answer.address };
}

/**
 * Whether the core's answer says the password itself is wrong (the file opened with it failed to
 * decrypt), as opposed to a file that could not be read, unsealed or understood.
 */
export function saysWrongPassword(text: string): boolean {
  return text.startsWith('decrypt failed');
}

/**
 * Start-up path: learn whether a wallet file exists and, when the user chose to, open the session
 * from the password remembered on this PC. Errors end the path quietly (the unlock screen follows).
 */
export async function runStartupUnlock(cancelled: () => boolean): Promise<void> {
  try {
    useStore.getState().markUnlockAttempt();
    const exists = await ipc<boolean>('wallet_persisted_exists');
    if (!exists || cancelled()) return;
    useStore.getState().setVault({ initialized: true });
    if (!useStore.getState().settings.rememberPasswordOnThisPc) {
      await ipc('wallet_forget_password').catch(() => undefined);
      return;
    }
    let result: UnlockResult;
    try {
      result = await ipc<UnlockResult>('vault_unlock_from_remembered');
    } catch (error) {
      // Only a password the wallet file refuses is forgotten: a file that cannot be read now (an
      // I/O error) says nothing about the password, which must still work once it can be.
      if (saysWrongPassword(errorText(error))) await ipc('wallet_forget_password').catch(() => undefined);
      return;
    }
    if (!result?.unlocked || cancelled()) return;
    const store = useStore.getState();
    if (result.is_duress) store.showDecoyWallets(result.wallets ?? []);
    else store.reconcileWallets(result.wallets ?? []);
    store.setVault({ unlocked: true, duressActive: result.is_duress });
    store.pingActivity();
    if (result.is_duress) {
      // Same steps and log lines as a normal start-up, nothing written.
      await armAutoStake(undefined, { duress: true }).catch(() => false);
      return;
    }
    await armAutoStake().catch(() => false);
    await ingestPendingXrpl().catch(() => null);
  } catch {
    // the unlock screen or the wizard follows
  }
}
