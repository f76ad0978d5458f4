import { errorText, ipc, nativeBridge } from '../state/ipc';

interface UpdateAnswer {
  available?: boolean;
  version?: string;
  current_version?: string;
  currentVersion?: string;
}

function log(level: 'info' | 'warn', msg: string): void {
  ipc('debug_log', { level, msg }).catch(() => undefined);
}

/** Checks for a signed update and, when one exists, installs it and relaunches. Never throws. */
export async function runSilentUpdate(): Promise<void> {
  const bridge = nativeBridge();
  if (!bridge) return;
  try {
    const update = (await bridge.plugin('updater', 'check')) as UpdateAnswer | null;
    if (!update || update.available === false || !update.version) return;
    const current = update.current_version ?? update.currentVersion ?? '';
    log('info', 'updater: update available ' + current + ' -> ' + update.version + '; installing silently');
    await bridge.plugin('updater', 'download_and_install');
    await bridge.plugin('process', 'restart');
  } catch (error) {
    log('warn', 'updater: skipped (' + errorText(error) + ')');
  }
}
