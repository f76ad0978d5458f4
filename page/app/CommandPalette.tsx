import { useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { buildPaletteCommands, filterCommands, groupCommands } from './palette';

const isMac = () => /Mac|iPhone|iPad|iPod/.test(navigator.platform || '');

export function CommandPalette() {
  const navigate = useNavigate();
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const inputRef = useRef<HTMLInputElement>(null);
  const commands = useMemo(() => buildPaletteCommands((to, options) => navigate(to, options)), [navigate]);
  const { groups, flat } = useMemo(() => groupCommands(filterCommands(commands, query)), [commands, query]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const modifier = isMac() ? e.metaKey : e.ctrlKey;
      if (modifier && (e.key === 'k' || e.key === 'K')) {
        e.preventDefault();
        setOpen((was) => {
          if (!was) {
            setQuery('');
            setSelected(0);
          }
          return !was;
        });
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  useEffect(() => {
    if (open) inputRef.current?.focus();
  }, [open]);

  if (!open) return null;

  const run = (index: number) => {
    const command = flat[index];
    if (!command) return;
    setOpen(false);
    command.action();
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Escape') {
      // Closes the palette only: the toasts' Escape must not see this key.
      e.preventDefault();
      e.stopPropagation();
      setOpen(false);
    } else if (e.key === 'ArrowDown') {
      e.preventDefault();
      if (flat.length) setSelected((i) => (i + 1) % flat.length);
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      if (flat.length) setSelected((i) => (i - 1 + flat.length) % flat.length);
    } else if (e.key === 'Enter') {
      e.preventDefault();
      run(selected);
    }
  };

  let index = -1;
  return (
    <div className="palette-backdrop" onClick={() => setOpen(false)}>
      <div
        className="palette panel-raised"
        role="dialog"
        aria-modal="true"
        aria-label="Command palette"
        onClick={(e) => e.stopPropagation()}
      >
        <input
          ref={inputRef}
          className="input palette-input"
          placeholder="Search commands..."
          aria-label="Search commands"
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
          }}
          onKeyDown={onKeyDown}
        />
        <div className="palette-list" role="listbox">
          {flat.length === 0 && <div className="palette-empty">No commands found</div>}
          {groups.map(([group, list]) => (
            <div key={group}>
              <div className="palette-group">{group}</div>
              {list.map((command) => {
                index += 1;
                const mine = index;
                return (
                  <div
                    key={command.id}
                    role="option"
                    aria-selected={mine === selected}
                    data-command={command.id}
                    className={'palette-item' + (mine === selected ? ' palette-item-selected' : '')}
                    onClick={() => run(mine)}
                    onMouseEnter={() => setSelected(mine)}
                  >
                    <span>{command.label}</span>
                    {command.shortcut && <span className="kbd">{command.shortcut}</span>}
                  </div>
                );
              })}
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
