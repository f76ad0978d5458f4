// Logos of coins and tokens: our own marks, as separate files fetched only when an icon shows them.
import { isDecentralizationMode } from '../../chains/mode';
import ccd from './logos/ccd.svg?no-inline';
import corez from './logos/corez.svg?no-inline';
import licore from './logos/licore.svg?no-inline';
import rlusd from './logos/rlusd.svg?no-inline';
import sara from './logos/sara.svg?no-inline';
import sol from './logos/sol.svg?no-inline';
import solo from './logos/solo.svg?no-inline';
import tx from './logos/tx.svg?no-inline';
import usdc from './logos/usdc.svg?no-inline';
import xrp from './logos/xrp.svg';
import zbcn from './logos/zbcn.svg?no-inline';

const BRIDGE = 'core1zhs909jp9yktml6qqx9f0ptcq2xnhhj99cja03j3lfcsp2pgm86studdrz';

const TX_DENOMS: Record<string, string> = {
  ucore: tx,
  'usara-core1r9gc0rnxnzpq33u82f44aufgdwvyxv4wyepyck98m9v2pxua6naqr8h03z': sara,
  'ulicore-core13gza3msdh8hegqxhgezll9quucsr63s0gp43k274xwt66k4e8pmq5zpnm9': licore,
  'uccd-core1hnwd78wappjmgygyzr9mwspm7uzytrkcp9pfvv': ccd,
  'ucorez-core1astd8pqhs7mslk9rnygy9kzc5s2cqnwftcvmquxr7z9z78szzvzqljlc23': corez,
  [`drop-${BRIDGE}`]: xrp,
  [`xrpl11278ecf9e-${BRIDGE}`]: solo,
  [`xrpl570c00a604-${BRIDGE}`]: rlusd,
};

const MINTS: Record<string, string> = {
  zbcnpud7ymxzthb2fhgkgi78mnshglzmpq5tyi8dndb: zbcn,
  epjfwdd5aufqssqem2qn1xzybapc8g4weggkzwytdt1v: usdc,
};

const SYMBOLS: Record<string, string> = {
  TX: tx,
  CORE: tx,
  COREUM: tx,
  XRP: xrp,
  SOL: sol,
  WSOL: sol,
  RLUSD: rlusd,
  SOLO: solo,
  ZBCN: zbcn,
  USDC: usdc,
  SARA: sara,
  LICORE: licore,
  CCD: ccd,
  COREZ: corez,
};

const CHAINS: Record<string, string> = { xrpl: xrp, solana: sol, tx };

const own = (table: Record<string, string>, key: string) =>
  Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;

export interface LogoOptions {
  /** The token is on a verified list; only then may its chain-supplied icon address be fetched. */
  verified?: boolean;
  /** Defaults to the current setting. */
  decentralized?: boolean;
}

/**
 * The image of a token, first match wins: the TX denom table, the mint table, the chain-supplied
 * icon over HTTPS, the symbol table. The icon address is skipped for unverified tokens and in
 * decentralization mode, since fetching it would tell its host who holds what.
 */
export function tokenLogoFor(
  chain: string,
  tokenId: string,
  symbol: string,
  iconUrl?: string | null,
  options: LogoOptions = {},
): string | undefined {
  const id = (tokenId ?? '').toLowerCase();
  if (chain === 'tx') {
    const hit = own(TX_DENOMS, id);
    if (hit) return hit;
  }
  if (chain === 'solana' || chain === 'xrpl') {
    const hit = own(MINTS, id);
    if (hit) return hit;
  }
  const decentralized = options.decentralized ?? isDecentralizationMode();
  if (iconUrl && options.verified === true && !decentralized && /^https:\/\//i.test(iconUrl)) return iconUrl;
  return own(SYMBOLS, (symbol ?? '').toUpperCase());
}

export function chainLogoFor(chain: string): string | undefined {
  return own(CHAINS, chain);
}

export const CHAIN_COLOURS: Record<string, string> = { xrpl: '#00d4ff', tx: '#9d6cff', solana: '#ff3da6' };
export const chainColour = (chain: string) => own(CHAIN_COLOURS, chain) ?? 'var(--accent)';
