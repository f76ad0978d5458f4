// The chain client libraries expect a global Buffer. It is loaded once, outside the first paint.
let pending: Promise<void> | null = null;

export function installBufferPolyfill(): Promise<void> {
  if (pending) return pending;
  const g = globalThis as { Buffer?: unknown };
  if (typeof g.Buffer !== 'undefined') return (pending = Promise.resolve());
  pending = import('buffer').then(
    ({ Buffer }) => {
      if (typeof g.Buffer === 'undefined') g.Buffer = Buffer;
    },
    () => undefined,
  );
  return pending;
}
