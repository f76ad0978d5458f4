import { useEffect, useRef, useState } from 'react';

export function HoldToConfirm({
  onConfirm,
  label,
  holdMs = 5000,
  variant = 'primary',
  disabled = false,
}: {
  onConfirm: () => void;
  label: string;
  holdMs?: number;
  variant?: 'primary' | 'danger';
  disabled?: boolean;
}) {
  const [progress, setProgress] = useState(0);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);
  const fired = useRef(false);
  const confirmRef = useRef(onConfirm);
  confirmRef.current = onConfirm;

  const stop = () => {
    if (timer.current !== null) clearInterval(timer.current);
    timer.current = null;
  };
  useEffect(() => stop, []);

  const press = () => {
    if (disabled) return;
    stop();
    fired.current = false;
    const start = performance.now();
    setProgress(0);
    timer.current = setInterval(() => {
      const p = Math.min(1, (performance.now() - start) / holdMs);
      setProgress(p);
      if (p >= 1 && !fired.current) {
        fired.current = true;
        stop();
        confirmRef.current();
      }
    }, 16);
  };
  const release = () => {
    stop();
    if (!fired.current) setProgress(0);
  };

  return (
    <button
      type="button"
      className={'btn hold-btn ' + (variant === 'danger' ? 'btn-danger' : 'btn-primary')}
      disabled={disabled}
      aria-label={'Hold to confirm: ' + label}
      onMouseDown={press}
      onMouseUp={release}
      onMouseLeave={release}
      onTouchStart={press}
      onTouchEnd={release}
    >
      <span className="hold-fill" style={{ width: `${progress * 100}%` }} />
      <span className="hold-text">{progress < 1 ? 'Hold to ' + label : label + '…'}</span>
    </button>
  );
}
