import { useEffect } from 'react';
import { nativeBridge } from '../state/ipc';

// Headless run started by the scheduled task. Nothing is fired yet, so the run ends at once
// instead of keeping a hidden process alive.
export default function RunnerBootstrap() {
  useEffect(() => {
    nativeBridge()
      ?.plugin('process', 'exit', { code: 0 })
      .catch(() => undefined);
  }, []);
  return null;
}
