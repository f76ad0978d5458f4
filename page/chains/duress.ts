import { useStore } from '../state/store';

export const DURESS_REFUSAL = 'temporarily unavailable — please try again';

/** True while the page session was opened with the duress password. */
export function isDuress(): boolean {
  return useStore.getState().vault.duressActive === true;
}

/** Rejects a state-changing operation in a duress session without revealing why. */
export async function assertNotDuress(): Promise<void> {
  if (isDuress()) throw new Error(DURESS_REFUSAL);
}
