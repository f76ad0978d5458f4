// A loopback TX-chain node for real-window tests: the Tendermint JSON-RPC calls and protobuf
// queries the page's TX adapter makes for staking positions, accounts and broadcasts, with CORS
// answers for the app's own origin. Every broadcast transaction is kept.
import { createServer } from 'node:http';
import { fromBase64, fromHex, toBase64, toHex } from '@cosmjs/encoding';
import { sha256 } from '@cosmjs/crypto';
import { BaseAccount } from 'cosmjs-types/cosmos/auth/v1beta1/auth.js';
import { QueryAccountRequest, QueryAccountResponse } from 'cosmjs-types/cosmos/auth/v1beta1/query.js';
import {
  QueryDelegationRewardsRequest,
  QueryDelegationRewardsResponse,
} from 'cosmjs-types/cosmos/distribution/v1beta1/query.js';
import {
  QueryDelegatorDelegationsRequest,
  QueryDelegatorDelegationsResponse,
  QueryDelegatorUnbondingDelegationsResponse,
  QueryValidatorsResponse,
} from 'cosmjs-types/cosmos/staking/v1beta1/query.js';

/**
 * data: { accounts: {addr: {accountNumber, sequence}}, delegations: {addr: [{validator, amount}]},
 *         validators: [{operator, moniker}], rewards: {validator: [{denom, amount}]} }
 * options.delayMs: how long every answer waits (to keep a fire in flight).
 */
export async function startTxNode(data, options = {}) {
  const broadcasts = [];
  let requests = 0;
  const abci = (path, req) => {
    switch (path) {
      case '/cosmos.auth.v1beta1.Query/Account': {
        const { address } = QueryAccountRequest.decode(req);
        const a = data.accounts[address];
        if (!a) return { code: 22, log: `account ${address} not found` };
        const value = BaseAccount.encode(
          BaseAccount.fromPartial({ address, accountNumber: BigInt(a.accountNumber), sequence: BigInt(a.sequence) }),
        ).finish();
        return QueryAccountResponse.encode({ account: { typeUrl: '/cosmos.auth.v1beta1.BaseAccount', value } }).finish();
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
      case '/cosmos.staking.v1beta1.Query/DelegatorUnbondingDelegations':
        return QueryDelegatorUnbondingDelegationsResponse.encode(QueryDelegatorUnbondingDelegationsResponse.fromPartial({})).finish();
      case '/cosmos.staking.v1beta1.Query/Validators':
        return QueryValidatorsResponse.encode(
          QueryValidatorsResponse.fromPartial({
            validators: data.validators.map((v) => ({
              operatorAddress: v.operator,
              status: 3,
              tokens: '1000000',
              description: { moniker: v.moniker },
              commission: { commissionRates: { rate: '50000000000000000', maxRate: '50000000000000000', maxChangeRate: '0' } },
            })),
          }),
        ).finish();
      case '/cosmos.distribution.v1beta1.Query/DelegationRewards': {
        const { validatorAddress } = QueryDelegationRewardsRequest.decode(req);
        return QueryDelegationRewardsResponse.encode({ rewards: data.rewards[validatorAddress] ?? [] }).finish();
      }
      default:
        return { code: 6, log: `unknown query path ${path}` };
    }
  };
  const answer = (request) => {
    const { id, method, params } = request;
    const reply = (result) => ({ jsonrpc: '2.0', id, result });
    switch (method) {
      case 'status':
        return reply({ node_info: { version: '0.37.2', network: 'coreum-testnet-1' }, sync_info: {}, validator_info: {} });
      case 'abci_query': {
        const a = abci(params.path, fromHex(params.data ?? ''));
        if (a instanceof Uint8Array)
          return reply({ response: { code: 0, log: '', info: '', index: '0', key: null, value: toBase64(a), height: '100', codespace: '' } });
        return reply({ response: { code: a.code, log: a.log, info: '', index: '0', height: '100', codespace: 'sdk' } });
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
        return reply({
          txs: [{ hash, height: '101', index: 0, tx: toBase64(tx), tx_result: { code: 0, log: '', gas_wanted: '300000', gas_used: '80000', events: [] } }],
          total_count: '1',
        });
      }
      default:
        return { jsonrpc: '2.0', id, error: { code: -32601, message: 'Method not found' } };
    }
  };
  const server = createServer((req, res) => {
    const headers = {
      'access-control-allow-origin': '*',
      'access-control-allow-headers': 'content-type',
      'access-control-allow-methods': 'GET, POST, OPTIONS',
    };
    if (req.method === 'OPTIONS') {
      res.writeHead(204, headers);
      return res.end();
    }
    requests++;
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      let body;
      try {
        const request = JSON.parse(Buffer.concat(chunks).toString('utf8'));
        body = JSON.stringify(Array.isArray(request) ? request.map(answer) : answer(request));
      } catch {
        res.writeHead(400, headers);
        return res.end('{}');
      }
      setTimeout(() => {
        res.writeHead(200, { ...headers, 'content-type': 'application/json' });
        res.end(body);
      }, options.delayMs ?? 0);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    broadcasts,
    requests: () => requests,
    setDelay: (ms) => {
      options.delayMs = ms;
    },
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections?.();
        server.close(() => resolve());
      }),
  };
}
