// A Solana JSON-RPC endpoint whose ledger is the real Solana runtime (litesvm): the System and SPL
// Token programs execute what the wallet signed, check every signature, charge the fee and refuse
// what the chain would refuse. Served on loopback for the real window and adapter tests, or
// answered from a browser route through `handler`.
//   const rt = await solanaRuntime();  rt.fund(address, lamports); rt.balance(address); rt.close()
import { LiteSVM } from 'litesvm';
import { address, getBase58Decoder, getTransactionDecoder, lamports } from '@solana/kit';
import { httpFixture } from './http';
import type { HttpHandler } from './http';

type Params = any[];

export interface SolanaRuntime {
  url: string;
  svm: LiteSVM;
  handler: HttpHandler;
  /** Signatures of accepted transactions, in order. */
  sent: string[];
  fund(who: string, amount: bigint | number): void;
  balance(who: string): bigint;
  close(): Promise<void>;
}

/** The JSON-RPC answers of a runtime without a server (a browser route can use them directly). */
/** An account of the runtime as JSON-RPC answers it (base64 data). */
export function rpcAccount(a: any) {
  return {
    lamports: Number(a.lamports),
    owner: String(a.programAddress),
    data: [Buffer.from(a.data).toString('base64'), 'base64'],
    executable: Boolean(a.executable),
    rentEpoch: 0,
    space: a.data.length,
  };
}

export function solanaRuntimeHandler(svm: LiteSVM = new LiteSVM()) {
  const decodeTx = getTransactionDecoder();
  const b58 = getBase58Decoder();
  const statuses = new Map<string, unknown>();
  const sent: string[] = [];
  let slot = 1n;
  const ctx = () => ({ context: { slot: Number(slot), apiVersion: '2.0.0' } });
  const errOf = (r: any): string | null => (typeof r?.err === 'function' ? String(r.err()) : null);
  const txFrom = (p: Params) =>
    decodeTx.decode(Buffer.from(String(p[0]), p[1]?.encoding === 'base58' ? ('base58' as BufferEncoding) : 'base64'));
  const accountJson = (a: any) => (a && a.exists !== false ? rpcAccount(a) : null);

  const methods: Record<string, (p: Params) => unknown> = {
    getLatestBlockhash: () => ({ ...ctx(), value: { blockhash: svm.latestBlockhash(), lastValidBlockHeight: Number(slot) + 150 } }),
    getBalance: ([who]) => ({ ...ctx(), value: Number(svm.getBalance(address(who)) ?? 0n) }),
    getAccountInfo: ([who]) => ({ ...ctx(), value: accountJson(svm.getAccount(address(who))) }),
    getMultipleAccounts: ([list, config]) => {
      const min = config?.minContextSlot;
      if (typeof min === 'number' && BigInt(min) > slot)
        throw Object.assign(new Error('Minimum context slot has not been reached'), { code: -32016 });
      return { ...ctx(), value: (list as string[]).map((w) => accountJson(svm.getAccount(address(w)))) };
    },
    getMinimumBalanceForRentExemption: ([len]) => Number(svm.minimumBalanceForRentExemption(BigInt(len))),
    sendTransaction: (p) => {
      const r: any = svm.sendTransaction(txFrom(p) as any);
      const err = errOf(r);
      if (err) throw Object.assign(new Error(`Transaction simulation failed: ${err}`), { code: -32002 });
      const signature = b58.decode(r.signature());
      statuses.set(signature, null);
      sent.push(signature);
      slot += 1n;
      // As on the chain, an accepted blockhash is not accepted twice.
      svm.expireBlockhash();
      return signature;
    },
    simulateTransaction: (p) => {
      // The wallet simulates the unsigned transaction it is about to show for review.
      const verify = p[1]?.sigVerify === true;
      svm.withSigverify(verify);
      try {
        const r: any = svm.simulateTransaction(txFrom(p) as any);
        const meta = typeof r.meta === 'function' ? r.meta() : r;
        const wanted: string[] = p[1]?.accounts?.addresses ?? [];
        // As a node does, the accounts asked for are reported as the simulated transaction left
        // them (fee charged included); accounts it did not touch as they stand.
        const post = new Map<string, any>();
        if (typeof r.postAccounts === 'function') for (const a of r.postAccounts()) post.set(String(a.address), a);
        const stateAfter = (w: string) => (post.has(w) ? accountJson(post.get(w)) : accountJson(svm.getAccount(address(w))));
        return {
          ...ctx(),
          value: {
            err: errOf(r),
            logs: meta.logs(),
            unitsConsumed: Number(meta.computeUnitsConsumed()),
            accounts: wanted.length && !errOf(r) ? wanted.map(stateAfter) : null,
          },
        };
      } finally {
        svm.withSigverify(true);
      }
    },
    getSignatureStatuses: ([sigs]) => ({
      ...ctx(),
      value: (sigs as string[]).map((s) =>
        statuses.has(s) ? { slot: Number(slot), confirmations: null, err: statuses.get(s), confirmationStatus: 'finalized' } : null,
      ),
    }),
    getSlot: () => Number(slot),
    getBlockHeight: () => Number(slot),
    getGenesisHash: () => 'EtWTRABZaYq6iMfeYKouRu166VU2xqa1wcaWoxPkrZBG',
    getVersion: () => ({ 'solana-core': '2.0.0', 'feature-set': 0 }),
  };

  const one = (call: any) => {
    try {
      const f = methods[call?.method];
      if (!f) return { jsonrpc: '2.0', id: call?.id ?? null, error: { code: -32601, message: `Method not found: ${call?.method}` } };
      return { jsonrpc: '2.0', id: call.id, result: f(call.params ?? []) };
    } catch (e) {
      const error = e as Error & { code?: number };
      return { jsonrpc: '2.0', id: call?.id ?? null, error: { code: error.code ?? -32603, message: error.message } };
    }
  };
  const handler: HttpHandler = (req) => {
    if (req.method !== 'POST') return undefined;
    if (req.json === undefined) return { json: { jsonrpc: '2.0', id: null, error: { code: -32700, message: 'Parse error' } } };
    return { json: Array.isArray(req.json) ? req.json.map(one) : one(req.json) };
  };
  return { svm, handler, sent };
}

export async function solanaRuntime(): Promise<SolanaRuntime> {
  const { svm, handler, sent } = solanaRuntimeHandler();
  const server = await httpFixture(handler);
  return {
    url: server.url,
    svm,
    handler,
    sent,
    fund: (who, amount) => {
      svm.airdrop(address(who), lamports(BigInt(amount)));
    },
    balance: (who) => BigInt(svm.getBalance(address(who)) ?? 0n),
    close: server.close,
  };
}
