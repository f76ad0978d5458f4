// Followed tokens per wallet, the built-in verified lists and the announcement of new holdings.
import { formatAmount, shortenAddress } from '../../shell/format';
import { localStore } from '../../state/common';
import { toast } from '../../shell/toast';
import type { ChainId, TokenBalance } from '../types';

export interface FollowedToken {
  id: string;
  chain: ChainId | string;
  symbol: string;
  name: string;
  decimals: number;
  verified: boolean;
  issuer?: string;
  mint?: string;
  denom?: string;
  iconUrl?: string;
  followedAt: number;
  ignored: boolean;
}

export type FollowedMap = Record<string, FollowedToken>;

const KEY_PREFIX = 'varnholm-tokens-';

export const VERIFIED_SPL_MINTS: Readonly<Record<string, { symbol: string; name: string; decimals: number }>> = {
  EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v: { symbol: 'USDC', name: 'USD Coin', decimals: 6 },
  Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB: { symbol: 'USDT', name: 'Tether USD', decimals: 6 },
  So11111111111111111111111111111111111111112: { symbol: 'wSOL', name: 'Wrapped SOL', decimals: 9 },
  '7vfCXTUXx5WJV5JADk17DUJ4ksgau7utNKj4b963voxs': { symbol: 'WETH', name: 'Wrapped Ether (Wormhole)', decimals: 8 },
  mSoLzYCxHdYgdzU16g5QSh3i5K3z3KZK7ytfqcJm7So: { symbol: 'mSOL', name: 'Marinade Staked SOL', decimals: 9 },
  '7Q2afV64in6N6SeZsAAB81TJzwDoD6zpqmHkzi9Dcavn': { symbol: 'jupSOL', name: 'Jupiter Staked SOL', decimals: 9 },
  J1toso1uCk3RLmjorhTtrVwY9HJ7X8V9yYac6Y7kGCPn: { symbol: 'JitoSOL', name: 'Jito Staked SOL', decimals: 9 },
  bSo13r4TkiE4KumL71LsHTPpL2euBYLFx6h9HP3piy1: { symbol: 'bSOL', name: 'BlazeStake SOL', decimals: 9 },
  '5oVNBeEEQvYi1cX3ir8Dx5n1P7pdxydbGF2X4TxVusJm': { symbol: 'INF', name: 'Sanctum Infinity', decimals: 9 },
};

export const VERIFIED_XRPL_ISSUERS: Readonly<Record<string, { name: string }>> = {
  rsoLo2S1kiGeCcn6hCUXVrCpGMWLrRrLZz: { name: 'Sologenic' },
  rcoreNywaoz2ZCQ8Lg2EbSLnGuRBmun6D: { name: 'Coreum (XRPL bridge)' },
};


export function loadFollowed(walletId: string): FollowedMap {
  try {
    const parsed = JSON.parse(localStore()?.getItem(KEY_PREFIX + walletId) ?? 'null');
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as FollowedMap) : {};
  } catch {
    return {};
  }
}

export function saveFollowed(walletId: string, map: FollowedMap): void {
  try {
    localStore()?.setItem(KEY_PREFIX + walletId, JSON.stringify(map));
  } catch {
    /* storage errors are ignored */
  }
}

export function follow(walletId: string, token: Omit<FollowedToken, 'followedAt' | 'ignored'> & Partial<FollowedToken>): FollowedMap {
  const map = loadFollowed(walletId);
  map[token.id] = { ...token, followedAt: Date.now(), ignored: false } as FollowedToken;
  saveFollowed(walletId, map);
  return map;
}

export function unfollow(walletId: string, tokenId: string): FollowedMap {
  const map = loadFollowed(walletId);
  delete map[tokenId];
  saveFollowed(walletId, map);
  return map;
}

export function listFollowedIds(walletId: string, chain?: string): string[] {
  return Object.values(loadFollowed(walletId))
    .filter((t) => t && !t.ignored && (chain === undefined || t.chain === chain))
    .map((t) => t.id);
}

export function isVerifiedToken(chain: string, id: string): boolean {
  if (chain === 'solana') return Object.prototype.hasOwnProperty.call(VERIFIED_SPL_MINTS, id);
  if (chain === 'xrpl') {
    const dot = id.indexOf('.');
    const issuer = dot < 0 ? id : id.slice(0, dot);
    return issuer !== '' && Object.prototype.hasOwnProperty.call(VERIFIED_XRPL_ISSUERS, issuer);
  }
  return false;
}

export function followedFromBalance(chain: string, token: TokenBalance): FollowedToken {
  const record: FollowedToken = {
    id: token.id,
    chain,
    symbol: token.symbol,
    name: token.name,
    decimals: token.decimals,
    verified: false,
    followedAt: Date.now(),
    ignored: false,
  };
  if (token.iconUrl) record.iconUrl = token.iconUrl;
  if (chain === 'xrpl') record.issuer = token.id.split('.')[0];
  else if (chain === 'solana') record.mint = token.id;
  else if (chain === 'tx') record.denom = token.id;
  return record;
}

/**
 * The name a toast may show for a chain-supplied token: its symbol when it is plain (Latin letters,
 * digits, "." and "-"), cut to 12 characters, else the token id shortened, so that whoever mints a
 * token cannot put a sentence or a link on screen.
 */
export function toastSymbol(symbol: unknown, tokenId: string): string {
  const text = typeof symbol === 'string' ? symbol.trim() : '';
  if (/^[A-Za-z0-9.-]+$/.test(text)) return text.slice(0, 12);
  return shortenAddress(tokenId, 4, 4);
}

/** Announces a newly received token; a verified one is followed at once. */
export function notifyNewToken(walletId: string, chain: string, token: TokenBalance): void {
  const record = followedFromBalance(chain, token);
  const amount = formatAmount(token.amount);
  toast(`Received ${amount} ${toastSymbol(token.symbol, token.id)}. Open Settings → Tokens to follow.`, 'info', 8000);
  if (isVerifiedToken(chain, token.id)) follow(walletId, { ...record, verified: true });
}
