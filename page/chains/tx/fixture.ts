// A loopback TX-chain node for tests: Tendermint JSON-RPC (status, abci_query with protobuf
// answers, broadcast, tx_search) and the REST paths, all on one port.
import { toBase64, toHex, fromHex, fromBase64 } from '@cosmjs/encoding';
import { sha256 } from '@cosmjs/crypto';
import { BaseAccount } from 'cosmjs-types/cosmos/auth/v1beta1/auth';
import { QueryAccountRequest, QueryAccountResponse } from 'cosmjs-types/cosmos/auth/v1beta1/query';
import {
  QueryAllBalancesRequest,
  QueryAllBalancesResponse,
  QueryBalanceRequest,
  QueryBalanceResponse,
} from 'cosmjs-types/cosmos/bank/v1beta1/query';
import { QueryDelegationRewardsRequest, QueryDelegationRewardsResponse } from 'cosmjs-types/cosmos/distribution/v1beta1/query';
import {
  QueryDelegatorDelegationsRequest,
  QueryDelegatorDelegationsResponse,
  QueryDelegatorUnbondingDelegationsResponse,
  QueryPoolResponse,
  QueryValidatorsResponse,
} from 'cosmjs-types/cosmos/staking/v1beta1/query';
import { TextProposal } from 'cosmjs-types/cosmos/gov/v1beta1/gov';
import { MsgWithdrawDelegatorReward } from 'cosmjs-types/cosmos/distribution/v1beta1/tx';
import { TxBody, TxRaw } from 'cosmjs-types/cosmos/tx/v1beta1/tx';
import {
  QueryProposalsRequest,
  QueryProposalsResponse,
  QueryTallyResultRequest,
  QueryTallyResultResponse,
} from 'cosmjs-types/cosmos/gov/v1beta1/query';
import { httpFixture } from '../testing/http';
import type { HttpHandler } from '../testing/http';

export interface ChainData {
  accounts: Record<string, { accountNumber: number; sequence: number }>;
  balances: Record<string, { denom: string; amount: string }[]>;
  delegations: Record<string, { validator: string; amount: string }[]>;
  unbonding: Record<string, { validator: string; entries: { balance: string; seconds: number; height: number }[] }[]>;
  validators: { operator: string; moniker: string; tokens: string; rate: string; jailed?: boolean }[];
  rewards: Record<string, { denom: string; amount: string }[]>;
  bondedTokens?: string;
  /** result code of included transactions */
  deliverCode?: number;
  deliverLog?: string;
  rest?: HttpHandler;
  /** gov proposals, answered in id order (or reversed when the page asks) like a node does */
  proposals?: { id: number; status: number; title: string; submitSeconds?: number; votingEndSeconds?: number }[];
  tallies?: Record<string, { yes: string; abstain: string; no: string; noWithVeto: string }>;
  tallyDelayMs?: number;
  /** how long every JSON-RPC answer waits (read per request, so a test can change it) */
  delayMs?: number;
  /**
   * whether an included claim carries its withdraw_rewards events (default true): each reward
   * claim withdraws the whole-unit part of that validator's rewards, as a node does
   */
  claimEvents?: boolean;
}

export function emptyChain(): ChainData {
  return { accounts: {}, balances: {}, delegations: {}, unbonding: {}, validators: [], rewards: {} };
}

/** The node's answers as a handler, for a loopback server or a browser route on the real origin. */
export function txNodeHandler(data: ChainData): {
  handler: HttpHandler;
  broadcasts: Uint8Array[];
  queries: { path: string; data: Uint8Array; at: number }[];
} {
  const broadcasts: Uint8Array[] = [];
  const queries: { path: string; data: Uint8Array; at: number }[] = [];
  const abci = (path: string, req: Uint8Array): Uint8Array | { code: number; log: string } => {
    queries.push({ path, data: req, at: Date.now() });
    switch (path) {
      case '/cosmos.gov.v1beta1.Query/Proposals': {
        const { pagination } = QueryProposalsRequest.decode(req);
        const all = [...(data.proposals ?? [])].sort((a, b) => a.id - b.id);
        if (pagination?.reverse) all.reverse();
        const limit = pagination?.limit ? Number(pagination.limit) : 100;
        const ts = (s?: number) => (s === undefined ? undefined : { seconds: BigInt(s), nanos: 0 });
        return QueryProposalsResponse.encode(
          QueryProposalsResponse.fromPartial({
            proposals: all.slice(0, limit).map((p) => ({
              proposalId: BigInt(p.id),
              status: p.status,
              content: {
                typeUrl: '/cosmos.gov.v1beta1.TextProposal',
                value: TextProposal.encode({ title: p.title, description: '' }).finish(),
              },
              submitTime: ts(p.submitSeconds),
              votingEndTime: ts(p.votingEndSeconds),
            })),
          }),
        ).finish();
      }
      case '/cosmos.gov.v1beta1.Query/TallyResult': {
        const { proposalId } = QueryTallyResultRequest.decode(req);
        const tally = data.tallies?.[proposalId.toString()];
        if (!tally) return { code: 1, log: 'no tally' };
        return QueryTallyResultResponse.encode({ tally }).finish();
      }
      case '/cosmos.auth.v1beta1.Query/Account': {
        const { address } = QueryAccountRequest.decode(req);
        const acct = data.accounts[address];
        if (!acct) return { code: 22, log: `rpc error: code = NotFound desc = account ${address} not found: key not found` };
        const value = BaseAccount.encode(
          BaseAccount.fromPartial({ address, accountNumber: BigInt(acct.accountNumber), sequence: BigInt(acct.sequence) }),
        ).finish();
        return QueryAccountResponse.encode({ account: { typeUrl: '/cosmos.auth.v1beta1.BaseAccount', value } }).finish();
      }
      case '/cosmos.bank.v1beta1.Query/Balance': {
        const { address, denom } = QueryBalanceRequest.decode(req);
        const found = (data.balances[address] ?? []).find((b) => b.denom === denom);
        return QueryBalanceResponse.encode({ balance: found ?? { denom, amount: '0' } }).finish();
      }
      case '/cosmos.bank.v1beta1.Query/AllBalances': {
        const { address } = QueryAllBalancesRequest.decode(req);
        return QueryAllBalancesResponse.encode(QueryAllBalancesResponse.fromPartial({ balances: data.balances[address] ?? [] })).finish();
      }
      case '/cosmos.staking.v1beta1.Query/DelegatorDelegations': {
        const { delegatorAddr } = QueryDelegatorDelegationsRequest.decode(req);
        return QueryDelegatorDelegationsResponse.encode(
          QueryDelegatorDelegationsResponse.fromPartial({
            delegationResponses: (data.delegations[delegatorAddr] ?? []).map((d) => ({
              delegation: { delegatorAddress: delegatorAddr, validatorAddress: d.validator, shares: d.amount + '000000000000000000' },
              balance: { denom: 'utestcore', amount: d.amount },
            })),
          }),
        ).finish();
      }
      case '/cosmos.staking.v1beta1.Query/DelegatorUnbondingDelegations': {
        const { delegatorAddr } = QueryDelegatorDelegationsRequest.decode(req);
        return QueryDelegatorUnbondingDelegationsResponse.encode(
          QueryDelegatorUnbondingDelegationsResponse.fromPartial({
            unbondingResponses: (data.unbonding[delegatorAddr] ?? []).map((u) => ({
              delegatorAddress: delegatorAddr,
              validatorAddress: u.validator,
              entries: u.entries.map((e) => ({
                creationHeight: BigInt(e.height),
                completionTime: { seconds: BigInt(e.seconds), nanos: 500_000_000 },
                initialBalance: e.balance,
                balance: e.balance,
              })),
            })),
          }),
        ).finish();
      }
      case '/cosmos.staking.v1beta1.Query/Validators':
        return QueryValidatorsResponse.encode(
          QueryValidatorsResponse.fromPartial({
            validators: data.validators.map((v) => ({
              operatorAddress: v.operator,
              jailed: v.jailed ?? false,
              status: 3,
              tokens: v.tokens,
              description: { moniker: v.moniker },
              commission: { commissionRates: { rate: v.rate, maxRate: v.rate, maxChangeRate: '0' } },
            })),
          }),
        ).finish();
      case '/cosmos.staking.v1beta1.Query/Pool':
        if (data.bondedTokens === undefined) return { code: 1, log: 'pool unavailable' };
        return QueryPoolResponse.encode({ pool: { bondedTokens: data.bondedTokens, notBondedTokens: '0' } }).finish();
      case '/cosmos.distribution.v1beta1.Query/DelegationRewards': {
        const { validatorAddress } = QueryDelegationRewardsRequest.decode(req);
        const rewards = data.rewards[validatorAddress];
        if (!rewards) return { code: 1, log: 'no rewards' };
        return QueryDelegationRewardsResponse.encode({ rewards }).finish();
      }
      default:
        return { code: 6, log: `unknown query path ${path}` };
    }
  };
  // The withdraw_rewards events of a claim, in a node's words (amounts in whole atomic units).
  const claimEventsOf = (bytes: Uint8Array) => {
    const body = TxBody.decode(TxRaw.decode(bytes).bodyBytes);
    return body.messages
      .filter((m) => m.typeUrl === '/cosmos.distribution.v1beta1.MsgWithdrawDelegatorReward')
      .map((m, index) => {
        const msg = MsgWithdrawDelegatorReward.decode(m.value);
        const coins = (data.rewards[msg.validatorAddress] ?? [])
          .map((c) => ({ denom: c.denom, amount: BigInt(c.amount) / 10n ** 18n }))
          .filter((c) => c.amount > 0n)
          .map((c) => c.amount.toString() + c.denom);
        return {
          type: 'withdraw_rewards',
          attributes: [
            { key: 'amount', value: coins.join(','), index: true },
            { key: 'validator', value: msg.validatorAddress, index: true },
            { key: 'delegator', value: msg.delegatorAddress, index: true },
            { key: 'msg_index', value: String(index), index: true },
          ],
        };
      });
  };
  const handler: HttpHandler = (req) => {
    const answer = rpcAnswer(req);
    if (!data.delayMs || !answer) return answer;
    return { ...answer, delayMs: Math.max(answer.delayMs ?? 0, data.delayMs) };
  };
  const rpcAnswer: HttpHandler = (req) => {
    if (req.method === 'POST' && req.url === '/' && req.json?.jsonrpc) {
      const { id, method, params } = req.json;
      const reply = (result: unknown) => ({ json: { jsonrpc: '2.0', id, result } });
      switch (method) {
        case 'status':
          return reply({ node_info: { version: '0.37.2', network: 'coreum-testnet-1' }, sync_info: {}, validator_info: {} });
        case 'abci_query': {
          const answer = abci(params.path, fromHex(params.data ?? ''));
          const delayMs = params.path === '/cosmos.gov.v1beta1.Query/TallyResult' ? data.tallyDelayMs : undefined;
          if (answer instanceof Uint8Array)
            return { delayMs, ...reply({ response: { code: 0, log: '', info: '', index: '0', key: null, value: toBase64(answer), height: '100', codespace: '' } }) };
          return reply({ response: { code: answer.code, log: answer.log, info: '', index: '0', height: '100', codespace: 'sdk' } });
        }
        case 'broadcast_tx_sync': {
          const tx = fromBase64(params.tx);
          broadcasts.push(tx);
          return reply({ code: 0, data: '', log: '[]', codespace: '', hash: toHex(sha256(tx)).toUpperCase() });
        }
        case 'tx_search': {
          const hash = /tx\.hash='([0-9A-F]+)'/.exec(params.query)?.[1];
          const tx = broadcasts.find((b) => toHex(sha256(b)).toUpperCase() === hash);
          if (!tx) return reply({ txs: [], total_count: '0' });
          const events = data.claimEvents === false ? [] : claimEventsOf(tx);
          return reply({
            txs: [
              {
                hash,
                height: '101',
                index: 0,
                tx: toBase64(tx),
                tx_result: { code: data.deliverCode ?? 0, log: data.deliverLog ?? '', gas_wanted: '300000', gas_used: '80000', events },
              },
            ],
            total_count: '1',
          });
        }
        default:
          return { json: { jsonrpc: '2.0', id, error: { code: -32601, message: 'Method not found' } } };
      }
    }
    return data.rest?.(req);
  };
  return { handler, broadcasts, queries };
}

export async function txNode(data: ChainData) {
  const { handler, broadcasts, queries } = txNodeHandler(data);
  const server = await httpFixture(handler);
  return { ...server, broadcasts, queries };
}
