import { describe, expect, it } from 'vitest';
import { ACCENT_THEMES, accentFill, applyAccent, applyThemeMode, contrastRatio } from './theme';

describe('themes', () => {
  it.each([
    ['forest', 'forest', '#22c55e'],
    ['nope', 'deep-blue', '#2b6cff'],
    [undefined, 'deep-blue', '#2b6cff'],
  ])('applyAccent(%j) applies %s', (id, applied, accent) => {
    applyAccent(id);
    const root = document.documentElement;
    expect(root.getAttribute('data-accent')).toBe(applied);
    expect(root.style.getPropertyValue('--accent')).toBe(accent);
  });
  it('always renders dark', () => {
    document.documentElement.classList.add('light');
    applyThemeMode('light');
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    expect(document.documentElement.classList.contains('light')).toBe(false);
  });
  it('has twelve unique accents', () => {
    expect(new Set(ACCENT_THEMES.map((t) => t.id)).size).toBe(12);
  });
});

describe('accent fill', () => {
  it('keeps every theme\'s button text at 4.5:1 or more, using the accent itself wherever it can', () => {
    // Published WCAG figures: black on white is 21:1, #767676 on white 4.54:1.
    expect(contrastRatio('#000000', '#ffffff')).toBeCloseTo(21, 5);
    expect(contrastRatio('#767676', '#ffffff')).toBeCloseTo(4.54, 2);
    for (const theme of ACCENT_THEMES) {
      const fill = accentFill(theme);
      expect(contrastRatio(fill, theme.vars['--accent-fg'])).toBeGreaterThanOrEqual(4.5);
      if (contrastRatio(theme.vars['--accent'], theme.vars['--accent-fg']) >= 4.5) expect(fill).toBe(theme.vars['--accent']);
    }
    expect(ACCENT_THEMES.filter((t) => accentFill(t) !== t.vars['--accent']).map((t) => t.id)).toEqual([
      'deep-blue',
      'graphite',
    ]);
  });
});
