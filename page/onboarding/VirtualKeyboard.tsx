import { useState } from 'react';

export const KEYBOARD_ROWS = ['1234567890-=', 'qwertyuiop[]', "asdfghjkl;'", 'zxcvbnm,./'];

const SHIFTED: Record<string, string> = {
  '1': '!', '2': '@', '3': '#', '4': '$', '5': '%', '6': '^', '7': '&', '8': '*', '9': '(', '0': ')',
  '-': '_', '=': '+', '[': '{', ']': '}', ';': ':', "'": '"', ',': '<', '.': '>', '/': '?',
};

export function shiftedChar(c: string): string {
  return SHIFTED[c] ?? c.toUpperCase();
}

export function VirtualKeyboard({
  onKey,
  onBackspace,
  onEnter,
  onClose,
}: {
  onKey: (c: string) => void;
  onBackspace: () => void;
  onEnter?: () => void;
  onClose?: () => void;
}) {
  const [shift, setShift] = useState(false);
  // Buttons must not steal focus or submit forms.
  const keyProps = (fn: () => void) => ({ type: 'button' as const, onMouseDown: (e: React.MouseEvent) => e.preventDefault(), onClick: fn });
  return (
    <div className="vkbd panel-raised" aria-label="virtual keyboard">
      <div className="vkbd-head">
        <span className="label">virtual keyboard</span>
        {onClose && (
          <button className="link-btn" {...keyProps(onClose)}>
            close
          </button>
        )}
      </div>
      {KEYBOARD_ROWS.map((row) => (
        <div key={row} className="vkbd-row">
          {[...row].map((c) => {
            const typed = shift ? shiftedChar(c) : c;
            return (
              <button key={c} className="vkbd-key" {...keyProps(() => onKey(typed))}>
                {typed}
              </button>
            );
          })}
        </div>
      ))}
      <div className="vkbd-row">
        <button className={'vkbd-key vkbd-wide' + (shift ? ' vkbd-on' : '')} aria-pressed={shift} {...keyProps(() => setShift((s) => !s))}>
          shift
        </button>
        <button className="vkbd-key vkbd-space" {...keyProps(() => onKey(' '))}>
          ␣ space
        </button>
        <button className="vkbd-key vkbd-wide" aria-label="backspace" {...keyProps(onBackspace)}>
          ⌫
        </button>
        <button className="vkbd-key vkbd-wide" aria-label="enter" {...keyProps(() => onEnter?.())}>
          ↵
        </button>
      </div>
    </div>
  );
}
