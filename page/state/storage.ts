// The page's local storage, as the store and the bridge reach it (see common.ts for the JSON helpers).

/** The page's local storage, or null where there is none or it may not be touched. */
export function localStore(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}
