import { useEffect } from 'react';
import { useToastStore } from '../shell/toast';

export function Toaster() {
  const toasts = useToastStore((s) => s.toasts);
  const dismiss = useToastStore((s) => s.dismiss);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.defaultPrevented) return;
      const list = useToastStore.getState().toasts;
      if (list.length > 0) dismiss(list[list.length - 1].id);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [dismiss]);
  return (
    // Announced as they come: politely, errors at once (role "alert" is an assertive region).
    <div className="toaster" aria-live="polite" aria-relevant="additions">
      {toasts.map((t) => (
        <div
          key={t.id}
          className={'toast panel-raised animate-fade-in toast-' + t.kind}
          data-kind={t.kind}
          role={t.kind === 'error' ? 'alert' : 'status'}
        >
          <span className="toast-message">{t.message}</span>
          <button type="button" className="toast-close" aria-label="Dismiss" onClick={() => dismiss(t.id)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
