import { create } from 'zustand';
import { useStore } from '../state/store';

export type ToastKind = 'info' | 'warn' | 'error' | 'phase';

export interface Toast {
  id: number;
  kind: ToastKind;
  message: string;
  ttlMs: number;
  createdAt: number;
}

interface ToastStore {
  toasts: Toast[];
  push(kind: ToastKind, message: string, ttlMs?: number): number;
  dismiss(id: number): void;
}

let nextId = 1;

export const useToastStore = create<ToastStore>()((set, get) => ({
  toasts: [],
  push: (kind, message, ttlMs = 3000) => {
    const id = nextId++;
    set((s) => ({ toasts: [...s.toasts, { id, kind, message, ttlMs, createdAt: Date.now() }] }));
    setTimeout(() => get().dismiss(id), ttlMs);
    return id;
  },
  dismiss: (id) => set((s) => (s.toasts.some((t) => t.id === id) ? { toasts: s.toasts.filter((t) => t.id !== id) } : s)),
}));

export function toast(message: string, kind: ToastKind = 'info', ttlMs = 3000): void {
  useToastStore.getState().push(kind, message, ttlMs);
}

export function phaseToast(phase: string | number, feature: string): void {
  toast(feature + ' — coming in Phase ' + phase, 'phase');
}

/**
 * Keeps toasts to the session they belong to. Every toast goes when the vault locks, so nothing
 * from one session (a balance, an address, a warning) is still on screen in the next one. And
 * when a session starts, whatever was raised before its unlock began goes too, so a duress
 * session starts with no toast but those of its own unlock; a normal session is treated the same,
 * so the two look alike. Returns the unsubscribe function.
 */
export function clearToastsWhenLocked(): () => void {
  let attemptFirstId = nextId;
  return useStore.subscribe((state, previous) => {
    if (state.unlockAttempt !== previous.unlockAttempt) attemptFirstId = nextId;
    if (previous.vault.unlocked && !state.vault.unlocked) useToastStore.setState({ toasts: [] });
    if (!previous.vault.unlocked && state.vault.unlocked) {
      const own = useToastStore.getState().toasts.filter((t) => t.id >= attemptFirstId);
      useToastStore.setState({ toasts: own });
    }
  });
}
