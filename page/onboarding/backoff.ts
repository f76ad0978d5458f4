export const UNLOCK_BACKOFF = {
  windowMs: 60_000,
  threshold: 3,
  baseDelayMs: 1_500,
  maxDelayMs: 30_000,
} as const;

export const MIN_ANSWER_MS = 1_500;

/** Records a failure at `now`; answers the kept failure times and the lock-out end (0 when none). */
export function recordFailure(failures: readonly number[], now: number): { failures: number[]; lockUntil: number } {
  const kept = failures.filter((t) => now - t <= UNLOCK_BACKOFF.windowMs);
  kept.push(now);
  const n = kept.length;
  if (n < UNLOCK_BACKOFF.threshold) return { failures: kept, lockUntil: 0 };
  const delay = Math.min(UNLOCK_BACKOFF.maxDelayMs, UNLOCK_BACKOFF.baseDelayMs * 2 ** (n - UNLOCK_BACKOFF.threshold));
  return { failures: kept, lockUntil: now + delay };
}
