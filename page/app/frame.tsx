import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { IN_SHELL } from '../state/ipc';
import { installBufferPolyfill } from '../state/polyfill';
import { useStore } from '../state/store';
import { App } from './App';
import { ThemeProvider } from './ThemeProvider';

// The page's first render; it replaces the splash the entry document draws. What it loads at once
// is what the unlock screen needs: the shell with its router, the screens, the chain adapters and
// the auto-stake engine load when they are needed (after an unlock, in runner mode, or on the
// event that asks a locked page for a background pass).

export function renderNoBridge(element: HTMLElement): void {
  createRoot(element).render(
    <div className="centre-fill no-bridge" role="alert">
      <div className="panel no-bridge-panel">
        <h1 className="screen-title">Varnholm cannot reach its core</h1>
        <p className="text-ink-300">
          This page only works inside the Varnholm desktop window. Start Varnholm from your applications menu.
        </p>
      </div>
    </div>,
  );
}

export async function renderFrame(element: HTMLElement, isRunner: boolean): Promise<void> {
  if (__VARNHOLM_DEV__ && !IN_SHELL) {
    // Test seam for browser tests against the mock backend (never part of a production build).
    (window as unknown as { __varnholmStore?: unknown }).__varnholmStore = useStore;
  }
  const root = createRoot(element);
  if (isRunner) {
    await installBufferPolyfill();
    const { default: RunnerBootstrap } = await import('../earn/RunnerBootstrap');
    root.render(
      <StrictMode>
        <RunnerBootstrap />
      </StrictMode>,
    );
    return;
  }
  root.render(
    <StrictMode>
      <ThemeProvider>
        <App />
      </ThemeProvider>
    </StrictMode>,
  );
}
