export interface AccentTheme {
  id: string;
  label: string;
  swatch: string;
  vars: { '--accent': string; '--accent-fg': string; '--accent-dim': string };
}

const row = (id: string, label: string, accent: string, fg: string, dim: string): AccentTheme => ({
  id,
  label,
  swatch: accent,
  vars: { '--accent': accent, '--accent-fg': fg, '--accent-dim': dim },
});

export const ACCENT_THEMES: readonly AccentTheme[] = [
  row('deep-blue', 'Deep Blue', '#2b6cff', '#e9efff', '#1a3d99'),
  row('electric-cyan', 'Electric Cyan', '#22d3ee', '#031e22', '#0e7490'),
  row('ice-violet', 'Ice Violet', '#a78bfa', '#0f0a26', '#6d28d9'),
  row('magenta', 'Magenta', '#e879f9', '#260c2e', '#a21caf'),
  row('forest', 'Forest', '#22c55e', '#062014', '#15803d'),
  row('amber', 'Amber', '#f59e0b', '#231201', '#b45309'),
  row('crimson', 'Crimson', '#ef4444', '#260606', '#b91c1c'),
  row('mint', 'Mint', '#14b8a6', '#04201d', '#0f766e'),
  row('sand', 'Sand', '#d4a373', '#241a0c', '#8b6a3d'),
  row('midnight', 'Midnight', '#475569', '#e2e8f0', '#1e293b'),
  row('graphite', 'Graphite', '#6b7280', '#f3f4f6', '#374151'),
  row('rose', 'Rose', '#fb7185', '#260a10', '#9f1239'),
];

/** WCAG 2 contrast ratio of two "#rrggbb" colours. */
export function contrastRatio(a: string, b: string): number {
  const luminance = (hex: string) => {
    const [r, g, bl] = [1, 3, 5].map((i) => {
      const c = parseInt(hex.slice(i, i + 2), 16) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

/**
 * The fill behind text in the accent's foreground colour (primary buttons): the accent itself,
 * or its dim shade where the accent leaves that text below 4.5:1 (Deep Blue, Graphite).
 */
export function accentFill(theme: AccentTheme): string {
  const { '--accent': accent, '--accent-fg': fg, '--accent-dim': dim } = theme.vars;
  return contrastRatio(accent, fg) >= 4.5 ? accent : dim;
}

export function applyAccent(id: string | null | undefined): void {
  const theme = ACCENT_THEMES.find((t) => t.id === id) ?? ACCENT_THEMES[0];
  const root = document.documentElement;
  root.setAttribute('data-accent', theme.id);
  for (const [name, value] of Object.entries(theme.vars)) root.style.setProperty(name, value);
  root.style.setProperty('--accent-fill', accentFill(theme));
}

/** The page always renders dark; a stored "light" mode changes nothing on screen. */
export function applyThemeMode(_mode: string): void {
  const root = document.documentElement;
  root.classList.add('dark');
  root.classList.remove('light');
}
