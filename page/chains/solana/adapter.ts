// Solana adapter: JSON-RPC reads with time limits and fallbacks, token metadata, validator
// names, prices and MEV figures, legacy builders, review decoding, simulation and core signing.
import {
  AddressLookupTableAccount,
  Authorized,
  Connection,
  Keypair,
  Lockup,
  type MessageV0,
  PublicKey,
  StakeProgram,
  SystemProgram,
  Transaction,
  TransactionInstruction,
  VersionedTransaction,
} from '@solana/web3.js';
import {
  createAssociatedTokenAccountInstruction,
  createTransferCheckedInstruction,
  getAssociatedTokenAddressSync,
} from '@solana/spl-token';
import { Buffer } from 'buffer';
import { scrubApiKey, base64ToBytes, bytesToBase64, bytesToHex, hexToBytes, readJson, readJsonCache, withAbortTimer, withTimeout, writeJson } from '../../state/common';
import { activeRpcUrl } from '../../state/activeEndpoints';
import { fromAtomic, toAtomic } from '../../state/decimal';
import { SOLANA_CAPABILITIES } from '../capabilities';
import { decoyBalance, decoyNftPage, decoySignAndBroadcast, decoySimulation, decoyStakingPositions, decoyValidators } from '../decoy';
import { assertNotDuress, isDuress } from '../duress';
import { JITO_VALIDATORS_URL, JUPITER_PRICE_URL, defaultRow } from '../endpoints';
import { currentEnvironment, decentralizationMode, findAccount, walletSign } from '../env';
import type {
  Balance,
  ChainAdapter,
  ClaimRewardsRequest,
  DecodedTx,
  DelegateRequest,
  JupiterSwapPayload,
  NftTransferRequest,
  SignOptions,
  SimulationResult,
  SolanaTxPayload,
  StakingPosition,
  TokenBalance,
  TransferRequest,
  UnsignedTx,
  Validator,
  VoteRequest,
} from '../types';
import { checkSwapEffect, type RawAccount } from './effect';
import { transactionFee, solText } from './fee';
import { CAST_VOTE_TAG, PROGRAM_IDS } from './programs';
import { mintDecimals, priorityCap, reviewSolanaTransaction, versionedFee } from './review';

export { PROGRAM_IDS };

// The token-program helpers read the global Buffer at call time; the page has none of its own.
if (typeof (globalThis as { Buffer?: unknown }).Buffer === 'undefined') (globalThis as { Buffer?: unknown }).Buffer = Buffer;

/**
 * Time limits of the requests a signing flow waits on (building, simulating, submitting): a node
 * that takes a request and never answers must not leave a form or the review dialog waiting.
 */
export const NODE_LIMIT_MS = 8000;
/** A submission may take longer (the node simulates it first); past this the answer is given up. */
export const SUBMIT_LIMIT_MS = 30_000;
const DEFAULT_PATH = "m/44'/501'/0'/0'";
const STAKE_SPACE = 200;
const U64_MAX = 18446744073709551615n;
const PRICE_LIMIT = 50;
const JITO_CACHE_KEY = 'varnholm-jito-validator-cache';
const META_CACHE_KEY = 'varnholm-solana-token-meta-cache';
const INFO_CACHE_KEY = 'varnholm-solana-validator-info-cache';
const JITO_TTL = 30 * 60_000;
const META_TTL = 7 * 86_400_000;
const INFO_TTL = 86_400_000;

export { isDecentralizationMode } from '../mode';

export function solanaRpcUrl(): string {
  return activeRpcUrl('solana') || defaultRow('solana', currentEnvironment()).rpcUrl;
}

export { scrubApiKey };

function connection(): Connection {
  // The page's fetch as it is at the time of the call (the client library would keep the one it
  // found when it loaded).
  return new Connection(solanaRpcUrl(), { commitment: 'confirmed', fetch: (input, init) => globalThis.fetch(input, init) });
}

const messageOf = (e: unknown) => scrubApiKey(e instanceof Error ? e.message : String(e));

function timed<T>(label: string, ms: number, work: Promise<T>): Promise<T> {
  return withTimeout(work, ms, label, (l, t) => `solana rpc timeout (${l}, ${t}ms)`);
}

async function timedOr<T>(label: string, ms: number, work: () => Promise<T>, fallback: T): Promise<T> {
  try {
    return await timed(label, ms, work());
  } catch (error) {
    console.warn(`[solana] ${label} fell back:`, messageOf(error));
    return fallback;
  }
}

/** Rethrows any failure with the provider key removed from its text. */
function guarded<A extends unknown[], R>(fn: (...args: A) => Promise<R>): (...args: A) => Promise<R> {
  return async (...args: A) => {
    try {
      return await fn(...args);
    } catch (error) {
      const text = error instanceof Error ? error.message : String(error);
      const clean = scrubApiKey(text);
      if (clean === text && error instanceof Error) throw error;
      throw new Error(clean);
    }
  };
}


/** Lamports as the shortest exact SOL text ("1.5", "2"): delegations past 9 million SOL exceed a double. */
export function lamportsToShortest(lamports: bigint | number): string {
  const text = fromAtomic(BigInt(lamports), 9);
  return text.replace(/0+$/, '').replace(/\.$/, '');
}

async function getBalance(address: string): Promise<Balance> {
  if (isDuress()) return decoyBalance('solana', address);
  const conn = connection();
  const owner = new PublicKey(address);
  const lamports = await timed('getBalance', 6000, conn.getBalance(owner));
  const rent = await timedOr('getMinimumBalanceForRentExemption', 6000, () => conn.getMinimumBalanceForRentExemption(0), 0);
  // Integer lamports all the way; eight decimals shown, the ninth cut (never rounded up).
  const total = BigInt(Math.trunc(lamports));
  const reserved = BigInt(Math.trunc(rent));
  const sol8 = (l: bigint) => fromAtomic(l, 9).slice(0, -1);
  return {
    total: sol8(total),
    available: sol8(total > reserved ? total - reserved : 0n),
    reserved: sol8(reserved),
    ticker: 'SOL',
    usdPrice: null,
  };
}

export interface PriceAnswer {
  data: Record<string, { usdPrice?: number }>;
  fetchedAt: number;
}

/** USD prices of up to 50 mints from the swap aggregator's price API. */
export async function fetchSolanaTokenPrices(mints: string[]): Promise<PriceAnswer> {
  if (mints.length === 0 || decentralizationMode() || isDuress()) return { data: {}, fetchedAt: Date.now() };
  if (mints.length > PRICE_LIMIT)
    throw new Error(`Jupiter API supports max ${PRICE_LIMIT} ids per request; got ${mints.length}`);
  return withAbortTimer(5000, async (signal) => {
    const response = await fetch(`${JUPITER_PRICE_URL}?ids=${mints.map(encodeURIComponent).join(',')}`, { signal });
    if (!response.ok) throw new Error(`Jupiter API error: ${response.status}`);
    return { data: (await response.json()) as PriceAnswer['data'], fetchedAt: Date.now() };
  });
}

interface TokenMeta {
  symbol: string;
  name: string;
  iconUrl?: string;
}

async function tokenMetadata(mints: string[]): Promise<Record<string, TokenMeta>> {
  const out: Record<string, TokenMeta> = {};
  if (isDuress() || mints.length === 0) return out;
  const cache = readJsonCache<{ fetchedAt: number; byMint: Record<string, TokenMeta> }>(META_CACHE_KEY, META_TTL, (c) => !!c.byMint) ?? {
    fetchedAt: Date.now(),
    byMint: {},
  };
  const missing: string[] = [];
  for (const mint of mints) {
    if (cache.byMint[mint]) out[mint] = cache.byMint[mint];
    else if (!missing.includes(mint)) missing.push(mint);
  }
  if (missing.length === 0) return out;
  let added = false;
  try {
    const response = await timed(
      'getAssetBatch',
      8000,
      fetch(solanaRpcUrl(), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ jsonrpc: '2.0', id: 'varnholm-token-meta', method: 'getAssetBatch', params: { ids: missing.slice(0, 1000) } }),
      }),
    );
    if (response.ok) {
      const body = (await response.json()) as { result?: unknown };
      if (Array.isArray(body.result)) {
        for (const asset of body.result as any[]) {
          if (!asset || typeof asset.id !== 'string') continue;
          const symbol = String(asset.content?.metadata?.symbol || asset.token_info?.symbol || '').trim();
          const name = String(asset.content?.metadata?.name || '').trim();
          const files: any[] = Array.isArray(asset.content?.files) ? asset.content.files : [];
          const file = files.find((f) => typeof f?.uri === 'string' && (f.mime === undefined || f.mime === null || String(f.mime).startsWith('image/')));
          const image = String(asset.content?.links?.image || file?.uri || '').trim();
          if (!symbol && !name) continue;
          const meta: TokenMeta = { symbol: symbol || name, name: name || symbol };
          if (/^https:\/\//i.test(image)) meta.iconUrl = image;
          out[asset.id] = meta;
          cache.byMint[asset.id] = meta;
          added = true;
        }
      }
    }
  } catch {
    /* keep what was found */
  }
  if (added) {
    cache.fetchedAt = Date.now();
    writeJson(META_CACHE_KEY, cache);
  }
  return out;
}

async function getTokenBalances(address: string, ids: string[]): Promise<TokenBalance[]> {
  if (isDuress()) return [];
  const conn = connection();
  const owner = new PublicKey(address);
  const [spl, t22] = await Promise.all([
    timed('getParsedTokenAccountsByOwner', 8000, conn.getParsedTokenAccountsByOwner(owner, { programId: new PublicKey(PROGRAM_IDS.splToken) })),
    timedOr(
      'getParsedTokenAccountsByOwner(token-2022)',
      8000,
      () => conn.getParsedTokenAccountsByOwner(owner, { programId: new PublicKey(PROGRAM_IDS.token2022) }),
      { context: { slot: 0 }, value: [] } as Awaited<ReturnType<Connection['getParsedTokenAccountsByOwner']>>,
    ),
  ]);
  const entries: TokenBalance[] = [];
  for (const item of [...spl.value, ...t22.value]) {
    const parsed = (item.account.data as any)?.parsed;
    if (parsed?.type !== 'account') continue;
    const info = parsed.info ?? {};
    const mint = String(info.mint ?? '');
    const amount = info.tokenAmount ?? {};
    if (ids.length > 0) {
      if (!ids.includes(mint)) continue;
    } else if (!amount.uiAmount) continue;
    entries.push({
      id: mint,
      symbol: `SPL-${mint.slice(0, 6)}`,
      name: `Token ${mint}`,
      decimals: Number(amount.decimals ?? 0),
      amount: amount.uiAmountString ?? '0',
      usdValue: null,
      verified: false,
    });
  }
  const meta = await tokenMetadata(entries.map((e) => e.id));
  for (const e of entries) {
    const m = meta[e.id];
    if (!m) continue;
    if (m.symbol) e.symbol = m.symbol;
    if (m.name) e.name = m.name;
    if (m.iconUrl) e.iconUrl = m.iconUrl;
  }
  try {
    const mints = [...new Set(entries.slice(0, PRICE_LIMIT).map((e) => e.id))];
    const prices = await fetchSolanaTokenPrices(mints);
    for (const e of entries) {
      const price = prices.data?.[e.id]?.usdPrice;
      if (typeof price === 'number' && Number.isFinite(price)) e.usdValue = Number(e.amount) * price;
    }
  } catch {
    /* prices are optional */
  }
  return entries;
}

interface JitoRecord {
  vote_account: string;
  running_jito?: boolean;
  mev_rewards?: number;
  active_stake?: number;
  mev_commission_bps?: number;
}

async function jitoValidators(): Promise<Record<string, JitoRecord>> {
  if (isDuress() || decentralizationMode()) return {};
  const cached = readJsonCache<{ data: Record<string, JitoRecord>; fetchedAt: number }>(JITO_CACHE_KEY, JITO_TTL, (c) => !!c.data);
  if (cached) return cached.data;
  const started = Date.now();
  try {
    const response = await timed('jito-validators', 8000, fetch(JITO_VALIDATORS_URL));
    if (!response.ok) return {};
    const body = (await response.json()) as unknown;
    const list: unknown[] = Array.isArray(body) ? body : Array.isArray((body as any)?.validators) ? (body as any).validators : [];
    const map: Record<string, JitoRecord> = {};
    for (const r of list as JitoRecord[]) if (r && typeof r.vote_account === 'string') map[r.vote_account] = r;
    writeJson(JITO_CACHE_KEY, { data: map, fetchedAt: started });
    return map;
  } catch {
    return {};
  }
}

interface ValidatorInfo {
  name?: string;
  keybaseUsername?: string;
  website?: string;
  details?: string;
}

/** Parses one validator-info record; only a record signed by its identity key counts. */
export function parseValidatorInfo(data: Uint8Array): { identity: string; info: ValidatorInfo } | undefined {
  if (data.length < 2) return undefined;
  const keyCount = data[0];
  if (keyCount < 2 || keyCount > 127 || data.length < 1 + keyCount * 33) return undefined;
  const firstKey = new PublicKey(data.slice(1, 33)).toBase58();
  const identitySigned = data[1 + 33 + 32] === 1;
  if (firstKey !== PROGRAM_IDS.validatorInfo || !identitySigned) return undefined;
  const identity = new PublicKey(data.slice(34, 66)).toBase58();
  // The JSON follows the key list; a key byte that happens to be "{" must not start it.
  const open = data.indexOf(0x7b, 1 + keyCount * 33);
  const close = data.lastIndexOf(0x7d);
  if (open < 0 || close < open) return undefined;
  let json: any;
  try {
    json = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(data.slice(open, close + 1)));
  } catch {
    return undefined;
  }
  const info: ValidatorInfo = {};
  const put = (k: keyof ValidatorInfo, v: unknown) => {
    if (typeof v === 'string' && v) info[k] = v;
  };
  put('name', json.name);
  put('keybaseUsername', json.keybaseUsername);
  put('website', json.website);
  put('details', json.details);
  return { identity, info };
}

async function validatorNames(): Promise<Record<string, ValidatorInfo>> {
  type InfoCache = { fetchedAt: number; byIdentity: Record<string, ValidatorInfo> };
  const fresh = readJsonCache<InfoCache>(INFO_CACHE_KEY, INFO_TTL, (c) => !!c.byIdentity);
  if (fresh) return fresh.byIdentity;
  // An expired list still beats none when the node does not answer.
  const cached = readJson<InfoCache>(INFO_CACHE_KEY);
  const started = Date.now();
  try {
    const accounts = await timed('getProgramAccounts(Config)', 10000, connection().getProgramAccounts(new PublicKey(PROGRAM_IDS.config)));
    const byIdentity: Record<string, ValidatorInfo> = {};
    for (const { account } of accounts) {
      const parsed = parseValidatorInfo(new Uint8Array(account.data));
      if (parsed) byIdentity[parsed.identity] = parsed.info;
    }
    writeJson(INFO_CACHE_KEY, { fetchedAt: started, byIdentity });
    return byIdentity;
  } catch (error) {
    console.warn('[solana] getProgramAccounts(Config) fell back:', messageOf(error));
    return cached?.byIdentity ?? {};
  }
}

export interface StakeAccountView {
  pubkey: string;
  lamports: number;
  state: number;
  voter: string;
  delegated: bigint;
  deactivationEpoch: bigint;
}

export function parseStakeAccount(pubkey: string, lamports: number, data: Uint8Array): StakeAccountView | undefined {
  if (data.length < STAKE_SPACE) return undefined;
  const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
  return {
    pubkey,
    lamports,
    state: view.getUint32(0, true),
    voter: new PublicKey(data.slice(124, 156)).toBase58(),
    delegated: view.getBigUint64(156, true),
    deactivationEpoch: view.getBigUint64(172, true),
  };
}

async function stakeAccounts(conn: Connection, owner: string): Promise<StakeAccountView[]> {
  const found = await conn.getProgramAccounts(StakeProgram.programId, {
    filters: [{ dataSize: STAKE_SPACE }, { memcmp: { offset: 44, bytes: owner } }],
  });
  return found
    .map((a) => parseStakeAccount(a.pubkey.toBase58(), a.account.lamports, new Uint8Array(a.account.data)))
    .filter((a): a is StakeAccountView => !!a);
}

async function getStakingPositions(address: string): Promise<StakingPosition[]> {
  if (isDuress()) return decoyStakingPositions('solana', address);
  const conn = connection();
  // A failed read of the stake accounts is an error, never "no stakes": the screens say which node failed.
  const accounts = await timed('getProgramAccounts(Stake, owner-filter)', 12000, stakeAccounts(conn, address));
  if (accounts.length === 0) return [];
  const epoch = await timedOr('getEpochInfo', 6000, () => conn.getEpochInfo().then((e) => e.epoch as number | null), null);
  const votes = await timedOr('getVoteAccounts', 8000, () => conn.getVoteAccounts(), { current: [], delinquent: [] });
  const names = await validatorNames();
  const identityOf = new Map(votes.current.map((v) => [v.votePubkey, v.nodePubkey]));
  const delegatedAccounts = accounts.filter((a) => a.state === 2);
  const positions: StakingPosition[] = delegatedAccounts.map((a) => {
    const stake = lamportsToShortest(a.delegated);
    const deactivating = a.deactivationEpoch !== U64_MAX;
    const identity = identityOf.get(a.voter);
    const validator: Validator = {
      address: a.voter,
      moniker: (identity && names[identity]?.name) || `${a.voter.slice(0, 16)}…`,
      commission: 0,
      apy: null,
      uptime: 1,
      votingPower: 0,
      jailed: false,
    };
    if (identity) validator.identity = identity;
    return {
      validator,
      delegated: deactivating ? '0' : stake,
      unbonding: deactivating ? [{ amount: stake, completesAt: Date.now() + 3 * 86_400_000, creationHeight: 0 }] : [],
      pendingRewards: [
        { stream: 'base', amount: '0' },
        { stream: 'mev', amount: '0' },
      ],
      strategy: 'manual',
    };
  });
  if (epoch !== null) {
    try {
      const rewards = await timed(
        'getInflationReward',
        8000,
        conn.getInflationReward(delegatedAccounts.map((a) => new PublicKey(a.pubkey)), Math.max(0, epoch - 1)),
      );
      rewards.forEach((r, i) => {
        if (r && r.amount !== undefined && r.amount !== null) positions[i].pendingRewards[0].amount = lamportsToShortest(r.amount);
      });
    } catch (error) {
      console.warn('[solana] getInflationReward fell back:', messageOf(error));
    }
  }
  try {
    const jito = await jitoValidators();
    positions.forEach((p) => {
      const record = jito[p.validator.address];
      if (!record || record.running_jito !== true) return;
      const mevRewards = Number(record.mev_rewards);
      const activeStake = Number(record.active_stake);
      const delegatedLamports = Number(p.delegated) * 1e9;
      if (!(mevRewards > 0) || !(activeStake > 0) || !Number.isFinite(delegatedLamports) || !(delegatedLamports > 0)) return;
      const share = delegatedLamports / activeStake;
      const mev = (mevRewards * share * (1 - Number(record.mev_commission_bps ?? 0) / 10_000)) / 1e9;
      p.validator.mevEnabled = true;
      p.pendingRewards[1].amount = mev.toFixed(9);
    });
  } catch {
    /* MEV figures are optional */
  }
  return positions;
}

async function getValidators(): Promise<Validator[]> {
  if (isDuress()) return decoyValidators('solana');
  try {
    const votes = await timed('getVoteAccounts(validators)', 8000, connection().getVoteAccounts());
    if (votes.current.length === 0) return [];
    const names = await validatorNames();
    const total = votes.current.reduce((s, v) => s + v.activatedStake, 0);
    return votes.current.map((v) => ({
      address: v.votePubkey,
      moniker: names[v.nodePubkey]?.name || `${v.votePubkey.slice(0, 16)}...`,
      commission: v.commission / 100,
      apy: null,
      uptime: 0.99,
      votingPower: total > 0 ? v.activatedStake / total : 0,
      jailed: false,
      identity: v.nodePubkey,
    }));
  } catch (error) {
    console.warn('[solana] getVoteAccounts(validators) fell back:', messageOf(error));
    return [];
  }
}


/** The fee a legacy transaction pays: its signatures and any priority its compute-budget instructions ask for. */
function legacyFee(tx: Transaction): string {
  const fee = transactionFee(
    tx.compileMessage().header.numRequiredSignatures,
    tx.instructions.map((ix) => ({ programId: ix.programId.toBase58(), data: ix.data })),
  );
  return solText(fee.total);
}

function payloadOf(tx: Transaction, extra: Partial<SolanaTxPayload> = {}): UnsignedTx<SolanaTxPayload> {
  return {
    chain: 'solana',
    payload: {
      messageBase64: bytesToBase64(tx.serializeMessage()),
      fullTxBase64: bytesToBase64(tx.serialize({ requireAllSignatures: false, verifySignatures: false })),
      feePayer: tx.feePayer!.toBase58(),
      ...extra,
    },
    estimatedFee: legacyFee(tx),
    feeTicker: 'SOL',
  };
}

async function withBlockhash(conn: Connection, tx: Transaction, payer: PublicKey): Promise<Transaction> {
  tx.feePayer = payer;
  tx.recentBlockhash = (await timed('getLatestBlockhash', NODE_LIMIT_MS, conn.getLatestBlockhash('confirmed'))).blockhash;
  return tx;
}

/** Exact lamports of a decimal SOL amount; anything but a plain decimal is refused. */
export function solToLamports(amount: string): bigint {
  return BigInt(toAtomic(amount, 9));
}

async function buildTransfer(req: TransferRequest): Promise<UnsignedTx<SolanaTxPayload>> {
  if (req.token) throw new Error('token transfers are not supported on Solana');
  const lamports = solToLamports(req.amount);
  const from = new PublicKey(req.from.address);
  const tx = new Transaction().add(SystemProgram.transfer({ fromPubkey: from, toPubkey: new PublicKey(req.to), lamports }));
  if (isDuress()) {
    tx.feePayer = from;
    tx.recentBlockhash = '11111111111111111111111111111112';
    return payloadOf(tx);
  }
  return payloadOf(await withBlockhash(connection(), tx, from));
}

async function buildDelegate(req: DelegateRequest): Promise<UnsignedTx<SolanaTxPayload>> {
  await assertNotDuress();
  const lamports = Number(solToLamports(req.amount));
  const owner = new PublicKey(req.account.address);
  const conn = connection();
  const stakeKey = Keypair.generate();
  const rent = await timed('getMinimumBalanceForRentExemption(stake)', NODE_LIMIT_MS, conn.getMinimumBalanceForRentExemption(STAKE_SPACE));
  const tx = new Transaction();
  tx.add(
    StakeProgram.createAccount({
      fromPubkey: owner,
      stakePubkey: stakeKey.publicKey,
      authorized: new Authorized(owner, owner),
      lockup: new Lockup(0, 0, owner),
      lamports: lamports + rent,
    }),
  );
  tx.add(StakeProgram.delegate({ stakePubkey: stakeKey.publicKey, authorizedPubkey: owner, votePubkey: new PublicKey(req.validator) }));
  await withBlockhash(conn, tx, owner);
  tx.partialSign(stakeKey);
  return payloadOf(tx, { stakeAccountPubkey: stakeKey.publicKey.toBase58(), validator: req.validator, delegateLamports: lamports });
}

async function buildUndelegate(req: DelegateRequest): Promise<UnsignedTx<SolanaTxPayload>> {
  await assertNotDuress();
  const owner = new PublicKey(req.account.address);
  const conn = connection();
  const accounts = await timed('getProgramAccounts(Stake, undelegate)', 15000, stakeAccounts(conn, req.account.address));
  // Only active stake is deactivated; a second deactivation of a cooling-down account would fail on chain.
  const targets = accounts.filter((a) => a.state === 2 && a.voter === req.validator && a.deactivationEpoch === U64_MAX);
  if (targets.length === 0) throw new Error('no active delegations to this validator');
  const tx = new Transaction();
  for (const a of targets) tx.add(StakeProgram.deactivate({ stakePubkey: new PublicKey(a.pubkey), authorizedPubkey: owner }));
  return payloadOf(await withBlockhash(conn, tx, owner), { kind: 'deactivate' });
}

async function buildClaimRewards(req: ClaimRewardsRequest): Promise<UnsignedTx<SolanaTxPayload>> {
  await assertNotDuress();
  const owner = new PublicKey(req.account.address);
  const conn = connection();
  const accounts = await timed('getProgramAccounts(Stake, claim)', 15000, stakeAccounts(conn, req.account.address));
  const epoch = BigInt((await timed('getEpochInfo(claim)', 6000, conn.getEpochInfo())).epoch);
  const targets = accounts.filter(
    (a) => a.state === 2 && req.validators.includes(a.voter) && a.deactivationEpoch !== U64_MAX && a.deactivationEpoch < epoch,
  );
  if (targets.length === 0)
    throw new Error('no withdrawable stake (rewards auto-compound on Solana — only deactivated stakes can be claimed)');
  const tx = new Transaction();
  for (const a of targets)
    tx.add(StakeProgram.withdraw({ stakePubkey: new PublicKey(a.pubkey), authorizedPubkey: owner, toPubkey: owner, lamports: a.lamports }));
  return payloadOf(await withBlockhash(conn, tx, owner), { kind: 'withdraw' });
}

async function buildNFTTransfer(req: NftTransferRequest): Promise<UnsignedTx<SolanaTxPayload>> {
  await assertNotDuress();
  const mint = new PublicKey(req.nftId);
  const sender = new PublicKey(req.from.address);
  const recipient = new PublicKey(req.to);
  const source = getAssociatedTokenAddressSync(mint, sender, false);
  const destination = getAssociatedTokenAddressSync(mint, recipient, false);
  const conn = connection();
  const tx = new Transaction();
  if (!(await timed('getAccountInfo', NODE_LIMIT_MS, conn.getAccountInfo(destination)))) tx.add(createAssociatedTokenAccountInstruction(sender, destination, recipient, mint));
  tx.add(createTransferCheckedInstruction(source, mint, destination, sender, 1, 0));
  return payloadOf(await withBlockhash(conn, tx, sender), { kind: 'nft-transfer', mint: req.nftId });
}

const VOTE_FIELDS = ['proposalAddress', 'realm', 'governance', 'governingTokenMint'] as const;

/** Borsh `Vote` for an option: 1 yes (Approve, one full-weight choice), 2 abstain, 3 no (Deny), 4 veto. */
export function castVoteData(option: number): Uint8Array {
  switch (option) {
    case 1:
      return Uint8Array.from([CAST_VOTE_TAG, 0, 1, 0, 0, 0, 0, 100]);
    case 2:
      return Uint8Array.from([CAST_VOTE_TAG, 2]);
    case 3:
      return Uint8Array.from([CAST_VOTE_TAG, 1]);
    case 4:
      return Uint8Array.from([CAST_VOTE_TAG, 3]);
    default:
      throw new Error(`unknown vote option ${option}`);
  }
}

async function buildVote(req: VoteRequest): Promise<UnsignedTx<SolanaTxPayload>> {
  await assertNotDuress();
  let ids: Record<string, unknown>;
  try {
    ids = JSON.parse(req.proposalId);
    if (!ids || typeof ids !== 'object') throw new Error('not an object');
  } catch {
    throw new Error('proposalId must be JSON-encoded: { proposalAddress, realm, governance, governingTokenMint }');
  }
  const missing = VOTE_FIELDS.filter((f) => typeof ids[f] !== 'string' || !ids[f]);
  if (missing.length > 0)
    throw new Error(
      `proposalId missing fields: ${missing.join(', ')}. Required: { proposalAddress, realm, governance, governingTokenMint }`,
    );
  const data = castVoteData(req.option);
  const program = new PublicKey(PROGRAM_IDS.governance);
  const voter = new PublicKey(req.account.address);
  const realm = new PublicKey(ids.realm as string);
  const governance = new PublicKey(ids.governance as string);
  const proposal = new PublicKey(ids.proposalAddress as string);
  const mint = new PublicKey(ids.governingTokenMint as string);
  const seed = new TextEncoder().encode('governance');
  const [voterRecord] = PublicKey.findProgramAddressSync([seed, realm.toBuffer(), mint.toBuffer(), voter.toBuffer()], program);
  const [voteRecord] = PublicKey.findProgramAddressSync([seed, proposal.toBuffer(), voterRecord.toBuffer()], program);
  const [realmConfig] = PublicKey.findProgramAddressSync([new TextEncoder().encode('realm-config'), realm.toBuffer()], program);
  const conn = connection();
  const proposalAccount = await timed('getAccountInfo', NODE_LIMIT_MS, conn.getAccountInfo(proposal));
  if (!proposalAccount || !proposalAccount.owner.equals(program) || proposalAccount.data.length < 98)
    throw new Error('proposal account not found');
  // Proposal layout: account type, governance, governing mint, state, then the owner's token-owner record.
  const ownerRecord = new PublicKey(new Uint8Array(proposalAccount.data).slice(66, 98));
  const keys = [
    { pubkey: realm, isSigner: false, isWritable: false },
    { pubkey: governance, isSigner: false, isWritable: true },
    { pubkey: proposal, isSigner: false, isWritable: true },
    { pubkey: ownerRecord, isSigner: false, isWritable: true },
    { pubkey: voterRecord, isSigner: false, isWritable: true },
    { pubkey: voter, isSigner: true, isWritable: false },
    { pubkey: voteRecord, isSigner: false, isWritable: true },
    { pubkey: mint, isSigner: false, isWritable: false },
    { pubkey: voter, isSigner: true, isWritable: true },
    { pubkey: SystemProgram.programId, isSigner: false, isWritable: false },
    { pubkey: realmConfig, isSigner: false, isWritable: false },
  ];
  const tx = new Transaction().add(new TransactionInstruction({ programId: program, keys, data: Buffer.from(data) }));
  return payloadOf(await withBlockhash(conn, tx, voter), { kind: 'realms-vote' });
}

function isSwap(payload: unknown): payload is JupiterSwapPayload {
  return !!payload && typeof (payload as JupiterSwapPayload).swapTransactionBase64 === 'string';
}

/** The message bytes of each swap the review has shown, and whether it refused them. */
const reviewedSwaps = new WeakMap<object, { messageHex: string; refused: boolean }>();
/** The message bytes of each swap simulated, and whether its effect matched the quote. */
const simulatedSwaps = new WeakMap<object, { messageHex: string; ok: boolean }>();

function swapMessageHex(p: JupiterSwapPayload): string {
  return bytesToHex(VersionedTransaction.deserialize(base64ToBytes(p.swapTransactionBase64)).message.serialize());
}

async function parseTransaction(tx: UnsignedTx): Promise<DecodedTx> {
  const decoded = await reviewTransaction(tx);
  if (isSwap(tx.payload)) {
    let messageHex = '';
    try {
      messageHex = swapMessageHex(tx.payload);
    } catch {
      /* undecodable: the review already refuses it */
    }
    reviewedSwaps.set(tx.payload, { messageHex, refused: messageHex === '' || decoded.fields.some((f) => f.warn === 'red') });
  }
  return decoded;
}

async function fetchLookupTable(address: string): Promise<AddressLookupTableAccount | null> {
  const answer = await timed(`getAddressLookupTable(${address.slice(0, 8)})`, 6000, connection().getAddressLookupTable(new PublicKey(address)));
  return answer.value as AddressLookupTableAccount | null;
}

async function reviewTransaction(tx: UnsignedTx): Promise<DecodedTx> {
  // The connection opens only when a lookup table is needed: a bad endpoint row then becomes an
  // unresolved table in the review instead of a rejected review.
  return reviewSolanaTransaction(tx, fetchLookupTable);
}

const fail = (message: string): SimulationResult => ({ outcome: 'fail', stateChanges: [], message });

function rawAccount(a: { lamports: number; owner: string | PublicKey; data: unknown } | null): RawAccount | null {
  if (!a) return null;
  const data = Array.isArray(a.data) ? base64ToBytes(String(a.data[0])) : new Uint8Array(a.data as Uint8Array);
  return { lamports: BigInt(Math.trunc(a.lamports)), owner: typeof a.owner === 'string' ? a.owner : a.owner.toBase58(), data };
}

/**
 * The swap's simulation with its effect on the owner: the node simulates the exact transaction and
 * reports the states of every account it writes; the same accounts are then read as they stand
 * (at a slot no older than the simulation's), and the difference is checked against the quote.
 * Any state that cannot be read makes the answer "fail".
 */
async function simulateSwap(p: JupiterSwapPayload): Promise<SimulationResult> {
  const conn = connection();
  const versioned = VersionedTransaction.deserialize(base64ToBytes(p.swapTransactionBase64));
  if (versioned.message.version !== 0) return fail('Refused: the swap is not a versioned transaction.');
  const message = versioned.message as MessageV0;
  const tables: AddressLookupTableAccount[] = [];
  for (const lookup of message.addressTableLookups) {
    const table = await fetchLookupTable(lookup.accountKey.toBase58());
    if (!table) return fail(`Refused: the address table ${lookup.accountKey.toBase58().slice(0, 8)} could not be read, so the swap's accounts are unknown.`);
    tables.push(table);
  }
  const keys = message.getAccountKeys({ addressLookupTableAccounts: tables });
  const writable: string[] = [];
  for (let i = 0; i < keys.length; i++) {
    const k = keys.get(i)!.toBase58();
    if (message.isAccountWritable(i) && !writable.includes(k)) writable.push(k);
  }
  const simulated = await timed(
    'simulateTransaction',
    NODE_LIMIT_MS,
    conn.simulateTransaction(versioned, {
      sigVerify: false,
      replaceRecentBlockhash: false,
      commitment: 'confirmed',
      accounts: { encoding: 'base64', addresses: writable },
    }),
  );
  if (simulated.value.err) return fail(JSON.stringify(simulated.value.err));
  const after = simulated.value.accounts;
  if (!Array.isArray(after) || after.length !== writable.length)
    return fail('Refused: the node did not report the accounts after the swap, so its effect cannot be checked.');
  const slot = simulated.context.slot;
  const mints = [...new Set([String(p.inputMint), String(p.outputMint)])];
  const wanted = [...writable, ...mints];
  const before: (RawAccount | null)[] = [];
  for (let from = 0; from < wanted.length; from += 100) {
    const part = await timed(
      'getMultipleAccounts',
      NODE_LIMIT_MS,
      conn.getMultipleAccountsInfoAndContext(
        wanted.slice(from, from + 100).map((a) => new PublicKey(a)),
        { commitment: 'confirmed', minContextSlot: slot },
      ),
    );
    if (part.context.slot < slot)
      return fail(`Refused: the node read your accounts at slot ${part.context.slot}, older than the simulation's ${slot}.`);
    before.push(...part.value.map((a) => rawAccount(a)));
  }
  const decimalsOf = (mint: string) => {
    const account = before[wanted.indexOf(mint)];
    if (account && (account.owner === PROGRAM_IDS.splToken || account.owner === PROGRAM_IDS.token2022) && account.data.length >= 82)
      return account.data[44];
    return mintDecimals(mint, mint === p.inputMint ? p.inputDecimals : p.outputDecimals);
  };
  const isInt = (v: unknown) => typeof v === 'string' && /^\d+$/.test(v);
  if (!isInt(p.inAmount) || !isInt(p.minOut)) return fail('Refused: the quote carries amounts that are not whole numbers.');
  return checkSwapEffect({
    owner: p.feePayer,
    inputMint: String(p.inputMint),
    outputMint: String(p.outputMint),
    inAmount: BigInt(p.inAmount),
    minOut: BigInt(p.minOut),
    fee: versionedFee(message),
    priorityCap: priorityCap(p),
    priorityLevel: p.priorityLevel,
    addresses: writable,
    before: before.slice(0, writable.length),
    after: after.map((a) => rawAccount(a as { lamports: number; owner: string; data: unknown } | null)),
    decimals: decimalsOf,
  });
}

async function simulateTransaction(tx: UnsignedTx): Promise<SimulationResult> {
  if (isDuress()) return decoySimulation();
  if (isSwap(tx.payload)) {
    let result: SimulationResult;
    let messageHex = '';
    try {
      messageHex = swapMessageHex(tx.payload);
      result = await simulateSwap(tx.payload);
    } catch (error) {
      result = fail(messageOf(error));
    }
    simulatedSwaps.set(tx.payload, { messageHex, ok: result.outcome === 'ok' });
    return result;
  }
  try {
    const conn = connection();
    const legacy = Transaction.from(base64ToBytes((tx.payload as SolanaTxPayload).fullTxBase64));
    const message = legacy.compileMessage();
    const addresses = message.accountKeys.filter((_k, i) => !message.isProgramId(i)).map((k) => k.toBase58());
    const result = await timed(
      'simulateTransaction',
      NODE_LIMIT_MS,
      conn.simulateTransaction(new VersionedTransaction(message), {
        sigVerify: false,
        replaceRecentBlockhash: true,
        commitment: 'confirmed',
        ...(addresses.length > 0 ? { accounts: { encoding: 'base64' as const, addresses } } : {}),
      }),
    );
    if (result.value.err) return fail(JSON.stringify(result.value.err));
    const logs = result.value.logs;
    return {
      outcome: 'ok',
      stateChanges: logs && logs.length > 0 ? [{ label: 'Logs', before: '', after: logs.join('\n') }] : [],
      message: 'Simulation successful',
    };
  } catch (error) {
    return fail(messageOf(error));
  }
}

async function signAndBroadcast(tx: UnsignedTx, options: SignOptions): Promise<string> {
  if (isDuress()) return decoySignAndBroadcast('solana', options?.accountId);
  const account = findAccount(options?.accountId);
  const sign = async (message: Uint8Array) => {
    const signature = hexToBytes(
      await walletSign({
        walletId: account.walletId,
        derivationPath: account.derivationPath || DEFAULT_PATH,
        mode: 'ed25519-raw',
        bytesHex: bytesToHex(message),
      }),
    );
    if (signature.length !== 64) throw new Error('wallet_sign returned a signature of the wrong length');
    return signature;
  };
  let raw: Uint8Array;
  if (isSwap(tx.payload)) {
    // The aggregator's bytes are signed only as the review showed and accepted them, and only
    // when their simulated effect matched the quote.
    const versioned = VersionedTransaction.deserialize(base64ToBytes(tx.payload.swapTransactionBase64));
    const message = versioned.message.serialize();
    const reviewed = reviewedSwaps.get(tx.payload);
    if (!reviewed || reviewed.messageHex !== bytesToHex(message) || bytesToHex(message) !== String(tx.payload.messageHex).toLowerCase())
      throw new Error('swap transaction differs from the reviewed one');
    if (reviewed.refused) throw new Error('swap transaction was refused in review');
    const simulated = simulatedSwaps.get(tx.payload);
    if (!simulated || simulated.messageHex !== bytesToHex(message) || !simulated.ok)
      throw new Error('swap transaction did not pass its simulation');
    const payer = versioned.message.staticAccountKeys[0]?.toBase58();
    if (payer !== account.address || tx.payload.feePayer !== account.address)
      throw new Error(`swap fee payer (${payer ?? 'none'}) is not the signing account (${account.address})`);
    // Only the fee payer's slot is ours; any other signature the aggregator put in stays.
    versioned.signatures[0] = await sign(message);
    raw = versioned.serialize();
  } else {
    const p = tx.payload as SolanaTxPayload;
    const legacy = Transaction.from(base64ToBytes(p.fullTxBase64));
    const message = legacy.serializeMessage();
    if (p.messageBase64 && bytesToBase64(message) !== p.messageBase64)
      throw new Error('transaction message does not match the reviewed message');
    legacy.addSignature(new PublicKey(p.feePayer), Buffer.from(await sign(message)));
    raw = legacy.serialize();
  }
  try {
    return await timed('sendTransaction', SUBMIT_LIMIT_MS, connection().sendRawTransaction(raw, { preflightCommitment: 'confirmed' }));
  } catch (error) {
    // A submission whose answer never came may still reach the chain.
    if (error instanceof Error && error.message.startsWith('solana rpc timeout (sendTransaction'))
      throw new Error(`${error.message}. The transaction may still arrive: check Activity before sending it again.`);
    throw error;
  }
}

export const solanaAdapter: ChainAdapter = {
  chainId: 'solana',
  capabilities: SOLANA_CAPABILITIES,
  getBalance: guarded(getBalance),
  getTokenBalances: guarded(getTokenBalances),
  getNFTs: async (address) => (isDuress() ? decoyNftPage('solana', address) : { items: [], nextCursor: null, total: 0 }),
  buildTransfer: guarded(buildTransfer),
  parseTransaction,
  simulateTransaction,
  signAndBroadcast: guarded(signAndBroadcast),
  getStakingPositions: guarded(getStakingPositions),
  getValidators,
  buildDelegate: guarded(buildDelegate),
  buildUndelegate: guarded(buildUndelegate),
  buildClaimRewards: guarded(buildClaimRewards),
  buildNFTTransfer: guarded(buildNFTTransfer),
  buildVote: guarded(buildVote),
};
