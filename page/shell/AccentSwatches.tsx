// The row of accent swatches a wallet is given when it is created, imported or edited.
import { ACCENT_THEMES } from './theme';

export function AccentSwatches({ value, onPick }: { value: string | null | undefined; onPick: (id: string) => void }) {
  return (
    <div className="swatches">
      {ACCENT_THEMES.map((t) => (
        <button
          key={t.id}
          type="button"
          className={'swatch' + (value === t.id ? ' swatch-on' : '')}
          title={t.label}
          aria-label={t.label}
          aria-pressed={value === t.id}
          style={{ background: t.swatch }}
          onClick={() => onPick(t.id)}
        />
      ))}
    </div>
  );
}
