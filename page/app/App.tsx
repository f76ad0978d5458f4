import { lazy, Suspense, useEffect, useState, type ComponentType } from 'react';
import { Navigate, Route, Routes, useLocation } from 'react-router-dom';
import { useStore } from '../state/store';
import { runStartupUnlock } from '../onboarding/session';
import { AutoLockCountdown } from './AutoLockCountdown';
import { CommandPalette } from './CommandPalette';
import { NetworkBadge } from '../shell/NetworkBadge';
import { RenderErrorBoundary } from './RenderErrorBoundary';
import { Sidebar } from './Sidebar';
import { BootSplash, SplashLayout } from '../shell/SplashLayout';
import { Toaster } from './Toaster';
import { clearToastsWhenLocked } from '../shell/toast';
import { runSilentUpdate } from './runSilentUpdate';
import { useNewTokenWatcher } from '../chains/prices/watcher';
import { useAutoStakeTick, useRunAutostakeNowListener } from '../earn/runner';
import { useIdleAutoLock } from './useIdleAutoLock';

export const APP_VERSION = '0.0.29';
const SPLASH_MS = 800;

const OnboardingWizard = lazy(() => import('../onboarding/OnboardingWizard'));
const UnlockScreen = lazy(() => import('../onboarding/UnlockScreen'));
const EntityShell = lazy(() => import('../screens/EntityShell'));
const Dashboard = lazy(() => import('../screens/Dashboard'));
const Settings = lazy(() => import('../screens/Settings'));
const Wallets = lazy(() => import('../screens/Wallets'));
const Activity = lazy(() => import('../screens/Activity'));
const Send = lazy(() => import('../screens/Send'));
const Receive = lazy(() => import('../screens/Receive'));
const NFTs = lazy(() => import('../screens/NFTs'));
const Swap = lazy(() => import('../earn/Swap'));
const Yield = lazy(() => import('../earn/Yield'));
const Staking = lazy(() => import('../earn/Staking'));
const Governance = lazy(() => import('../earn/Governance'));

// Each route loads its screen's module on first use.
const SCREENS: [string, ComponentType][] = [
  ['/dashboard', Dashboard],
  ['/agent', EntityShell],
  ['/send', Send],
  ['/receive', Receive],
  ['/staking', Staking],
  ['/yield', Yield],
  ['/swap', Swap],
  ['/governance', Governance],
  ['/nfts', NFTs],
  ['/activity', Activity],
  // The Wallets module serves its own sub-routes (import, create).
  ['/wallets/*', Wallets],
  ['/settings/*', Settings],
];

const loading = <div className="centre-fill text-ink-300">loading…</div>;

function Shell() {
  const { pathname } = useLocation();
  return (
    <div className="shell">
      {/* First in the tab order, before the navigation. */}
      <a href="#main-content" className="skip-link">
        Skip to main content
      </a>
      <div className="shell-row">
        <Sidebar />
        <div className="main-region" role="main">
          <div id="main-content" className="content" tabIndex={-1}>
            <RenderErrorBoundary resetKey={pathname}>
              <Suspense fallback={loading}>
                <Routes>
                  <Route path="/" element={<Navigate to="/dashboard" replace />} />
                  {SCREENS.map(([path, Screen]) => (
                    <Route key={path} path={path} element={<Screen />} />
                  ))}
                  <Route path="*" element={<Navigate to="/dashboard" replace />} />
                </Routes>
              </Suspense>
            </RenderErrorBoundary>
          </div>
          <footer className="footer">
            <AutoLockCountdown />
            <span className="text-ink-500">·</span>
            <NetworkBadge />
            <span className="footer-version">{APP_VERSION}</span>
          </footer>
        </div>
      </div>
      <CommandPalette />
    </div>
  );
}

export function App() {
  useIdleAutoLock();
  useRunAutostakeNowListener();
  useNewTokenWatcher(60);
  useAutoStakeTick(30);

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
    screen = <Shell />;
  }
  return (
    <>
      {screen}
      <Toaster />
    </>
  );
}
