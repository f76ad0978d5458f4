// What a duress session answers for a Settings action that would change a file. The password the
// person was made to reveal does not open the wallet file, so a normal session would refuse it
// with the same text after one password check; the pause stands in for that check.
import { isDuress } from '../../chains/duress';

export { isDuress };

/** About one Argon2id check of the core (64 MiB, 3 passes) on a desktop machine. */
export const DURESS_CHECK_MS = 450;

export function refuseAfterCheck<T = never>(text: string): Promise<T> {
  return new Promise((_, reject) => setTimeout(() => reject(text), DURESS_CHECK_MS));
}

/** The core's answer to a master password that does not open the wallet file. */
export const WRONG_OLD_PASSWORD_TEXT = 'decrypt failed: decrypt failed (wrong password or tampered file)';
export const WRONG_PASSWORD_TEXT = 'wrong password';
