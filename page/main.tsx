import { StrictMode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { BrowserRouter } from 'react-router-dom';
import './styles.css';
import { IN_SHELL, ipc, nativeBridge } from './state/ipc';
import { installBufferPolyfill } from './state/polyfill';
import { useStore } from './state/store';
import { App } from './shell/App';
import { ThemeProvider } from './shell/ThemeProvider';


function renderNoBridge(root: Root): void {
  root.render(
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

export async function mountPage(): Promise<void> {
  const element = document.getElementById('root');
  if (!element) return;
  const root = createRoot(element);
  if (!IN_SHELL && !__VARNHOLM_DEV__) {
    renderNoBridge(root);
    return;
  }
  if (__VARNHOLM_DEV__ && !IN_SHELL) {
    // Test seam for browser tests against the mock backend (never part of a production build).
    (window as unknown as { __varnholmStore?: unknown }).__varnholmStore = useStore;
  }
  if (__VARNHOLM_DEV__ && navigator.webdriver === true) {
    // Test seam for the real app under WebDriver (never part of a production build).
    void import('./testing/hook').then((m) => m.installTestHook());
  }
  const isRunner = await ipc<boolean>('app_launch_is_runner').then(
    (answer) => answer === true,
    () => false,
  );
  if (isRunner) {
    await installBufferPolyfill();
    const { default: RunnerBootstrap } = await import('./earn/RunnerBootstrap');
    root.render(
      <StrictMode>
        <RunnerBootstrap />
      </StrictMode>,
    );
    return;
  }
  const bridge = nativeBridge();
  if (bridge) {
    void bridge
      .plugin('window', 'show')
      .then(() => bridge.plugin('window', 'set_focus'))
      .catch(() => undefined);
  }
  root.render(
    <StrictMode>
      <ThemeProvider>
        <BrowserRouter>
          <App />
        </BrowserRouter>
      </ThemeProvider>
    </StrictMode>,
  );
  // Only screens behind an unlock use the chain libraries, so the polyfill loads with the first session.
  if (useStore.getState().vault.unlocked) void installBufferPolyfill();
  const stop = useStore.subscribe((s) => {
    if (!s.vault.unlocked) return;
    stop();
    void installBufferPolyfill();
  });
}

void mountPage();
