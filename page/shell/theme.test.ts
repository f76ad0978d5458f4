import { describe, expect, it } from 'vitest';
import { ACCENT_THEMES, applyAccent, applyThemeMode } from './theme';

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
