// The token icon, the price-history drawer and the first-use tutorial.
import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { isDuress } from '../../chains/duress';
import { FailureNotice } from '../../shell/FailureNotice';
import { describeFailure, formatAmount, formatFiat, shortenAddress } from '../../shell/format';
import { PriceChart, USD } from './charts';
import { chainColour } from './logos';
import { EMPTY_SERIES, fetchNativePriceSeries, fetchTokenPriceSeries, type PriceRange, type PriceSeries } from './priceSeries';

export interface TokenIconProps {
  src?: string | null;
  symbol: string;
  color: string;
  size?: number;
  rounded?: string;
  className?: string;
}

export function iconLetters(symbol: string, size: number): string {
  return (symbol ?? '')
    .replace(/[^A-Za-z0-9]/g, '')
    .toUpperCase()
    .slice(0, size >= 32 ? 3 : 2);
}

export function TokenIcon({ src, symbol, color, size = 28, rounded = '50%', className = '' }: TokenIconProps) {
  const [failed, setFailed] = useState<string | null>(null);
  const box = { width: size, height: size, borderRadius: rounded, flex: 'none' } as const;
  if (src && failed !== src) {
    return (
      <img
        src={src}
        alt=""
        loading="lazy"
        referrerPolicy="no-referrer"
        className={'token-icon ' + className}
        style={box}
        onError={() => setFailed(src)}
      />
    );
  }
  return (
    <span
      className={'token-icon token-disc ' + className}
      aria-hidden="true"
      style={{
        ...box,
        color,
        background: `color-mix(in srgb, ${color} 18%, transparent)`,
        fontSize: Math.max(9, Math.round(size * 0.32)),
      }}
    >
      {iconLetters(symbol, size)}
    </span>
  );
}

export interface ChartSelection {
  kind: 'native' | 'token';
  chain: string;
  symbol: string;
  address?: string;
  /** The exact decimal held, or null when the balance could not be read. */
  amount: string | null;
  usdValue: number | null;
  /** The value is priced from the built-in fallback (both live sources failed). */
  fallbackPrice?: boolean;
  verified?: boolean;
  iconUrl?: string;
}

const DRAWER_CHAIN_NAMES: Record<string, string> = { xrpl: 'XRPL', tx: 'Coreum', solana: 'Solana' };
const drawerChainName = (chain: string) => DRAWER_CHAIN_NAMES[chain] ?? chain;

export interface PriceChartDrawerProps {
  selection: ChartSelection | null;
  fiat?: string;
  hideBalances?: boolean;
  onClose: () => void;
}

export function PriceChartDrawer({ selection, hideBalances = false, onClose }: PriceChartDrawerProps) {
  const navigate = useNavigate();
  const [range, setRange] = useState<PriceRange>('7d');
  const [series, setSeries] = useState<PriceSeries>(EMPTY_SERIES);
  const [loading, setLoading] = useState(false);
  const [retry, setRetry] = useState(0);

  useEffect(() => {
    if (!selection) return undefined;
    let outdated = false;
    setLoading(true);
    setSeries(EMPTY_SERIES);
    const load =
      selection.kind === 'native'
        ? fetchNativePriceSeries(selection.chain, range)
        : selection.address
          ? fetchTokenPriceSeries(selection.chain, selection.address, range)
          : Promise.resolve(EMPTY_SERIES);
    void load.then((s) => {
      if (outdated) return;
      setSeries(s);
      setLoading(false);
    });
    return () => {
      outdated = true;
    };
  }, [selection, range, retry]);

  useEffect(() => {
    if (!selection) return undefined;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [selection, onClose]);

  if (!selection) return null;
  const colour = chainColour(selection.chain);
  const caption =
    selection.kind === 'token'
      ? `${selection.symbol} · ${shortenAddress(selection.address ?? '', 4, 4)}` +
        (series.source === 'geckoterminal' ? ' · GeckoTerminal' : '')
      : `${selection.symbol} · ${series.source === 'coingecko' ? 'CoinGecko' : drawerChainName(selection.chain)}`;
  const go = (path: string) => {
    onClose();
    navigate(path);
  };

  return (
    <div className="drawer-layer">
      <div className="drawer-backdrop" onClick={onClose} />
      <aside className="drawer panel-raised" role="dialog" aria-modal="true" aria-label={`${selection.symbol} price`}>
        <div className="row between">
          <div className="row gap">
            <TokenIcon src={selection.iconUrl} symbol={selection.symbol} color={colour} size={36} rounded="8px" />
            <div>
              <div className="row gap">
                <span className="drawer-symbol">{selection.symbol}</span>
                {selection.kind === 'token' && selection.verified && <span className="tag tag-ok">verified</span>}
              </div>
              <div className="caption">{drawerChainName(selection.chain)}</div>
            </div>
          </div>
          <button type="button" className="icon-btn" aria-label="Close" onClick={onClose}>
            ×
          </button>
        </div>
        <PriceChart
          points={series.points}
          changePct={series.changePct}
          height={190}
          timeframe={range}
          onTimeframe={setRange}
          loading={loading}
          caption={caption}
          emptyText={series.failed !== undefined ? 'The price history could not be loaded.' : undefined}
        />
        {!loading && series.failed !== undefined && (
          <FailureNotice
            what="the price history"
            failure={describeFailure({ name: selection.kind === 'token' ? 'GeckoTerminal' : 'CoinGecko' }, series.failed)}
            onRetry={() => setRetry((n) => n + 1)}
          />
        )}
        <dl className="drawer-facts">
          <div>
            <dt>Your balance</dt>
            <dd data-fact="balance">{selection.amount === null ? '—' : `${formatAmount(selection.amount)} ${selection.symbol}`}</dd>
          </div>
          <div>
            <dt>Value</dt>
            <dd data-fact="value">
              {hideBalances ? '••••••' : formatFiat(selection.usdValue, USD)}
              {selection.fallbackPrice && selection.usdValue !== null && !hideBalances && (
                <span className="fallback-mark"> fallback price</span>
              )}
            </dd>
          </div>
          {series.last !== null && (
            <div>
              <dt>Price</dt>
              <dd>{formatFiat(series.last, USD)}</dd>
            </div>
          )}
        </dl>
        <div className="row gap">
          <button type="button" className="btn" onClick={() => go('/send')}>
            Send
          </button>
          <button type="button" className="btn" onClick={() => go('/receive')}>
            Receive
          </button>
          <button type="button" className="btn" onClick={() => go('/swap')}>
            Swap
          </button>
        </div>
      </aside>
    </div>
  );
}

export const TUTORIAL_KEY = 'varnholm-tutorial-seen';

export const TUTORIAL_STEPS = [
  { step: 1, title: 'Welcome to Varnholm', body: 'Your tri-chain testnet wallet for XRPL, Coreum, and Solana.' },
  {
    step: 2,
    title: 'Review & Sign',
    body: 'All transactions go through the Review & Sign modal. Never blind sign—always verify before confirming.',
  },
  {
    step: 3,
    title: 'Secure Wallets',
    body: 'Wallets are encrypted at rest with Argon2id and sealed to this user account on this machine. Lock your wallet anytime from the command palette.',
  },
  {
    step: 4,
    title: 'Command Palette',
    body: 'Press Ctrl+K anywhere to open the command palette. Use it to navigate, manage wallets, and toggle settings.',
  },
] as const;

const STEP_TINTS = ['var(--accent)', 'var(--amber)', '#22c55e', '#3b82f6'];

// A tour finished in a duress session is remembered only for that run of the page: the session
// writes nothing, and the next real session must not find its traces.
let seenInDuress = false;

function tutorialSeen(): boolean {
  if (seenInDuress && isDuress()) return true;
  try {
    return !!localStorage.getItem(TUTORIAL_KEY);
  } catch {
    return false;
  }
}

export function TutorialOverlay() {
  const [hidden, setHidden] = useState(tutorialSeen);
  const [step, setStep] = useState(1);
  if (hidden) return null;
  const current = TUTORIAL_STEPS[step - 1];
  const done = () => {
    if (isDuress()) seenInDuress = true;
    else {
      try {
        localStorage.setItem(TUTORIAL_KEY, '1');
      } catch {
        /* shown again next time */
      }
    }
    setHidden(true);
  };
  const tint = STEP_TINTS[step - 1];
  return (
    <div className="tutorial-layer">
      <div className="tutorial-card panel-raised" role="dialog" aria-modal="true" aria-label={current.title}>
        <div className="row gap">
          <span className="tutorial-step" style={{ color: tint, background: `color-mix(in srgb, ${tint} 18%, transparent)` }}>
            {step}
          </span>
          <h2 className="dash-heading">{current.title}</h2>
        </div>
        <p className="text-ink-200">{current.body}</p>
        <div className="tutorial-progress">
          <div style={{ width: `${(step / 4) * 100}%` }} />
        </div>
        <div className="row between">
          <button type="button" className="link-btn" onClick={done}>
            Skip
          </button>
          <div className="row gap">
            {step >= 2 && (
              <button type="button" className="btn" onClick={() => setStep(step - 1)}>
                Back
              </button>
            )}
            {step < 4 ? (
              <button type="button" className="btn btn-primary" onClick={() => setStep(step + 1)}>
                Next
              </button>
            ) : (
              <button type="button" className="btn btn-primary" onClick={done}>
                Got it
              </button>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}
