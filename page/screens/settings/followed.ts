// Followed tokens as the Settings screen reads and changes them. In a duress session the decoy
// wallet's list lives in this page's memory only, so nothing of that session reaches storage.
import { forgetAtLock, isDuress } from './duress';
import { follow, loadFollowed, unfollow, type FollowedMap, type FollowedToken } from '../../chains/prices/tokens';
import type { FollowRecord } from './rules';

const decoyLists = new Map<string, FollowedMap>();
forgetAtLock(() => decoyLists.clear());

export function loadTokens(walletId: string): FollowedMap {
  if (isDuress()) return { ...(decoyLists.get(walletId) ?? {}) };
  return loadFollowed(walletId);
}

export function followToken(walletId: string, token: FollowRecord): void {
  if (isDuress()) {
    const map = { ...(decoyLists.get(walletId) ?? {}) };
    map[token.id] = { ...token, followedAt: Date.now(), ignored: false } as FollowedToken;
    decoyLists.set(walletId, map);
    return;
  }
  follow(walletId, token);
}

export function unfollowToken(walletId: string, tokenId: string): void {
  if (isDuress()) {
    const map = { ...(decoyLists.get(walletId) ?? {}) };
    delete map[tokenId];
    decoyLists.set(walletId, map);
    return;
  }
  unfollow(walletId, tokenId);
}

/** Shown rows: the followed entries that are not ignored, in stored order. */
export function shownTokens(map: FollowedMap): FollowedToken[] {
  return Object.values(map).filter((t) => t && !t.ignored);
}
