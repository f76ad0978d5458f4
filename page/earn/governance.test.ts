// @vitest-environment node
import { afterEach, describe, expect, it } from 'vitest';
import { QueryProposalsRequest } from 'cosmjs-types/cosmos/gov/v1beta1/query';
import { httpFixture } from '../../tests/fixtures/chains/http';
import { emptyChain, txNode } from '../../tests/fixtures/chains/tx';
import {
  REALMS_UNAVAILABLE,
  TALLY_BATCH,
  TX_PROPOSAL_LIMIT,
  fetchRealmsProposals,
  fetchTxProposals,
  proposalUrl,
  realmsTallyShare,
  statusTone,
  txTallyShare,
} from './governance';

const closers: (() => Promise<void>)[] = [];
afterEach(async () => {
  while (closers.length) await closers.pop()!();
});

describe('status tone', () => {
  it.each([
    ['PROPOSAL_STATUS_VOTING_PERIOD', 'info'],
    ['PROPOSAL_STATUS_PASSED', 'success'],
    ['Active', 'success'],
    ['PROPOSAL_STATUS_REJECTED', 'error'],
    ['PROPOSAL_STATUS_FAILED', 'error'],
    ['Defeated', 'error'],
    ['PROPOSAL_STATUS_DEPOSIT_PERIOD', 'warning'],
    ['UNKNOWN', 'default'],
  ])('%s -> %s', (status, tone) => expect(statusTone(status)).toBe(tone));
});

describe('tally share', () => {
  it.each([
    [{ yes: '2', no: '1', abstain: '0', noWithVeto: '5' }, 3n, 0.66],
    [{ yes: '0', no: '0', abstain: '0', noWithVeto: '9' }, 0n, 0],
    [{ yes: '1', no: '0', abstain: '0', noWithVeto: '0' }, 1n, 1],
    // Beyond 2^53: floating point would lose the low digits of the total.
    [{ yes: '9007199254740993', no: '9007199254740993', abstain: '1', noWithVeto: '0' }, 18014398509481987n, 0.49],
  ])('%o', (tally, total, share) => expect(txTallyShare(tally)).toEqual({ total, share }));

  it('Realms shares are plain fractions; missing figures count 0', () => {
    expect(realmsTallyShare({ id: '1', name: 'a', state: 'Voting', yes: 3, no: 1 })).toEqual({ total: 4, share: 0.75 });
    expect(realmsTallyShare({ id: '1', name: 'a', state: 'Voting' })).toEqual({ total: 0, share: 0 });
  });
});

describe('TX proposals from the node', () => {
  it('asks for the newest 20 in reverse order and keeps the node order, tallies at most 5 at a time', async () => {
    const data = emptyChain();
    data.proposals = Array.from({ length: 25 }, (_, i) => ({
      id: i + 1,
      status: i === 24 ? 2 : 3,
      title: 'Proposal title ' + (i + 1),
      submitSeconds: 1_700_000_000 + i,
      votingEndSeconds: i === 24 ? 1_900_000_000 : undefined,
    }));
    data.tallies = Object.fromEntries(
      Array.from({ length: 25 }, (_, i) => [String(i + 1), { yes: String(i), no: '1', abstain: '0', noWithVeto: '0' }]),
    );
    delete data.tallies['24'];
    data.tallyDelayMs = 150;
    const node = await txNode(data);
    closers.push(node.close);
    const list = await fetchTxProposals(node.url);

    const asked = node.queries.find((q) => q.path === '/cosmos.gov.v1beta1.Query/Proposals')!;
    const request = QueryProposalsRequest.decode(asked.data);
    expect(request.pagination).toMatchObject({ limit: BigInt(TX_PROPOSAL_LIMIT), reverse: true });
    expect(request.proposalStatus).toBe(0);

    expect(list.map((p) => p.proposalId)).toEqual(Array.from({ length: 20 }, (_, i) => String(25 - i)));
    expect(list[0]).toMatchObject({
      status: 'PROPOSAL_STATUS_VOTING_PERIOD',
      title: 'Proposal title 25',
      votingEndTime: '2030-03-17T17:46:40.000Z',
      votingEndMs: 1_900_000_000_000,
      tally: { yes: '24', no: '1' },
    });
    expect(list[1].tally).toBeUndefined(); // its tally query failed
    expect(list[1].votingEndTime).toBeUndefined();
    expect(list[1].submitTime).toBe(new Date((1_700_000_000 + 23) * 1000).toISOString());

    // Tallies are asked in batches: within any 100 ms no more than five arrive.
    const times = node.queries.filter((q) => q.path.endsWith('/TallyResult')).map((q) => q.at);
    expect(times).toHaveLength(20);
    for (const t of times) expect(times.filter((u) => u >= t && u < t + 100).length).toBeLessThanOrEqual(TALLY_BATCH);
  });

  it('an unreachable node rejects with its message', async () => {
    const server = await httpFixture(() => ({ status: 500, text: 'down' }));
    closers.push(server.close);
    await expect(fetchTxProposals(server.url)).rejects.toThrow();
  });
});

describe('Realms proposals', () => {
  const ADDRESS = 'So11111111111111111111111111111111111111112';
  it.each([
    [404, null, [], null],
    [500, null, [], REALMS_UNAVAILABLE],
    [200, [{ id: 'p1', name: 'First', state: 'Voting' }], [{ id: 'p1', name: 'First', state: 'Voting' }], null],
    [200, null, [], null],
  ])('answer %s', async (status, body, proposals, message) => {
    const server = await httpFixture((req) => (req.url.startsWith('/v1/proposals?') ? { status, json: body } : undefined));
    closers.push(server.close);
    expect(await fetchRealmsProposals(ADDRESS, server.url)).toEqual({ proposals, message });
    expect(server.log.map((l) => l.url)).toEqual([`/v1/proposals?walletAddress=${ADDRESS}`]);
  });

  it('an indexer that does not answer gives the unavailability text', async () => {
    expect(await fetchRealmsProposals(ADDRESS, 'http://127.0.0.1:1')).toEqual({ proposals: [], message: REALMS_UNAVAILABLE });
  });
});

describe('proposal links', () => {
  it.each([
    ['https://explorer.coreum.com', '12', 'https://explorer.coreum.com/proposal/12'],
    ['https://explorer.testnet-1.coreum.dev/', '3', 'https://explorer.testnet-1.coreum.dev/proposal/3'],
    ['http://explorer.example', '3', null],
    ['javascript:alert(1)', '3', null],
    ['https://explorer.coreum.com', '3/../x', null],
    ['https://explorer.coreum.com', '', null],
  ])('%s %s', (base, id, url) => expect(proposalUrl(base, id)).toBe(url));
});
