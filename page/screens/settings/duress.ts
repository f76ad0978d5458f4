// What a duress session answers for a Settings action that would change a file. The password the
// person was made to reveal does not open the wallet file, so a normal session would refuse it
// with the same text after one password check; the pause stands in for that check.
import { isDuress } from '../../chains/duress';
import { useStore } from '../../state/store';

export { isDuress };

/** About one Argon2id check of the core (64 MiB, 3 passes, 4 lanes) on a desktop machine. */
export const DURESS_CHECK_MS = 150;

export function refuseAfterCheck<T = never>(text: string): Promise<T> {
  return new Promise((_, reject) => setTimeout(() => reject(text), DURESS_CHECK_MS));
}

/** The core's answer to a master password that does not open the wallet file. */
export const WRONG_OLD_PASSWORD_TEXT = 'decrypt failed: decrypt failed (wrong password or tampered file)';
export const WRONG_PASSWORD_TEXT = 'wrong password';

// Values a duress session shows on screen instead of storing them; they last until the lock.
const screenOnly = new Map<string, unknown>();
const forgetters: (() => void)[] = [() => screenOnly.clear()];

useStore.subscribe((state, previous) => {
  if (previous.vault.unlocked && !state.vault.unlocked) for (const forget of forgetters) forget();
});

/** Registers memory of a duress session that must not outlive it. */
export function forgetAtLock(forget: () => void): void {
  forgetters.push(forget);
}

export function screenValue<T>(key: string): T | undefined {
  return screenOnly.get(key) as T | undefined;
}

export function setScreenValue(key: string, value: unknown): void {
  screenOnly.set(key, value);
}
