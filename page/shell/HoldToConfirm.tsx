import { useEffect, useRef, useState, type KeyboardEvent } from 'react';

const HOLD_KEYS = new Set([' ', 'Enter']);

export function HoldToConfirm({
  onConfirm,
  label,
  holdMs = 5000,
  variant = 'primary',
  disabled = false,
}: {
  /** The action; when it answers a promise, the button stays full until that promise settles. */
  onConfirm: () => void | Promise<unknown>;
  label: string;
  holdMs?: number;
  variant?: 'primary' | 'danger';
  disabled?: boolean;
}) {
  const [progress, setProgress] = useState(0);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);
  const fired = useRef(false);
  const heldKey = useRef<string | null>(null);
  const confirmRef = useRef(onConfirm);
  confirmRef.current = onConfirm;
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  // Read by the running timer: a button disabled mid-hold must never confirm, even before the
  // effect below has had a chance to run.
  const disabledRef = useRef(disabled);
  disabledRef.current = disabled;

  const stop = () => {
    if (timer.current !== null) clearInterval(timer.current);
    timer.current = null;
  };
  useEffect(() => stop, []);

  // A disabled button may never see the release (browsers drop its mouse events): the hold
  // ends the moment it becomes disabled.
  useEffect(() => {
    if (!disabled) {
      // Enabled again after a confirmed hold (a new transaction to sign): start from empty.
      if (fired.current && timer.current === null) {
        fired.current = false;
        setProgress(0);
      }
      return;
    }
    heldKey.current = null;
    if (timer.current !== null) {
      stop();
      if (!fired.current) setProgress(0);
    }
  }, [disabled]);

  // A fired hold shows full while its action runs and empties once the action has ended, so the
  // button never stands full (reading "label…") after the work it announced is over.
  const settle = (action: void | Promise<unknown>) => {
    const done = () => {
      if (!mounted.current || timer.current !== null) return;
      fired.current = false;
      setProgress(0);
    };
    if (action && typeof (action as Promise<unknown>).then === 'function') (action as Promise<unknown>).then(done, done);
    else done();
  };

  const press = () => {
    if (disabledRef.current) return;
    stop();
    fired.current = false;
    const start = performance.now();
    setProgress(0);
    timer.current = setInterval(() => {
      if (disabledRef.current) {
        stop();
        setProgress(0);
        return;
      }
      const p = Math.min(1, (performance.now() - start) / holdMs);
      setProgress(p);
      if (p >= 1 && !fired.current) {
        fired.current = true;
        stop();
        settle(confirmRef.current());
      }
    }, 16);
  };
  const release = () => {
    heldKey.current = null;
    stop();
    if (!fired.current) setProgress(0);
  };

  const keyDown = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (!HOLD_KEYS.has(e.key)) return;
    // The button has no click action; keeping the default would let Enter or Space "click" it.
    e.preventDefault();
    // A held key repeats its key-down: the hold that is running neither restarts nor ends.
    if (e.repeat || heldKey.current !== null) return;
    if (disabledRef.current) return;
    heldKey.current = e.key;
    press();
  };
  const keyUp = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (heldKey.current === null || e.key !== heldKey.current) return;
    e.preventDefault();
    release();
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
      onTouchCancel={release}
      onKeyDown={keyDown}
      onKeyUp={keyUp}
      onBlur={release}
    >
      <span className="hold-fill" style={{ width: `${progress * 100}%` }} />
      <span className="hold-text">{progress < 1 ? 'Hold to ' + label : label.endsWith('…') ? label : label + '…'}</span>
    </button>
  );
}
