// Reads each account's history straight from its chain's node (not through the adapters).
// A fetcher throws when its chain could not be read, so the screen can say which one failed.
import { decodeTxRaw } from '@cosmjs/proto-signing';
import { toHex } from '@cosmjs/encoding';
import { Tendermint37Client } from '@cosmjs/tendermint-rpc';
import { Connection, PublicKey } from '@solana/web3.js';
import { MsgSend } from 'cosmjs-types/cosmos/bank/v1beta1/tx';
import { MsgWithdrawDelegatorReward } from 'cosmjs-types/cosmos/distribution/v1beta1/tx';
import { MsgBeginRedelegate, MsgDelegate, MsgUndelegate } from 'cosmjs-types/cosmos/staking/v1beta1/tx';
import { toTxChainAddress } from '../chains/tx/address';
import { withXrplClient } from '../chains/xrpl/adapter';
import { shortenAddress } from '../shell/format';
import { loggableUrl, scrubApiKey, withTimeout } from '../state/common';
import { activeRpcUrl, currentNetworkEnv, txNativeDenom } from '../state/activeEndpoints';
import { ipc } from '../state/ipc';
import {
  TX_MESSAGES,
  mapSolanaSignatures,
  mapTxTransaction,
  mapXrplTransactions,
  mergeTxResults,
  solanaDetail,
  type ActivityEntry,
  type TxDecoded,
} from './activity';

const LIMIT = 50;
const TX_CONNECT_MS = 8000;
const TX_SEARCH_MS = 15000;
const TX_BLOCK_MS = 6000;
const SOLANA_MS = 12000;

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** Diagnostics to the core's log; an endpoint's query and user information never reach it. */
export function activityLog(level: 'info' | 'warn' | 'error', msg: string): void {
  try {
    Promise.resolve(ipc('debug_log', { level, msg: 'activity: ' + msg })).catch(() => undefined);
  } catch {
    /* logging never fails the caller */
  }
}

export async function fetchXrplActivity(address: string, walletId: string, limit = LIMIT): Promise<ActivityEntry[]> {
  activityLog('info', 'xrpl fetch start addr=' + address + ' (shared pool)');
  try {
    const answer = (await withXrplClient((client) =>
      withTimeout(client.request({ command: 'account_tx', account: address, limit } as any), 12000, 'xrpl-account_tx'),
    )) as { transactions?: unknown[]; result?: { transactions?: unknown[] } };
    const list = answer?.transactions ?? answer?.result?.transactions ?? [];
    activityLog('info', 'xrpl account_tx returned ' + list.length + ' raw txs for ' + address);
    const entries = mapXrplTransactions(list, address, walletId);
    activityLog('info', 'xrpl mapped ' + entries.length + ' entries for ' + address);
    return entries;
  } catch (error) {
    activityLog('error', 'xrpl fetch FAILED for ' + address + ': ' + messageOf(error));
    throw error;
  }
}

function decodeMessage(typeUrl: string, value: Uint8Array): Record<string, any> {
  switch (typeUrl) {
    case TX_MESSAGES.send:
      return MsgSend.decode(value);
    case TX_MESSAGES.delegate:
      return MsgDelegate.decode(value);
    case TX_MESSAGES.undelegate:
      return MsgUndelegate.decode(value);
    case TX_MESSAGES.redelegate:
      return MsgBeginRedelegate.decode(value);
    case TX_MESSAGES.claim:
      return MsgWithdrawDelegatorReward.decode(value);
    default:
      return {};
  }
}

interface SearchHit {
  hash: string;
  height: number;
  code: number;
  tx: Uint8Array;
}

export async function fetchTxActivity(address: string, walletId: string): Promise<ActivityEntry[]> {
  const rpc = activeRpcUrl('tx');
  // The node of the test network knows the account under its own address prefix.
  const owner = toTxChainAddress(address, currentNetworkEnv());
  activityLog('info', 'tx fetch start addr=' + owner + ' rpc=' + loggableUrl(rpc));
  const client = await withTimeout(Tendermint37Client.connect(rpc), TX_CONNECT_MS, 'tx-connect');
  try {
    const search = async (query: string): Promise<SearchHit[]> => {
      const answer = await withTimeout(client.txSearch({ query, order_by: 'desc', page: 1, per_page: LIMIT }), TX_SEARCH_MS, 'tx-searchTx');
      return answer.txs.map((t) => ({ hash: toHex(t.hash).toUpperCase(), height: t.height, code: t.result.code, tx: t.tx }));
    };
    const sent = await search(`message.sender='${owner}'`);
    const received = await search(`transfer.recipient='${owner}'`);
    activityLog('info', 'tx searchTx sent=' + sent.length + ' recv=' + received.length + ' for ' + owner);
    const shown = mergeTxResults(sent, received).slice(0, LIMIT);

    // Block times only for the entries shown, ten heights at a time.
    const times = new Map<number, number>();
    const heights = [...new Set(shown.map((t) => t.height))];
    for (let i = 0; i < heights.length; i += 10) {
      await Promise.all(
        heights.slice(i, i + 10).map(async (height) => {
          try {
            const block = await withTimeout(client.block(height), TX_BLOCK_MS, 'tx-block');
            const ms = block.block.header.time.getTime();
            if (Number.isFinite(ms)) times.set(height, ms);
          } catch {
            /* the height estimate stands in */
          }
        }),
      );
    }

    const denom = txNativeDenom();
    const entries: ActivityEntry[] = [];
    for (const hit of shown) {
      let decoded: TxDecoded;
      try {
        const tx = decodeTxRaw(hit.tx);
        const first = tx.body?.messages?.[0];
        if (!first) continue;
        decoded = {
          hash: hit.hash,
          height: hit.height,
          code: hit.code,
          typeUrl: first.typeUrl,
          message: decodeMessage(first.typeUrl, first.value),
          feeAmount: tx.authInfo?.fee?.amount?.[0]?.amount,
        };
      } catch {
        continue;
      }
      entries.push(mapTxTransaction(decoded, owner, walletId, denom, times.get(hit.height)));
    }
    activityLog('info', 'tx mapped ' + entries.length + ' entries for ' + owner);
    return entries;
  } catch (error) {
    activityLog('error', 'tx fetch FAILED for ' + owner + ': ' + messageOf(error));
    console.error('fetchTxActivity error:', messageOf(error));
    throw error;
  } finally {
    try {
      client.disconnect();
    } catch {
      /* nothing to do */
    }
  }
}

const scrub = scrubApiKey;

export async function fetchSolanaActivity(address: string, walletId: string): Promise<ActivityEntry[]> {
  const rpc = activeRpcUrl('solana');
  activityLog('info', 'solana fetch start addr=' + address + ' rpc=' + loggableUrl(rpc));
  try {
    const connection = new Connection(rpc, 'confirmed');
    const list = await withTimeout(connection.getSignaturesForAddress(new PublicKey(address), { limit: LIMIT }), SOLANA_MS, 'solana-getSignaturesForAddress');
    activityLog('info', 'solana getSignatures returned ' + list.length + ' for ' + address);
    return mapSolanaSignatures(list, address, walletId);
  } catch (error) {
    const text = scrub(messageOf(error));
    activityLog('error', 'solana fetch FAILED for ' + address + ': ' + text);
    console.error('fetchSolanaActivity error:', text);
    throw new Error(text);
  }
}

/** Fetches the meaning of one Solana row once; a failure leaves the row as it was, marked loaded. */
export async function loadSolanaTxDetails(entry: ActivityEntry, update: (id: string, patch: Partial<ActivityEntry>) => void): Promise<void> {
  if (entry.chain !== 'solana' || entry.detailsLoaded || entry.loadingDetail) return;
  update(entry.id, { loadingDetail: true });
  try {
    const connection = new Connection(activeRpcUrl('solana'), 'confirmed');
    const tx = await withTimeout(
      connection.getParsedTransaction(entry.hash, { maxSupportedTransactionVersion: 0 }),
      SOLANA_MS,
      'solana-getParsedTransaction',
    );
    if (!tx) throw new Error('Transaction not found');
    const instructions = (tx.transaction.message.instructions ?? []).map((ix: any) => ({ ...ix, programId: ix.programId?.toBase58?.() ?? String(ix.programId) }));
    const detail = solanaDetail(instructions, entry.accountAddress);
    update(entry.id, {
      type: detail.type,
      amount: detail.amount,
      ticker: detail.ticker,
      counterparty: detail.counterparty,
      extras: { instructions: String(instructions.length) },
      loadingDetail: false,
      detailsLoaded: true,
    });
  } catch (error) {
    console.error('Failed to load Solana transaction detail:', scrub(messageOf(error)));
    update(entry.id, { loadingDetail: false, detailsLoaded: true });
  }
}

export const FETCHERS = { xrpl: fetchXrplActivity, tx: fetchTxActivity, solana: fetchSolanaActivity } as const;

export const targetText = (chain: string, address: string) => chain + ':' + shortenAddress(address);
