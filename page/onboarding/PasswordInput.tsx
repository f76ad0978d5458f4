import { useState } from 'react';
import { useStore } from '../state/store';
import { VirtualKeyboard } from './VirtualKeyboard';

export function PasswordInput({
  value,
  onChange,
  onSubmit,
  placeholder = 'master password',
  autoFocus,
  ariaLabel,
}: {
  value: string;
  onChange: (value: string) => void;
  onSubmit?: () => void;
  placeholder?: string;
  autoFocus?: boolean;
  ariaLabel?: string;
}) {
  const [shown, setShown] = useState(false);
  const [keyboard, setKeyboard] = useState(false);
  const keyboardEnabled = useStore((s) => s.settings.virtualKeyboardEnabled);
  return (
    <div className="pw">
      <div className="pw-row">
        <input
          className="input pw-input"
          type={shown ? 'text' : 'password'}
          autoComplete="off"
          spellCheck={false}
          placeholder={placeholder}
          aria-label={ariaLabel ?? placeholder}
          autoFocus={autoFocus}
          value={value}
          onChange={(e) => onChange(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              onSubmit?.();
            }
          }}
        />
        <button
          type="button"
          className="pw-toggle"
          title={shown ? 'hide' : 'show'}
          aria-label={shown ? 'hide password' : 'show password'}
          onClick={() => setShown((s) => !s)}
        >
          {shown ? 'hide' : 'show'}
        </button>
      </div>
      {keyboardEnabled && (
        <>
          <button type="button" className="link-btn" onClick={() => setKeyboard((k) => !k)}>
            {(keyboard ? 'hide' : 'show') + ' virtual keyboard'}
          </button>
          {keyboard && (
            <VirtualKeyboard
              onKey={(c) => onChange(value + c)}
              onBackspace={() => onChange(value.slice(0, -1))}
              onEnter={() => onSubmit?.()}
              onClose={() => setKeyboard(false)}
            />
          )}
        </>
      )}
    </div>
  );
}
