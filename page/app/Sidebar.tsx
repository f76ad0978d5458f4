import { NavLink } from 'react-router-dom';

export const NAV_GROUPS: { label: string; links: { to: string; label: string; icon: string }[] }[] = [
  {
    label: 'main',
    links: [
      { to: '/dashboard', label: 'Dashboard', icon: '◈' },
      { to: '/send', label: 'Send', icon: '↑' },
      { to: '/receive', label: 'Receive', icon: '↓' },
    ],
  },
  {
    label: 'earn',
    links: [
      { to: '/staking', label: 'Staking', icon: '⬡' },
      { to: '/yield', label: 'Yield', icon: '◇' },
      { to: '/swap', label: 'Swap', icon: '⇄' },
      { to: '/governance', label: 'Governance', icon: '◉' },
    ],
  },
  {
    label: 'collect',
    links: [
      { to: '/nfts', label: 'NFTs', icon: '▣' },
      { to: '/activity', label: 'Activity', icon: '≡' },
    ],
  },
  {
    label: 'manage',
    links: [
      { to: '/wallets', label: 'Wallets', icon: '⊞' },
      { to: '/settings', label: 'Settings', icon: '⊙' },
    ],
  },
];

export function Sidebar() {
  return (
    <nav className="sidebar" aria-label="Main navigation">
      <div className="sidebar-head">
        <div className="font-serif italic text-3xl text-ink-100">Varnholm</div>
        <div className="accent-rule" />
        <div className="caption">tri-chain wallet</div>
      </div>
      {NAV_GROUPS.map((group) => (
        <div key={group.label} className="nav-group">
          <div className="nav-group-label">{group.label}</div>
          {group.links.map((link) => (
            <NavLink
              key={link.to}
              to={link.to}
              className={({ isActive }) => 'nav-link' + (isActive ? ' nav-link-active' : '')}
            >
              <span aria-hidden="true" className="nav-icon">
                {link.icon}
              </span>
              {link.label}
            </NavLink>
          ))}
        </div>
      ))}
    </nav>
  );
}
