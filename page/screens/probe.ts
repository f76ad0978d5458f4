// Account probes for import discovery: does an address have any history or balance on its chain?
// A probe never throws; a node that fails or does not answer gives "unknown" with the reason.
import { StargateClient } from '@cosmjs/stargate';
import { Connection, PublicKey } from '@solana/web3.js';
import { withXrplClient } from '../chains/xrpl/adapter';
import { toTxChainAddress } from '../chains/tx/address';
import { scrubApiKey, withTimeout } from '../state/common';
import { activeRpcUrl, currentNetworkEnv } from '../state/activeEndpoints';
import type { ChainId } from '../state/store';
import type { ProbeResult } from './walletImport';

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

function isActNotFound(value: unknown): boolean {
  const v = value as { error?: unknown; result?: { error?: unknown }; data?: { error?: unknown } } | null;
  return v?.error === 'actNotFound' || v?.result?.error === 'actNotFound' || v?.data?.error === 'actNotFound';
}

async function probeXrpl(address: string): Promise<ProbeResult> {
  try {
    const answer = await withXrplClient((client) =>
      withTimeout(client.request({ command: 'account_info', account: address } as any), 6000, 'xrpl-account_info'),
    );
    if (isActNotFound(answer)) return { state: 'empty' };
    const result = (answer as { result?: { account_data?: unknown } })?.result;
    if (result?.account_data) return { state: 'active' };
    return { state: 'unknown', detail: 'unexpected response shape' };
  } catch (error) {
    if (isActNotFound(error) || /actNotFound/.test(messageOf(error))) return { state: 'empty' };
    return { state: 'unknown', detail: messageOf(error) };
  }
}

async function probeTx(address: string): Promise<ProbeResult> {
  const owner = toTxChainAddress(address, currentNetworkEnv());
  let client: StargateClient | undefined;
  try {
    client = await withTimeout(StargateClient.connect(activeRpcUrl('tx')), 8000, 'tx-connect');
    const c = client;
    const balances = await withTimeout(c.getAllBalances(owner), 6000, 'tx-getAllBalances');
    if (balances.length > 0) return { state: 'active' };
    const account = await withTimeout(c.getAccount(owner), 6000, 'tx-getAccount');
    return { state: account ? 'active' : 'empty' };
  } catch (error) {
    return { state: 'unknown', detail: messageOf(error) };
  } finally {
    try {
      client?.disconnect();
    } catch {
      /* a failed disconnect changes nothing */
    }
  }
}

async function probeSolana(address: string): Promise<ProbeResult> {
  try {
    const connection = new Connection(activeRpcUrl('solana'), 'confirmed');
    const key = new PublicKey(address);
    const signatures = await withTimeout(connection.getSignaturesForAddress(key, { limit: 1 }), 8000, 'solana-getSignaturesForAddress');
    if (signatures.length > 0) return { state: 'active' };
    const balance = await withTimeout(connection.getBalance(key), 5000, 'solana-getBalance');
    return { state: balance > 0 ? 'active' : 'empty' };
  } catch (error) {
    // The provider key in an endpoint's query must not reach the screen.
    return { state: 'unknown', detail: scrubApiKey(messageOf(error)) };
  }
}

export function probeAccount(chain: ChainId, address: string): Promise<ProbeResult> {
  if (chain === 'xrpl') return probeXrpl(address);
  if (chain === 'tx') return probeTx(address);
  return probeSolana(address);
}
