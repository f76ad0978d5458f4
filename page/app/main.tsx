import '../styles.css';
import { IN_SHELL, ipc, nativeBridge } from '../state/ipc';

// The entry script is kept small: it learns whether this start is the headless runner and shows
// the window, with the splash the entry document already draws, before the larger script of the
// frame is loaded (parsing that script would hold up the answer). The frame's first render then
// replaces the drawn splash.
export async function mountPage(): Promise<void> {
  const element = document.getElementById('root');
  if (!element) return;
  if (!IN_SHELL && !__VARNHOLM_DEV__) {
    (await import('./frame')).renderNoBridge(element);
    return;
  }
  if (__VARNHOLM_DEV__ && navigator.webdriver === true) {
    // Test seam for the real app under WebDriver (never part of a production build).
    void import('../testing/hook').then((m) => m.installTestHook());
  }
  const isRunner = await ipc<boolean>('app_launch_is_runner').then(
    (answer) => answer === true,
    () => false,
  );
  const bridge = nativeBridge();
  if (!isRunner && bridge) {
    void bridge
      .plugin('window', 'show')
      .then(() => bridge.plugin('window', 'set_focus'))
      .catch(() => undefined);
  }
  await (await import('./frame')).renderFrame(element, isRunner);
}

void mountPage();
