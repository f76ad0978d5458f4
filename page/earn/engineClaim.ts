// What a broadcast claim really withdrew, read from the claim transaction's own events. The
// restake of an auto-compound delegates exactly that: a reward read before the claim may come
// from a node that is behind (a second fire right after a finished one reads the old reward,
// claims next to nothing and would delegate the old figure out of the liquid balance).
import { fromAtomic } from '../state/decimal';

export interface ChainEvent {
  type: string;
  attributes: readonly { key: string; value: string }[];
}

/** Decimals of the TX chain's native coin (ucore: 6). */
export const TX_NATIVE_DECIMALS = 6;

const COIN = /^(\d+)([a-zA-Z][a-zA-Z0-9/:._-]{1,127})$/;

/**
 * The native amount (atomic units) the transaction's withdraw-rewards events credit for this
 * validator, or null when it has no such event or one cannot be read. Other denominations are
 * left out: only the native coin is restaked.
 */
export function withdrawnNative(events: readonly ChainEvent[], validator: string, denom: string): bigint | null {
  let found = false;
  let total = 0n;
  for (const event of events) {
    if (event?.type !== 'withdraw_rewards') continue;
    const attrs = Array.isArray(event.attributes) ? event.attributes : [];
    if (attrs.find((a) => a?.key === 'validator')?.value !== validator) continue;
    const amount = attrs.find((a) => a?.key === 'amount');
    if (!amount || typeof amount.value !== 'string') return null;
    found = true;
    // A claim of nothing says "" (older nodes) or "0<denom>".
    if (amount.value.trim() === '') continue;
    for (const part of amount.value.split(',')) {
      const coin = COIN.exec(part.trim());
      if (!coin) return null;
      if (coin[2] === denom) total += BigInt(coin[1]);
    }
  }
  return found ? total : null;
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * The native amount, as decimal coin text, that the TX claim with this hash withdrew from the
 * validator; null when the transaction or its events cannot be read. Asks a few times: the node
 * answering may not have indexed the transaction yet.
 */
export async function claimedOnTx(hash: string, validator: string, attempts = 3, pauseMs = 2000): Promise<string | null> {
  const [{ txRpcUrl, txChainConstants }, { Tendermint37Client }, { StargateClient }] = await Promise.all([
    import('../chains/tx/adapter'),
    import('@cosmjs/tendermint-rpc'),
    import('@cosmjs/stargate'),
  ]);
  const { denom } = txChainConstants();
  for (let attempt = 0; attempt < attempts; attempt++) {
    if (attempt > 0) await sleep(pauseMs);
    let tm: Awaited<ReturnType<typeof Tendermint37Client.connect>> | undefined;
    try {
      tm = await Tendermint37Client.connect(txRpcUrl());
      const client = await StargateClient.create(tm);
      const tx = await client.getTx(hash);
      if (!tx) continue;
      if (tx.code !== 0) return null;
      const atomic = withdrawnNative(tx.events, validator, denom);
      return atomic === null ? null : fromAtomic(atomic.toString(), TX_NATIVE_DECIMALS);
    } catch {
      // asked again after the pause
    } finally {
      try {
        tm?.disconnect();
      } catch {
        // a closed connection is all we wanted
      }
    }
  }
  return null;
}
