// TX-chain (Cosmos SDK) adapter: reads over Tendermint RPC and REST, protobuf builders, review
// decoding, REST simulation, SIGN_MODE_DIRECT signing in the core, broadcast with inclusion polling.
import { encodeSecp256k1Pubkey } from '@cosmjs/amino';
import { sha256 } from '@cosmjs/crypto';
import { fromBase64, fromHex, toBase64, toHex } from '@cosmjs/encoding';
import { encodePubkey, makeAuthInfoBytes } from '@cosmjs/proto-signing';
import {
  QueryClient,
  StargateClient,
  isDeliverTxFailure,
  setupDistributionExtension,
  setupStakingExtension,
} from '@cosmjs/stargate';
import type { DistributionExtension, StakingExtension } from '@cosmjs/stargate';
import { Tendermint37Client } from '@cosmjs/tendermint-rpc';
import { MsgRevoke } from 'cosmjs-types/cosmos/authz/v1beta1/tx';
import { MsgSend } from 'cosmjs-types/cosmos/bank/v1beta1/tx';
import { MsgWithdrawDelegatorReward } from 'cosmjs-types/cosmos/distribution/v1beta1/tx';
import { MsgVote } from 'cosmjs-types/cosmos/gov/v1beta1/tx';
import { MsgSend as NftMsgSend } from 'cosmjs-types/cosmos/nft/v1beta1/tx';
import {
  MsgBeginRedelegate,
  MsgCancelUnbondingDelegation,
  MsgDelegate,
  MsgUndelegate,
} from 'cosmjs-types/cosmos/staking/v1beta1/tx';
import { AuthInfo, SignDoc, TxBody, TxRaw } from 'cosmjs-types/cosmos/tx/v1beta1/tx';
import type { Any } from 'cosmjs-types/google/protobuf/any';
import { readJsonCache, withAbortTimer, withTimeout, writeJson } from '../../state/common';
import { TX_NATIVE_DENOM, activeRpcUrl } from '../../state/activeEndpoints';
import { fromAtomic, toAtomic } from '../../state/decimal';
import { TX_CAPABILITIES } from '../capabilities';
import { decoyBalance, decoyNftPage, decoySignAndBroadcast, decoySimulation, decoyStakingPositions, decoyValidators } from '../decoy';
import { assertNotDuress, isDuress } from '../duress';
import { TX_DEFAULT_RPC, txRestAddress } from '../endpoints';
import { currentEnvironment, findAccount, networkRow, walletSign } from '../env';
import type { Environment } from '../env';
import type {
  Balance,
  CancelUnbondRequest,
  ChainAdapter,
  ClaimRewardsRequest,
  DecodedTx,
  DelegateRequest,
  NftTransferRequest,
  RedelegateRequest,
  SignOptions,
  SimulationResult,
  StakingPosition,
  TokenBalance,
  TransferRequest,
  TxField,
  TxSignPayload,
  UnsignedTx,
  Validator,
  VoteRequest,
} from '../types';
import { toTxChainAddress } from './address';
import { FALLBACK_BONDED_TX } from './constants';
import type { TxAprEstimate } from './constants';

export { toTxChainAddress };
export { PSE_MONTHLY_POOL_TX, FALLBACK_BONDED_TX, FALLBACK_BASE_APR } from './constants';
export type { TxAprEstimate } from './constants';

const FEE_PER_MSG = 20000n;
const GAS_PER_MSG = 300000;
const CLOSE_BOUND_MS = 2000;
const META_CACHE_KEY = 'varnholm-tx-token-meta-cache';
const META_TTL_MS = 604_800_000;

export const TX_MSG = {
  send: '/cosmos.bank.v1beta1.MsgSend',
  delegate: '/cosmos.staking.v1beta1.MsgDelegate',
  undelegate: '/cosmos.staking.v1beta1.MsgUndelegate',
  redelegate: '/cosmos.staking.v1beta1.MsgBeginRedelegate',
  cancelUnbond: '/cosmos.staking.v1beta1.MsgCancelUnbondingDelegation',
  withdrawReward: '/cosmos.distribution.v1beta1.MsgWithdrawDelegatorReward',
  vote: '/cosmos.gov.v1beta1.MsgVote',
  nftSend: '/coreum.nft.v1beta1.MsgSend',
  cosmosNftSend: '/cosmos.nft.v1beta1.MsgSend',
  revoke: '/cosmos.authz.v1beta1.MsgRevoke',
} as const;

export function txChainConstants(environment: Environment = currentEnvironment()) {
  return environment === 'mainnet'
    ? { chainId: 'coreum-mainnet-1', denom: TX_NATIVE_DENOM.mainnet }
    : { chainId: 'coreum-testnet-1', denom: TX_NATIVE_DENOM.testnet };
}

export function txRpcUrl(): string {
  return activeRpcUrl('tx') || TX_DEFAULT_RPC[currentEnvironment()];
}

export function txRestUrl(): string {
  return txRestAddress(txRpcUrl());
}

const addr = (address: string) => toTxChainAddress(address, currentEnvironment());

type Queries = QueryClient & StakingExtension & DistributionExtension;

async function boundedClose(close: () => void | Promise<void>): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const work = Promise.resolve()
    .then(close)
    .catch(() => undefined);
  await Promise.race([work, new Promise<void>((resolve) => (timer = setTimeout(resolve, CLOSE_BOUND_MS)))]);
  clearTimeout(timer);
}

const CONNECT_MS = 8_000;
const READ_MS = 20_000;
const REST_MS = 10_000;
// A broadcast polls for inclusion for up to 60 s itself; its bound only catches a node that hangs.
const BROADCAST_MS = 75_000;

const txTimeout = (l: string, t: number) => `tx rpc timeout (${l}, ${t}ms)`;

/**
 * Opens the chain client and the query client for one operation and always closes both. Each
 * connection and the operation itself run under a time limit, so a hung node fails the caller
 * instead of blocking it.
 */
async function withClients<T>(fn: (chain: StargateClient, queries: Queries) => Promise<T>, limitMs = READ_MS): Promise<T> {
  const rpc = txRpcUrl();
  const chainTm = await withTimeout(Tendermint37Client.connect(rpc), CONNECT_MS, 'connect', txTimeout);
  let queryTm: Tendermint37Client | undefined;
  try {
    const chain = await withTimeout(StargateClient.create(chainTm), CONNECT_MS, 'connect', txTimeout);
    queryTm = await withTimeout(Tendermint37Client.connect(rpc), CONNECT_MS, 'connect', txTimeout);
    const queries = QueryClient.withExtensions(queryTm, setupStakingExtension, setupDistributionExtension);
    return await withTimeout(fn(chain, queries), limitMs, 'query', txTimeout);
  } finally {
    const q = queryTm;
    await Promise.all([boundedClose(() => chainTm.disconnect()), q ? boundedClose(() => q.disconnect()) : undefined]);
  }
}

const shortest = (atomic: bigint | number) => String(Number(atomic) / 1_000_000);

function intOf(value: unknown): bigint {
  try {
    const text = String(value ?? '0');
    return /^\d+$/.test(text) ? BigInt(text) : 0n;
  } catch {
    return 0n;
  }
}

async function getBalance(address: string): Promise<Balance> {
  if (isDuress()) return decoyBalance('tx', address);
  const owner = addr(address);
  const { denom } = txChainConstants();
  return withClients(async (chain, q) => {
    const available = intOf((await chain.getBalance(owner, denom)).amount);
    const delegations = await q.staking.delegatorDelegations(owner);
    const delegated = delegations.delegationResponses.reduce((s, d) => s + intOf(d.balance?.amount), 0n);
    const unbondingResp = await q.staking.delegatorUnbondingDelegations(owner);
    const unbonding = unbondingResp.unbondingResponses.reduce(
      (s, u) => s + u.entries.reduce((t, e) => t + intOf(e.balance), 0n),
      0n,
    );
    return {
      total: shortest(available + delegated + unbonding),
      available: shortest(available),
      reserved: shortest(delegated + unbonding),
      ticker: 'TX',
      usdPrice: null,
    };
  });
}

interface TokenMeta {
  symbol: string;
  name: string;
  precision: number;
}

interface MetaCache {
  fetchedAt: number;
  byDenom: Record<string, TokenMeta>;
}

function readMetaCache(): MetaCache {
  return readJsonCache<MetaCache>(META_CACHE_KEY, META_TTL_MS, (c) => !!c.byDenom) ?? { fetchedAt: Date.now(), byDenom: {} };
}

function getJson(url: string): Promise<any | undefined> {
  return withAbortTimer(REST_MS, async (signal) => {
    const response = await fetch(url, { signal });
    if (!response.ok) return undefined;
    return response.json();
  });
}

async function resolveMeta(rest: string, denom: string): Promise<TokenMeta | undefined> {
  if (denom.startsWith('ibc/')) {
    const hash = denom.slice(4);
    // Chain-supplied text never shapes a request path: only a trace hash is accepted.
    if (!/^[0-9A-Fa-f]{64}$/.test(hash)) return undefined;
    const body = await getJson(`${rest}/ibc/apps/transfer/v1/denom_traces/${hash}`);
    const base = body?.denom_trace?.base_denom;
    if (typeof base !== 'string' || !base) return undefined;
    const stripped = base.startsWith('u') ? base.slice(1) : base;
    return { symbol: stripped ? stripped.toUpperCase() : base, name: base, precision: 6 };
  }
  // A failing request (network, unreadable body) skips the denom; only an answer without a
  // fungible-token record moves on to the bank metadata.
  const ft = await getJson(`${rest}/coreum/asset/ft/v1/tokens/${encodeURIComponent(denom)}`);
  if (ft?.token?.symbol !== undefined && ft?.token?.symbol !== null) {
    const precision = Number(ft.token.precision);
    return { symbol: String(ft.token.symbol), name: String(ft.token.symbol), precision: Number.isFinite(precision) ? precision : 6 };
  }
  const bank = await getJson(`${rest}/cosmos/bank/v1beta1/denoms_metadata/${encodeURIComponent(denom)}`);
  const meta = bank?.metadata;
  if (meta?.symbol === undefined || meta?.symbol === null) return undefined;
  const unit = Array.isArray(meta.denom_units) ? meta.denom_units.find((u: any) => u?.denom === meta.display) : undefined;
  let precision = 6;
  if (unit) {
    const exponent = Number(unit.exponent);
    precision = Number.isFinite(exponent) && unit.exponent !== '' && unit.exponent !== null ? exponent : 0;
  }
  return { symbol: String(meta.symbol), name: meta.name ? String(meta.name) : String(meta.symbol), precision };
}

/** Metadata of the given denoms: cache first, then one request after another; failures only drop metadata. */
export async function txTokenMetadata(denoms: string[]): Promise<Record<string, TokenMeta>> {
  const out: Record<string, TokenMeta> = {};
  if (isDuress() || denoms.length === 0) return out;
  const cache = readMetaCache();
  const rest = txRestUrl();
  let added = false;
  for (const denom of denoms) {
    if (cache.byDenom[denom]) {
      out[denom] = cache.byDenom[denom];
      continue;
    }
    try {
      const meta = await resolveMeta(rest, denom);
      if (meta) {
        out[denom] = meta;
        cache.byDenom[denom] = meta;
        added = true;
      }
    } catch {
      /* this denom stays without metadata */
    }
  }
  if (added) {
    cache.fetchedAt = Date.now();
    writeJson(META_CACHE_KEY, cache);
  }
  return out;
}

async function getTokenBalances(address: string, ids: string[]): Promise<TokenBalance[]> {
  if (isDuress()) return [];
  const { denom: native } = txChainConstants();
  const balances = await withClients((chain) => chain.getAllBalances(addr(address)));
  const kept = balances.filter((b) => b.denom !== native && (ids.length === 0 || ids.includes(b.denom)));
  const meta = await txTokenMetadata(kept.map((b) => b.denom));
  return kept.map((b) => {
    const m = meta[b.denom];
    const decimals = m ? m.precision : 6;
    return {
      id: b.denom,
      symbol: m?.symbol ?? b.denom.toUpperCase(),
      name: m?.name ?? b.denom,
      decimals,
      amount: decimals > 0 ? fromAtomic(b.amount, decimals) : b.amount,
      usdValue: null,
      verified: false,
    };
  });
}

function anyOf(typeUrl: string, value: Uint8Array): Any {
  return { typeUrl, value };
}

interface SignerInfo {
  accountNumber: number;
  sequence: number;
}

/** Shared transaction assembly: body, single-signer auth info with the fee per message. */
function assemble(
  messages: Any[],
  memo: string,
  publicKeyHex: string,
  signer: SignerInfo,
  chainId: string,
  denom: string,
): UnsignedTx<TxSignPayload> {
  const count = BigInt(Math.max(1, messages.length));
  const feeAmount = FEE_PER_MSG * count;
  const bodyBytes = TxBody.encode(
    TxBody.fromPartial({ messages, memo, timeoutHeight: 0n, extensionOptions: [], nonCriticalExtensionOptions: [] }),
  ).finish();
  const pubkey = encodePubkey(encodeSecp256k1Pubkey(fromHex(publicKeyHex)));
  const authInfoBytes = makeAuthInfoBytes(
    [{ pubkey, sequence: signer.sequence }],
    [{ denom, amount: feeAmount.toString() }],
    GAS_PER_MSG * Number(count),
    undefined,
    undefined,
  );
  return {
    chain: 'tx',
    payload: { bodyBytes: toBase64(bodyBytes), authInfoBytes: toBase64(authInfoBytes), accountNumber: signer.accountNumber, chainId },
    estimatedFee: (Number(feeAmount) / 1_000_000).toFixed(6),
    feeTicker: 'TX',
  };
}

async function lookupSigner(address: string): Promise<SignerInfo> {
  const account = await withClients((chain) => chain.getAccount(address));
  if (!account) throw new Error(`Account not found: ${address}`);
  return { accountNumber: account.accountNumber, sequence: account.sequence };
}

async function build(signerAddress: string, publicKeyHex: string, messages: Any[], memo = ''): Promise<UnsignedTx<TxSignPayload>> {
  const { chainId, denom } = txChainConstants();
  const signer = await lookupSigner(signerAddress);
  return assemble(messages, memo, publicKeyHex, signer, chainId, denom);
}

function coin(amount: string) {
  return { denom: txChainConstants().denom, amount: toAtomic(amount, 6) };
}

async function buildTransfer(req: TransferRequest): Promise<UnsignedTx<TxSignPayload>> {
  const { chainId, denom } = txChainConstants();
  let amount: { denom: string; amount: string };
  if (req.token) {
    // Token amounts arrive in atomic units of their denom and are carried unchanged.
    if (!/^\d+$/.test(req.amount)) throw new Error(`invalid amount: ${req.amount}`);
    amount = { denom: req.token, amount: req.amount };
  } else {
    amount = { denom, amount: toAtomic(req.amount, 6) };
  }
  const from = addr(req.from.address);
  const msg = anyOf(
    TX_MSG.send,
    MsgSend.encode(MsgSend.fromPartial({ fromAddress: from, toAddress: addr(req.to), amount: [amount] })).finish(),
  );
  if (isDuress()) return assemble([msg], req.memo ?? '', req.from.publicKey, { accountNumber: 1, sequence: 0 }, chainId, denom);
  return build(from, req.from.publicKey, [msg], req.memo ?? '');
}

async function buildDelegate(req: DelegateRequest): Promise<UnsignedTx<TxSignPayload>> {
  await assertNotDuress();
  const delegator = addr(req.account.address);
  const value = MsgDelegate.encode(
    MsgDelegate.fromPartial({ delegatorAddress: delegator, validatorAddress: req.validator, amount: coin(req.amount) }),
  ).finish();
  return build(delegator, req.account.publicKey, [anyOf(TX_MSG.delegate, value)]);
}

async function buildUndelegate(req: DelegateRequest): Promise<UnsignedTx<TxSignPayload>> {
  await assertNotDuress();
  const delegator = addr(req.account.address);
  const value = MsgUndelegate.encode(
    MsgUndelegate.fromPartial({ delegatorAddress: delegator, validatorAddress: req.validator, amount: coin(req.amount) }),
  ).finish();
  return build(delegator, req.account.publicKey, [anyOf(TX_MSG.undelegate, value)]);
}

async function buildCancelUnbond(req: CancelUnbondRequest): Promise<UnsignedTx<TxSignPayload>> {
  await assertNotDuress();
  const delegator = addr(req.account.address);
  const value = MsgCancelUnbondingDelegation.encode(
    MsgCancelUnbondingDelegation.fromPartial({
      delegatorAddress: delegator,
      validatorAddress: req.validator,
      amount: coin(req.amount),
      creationHeight: BigInt(req.creationHeight),
    }),
  ).finish();
  return build(delegator, req.account.publicKey, [anyOf(TX_MSG.cancelUnbond, value)]);
}

async function buildClaimRewards(req: ClaimRewardsRequest): Promise<UnsignedTx<TxSignPayload>> {
  await assertNotDuress();
  const delegator = addr(req.account.address);
  const messages = req.validators.map((validator) =>
    anyOf(
      TX_MSG.withdrawReward,
      MsgWithdrawDelegatorReward.encode(
        MsgWithdrawDelegatorReward.fromPartial({ delegatorAddress: delegator, validatorAddress: validator }),
      ).finish(),
    ),
  );
  return build(delegator, req.account.publicKey, messages);
}

async function buildRedelegate(req: RedelegateRequest): Promise<UnsignedTx<TxSignPayload>> {
  await assertNotDuress();
  const delegator = addr(req.account.address);
  const value = MsgBeginRedelegate.encode(
    MsgBeginRedelegate.fromPartial({
      delegatorAddress: delegator,
      validatorSrcAddress: req.fromValidator,
      validatorDstAddress: req.toValidator,
      amount: coin(req.amount),
    }),
  ).finish();
  return build(delegator, req.account.publicKey, [anyOf(TX_MSG.redelegate, value)]);
}

async function buildVote(req: VoteRequest): Promise<UnsignedTx<TxSignPayload>> {
  await assertNotDuress();
  const voter = addr(req.account.address);
  const value = MsgVote.encode(
    MsgVote.fromPartial({ proposalId: BigInt(req.proposalId), voter, option: req.option }),
  ).finish();
  return build(voter, req.account.publicKey, [anyOf(TX_MSG.vote, value)]);
}

async function buildNFTTransfer(req: NftTransferRequest): Promise<UnsignedTx<TxSignPayload>> {
  await assertNotDuress();
  const sender = addr(req.from.address);
  const { chainId, denom } = txChainConstants();
  const signer = await lookupSigner(sender);
  if (!req.collection) throw new Error('NFT collection (classId) is required for Coreum NFT transfers');
  const value = NftMsgSend.encode(
    NftMsgSend.fromPartial({ classId: req.collection, id: req.nftId, sender, receiver: addr(req.to) }),
  ).finish();
  return assemble([anyOf(TX_MSG.nftSend, value)], '', req.from.publicKey, signer, chainId, denom);
}

/** An authz revoke signed by the granter; offline (sequence 0, account number 0) in a duress session. */
export async function buildAuthzRevoke(
  granter: string,
  grantee: string,
  msgTypeUrl: string,
  publicKeyHex: string,
): Promise<UnsignedTx<TxSignPayload>> {
  const { chainId, denom } = txChainConstants();
  const g = addr(granter);
  const value = MsgRevoke.encode(MsgRevoke.fromPartial({ granter: g, grantee: addr(grantee), msgTypeUrl })).finish();
  const messages = [anyOf(TX_MSG.revoke, value)];
  if (isDuress()) return assemble(messages, '', publicKeyHex, { accountNumber: 0, sequence: 0 }, chainId, denom);
  return build(g, publicKeyHex, messages);
}

const VOTE_OPTIONS: Record<number, string> = { 1: 'YES', 2: 'ABSTAIN', 3: 'NO', 4: 'NO_WITH_VETO' };

const coinText = (c: { amount: string; denom: string } | undefined) => (c ? `${c.amount} ${c.denom}` : undefined);

async function parseTransaction(tx: UnsignedTx): Promise<DecodedTx> {
  const p = tx.payload as TxSignPayload;
  const body = TxBody.decode(fromBase64(p.bodyBytes));
  const fields: TxField[] = [];
  const warnings: string[] = [];
  const add = (label: string, value: string, warn: TxField['warn'] = 'none') => fields.push({ label, value, warn });
  let summary = 'Transaction';
  for (const msg of body.messages) {
    switch (msg.typeUrl) {
      case TX_MSG.send: {
        const m = MsgSend.decode(msg.value);
        add('From', m.fromAddress);
        add('To', m.toAddress);
        for (const c of m.amount) add('Amount', `${c.amount} ${c.denom}`);
        summary = `Transfer to ${m.toAddress.slice(0, 10)}...`;
        break;
      }
      case TX_MSG.nftSend:
      case TX_MSG.cosmosNftSend: {
        const m = NftMsgSend.decode(msg.value);
        add('From', m.sender);
        add('To', m.receiver);
        add('Class', m.classId);
        add('ID', m.id);
        summary = `NFT Transfer (${m.classId})`;
        break;
      }
      case TX_MSG.vote: {
        const m = MsgVote.decode(msg.value);
        const id = m.proposalId.toString();
        add('Voter', m.voter);
        add('Proposal ID', id || 'unknown');
        add('Vote Option', VOTE_OPTIONS[m.option] ?? `UNKNOWN(${m.option})`);
        summary = `Vote on Proposal #${id}`;
        break;
      }
      case TX_MSG.delegate: {
        const m = MsgDelegate.decode(msg.value);
        add('Delegator', m.delegatorAddress);
        add('Validator', m.validatorAddress);
        if (m.amount) add('Delegate amount', coinText(m.amount)!);
        summary = `Delegate to ${m.validatorAddress.slice(0, 18)}…`;
        break;
      }
      case TX_MSG.undelegate: {
        const m = MsgUndelegate.decode(msg.value);
        add('Delegator', m.delegatorAddress);
        add('Validator', m.validatorAddress);
        if (m.amount) add('Undelegate amount', coinText(m.amount)!, 'amber');
        warnings.push(
          'Undelegate starts a 7-day unbonding period — funds are locked and earn no rewards until completion. You can cancel mid-unbonding via Settings → Staking if you change your mind.',
        );
        summary = `Undelegate from ${m.validatorAddress.slice(0, 18)}…`;
        break;
      }
      case TX_MSG.redelegate: {
        const m = MsgBeginRedelegate.decode(msg.value);
        add('Delegator', m.delegatorAddress);
        add('From validator', m.validatorSrcAddress);
        add('To validator', m.validatorDstAddress);
        if (m.amount) add('Redelegate amount', coinText(m.amount)!);
        summary = `Redelegate ${m.validatorSrcAddress.slice(0, 12)}… → ${m.validatorDstAddress.slice(0, 12)}…`;
        break;
      }
      case TX_MSG.cancelUnbond: {
        const m = MsgCancelUnbondingDelegation.decode(msg.value);
        add('Delegator', m.delegatorAddress);
        add('Validator', m.validatorAddress);
        add('Cancel amount', coinText(m.amount) ?? '—');
        add('Unbonding entry', `at block ${m.creationHeight.toString()}`);
        summary = `Cancel unbond from ${m.validatorAddress.slice(0, 18)}…`;
        break;
      }
      case TX_MSG.withdrawReward: {
        const m = MsgWithdrawDelegatorReward.decode(msg.value);
        add('Delegator', m.delegatorAddress);
        add('Validator', m.validatorAddress);
        summary = `Claim rewards from ${m.validatorAddress.slice(0, 18)}…`;
        break;
      }
      default:
        add('Unknown message type', msg.typeUrl, 'red');
        warnings.push(
          `TX message type "${msg.typeUrl}" is not specifically decoded by this build. Inspect the raw payload before signing.`,
        );
    }
  }
  if (body.memo) add('Memo', body.memo);
  const auth = AuthInfo.decode(fromBase64(p.authInfoBytes));
  const gas = auth.fee?.gasLimit ?? 0n;
  if (gas !== 0n) {
    add('Gas Limit', gas.toString());
    const first = auth.fee?.amount?.[0];
    if (first) add('Fee', `${first.amount} ${first.denom}`);
  }
  if (fields.length === 0) {
    add('Status', 'Could not decode TX message — do not sign', 'red');
    if (warnings.length === 0) warnings.push('Parser produced no fields. Refuse to sign.');
  }
  return { summary, fields, warnings };
}

async function simulateTransaction(tx: UnsignedTx): Promise<SimulationResult> {
  if (isDuress()) return decoySimulation();
  try {
    const p = tx.payload as TxSignPayload;
    const raw = TxRaw.encode(
      TxRaw.fromPartial({
        bodyBytes: fromBase64(p.bodyBytes),
        authInfoBytes: fromBase64(p.authInfoBytes),
        signatures: [new Uint8Array(64)],
      }),
    ).finish();
    const answer = await withAbortTimer(REST_MS, async (signal) => {
      const response = await fetch(`${txRestUrl()}/cosmos/tx/v1beta1/simulate`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ tx_bytes: toBase64(raw) }),
        signal,
      });
      return { status: response.status, ok: response.ok, json: response.ok ? ((await response.json()) as any) : undefined };
    });
    if (!answer.ok) return { outcome: 'warn', stateChanges: [], message: `Simulation endpoint error: ${answer.status}` };
    const json = answer.json;
    const stateChanges = [];
    for (const event of json?.result?.events ?? []) {
      if (event?.type !== 'transfer') continue;
      const attrs: any[] = Array.isArray(event.attributes) ? event.attributes : [];
      const recipient = attrs.find((a) => a?.key === 'recipient');
      const amount = attrs.find((a) => a?.key === 'amount');
      if (recipient && amount) stateChanges.push({ label: `Transfer to ${recipient.value}`, before: '—', after: String(amount.value) });
    }
    const used = json?.gas_info?.gas_used ?? json?.gas_info?.gasUsed;
    const wanted = json?.gas_info?.gas_wanted ?? json?.gas_info?.gasWanted;
    if (used === undefined || used === null) return { outcome: 'warn', stateChanges, message: 'Simulation returned no gas info' };
    return { outcome: 'ok', stateChanges, message: `Gas estimate: ${used} used (limit: ${wanted})` };
  } catch (error) {
    return { outcome: 'warn', stateChanges: [], message: `Simulation unavailable: ${(error as Error)?.message ?? String(error)}` };
  }
}

async function signAndBroadcast(tx: UnsignedTx, options: SignOptions): Promise<string> {
  if (isDuress()) return decoySignAndBroadcast('tx', options?.accountId);
  const account = findAccount(options?.accountId);
  const p = tx.payload as TxSignPayload;
  const bodyBytes = fromBase64(p.bodyBytes);
  const authInfoBytes = fromBase64(p.authInfoBytes);
  const signDoc = SignDoc.encode(
    SignDoc.fromPartial({ bodyBytes, authInfoBytes, chainId: p.chainId, accountNumber: BigInt(p.accountNumber) }),
  ).finish();
  const signature = await walletSign({
    walletId: account.walletId,
    derivationPath: account.derivationPath ?? '',
    mode: 'secp256k1-compact',
    bytesHex: toHex(sha256(signDoc)),
  });
  const sigBytes = fromHex(signature);
  if (sigBytes.length !== 64) throw new Error('wallet_sign returned a signature of the wrong length');
  const raw = TxRaw.encode(TxRaw.fromPartial({ bodyBytes, authInfoBytes, signatures: [sigBytes] })).finish();
  const result = await withClients((chain) => chain.broadcastTx(raw, 60_000, 3_000), BROADCAST_MS);
  if (isDeliverTxFailure(result)) {
    throw new Error(result.rawLog ? `Broadcast failed: ${result.rawLog}` : `Broadcast failed: code ${result.code}`);
  }
  return result.transactionHash.toUpperCase();
}

async function getStakingPositions(address: string): Promise<StakingPosition[]> {
  if (isDuress()) return decoyStakingPositions('tx', address);
  const delegator = addr(address);
  const { denom } = txChainConstants();
  return withClients(async (_chain, q) => {
    const monikers = new Map<string, string>();
    try {
      const bonded = await q.staking.validators('BOND_STATUS_BONDED');
      for (const v of bonded.validators)
        monikers.set(v.operatorAddress, v.description?.moniker || v.operatorAddress.slice(0, 18));
    } catch {
      /* names degrade to addresses */
    }
    const delegations = await q.staking.delegatorDelegations(delegator);
    const positions: StakingPosition[] = [];
    for (const d of delegations.delegationResponses) {
      const validatorAddress = d.delegation?.validatorAddress;
      if (!validatorAddress) continue;
      let reward = '0';
      try {
        const rewards = await q.distribution.delegationRewards(delegator, validatorAddress);
        const own = rewards.rewards.find((c) => c.denom === denom);
        if (own) reward = fromAtomic(own.amount, 24);
      } catch {
        /* reward stays 0 */
      }
      let unbonding: StakingPosition['unbonding'] = [];
      try {
        const all = await q.staking.delegatorUnbondingDelegations(delegator);
        unbonding = all.unbondingResponses
          .filter((u) => u.delegatorAddress === delegator && u.validatorAddress === validatorAddress)
          .flatMap((u) =>
            u.entries.map((e) => ({
              amount: shortest(intOf(e.balance)),
              completesAt: e.completionTime
                ? Number(e.completionTime.seconds) * 1000 + Math.floor(e.completionTime.nanos / 1_000_000)
                : Date.now(),
              creationHeight: Number(e.creationHeight ?? 0n),
            })),
          );
      } catch {
        unbonding = [];
      }
      positions.push({
        validator: {
          address: validatorAddress,
          moniker: monikers.get(validatorAddress) ?? validatorAddress.slice(0, 18),
          commission: 0.05,
          apy: null,
          uptime: null,
          votingPower: 0,
          jailed: false,
        },
        delegated: shortest(intOf(d.balance?.amount)),
        unbonding,
        pendingRewards: [{ stream: 'base', amount: reward }],
        strategy: 'manual',
      });
    }
    return positions;
  });
}

async function getValidators(): Promise<Validator[]> {
  if (isDuress()) return decoyValidators('tx');
  return withClients(async (_chain, q) => {
    const { validators } = await q.staking.validators('BOND_STATUS_BONDED');
    const total = validators.reduce((s, v) => s + intOf(v.tokens), 0n);
    return validators.map((v) => ({
      address: v.operatorAddress ?? '',
      moniker: v.description?.moniker || '?',
      commission: v.commission?.commissionRates?.rate ? Number(v.commission.commissionRates.rate) / 1e18 : 0,
      apy: null,
      uptime: null,
      votingPower: total > 0n ? Number((intOf(v.tokens) * 10_000n) / total) / 10_000 : 0,
      jailed: v.jailed ?? false,
    }));
  });
}

/** Live estimate of the net base staking APR; only a failure to connect fails it. */
export async function estimateTxStakingApr(commission = 0.05): Promise<TxAprEstimate> {
  return withClients(async (_chain, q) => {
    let bonded = 0n;
    try {
      bonded = intOf((await q.staking.pool()).pool?.bondedTokens);
    } catch {
      bonded = 0n;
    }
    const live = bonded > 0n;
    let baseAprNet: number | null = null;
    if (live) {
      try {
        const rest = txRestUrl();
        let tax = 0.05;
        try {
          const params = await getJson(`${rest}/cosmos/distribution/v1beta1/params`);
          const t = Number(params?.params?.community_tax);
          if (params?.params?.community_tax !== undefined && Number.isFinite(t) && t >= 0 && t < 1) tax = t;
        } catch {
          /* default tax */
        }
        const provisions = Number((await getJson(`${rest}/cosmos/mint/v1beta1/annual_provisions`))?.annual_provisions);
        if (Number.isFinite(provisions) && provisions > 0) {
          const apr = (provisions / Number(bonded)) * (1 - tax) * (1 - commission);
          baseAprNet = Number.isFinite(apr) && apr > 0 && apr < 1 ? apr : null;
        }
      } catch {
        baseAprNet = null;
      }
    }
    return {
      bondedTokens: live ? Number(bonded) / 1_000_000 : FALLBACK_BONDED_TX,
      bondedLive: live,
      baseAprNet,
      assumedCommission: commission,
    };
  });
}

export const txAdapter: ChainAdapter = {
  chainId: 'tx',
  capabilities: TX_CAPABILITIES,
  getBalance,
  getTokenBalances,
  getNFTs: async (address) => (isDuress() ? decoyNftPage('tx', address) : { items: [], nextCursor: null, total: 0 }),
  buildTransfer,
  parseTransaction,
  simulateTransaction,
  signAndBroadcast,
  getStakingPositions,
  getValidators,
  buildDelegate,
  buildUndelegate,
  buildCancelUnbond,
  buildClaimRewards,
  buildRedelegate,
  buildVote,
  buildNFTTransfer,
};
