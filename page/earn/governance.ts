// Reading governance proposals: the TX chain's gov module through its RPC service, and Solana
// DAO proposals from the Realms indexer; plus the status tones and tally shares the cards show.
import { QueryClient } from '@cosmjs/stargate';
import { Tendermint37Client } from '@cosmjs/tendermint-rpc';
import { TextProposal, type Proposal } from 'cosmjs-types/cosmos/gov/v1beta1/gov';
import {
  QueryProposalsRequest,
  QueryProposalsResponse,
  QueryTallyResultRequest,
  QueryTallyResultResponse,
} from 'cosmjs-types/cosmos/gov/v1beta1/query';
import { ProposalStatus, proposalStatusToJSON } from 'cosmjs-types/cosmos/gov/v1beta1/gov';
import type { Timestamp } from 'cosmjs-types/google/protobuf/timestamp';
import { withAbortTimer, withTimeout } from '../state/common';
import { txRpcUrl } from '../chains/tx/adapter';
import { REALMS_INDEXER_URL } from '../chains/endpoints';

export { REALMS_INDEXER_URL };
export const REALMS_APP_URL = 'https://app.realms.today';
export const XRPL_FOUNDATION_URL = 'https://foundation.xrpl.org';
export const REALMS_UNAVAILABLE = `Realms data unavailable; visit ${REALMS_APP_URL} directly`;

/** How many TX proposals are read, newest first, and how many tallies are asked at once. */
export const TX_PROPOSAL_LIMIT = 20;
export const TALLY_BATCH = 5;
const CONNECT_MS = 8_000;
const QUERY_MS = 15_000;
const REALMS_MS = 15_000;

export interface TxTally {
  yes: string;
  abstain: string;
  no: string;
  noWithVeto: string;
}

export interface TxProposalSummary {
  proposalId: string;
  status: string;
  title: string;
  submitTime?: string;
  votingStartTime?: string;
  votingEndTime?: string;
  /** The voting end in milliseconds, read from the protobuf timestamp itself. */
  votingEndMs?: number;
  tally?: TxTally;
}

export interface RealmsProposal {
  id: string;
  name: string;
  state: string;
  votingEndsAt?: string;
  yes?: number;
  no?: number;
  abstain?: number;
  proposalAddress?: string;
  realm?: string;
  governance?: string;
  governingTokenMint?: string;
}

export const VOTE_OPTIONS: readonly [number, string][] = [
  [1, 'Yes'],
  [2, 'Abstain'],
  [3, 'No'],
  [4, 'No with Veto'],
];

export type Tone = 'info' | 'success' | 'error' | 'warning' | 'default';

export function statusTone(status: string): Tone {
  const s = status.toLowerCase();
  if (s.includes('voting')) return 'info';
  if (s.includes('passed') || s.includes('active')) return 'success';
  if (s.includes('rejected') || s.includes('failed') || s.includes('defeated')) return 'error';
  if (s.includes('deposit')) return 'warning';
  return 'default';
}

const digits = (text: string | undefined): bigint => (text && /^\d+$/.test(text) ? BigInt(text) : 0n);

/** Total votes and the yes share of a TX tally in integer arithmetic; no-with-veto is not counted. */
export function txTallyShare(t: TxTally): { total: bigint; share: number } {
  const yes = digits(t.yes);
  const total = yes + digits(t.no) + digits(t.abstain);
  if (total === 0n) return { total, share: 0 };
  return { total, share: Number((yes * 100n) / total) / 100 };
}

export function realmsTallyShare(p: RealmsProposal): { total: number; share: number } {
  const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
  const total = n(p.yes) + n(p.no) + n(p.abstain);
  return { total, share: total === 0 ? 0 : n(p.yes) / total };
}

/** Milliseconds of a protobuf timestamp; an unset (zero or earlier) one is absent. */
export function timestampMs(t: Timestamp | undefined): number | undefined {
  if (!t || t.seconds <= 0n) return undefined;
  return Number(t.seconds) * 1000 + Math.floor(t.nanos / 1_000_000);
}

const iso = (t: Timestamp | undefined) => {
  const ms = timestampMs(t);
  return ms === undefined ? undefined : new Date(ms).toISOString();
};

function titleOf(p: Proposal, id: string): string {
  // Every legacy content type carries its title as field 1, which the text proposal decodes.
  if (p.content?.value?.length) {
    try {
      const title = TextProposal.decode(p.content.value).title;
      if (title) return title;
    } catch {
      /* not a titled content */
    }
  }
  return `Proposal ${id}`;
}

export function summaryOf(p: Proposal, tally?: TxTally): TxProposalSummary {
  const proposalId = p.proposalId > 0n ? p.proposalId.toString() : '';
  const status = p.status === ProposalStatus.UNRECOGNIZED ? 'UNKNOWN' : proposalStatusToJSON(p.status);
  const summary: TxProposalSummary = { proposalId, status: status || 'UNKNOWN', title: titleOf(p, proposalId) };
  const submit = iso(p.submitTime);
  const start = iso(p.votingStartTime);
  const end = iso(p.votingEndTime);
  if (submit) summary.submitTime = submit;
  if (start) summary.votingStartTime = start;
  if (end) {
    summary.votingEndTime = end;
    summary.votingEndMs = timestampMs(p.votingEndTime);
  }
  if (tally) summary.tally = tally;
  return summary;
}

async function inBatches<T, R>(items: readonly T[], size: number, run: (item: T) => Promise<R>): Promise<R[]> {
  const out: R[] = [];
  for (let i = 0; i < items.length; i += size) out.push(...(await Promise.all(items.slice(i, i + size).map(run))));
  return out;
}

/**
 * The newest proposals of the TX chain, newest first, each with its tally when it can be read.
 * The request asks the gov module for reverse order itself, so the newest page comes first.
 */
export async function fetchTxProposals(rpc: string = txRpcUrl()): Promise<TxProposalSummary[]> {
  const tm = await withTimeout(Tendermint37Client.connect(rpc), CONNECT_MS, 'connect');
  try {
    const client = new QueryClient(tm);
    const request = QueryProposalsRequest.encode(
      QueryProposalsRequest.fromPartial({
        proposalStatus: ProposalStatus.PROPOSAL_STATUS_UNSPECIFIED,
        voter: '',
        depositor: '',
        pagination: { limit: BigInt(TX_PROPOSAL_LIMIT), reverse: true },
      }),
    ).finish();
    const answer = await withTimeout(client.queryAbci('/cosmos.gov.v1beta1.Query/Proposals', request), QUERY_MS, 'proposals');
    const proposals = QueryProposalsResponse.decode(answer.value).proposals.slice(0, TX_PROPOSAL_LIMIT);
    return await inBatches(proposals, TALLY_BATCH, async (p) => {
      try {
        const tallyRequest = QueryTallyResultRequest.encode({ proposalId: p.proposalId }).finish();
        const raw = await withTimeout(
          client.queryAbci('/cosmos.gov.v1beta1.Query/TallyResult', tallyRequest),
          QUERY_MS,
          'tally',
        );
        const t = QueryTallyResultResponse.decode(raw.value).tally;
        return summaryOf(p, t ? { yes: t.yes, abstain: t.abstain, no: t.no, noWithVeto: t.noWithVeto } : undefined);
      } catch {
        return summaryOf(p);
      }
    });
  } finally {
    try {
      tm.disconnect();
    } catch {
      /* already closed */
    }
  }
}

export type RealmsAnswer = { proposals: RealmsProposal[]; message: string | null };

/** The Realms proposals of one Solana address; a 404 means none, every other failure the unavailability text. */
export async function fetchRealmsProposals(address: string, base: string = REALMS_INDEXER_URL): Promise<RealmsAnswer> {
  try {
    return await withAbortTimer(REALMS_MS, async (signal) => {
      const response = await fetch(`${base}/v1/proposals?walletAddress=${encodeURIComponent(address)}`, { signal });
      if (response.status === 404) return { proposals: [], message: null };
      if (!response.ok) return { proposals: [], message: REALMS_UNAVAILABLE };
      const body = (await response.json()) as unknown;
      return { proposals: Array.isArray(body) ? (body as RealmsProposal[]) : [], message: null };
    });
  } catch {
    return { proposals: [], message: REALMS_UNAVAILABLE };
  }
}

/** The TX explorer's proposal page, or null for an explorer that is not https or an id that is not a number. */
export function proposalUrl(explorer: string, id: string): string | null {
  if (!/^\d+$/.test(id)) return null;
  try {
    const url = new URL(explorer);
    if (url.protocol !== 'https:') return null;
    url.pathname = url.pathname.replace(/\/+$/, '') + '/proposal/' + encodeURIComponent(id);
    return url.toString();
  } catch {
    return null;
  }
}

export function realmsProposalUrl(id: string): string {
  return `${REALMS_APP_URL}/realm/proposals/${encodeURIComponent(id)}`;
}
