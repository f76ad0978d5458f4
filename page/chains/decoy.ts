// Decoy figures answered in a duress session. A chain and address always give the same
// figures, so a coerced user sees a stable, plausible wallet that reveals nothing real.
import type { Balance, NftPage, SimulationResult, StakingPosition, TokenBalance, Validator } from './types';

/** djb2 over UTF-16 code units, kept to an unsigned 32-bit value. */
export function hashSeed(text: string): number {
  let h = 5381;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 33) + text.charCodeAt(i)) >>> 0;
  return h >>> 0;
}

export interface SeededRandom {
  next(): number;
  nextInt(lo: number, hi: number): number;
  pick<T>(list: readonly T[]): T;
  uuid(): string;
  bytes(n: number): number[];
}

/** mulberry32 seeded with a number (taken modulo 2^32) or the hash of a text. */
export function seededRandom(seed: string | number): SeededRandom {
  let s = typeof seed === 'number' ? Number(BigInt.asUintN(32, BigInt(Math.trunc(seed)))) : hashSeed(seed);
  const next = (): number => {
    s = (s + 1831565813) >>> 0;
    let n = s;
    n = Math.imul(n ^ (n >>> 15), n | 1) >>> 0;
    n = (n ^ (n + Math.imul(n ^ (n >>> 7), n | 61))) >>> 0;
    return ((n ^ (n >>> 14)) >>> 0) / 4294967296;
  };
  const byte = () => Math.floor(next() * 256);
  return {
    next,
    nextInt: (lo, hi) => Math.floor(next() * (hi - lo)) + lo,
    pick: (list) => list[Math.floor(next() * list.length)],
    uuid: () => {
      const hex = Array.from({ length: 16 }, () => byte().toString(16).padStart(2, '0')).join('');
      return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
    },
    bytes: (n) => Array.from({ length: n }, byte),
  };
}

const six = (v: number) => v.toFixed(6);

export function decoyBalance(chain: string, address: string): Balance {
  const rng = seededRandom(`balance:${chain}:${address}`);
  const r = rng.next();
  const total = r < 0.7 ? 5 + rng.next() * 495 : r < 0.95 ? 500 + rng.next() * 4500 : 5000 + rng.next() * 45000;
  const ticker = chain === 'xrpl' ? 'XRP' : chain === 'tx' ? 'TX' : 'SOL';
  let reserve = 0;
  let objects = 0;
  if (chain === 'xrpl') {
    objects = rng.nextInt(0, 4);
    reserve = 1 + 0.2 * objects;
  } else if (chain === 'solana') {
    reserve = 0.001;
  }
  const balance: Balance = {
    total: six(total),
    available: six(Math.max(0, total - reserve)),
    reserved: six(reserve),
    ticker,
    usdPrice: null,
  };
  if (chain === 'xrpl') balance.xrplReserves = { baseXrp: 1, incXrp: 0.2, ownedObjects: objects };
  return balance;
}

export function decoyTokenBalances(_chain: string, _address: string): TokenBalance[] {
  return [];
}

export function decoyNftPage(_chain: string, _address: string, _cursor?: unknown): NftPage {
  return { items: [], nextCursor: null, total: 0 };
}

const MONIKERS = ['Sentinel', 'Kestrel', 'Onyx', 'Aurora', 'Bastion', 'Helios', 'Juniper', 'Quartz'] as const;

export function decoyValidators(chain: string): Validator[] {
  if (chain !== 'tx' && chain !== 'solana') return [];
  const rng = seededRandom(`validators:${chain}`);
  return MONIKERS.map((moniker, i) => {
    const m = moniker.toLowerCase();
    const address =
      chain === 'solana'
        ? `Decoy${moniker}Vote${i}DecoyVoteAccountPlaceholder`
        : `coreumvaloper1decoy${m}decoyvalidatoraddrxxxx`;
    const commission = 0.05 + rng.next() * 0.05;
    const apy = chain === 'solana' ? 0.06 + rng.next() * 0.02 : 0.16 + rng.next() * 0.04;
    // The TX chain's reader cannot know uptime, so its decoys do not claim one either; the draw
    // still happens so every other figure stays what it was.
    const drawn = 0.97 + rng.next() * 0.03;
    const uptime = chain === 'tx' ? null : drawn;
    const votingPower = 0.02 + rng.next() * 0.06;
    return { address, moniker, commission, apy, uptime, votingPower, jailed: false, identity: `decoy-${m}-id` };
  });
}

export function decoyStakingPositions(chain: string, address: string): StakingPosition[] {
  if (chain !== 'tx' && chain !== 'solana') return [];
  const rng = seededRandom(`stakes:${chain}:${address}`);
  const r = rng.next();
  const count = r < 0.3 ? 0 : r < 0.8 ? 1 : 2;
  if (count === 0) return [];
  const validators = decoyValidators(chain);
  const positions: StakingPosition[] = [];
  for (let i = 0; i < count; i++) {
    const validator = validators[rng.nextInt(0, 8)];
    const delegated = six(50 + rng.next() * 950);
    const pendingRewards =
      chain === 'tx'
        ? [
            { stream: 'base' as const, amount: six(rng.next() * 5) },
            { stream: 'pse' as const, amount: six(rng.next() * 2) },
          ]
        : [
            { stream: 'base' as const, amount: six(rng.next() * 0.5) },
            { stream: 'mev' as const, amount: six(rng.next() * 0.2) },
          ];
    positions.push({ validator: { ...validator }, delegated, unbonding: [], pendingRewards, strategy: 'manual' });
  }
  return positions;
}

export function decoyTxHash(chain: string, accountId: string, time: number): string {
  const rng = seededRandom(`tx:${chain}:${accountId}:${Math.trunc(time)}`);
  return rng
    .bytes(32)
    .map((b) => b.toString(16).padStart(2, '0'))
    .join('')
    .toUpperCase();
}


/** The duress answer of every simulation: no network request, nothing revealed. */
export function decoySimulation(): SimulationResult {
  return { outcome: 'ok', stateChanges: [], message: 'simulation unavailable' };
}

/** Signs and sends nothing: waits like a real submission, then answers a decoy hash. */
export async function decoySignAndBroadcast(chain: string, accountId: string | undefined): Promise<string> {
  const wait = 600 + Math.floor(Math.random() * 400);
  await new Promise((resolve) => setTimeout(resolve, wait));
  return decoyTxHash(chain, accountId ?? 'unknown', Date.now());
}
