// The shell a session works in: the router with the routed screens, the sidebar, the footer and
// the command palette, and the page-wide hooks that only matter while the vault is open (the idle
// auto-lock, the new-token watcher, the auto-stake tick). It is mounted exactly while the vault is
// unlocked, and loaded with the first unlock.
import { lazy, Suspense, useLayoutEffect, type ComponentType } from 'react';
import { BrowserRouter, Navigate, Route, Routes, useLocation, useNavigate } from 'react-router-dom';
import { useNewTokenWatcher } from '../chains/prices/watcher';
import { useAutoStakeTick } from '../earn/runner';
import { setRouterNavigation } from '../shell/navigation';
import { NetworkBadge } from '../shell/NetworkBadge';
import { AutoLockCountdown } from './AutoLockCountdown';
import { CommandPalette } from './CommandPalette';
import { RenderErrorBoundary } from './RenderErrorBoundary';
import { Sidebar } from './Sidebar';
import { useIdleAutoLock } from './useIdleAutoLock';
import './shell.css';

export const APP_VERSION = '0.0.29';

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

function Frame() {
  useIdleAutoLock();
  useNewTokenWatcher(60);
  useAutoStakeTick(30);
  const { pathname } = useLocation();
  const navigate = useNavigate();
  // Code outside the router (an unlock finishing, say) goes to its routes through this one.
  useLayoutEffect(() => {
    setRouterNavigation((path) => navigate(path));
    return () => setRouterNavigation(null);
  }, [navigate]);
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

export default function Shell() {
  return (
    <BrowserRouter>
      <Frame />
    </BrowserRouter>
  );
}
