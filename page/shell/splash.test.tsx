import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, expect, it } from 'vitest';
import { BootSplash } from './SplashLayout';

afterEach(() => {
  document.body.innerHTML = '';
});

it("the entry document's drawn splash is what the first render puts in its place", async () => {
  const html = readFileSync(join(__dirname, '..', 'index.html'), 'utf8');
  document.body.innerHTML = new DOMParser().parseFromString(html, 'text/html').body.innerHTML;
  const element = document.getElementById('root')!;
  const drawn = element.innerHTML;
  expect(element.querySelector('.splash-footer')?.textContent).toBe('unlocking…');

  const root = createRoot(element);
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  await act(async () => root.render(<BootSplash />));
  // Replaced, not added beside, and the same markup down to the text.
  expect(element.querySelectorAll('.splash')).toHaveLength(1);
  expect(element.innerHTML).toBe(drawn);
  act(() => root.unmount());
});
