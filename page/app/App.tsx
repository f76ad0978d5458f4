import { lazy, Suspense, useEffect, useState } from 'react';
import { installBufferPolyfill } from '../state/polyfill';
import { useStore } from '../state/store';
import { runStartupUnlock } from '../onboarding/session';
import { useRunAutostakeNowListener } from '../earn/trigger';
import { BootSplash, SplashLayout } from '../shell/SplashLayout';
import { clearToastsWhenLocked } from '../shell/toast';
import { Toaster } from './Toaster';
import { runSilentUpdate } from './runSilentUpdate';

const SPLASH_MS = 800;

const OnboardingWizard = lazy(() => import('../onboarding/OnboardingWizard'));
const UnlockScreen = lazy(() => import('../onboarding/UnlockScreen'));
// The shell (router, sidebar, palette, routed screens and the hooks that only matter while the
// vault is open) loads with the first unlock.
// The chain libraries behind the screens expect a global Buffer, so it is there before any of them.
const loadShell = () => installBufferPolyfill().then(() => import('./Shell'));
const Shell = lazy(loadShell);

export function App() {
  // Mounted from start-up, locked or not: a background pass can be asked of a locked page.
  useRunAutostakeNowListener();

  const [booting, setBooting] = useState(true);
  const initialized = useStore((s) => s.vault.initialized);
  const unlocked = useStore((s) => s.vault.unlocked);

  useEffect(() => {
    void runSilentUpdate();
  }, []);
  useEffect(() => clearToastsWhenLocked(), []);
  useEffect(() => {
    let cancelled = false;
    const deadline = Date.now() + SPLASH_MS;
    void runStartupUnlock(() => cancelled).then(() => {
      const rest = Math.max(0, deadline - Date.now());
      setTimeout(() => {
        if (!cancelled) setBooting(false);
      }, rest);
    });
    return () => {
      cancelled = true;
    };
  }, []);
  // A session opened behind the splash (the remembered password) has its shell fetched meanwhile.
  useEffect(() => {
    if (unlocked) void loadShell().catch(() => undefined);
  }, [unlocked]);

  useEffect(() => {
    // Lets drivers of the real window and of browser tests know the page has settled.
    if (!booting) document.documentElement.setAttribute('data-varnholm-ready', 'true');
  }, [booting]);

  if (booting) return <BootSplash />;
  // One toaster for every screen: toasts raised while the unlock screen gives way to the shell stay
  // the same elements instead of being drawn again by a new toaster.
  let screen;
  if (!initialized) {
    screen = (
      <Suspense fallback={<SplashLayout />}>
        <OnboardingWizard />
      </Suspense>
    );
  } else if (!unlocked) {
    screen = (
      <Suspense fallback={<SplashLayout />}>
        <UnlockScreen />
      </Suspense>
    );
  } else {
    screen = (
      <Suspense fallback={<BootSplash />}>
        <Shell />
      </Suspense>
    );
  }
  return (
    <>
      {screen}
      <Toaster />
    </>
  );
}
