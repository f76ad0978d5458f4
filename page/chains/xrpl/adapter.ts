// XRP Ledger adapter: one pooled WebSocket client, reserve-aware balances, trust-line tokens,
// NFTs, Payment/TrustSet/AMM/NFT-offer builders, review decoding and core signing.
import { Client, convertHexToString, dropsToXrp, hashes } from 'xrpl';
import { encode, encodeForSigning } from 'ripple-binary-codec';
import { bytesToHex, hexToBytes, withTimeout } from '../../state/common';
import { assertNotDuress, isDuress } from '../duress';
import { decoyBalance, decoyNftPage, decoySignAndBroadcast, decoySimulation } from '../decoy';
import { currentEnvironment, findAccount, networkRow, walletSign } from '../env';
import type { Environment } from '../env';
import { xrplSocketAddress } from '../endpoints';
import { XRPL_CAPABILITIES } from '../capabilities';
import type {
  AmmAsset,
  AmmDepositRequest,
  AmmPool,
  AmmWithdrawRequest,
  Balance,
  ChainAdapter,
  DecodedTx,
  NftItem,
  NftPage,
  NftTransferRequest,
  SignOptions,
  SimulationResult,
  TokenBalance,
  TransferRequest,
  TrustSetRequest,
  TxField,
  UnsignedTx,
  XrplTxPayload,
} from '../types';
import { formatXrplCurrency } from './currency';
import { fromAtomic, toAtomic } from '../../state/decimal';

export { formatXrplCurrency };

const IDLE_MS = 60_000;
const CONNECT_MS = 8_000;
const ACCOUNT_INFO_MS = 6_000;
const SERVER_INFO_MS = 5_000;
const DEFAULT_RESERVE_BASE = 10;
const DEFAULT_RESERVE_INC = 2;
const NFT_PAGE = 50;
const NFT_MAX_REQUESTS = 8;
const NFT_MAX_ITEMS = 200;
const DEFAULT_PATH = "m/44'/144'/0'/0/0";
const DEFAULT_AMM_FEE = 500;

export { XRPL_CAPABILITIES };

/** Pools read by `getAmmPools`, each against XRP. */
export const XRPL_AMM_PAIRS: readonly { currency: string; issuer: string }[] = [
  { currency: 'USD', issuer: 'rN7n7otQDd6FczFgLdSqtcsAUxDkw6fzRH' },
  { currency: 'USD', issuer: 'rvYAfWj5gh67oV6fW32ZzP3Aw4Eubs59B' },
  { currency: 'SGB', issuer: 'rN7n7otQDd6FczFgLdSqtcsAUxDkw6fzRH' },
];

type Json = Record<string, any>;

/** The WebSocket address: the row's wsUrl, else its rpcUrl turned into a socket URL, else the built-in server. */
export function xrplEndpoint(): string {
  return xrplSocketAddress(networkRow('xrpl'), currentEnvironment());
}

export function xrplTimeout<T>(work: Promise<T>, label: string, ms: number): Promise<T> {
  return withTimeout(work, ms, label, (l, t) => `xrpl rpc timeout (${l}, ${t}ms)`);
}

interface PoolEntry {
  client: Client;
  url: string;
  environment: Environment;
  timer?: ReturnType<typeof setTimeout>;
}

let pooled: PoolEntry | null = null;
let connecting: { key: string; promise: Promise<Client> } | null = null;

function armIdle(entry: PoolEntry | null): void {
  if (!entry) return;
  if (entry.timer) clearTimeout(entry.timer);
  entry.timer = setTimeout(() => {
    if (pooled === entry) pooled = null;
    entry.client.disconnect().catch(() => undefined);
  }, IDLE_MS);
}

function dropPooled(): void {
  const entry = pooled;
  pooled = null;
  if (!entry) return;
  if (entry.timer) clearTimeout(entry.timer);
  entry.client.disconnect().catch(() => undefined);
}

/** Closes the pooled connection now (tests and page shutdown). */
export function closeXrplClient(): void {
  dropPooled();
}

async function getClient(): Promise<Client> {
  const url = xrplEndpoint();
  const environment = currentEnvironment();
  if (pooled && pooled.url === url && pooled.environment === environment && pooled.client.isConnected()) {
    armIdle(pooled);
    return pooled.client;
  }
  const key = `${environment}|${url}`;
  // Operations that find no client at the same moment share one connection attempt.
  if (connecting && connecting.key === key) return connecting.promise;
  dropPooled();
  const client = new Client(url, { connectionTimeout: CONNECT_MS });
  const promise = xrplTimeout(client.connect(), 'connect', CONNECT_MS).then(
    () => {
      const entry: PoolEntry = { client, url, environment };
      pooled = entry;
      armIdle(entry);
      return client;
    },
    (error) => {
      client.disconnect().catch(() => undefined);
      throw error;
    },
  );
  const attempt = { key, promise };
  connecting = attempt;
  promise.then(
    () => {
      if (connecting === attempt) connecting = null;
    },
    () => {
      if (connecting === attempt) connecting = null;
    },
  );
  return promise;
}

const CONNECTION_ERROR = /socket|websocket|connection|not connected|disconnected/i;

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Runs fn with the pooled client; a connection-type failure is retried once on a fresh connection. */
export async function withXrplClient<T>(fn: (client: Client) => Promise<T>): Promise<T> {
  const client = await getClient();
  try {
    const result = await fn(client);
    armIdle(pooled);
    return result;
  } catch (error) {
    if (!CONNECTION_ERROR.test(messageOf(error))) {
      armIdle(pooled);
      throw error;
    }
    if (pooled?.client === client) dropPooled();
    const fresh = await getClient();
    try {
      return await fn(fresh);
    } finally {
      armIdle(pooled);
    }
  }
}

const resultOf = (answer: any): Json => (answer && typeof answer === 'object' && answer.result ? answer.result : answer) ?? {};


/** A reserve the server states in XRP, in drops (the default when it is not a plain decimal). */
function reserveDrops(xrp: number, fallback: number): bigint {
  try {
    return BigInt(toAtomic(String(xrp), 6));
  } catch {
    return BigInt(toAtomic(String(fallback), 6));
  }
}

function errorCode(error: unknown): string | undefined {
  const data = (error as { data?: { error?: string } })?.data;
  return data?.error;
}

async function getBalance(address: string): Promise<Balance> {
  if (isDuress()) return decoyBalance('xrpl', address);
  return withXrplClient(async (client) => {
    let info: Json;
    try {
      info = resultOf(
        await xrplTimeout(
          client.request({ command: 'account_info', account: address, ledger_index: 'validated' } as any),
          'account_info',
          ACCOUNT_INFO_MS,
        ),
      );
    } catch (error) {
      if (errorCode(error) === 'actNotFound' || /actNotFound/.test(messageOf(error))) return unfundedBalance();
      throw error;
    }
    if (info.error === 'actNotFound') return unfundedBalance();
    const data = info.account_data;
    if (!data || data.Balance === undefined) throw new Error('xrpl account_info: missing account_data in response');
    // Drops stay integers: a balance above about 9 billion XRP is past a double's exact range.
    const drops = BigInt(String(data.Balance));
    let base = DEFAULT_RESERVE_BASE;
    let inc = DEFAULT_RESERVE_INC;
    try {
      const server = resultOf(await xrplTimeout(client.request({ command: 'server_info' }), 'server_info', SERVER_INFO_MS));
      const ledger = server.info?.validated_ledger;
      if (ledger && Number.isFinite(Number(ledger.reserve_base_xrp)) && Number.isFinite(Number(ledger.reserve_inc_xrp))) {
        base = Number(ledger.reserve_base_xrp);
        inc = Number(ledger.reserve_inc_xrp);
      }
    } catch {
      /* defaults stand */
    }
    const objects = Number(data.OwnerCount ?? 0) || 0;
    const reserved = reserveDrops(base, DEFAULT_RESERVE_BASE) + reserveDrops(inc, DEFAULT_RESERVE_INC) * BigInt(objects);
    const available = drops > reserved ? drops - reserved : 0n;
    return {
      total: fromAtomic(drops, 6),
      available: fromAtomic(available, 6),
      reserved: fromAtomic(reserved, 6),
      ticker: 'XRP',
      usdPrice: null,
      xrplReserves: { baseXrp: base, incXrp: inc, ownedObjects: objects },
    };
  });
}

function unfundedBalance(): Balance {
  return {
    total: '0',
    available: '0',
    reserved: '0',
    ticker: 'XRP',
    usdPrice: null,
    xrplReserves: { baseXrp: 0, incXrp: 0, ownedObjects: 0 },
  };
}

async function getTokenBalances(address: string, ids: string[]): Promise<TokenBalance[]> {
  return readLines(address, ids, false);
}

/**
 * Every trust line of an account, empty ones included: a line can only be removed once its
 * balance is zero, so a list without those would hide exactly the lines one can remove.
 */
export async function getTrustLines(address: string): Promise<TokenBalance[]> {
  return readLines(address, [], true);
}

async function readLines(address: string, ids: string[], keepEmpty: boolean): Promise<TokenBalance[]> {
  if (isDuress()) return [];
  return withXrplClient(async (client) => {
    const answer = resultOf(await client.request({ command: 'account_lines', account: address } as any));
    const lines: Json[] = Array.isArray(answer.lines) ? answer.lines : [];
    const out: TokenBalance[] = [];
    for (const line of lines) {
      const id = `${line.account}.${line.currency}`;
      if (ids.length > 0) {
        if (!ids.includes(id)) continue;
      } else if (!keepEmpty) {
        const value = Number(line.balance);
        if (!Number.isFinite(value) || value === 0) continue;
      }
      const symbol = formatXrplCurrency(String(line.currency ?? ''));
      out.push({ id, symbol, name: symbol, decimals: 0, amount: String(line.balance), usdValue: null, verified: false });
    }
    return out;
  });
}

function hexToText(hex: string): string {
  try {
    return convertHexToString(hex);
  } catch {
    return hex;
  }
}

async function getNFTs(address: string, cursor: number | string): Promise<NftPage> {
  if (isDuress()) return decoyNftPage('xrpl', address, cursor);
  if (cursor !== 0 && cursor !== '0') return { items: [], nextCursor: null, total: 0 };
  return withXrplClient(async (client) => {
    const items: NftItem[] = [];
    let marker: unknown;
    let truncated = false;
    for (let i = 0; i < NFT_MAX_REQUESTS; i++) {
      const request: Json = { command: 'account_nfts', account: address, limit: NFT_PAGE };
      if (i > 0) request.marker = marker;
      const answer = resultOf(await client.request(request as any));
      const tokens: Json[] = Array.isArray(answer.account_nfts) ? answer.account_nfts : [];
      for (const token of tokens) {
        if (items.length >= NFT_MAX_ITEMS) break;
        const id = String(token.NFTokenID);
        items.push({
          id,
          collection: 'XRPL NFT',
          name: token.URI ? hexToText(String(token.URI)) : `NFT ${id.slice(0, 16)}...`,
          thumbnailUrl: null,
          traits: [],
          mintAddress: id,
        });
      }
      marker = answer.marker;
      if (marker === undefined || marker === null) break;
      if (items.length >= NFT_MAX_ITEMS) {
        truncated = true;
        break;
      }
    }
    return { items, nextCursor: truncated ? 'truncated-at-200' : null, total: items.length };
  });
}

/** Drops of an XRP amount: exact decimal text only (no hex, exponent or sign), at most 6 decimals. */
export function xrpAmountToDrops(amount: string): string {
  return toAtomic(amount, 6);
}

/** An issued-currency value as the ledger takes it: a plain non-negative decimal, nothing else. */
export function issuedValue(value: string): string {
  const text = String(value ?? '').trim();
  if (!/^\d+(\.\d+)?$/.test(text)) throw new Error('invalid amount: ' + String(value));
  return text;
}

function memoHex(memo: string): string {
  return bytesToHex(new TextEncoder().encode(memo), true);
}

async function autofill(tx: Json): Promise<Json> {
  return withXrplClient((client) => client.autofill(tx as any) as Promise<Json>);
}

async function buildTransfer(req: TransferRequest): Promise<UnsignedTx<XrplTxPayload>> {
  const payment: Json = { TransactionType: 'Payment', Account: req.from.address, Destination: req.to };
  if (req.token) {
    const dot = req.token.indexOf('.');
    payment.Amount = { currency: req.token.slice(dot + 1), issuer: req.token.slice(0, Math.max(dot, 0)), value: issuedValue(req.amount) };
  } else {
    payment.Amount = xrpAmountToDrops(req.amount);
  }
  if (req.destinationTag !== undefined && req.destinationTag !== null) payment.DestinationTag = req.destinationTag;
  if (req.memo) payment.Memos = [{ Memo: { MemoData: memoHex(req.memo) } }];
  if (isDuress()) {
    Object.assign(payment, { Fee: '12', Sequence: 1, LastLedgerSequence: 99999999, SigningPubKey: '' });
    return { chain: 'xrpl', payload: payment, estimatedFee: String(dropsToXrp('12')), feeTicker: 'XRP' };
  }
  const filled = await autofill(payment);
  return { chain: 'xrpl', payload: filled, estimatedFee: String(dropsToXrp(String(filled.Fee))), feeTicker: 'XRP' };
}

function dropsUnsigned(filled: Json): UnsignedTx<XrplTxPayload> {
  return { chain: 'xrpl', payload: filled, estimatedFee: filled.Fee !== undefined ? String(filled.Fee) : '12', feeTicker: 'drops' };
}

async function buildNFTTransfer(req: NftTransferRequest): Promise<UnsignedTx<XrplTxPayload>> {
  await assertNotDuress();
  return dropsUnsigned(
    await autofill({
      TransactionType: 'NFTokenCreateOffer',
      Account: req.from.address,
      NFTokenID: req.nftId,
      Amount: '0',
      Destination: req.to,
      Flags: 1,
    }),
  );
}

async function buildTrustSet(req: TrustSetRequest): Promise<UnsignedTx<XrplTxPayload>> {
  await assertNotDuress();
  return dropsUnsigned(
    await autofill({
      TransactionType: 'TrustSet',
      Account: req.from.address,
      LimitAmount: { currency: req.currency, issuer: req.issuer, value: issuedValue(req.limit) },
    }),
  );
}

function assetForm(asset: AmmAsset): Json {
  if (asset.currency === 'XRP') return { currency: 'XRP' };
  if (!asset.issuer) throw new Error(`IOU asset ${asset.currency} requires an issuer`);
  return { currency: asset.currency, issuer: asset.issuer };
}

function amountForm(asset: AmmAsset, value: string): Json | string {
  if (asset.currency === 'XRP') return xrpAmountToDrops(value);
  if (!asset.issuer) throw new Error(`IOU amount ${asset.currency} requires an issuer`);
  return { currency: asset.currency, issuer: asset.issuer, value: issuedValue(value) };
}

interface PoolInfo {
  account: string;
  lpCurrency: string;
  tradingFee: number;
  amount: unknown;
  amount2: unknown;
}

async function lookupPool(asset: AmmAsset, asset2: AmmAsset): Promise<PoolInfo | undefined> {
  try {
    const answer = await withXrplClient((client) =>
      client.request({ command: 'amm_info', asset: assetForm(asset), asset2: assetForm(asset2) } as any),
    );
    const amm = (answer as Json)?.amm ?? (answer as Json)?.result?.amm;
    if (!amm || !amm.account) return undefined;
    return {
      account: amm.account,
      lpCurrency: amm.lp_token?.currency ?? 'LP',
      tradingFee: amm.trading_fee ?? DEFAULT_AMM_FEE,
      amount: amm.amount,
      amount2: amm.amount2,
    };
  } catch {
    return undefined;
  }
}

async function lpAmount(req: { asset: AmmAsset; asset2: AmmAsset }, text: string): Promise<Json> {
  const value = issuedValue(text);
  const pool = await lookupPool(req.asset, req.asset2);
  if (!pool) throw new Error('AMM pool not found for the supplied asset pair');
  return { currency: pool.lpCurrency, issuer: pool.account, value };
}

async function buildAmmDeposit(req: AmmDepositRequest): Promise<UnsignedTx<XrplTxPayload>> {
  await assertNotDuress();
  let flags: number;
  if (req.amount && req.amount2) flags = 1048576;
  else if (req.amount) flags = 524288;
  else if (req.lpTokenOut) flags = 65536;
  else throw new Error('AMMDeposit requires one of: (amount + amount2), (amount only), or (lpTokenOut only)');
  const tx: Json = {
    TransactionType: 'AMMDeposit',
    Account: req.from.address,
    Asset: assetForm(req.asset),
    Asset2: assetForm(req.asset2),
    Flags: flags,
  };
  if (req.amount) tx.Amount = amountForm(req.asset, req.amount);
  if (flags === 1048576) tx.Amount2 = amountForm(req.asset2, req.amount2!);
  if (flags === 65536) tx.LPTokenOut = await lpAmount(req, req.lpTokenOut!);
  return dropsUnsigned(await autofill(tx));
}

async function buildAmmWithdraw(req: AmmWithdrawRequest): Promise<UnsignedTx<XrplTxPayload>> {
  await assertNotDuress();
  let flags: number;
  if (req.lpTokenIn && !req.amount && !req.amount2) flags = 65536;
  else if (req.amount && req.amount2) flags = 1048576;
  else if (req.amount && req.lpTokenIn) flags = 2097152;
  else if (req.amount) flags = 524288;
  else
    throw new Error(
      'AMMWithdraw requires one of: (lpTokenIn only), (amount only), (amount + amount2), or (amount + lpTokenIn)',
    );
  const tx: Json = {
    TransactionType: 'AMMWithdraw',
    Account: req.from.address,
    Asset: assetForm(req.asset),
    Asset2: assetForm(req.asset2),
    Flags: flags,
  };
  if (req.amount) tx.Amount = amountForm(req.asset, req.amount);
  if (flags === 1048576) tx.Amount2 = amountForm(req.asset2, req.amount2!);
  if (req.lpTokenIn) tx.LPTokenIn = await lpAmount(req, req.lpTokenIn);
  return dropsUnsigned(await autofill(tx));
}

function valueOf(amount: unknown, fallback = '0'): string {
  if (amount && typeof amount === 'object' && 'value' in (amount as Json)) return String((amount as Json).value);
  if (typeof amount === 'string' || typeof amount === 'number') return String(amount);
  return fallback;
}

async function getAmmPools(): Promise<AmmPool[]> {
  return withXrplClient(async (client) => {
    const pools: AmmPool[] = [];
    for (const pair of XRPL_AMM_PAIRS) {
      let answer: Json;
      try {
        answer = (await client.request({
          command: 'amm_info',
          asset: { currency: 'XRP' },
          asset2: { currency: pair.currency, issuer: pair.issuer },
        } as any)) as Json;
      } catch (error) {
        if (CONNECTION_ERROR.test(messageOf(error))) throw error;
        continue;
      }
      const amm = answer?.result?.amm ?? answer?.amm;
      if (!amm) continue;
      pools.push({
        poolAddress: amm.account,
        asset1: { currency: 'XRP', amount: valueOf(amm.amount) },
        asset2: { currency: pair.currency, issuer: pair.issuer, amount: valueOf(amm.amount2) },
        tradingFeeBps: amm.trading_fee ?? DEFAULT_AMM_FEE,
        totalLpTokens: amm.lp_token?.value ?? '0',
      });
    }
    return pools;
  });
}

function xrpText(drops: unknown): string | undefined {
  try {
    return String(dropsToXrp(String(drops)));
  } catch {
    return undefined;
  }
}

function amountText(amount: unknown): string {
  if (typeof amount === 'string') {
    const xrp = /^\d+$/.test(amount) ? xrpText(amount) : undefined;
    return xrp !== undefined ? `${xrp} XRP` : '—';
  }
  if (amount && typeof amount === 'object') {
    const a = amount as Json;
    const base = `${a.value} ${formatXrplCurrency(String(a.currency ?? ''))}`;
    return a.issuer ? `${base} (via ${a.issuer})` : base;
  }
  return '—';
}

function currencyLabel(asset: unknown): string {
  const currency = (asset as Json | undefined)?.currency;
  return typeof currency === 'string' ? formatXrplCurrency(currency) : '?';
}

async function parseTransaction(tx: UnsignedTx): Promise<DecodedTx> {
  const p = (tx.payload ?? {}) as Json;
  const fields: TxField[] = [];
  const warnings: string[] = [];
  const add = (label: string, value: string, warn: TxField['warn'] = 'none') => fields.push({ label, value, warn });
  add('From', p.Account ?? 'unknown');
  if (p.Fee !== undefined) add('Fee', `${xrpText(p.Fee) ?? String(p.Fee)} XRP`);
  const type: string | undefined = p.TransactionType;
  let summary = `XRPL ${type ?? 'Unknown'}`;
  switch (type) {
    case 'Payment': {
      add('To', p.Destination ?? 'unknown');
      add('Amount', amountText(p.Amount));
      if (p.DestinationTag !== undefined) add('Destination Tag', String(p.DestinationTag));
      summary = `XRPL Payment → ${String(p.Destination ?? 'unknown').slice(0, 10)}…`;
      break;
    }
    case 'TrustSet': {
      const limit = (p.LimitAmount ?? {}) as Json;
      const c = typeof limit.currency === 'string' ? formatXrplCurrency(limit.currency) : 'unknown';
      if (limit.issuer) add('Issuer', String(limit.issuer));
      else add('Issuer', 'unknown', 'amber');
      add('Currency', c);
      if (limit.value === '0') {
        add('Action', 'remove trustline (reclaim 0.2 XRP reserve)');
        warnings.push(
          'Removing a trustline reclaims the 0.2 XRP reserve. The trustline can be re-opened later (paying the reserve again).',
        );
        summary = `XRPL TrustSet remove ${c}`;
      } else {
        add('Limit', limit.value !== undefined ? String(limit.value) : '—');
        warnings.push(
          'TrustSet — granting credit to issuer. The issuer can mint up to this limit against your account. Costs 0.2 XRP in reserve.',
        );
        summary = `XRPL TrustSet ${c}`;
      }
      break;
    }
    case 'AMMDeposit': {
      const pool = `${currencyLabel(p.Asset)} / ${currencyLabel(p.Asset2)}`;
      const mode =
        p.Amount !== undefined && p.Amount2 !== undefined
          ? 'two-asset'
          : p.Amount !== undefined
            ? 'single-asset'
            : p.LPTokenOut !== undefined
              ? 'buy LP tokens'
              : 'unknown';
      add('Pool', pool);
      add('Mode', mode);
      if (p.Amount !== undefined) add('Deposit (asset)', amountText(p.Amount));
      if (p.Amount2 !== undefined) add('Deposit (asset2)', amountText(p.Amount2));
      if (p.LPTokenOut !== undefined) add('LP tokens out', amountText(p.LPTokenOut));
      warnings.push(
        'AMM deposit. You receive LP tokens representing your share of the pool. Impermanent loss applies — your USD value can fall vs. simply holding the assets if prices diverge. Each new IOU trustline costs 0.2 XRP in reserve.',
      );
      summary = `XRPL AMMDeposit ${pool} (${mode})`;
      break;
    }
    case 'AMMWithdraw': {
      const pool = `${currencyLabel(p.Asset)} / ${currencyLabel(p.Asset2)}`;
      const hasA = p.Amount !== undefined;
      const hasA2 = p.Amount2 !== undefined;
      const hasLp = p.LPTokenIn !== undefined;
      const mode =
        hasLp && !hasA
          ? 'redeem LP for both assets'
          : hasA && hasA2
            ? 'two-asset withdraw'
            : hasA && hasLp
              ? 'single-asset capped by LP burn'
              : hasA
                ? 'single-asset withdraw'
                : 'unknown';
      add('Pool', pool);
      add('Mode', mode);
      if (hasLp) add('LP tokens in', amountText(p.LPTokenIn));
      if (hasA) add('Withdraw (asset)', amountText(p.Amount));
      if (hasA2) add('Withdraw (asset2)', amountText(p.Amount2));
      summary = `XRPL AMMWithdraw ${pool} (${mode})`;
      break;
    }
    case 'NFTokenCreateOffer': {
      add('NFToken', p.NFTokenID ?? 'unknown');
      if (p.Destination !== undefined) add('Recipient', String(p.Destination));
      add('Amount', amountText(p.Amount ?? '0'));
      summary = 'XRPL NFTokenCreateOffer';
      break;
    }
    default: {
      add('TransactionType', String(type), 'red');
      warnings.push(
        `XRPL transaction type "${type}" is not specifically decoded by this build. Inspect the raw payload before signing.`,
      );
    }
  }
  return { summary, fields, warnings };
}

async function simulateTransaction(tx: UnsignedTx): Promise<SimulationResult> {
  if (isDuress()) return decoySimulation();
  const p = (tx.payload ?? {}) as Json;
  const ok = 'Transaction would likely succeed (XRPL has no simulate endpoint; verified at submission).';
  switch (p.TransactionType) {
    case 'Payment': {
      let after: string;
      if (typeof p.Amount === 'string') after = `+${xrpText(p.Amount) ?? '?'} XRP`;
      else after = `+${p.Amount?.value ?? '?'} ${p.Amount?.currency ?? '?'}`;
      return {
        outcome: 'ok',
        stateChanges: [{ label: `${p.Destination ?? 'unknown'} balance`, before: '(unknown)', after }],
        message: ok,
      };
    }
    case 'TrustSet': {
      const limit = p.LimitAmount ?? {};
      return {
        outcome: 'ok',
        stateChanges: [
          {
            label: `${typeof limit.currency === 'string' ? formatXrplCurrency(limit.currency) : '?'} trustline`,
            before: '(none or different limit)',
            after: limit.value === '0' ? 'removed' : `limit ${limit.value ?? '?'}`,
          },
        ],
        message: ok,
      };
    }
    case 'AMMDeposit':
    case 'AMMWithdraw':
      return {
        outcome: 'ok',
        stateChanges: [
          {
            label: 'AMM pool position',
            before: '(unchanged before submit)',
            after: p.TransactionType === 'AMMDeposit' ? '+LP tokens' : 'LP tokens redeemed',
          },
        ],
        message: ok,
      };
    default:
      return { outcome: 'ok', stateChanges: [], message: `${p.TransactionType}: simulation not modeled by this build` };
  }
}


/** Signs an XRP Ledger transaction through the core: the whole signing blob for Ed25519, its SHA-512 half otherwise. */
export async function signXrplPayload(payload: Json, accountId: string | undefined): Promise<Json> {
  const account = findAccount(accountId);
  const pub = account.publicKey.toUpperCase();
  const signed: Json = { ...payload, SigningPubKey: pub };
  delete signed.TxnSignature;
  const blob = encodeForSigning(signed as any);
  const ed25519 = pub.startsWith('ED') && pub.length === 66;
  let bytesHex: string;
  if (ed25519) bytesHex = blob;
  else {
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-512', hexToBytes(blob)));
    bytesHex = bytesToHex(digest.slice(0, 32), true);
  }
  const signature = await walletSign({
    walletId: account.walletId,
    derivationPath: account.derivationPath || DEFAULT_PATH,
    mode: ed25519 ? 'ed25519-raw' : 'secp256k1-der',
    bytesHex,
  });
  signed.TxnSignature = signature.toUpperCase();
  return signed;
}

async function signAndBroadcast(tx: UnsignedTx, options: SignOptions): Promise<string> {
  if (isDuress()) return decoySignAndBroadcast('xrpl', options?.accountId);
  let blob: string | undefined;
  let signedHash: string | undefined;
  return withXrplClient(async (client) => {
    if (blob === undefined) {
      const signed = await signXrplPayload((tx.payload ?? {}) as Json, options?.accountId);
      Object.assign(tx.payload as Json, { SigningPubKey: signed.SigningPubKey, TxnSignature: signed.TxnSignature });
      blob = encode(signed as any);
      signedHash = hashes.hashSignedTx(blob);
    } else if (signedHash) {
      // A retry after a dropped connection: the first submission may have gone through.
      const known = await lookupSubmitted(client, signedHash);
      if (known) return known;
    }
    const answer = resultOf(await client.submit(blob, { failHard: true }));
    const r: string | undefined = answer.engine_result;
    const m: string = answer.engine_result_message ?? '';
    if (r !== undefined && r !== 'tesSUCCESS' && r !== 'terQUEUED') {
      if (signedHash && (r === 'tefPAST_SEQ' || r === 'tefALREADY')) {
        const known = await lookupSubmitted(client, signedHash);
        if (known) return known;
      }
      throw new Error(`xrpl submit rejected: ${r} ${m}`.trim());
    }
    const hash = answer.tx_json?.hash ?? answer.hash;
    if (!hash) throw new Error('No tx hash returned from submit');
    return String(hash).toUpperCase();
  });
}

/** The hash of an already-submitted transaction when the server knows it and it did not fail. */
async function lookupSubmitted(client: Client, hash: string): Promise<string | undefined> {
  try {
    const found = resultOf(await client.request({ command: 'tx', transaction: hash } as any));
    const result = found.meta?.TransactionResult;
    if (found.hash && (result === undefined || result === 'tesSUCCESS')) return String(found.hash).toUpperCase();
  } catch (error) {
    if (CONNECTION_ERROR.test(messageOf(error))) throw error;
  }
  return undefined;
}

export const xrplAdapter: ChainAdapter = {
  chainId: 'xrpl',
  capabilities: XRPL_CAPABILITIES,
  getBalance,
  getTokenBalances,
  getNFTs,
  buildTransfer,
  parseTransaction,
  simulateTransaction,
  signAndBroadcast,
  getStakingPositions: async () => [],
  getValidators: async () => [],
  buildNFTTransfer,
  buildTrustSet,
  buildAmmDeposit,
  buildAmmWithdraw,
  getAmmPools,
};
