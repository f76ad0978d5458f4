// "Settings → <Tab>" in a sentence, as a link that opens that tab (plain text outside a router).
import type { ReactNode } from 'react';
import { Link, useInRouterContext } from 'react-router-dom';

const TABS: Readonly<Record<string, string>> = {
  general: 'General',
  appearance: 'Appearance',
  security: 'Security',
  autostake: 'Auto-Stake',
  bot: 'Bot',
  network: 'Network',
  tokens: 'Tokens',
  logs: 'Logs',
};

/** The link reads "Settings → <Tab>" unless it wraps something else (a badge). */
export function SettingsLink({ tab, title, children }: { tab: keyof typeof TABS; title?: string; children?: ReactNode }) {
  const routed = useInRouterContext();
  const content = children ?? 'Settings → ' + TABS[tab];
  if (!routed) return <>{content}</>;
  return (
    <Link className={children ? 'settings-link plain-link' : 'settings-link'} to={tab === 'general' ? '/settings' : '/settings/' + tab} title={title}>
      {content}
    </Link>
  );
}
