// Hooks that the price features provide. Until they land they do nothing.

export function useNewTokenWatcher(_periodSeconds: number): void {}
