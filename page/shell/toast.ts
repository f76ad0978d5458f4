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
 * Drops every toast when the vault locks, so nothing from one session (a balance, an address,
 * a warning) is still on screen in the next one — which may be a duress session.
 * Returns the unsubscribe function.
 */
export function clearToastsWhenLocked(): () => void {
  return useStore.subscribe((state, previous) => {
    if (previous.vault.unlocked && !state.vault.unlocked) useToastStore.setState({ toasts: [] });
  });
}
