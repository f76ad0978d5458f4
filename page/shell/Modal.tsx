import { useId, type ReactNode } from 'react';

export function Modal({
  open,
  onClose,
  title,
  children,
  dismissible = true,
}: {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  children?: ReactNode;
  /** False: neither the backdrop nor a close mark closes it; only the dialog's own buttons do. */
  dismissible?: boolean;
}) {
  const titleId = useId();
  if (!open) return null;
  return (
    <div className="modal-backdrop" onClick={dismissible ? onClose : undefined}>
      <div
        className="modal panel"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="modal-head">
          <h2 id={titleId} className="modal-title">
            {title}
          </h2>
          {dismissible && (
            <button type="button" className="icon-btn" aria-label="Close" onClick={onClose}>
              ×
            </button>
          )}
        </div>
        <div className="modal-body">{children}</div>
      </div>
    </div>
  );
}
