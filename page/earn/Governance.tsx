// The governance screen: TX-chain proposals read from the chain, Solana DAO proposals from the
// Realms indexer, and a vote built by the chain's adapter and signed in the review dialog.
import { useCallback, useEffect, useState } from 'react';
import { getAdapter } from '../chains/registry';
import type { ChainAdapter, UnsignedTx } from '../chains/types';
import { ReviewSignModal } from '../screens/ReviewSignModal';
import { DecentralizationBanner } from '../shell/DecentralizationBanner';
import { FailureNotice } from '../shell/FailureNotice';
import { describeFailure, formatAmount, formatDuration, nodeOf, type Failure } from '../shell/format';
import { Modal } from '../shell/Modal';
import { Tabs } from '../shell/Tabs';
import { toast } from '../shell/toast';
import { activeExplorerUrl } from '../state/activeEndpoints';
import { useStore } from '../state/store';
import type { Account } from '../state/store';
import {
  REALMS_APP_URL,
  VOTE_OPTIONS,
  XRPL_FOUNDATION_URL,
  fetchRealmsProposals,
  fetchTxProposals,
  proposalUrl,
  realmsProposalUrl,
  realmsTallyShare,
  statusTone,
  txTallyShare,
  type RealmsProposal,
  type TxProposalSummary,
} from './governance';
import './earn.css';

type Tab = 'tx' | 'solana' | 'xrpl';
const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

function useFirstAccount(chain: 'tx' | 'solana'): Account | null {
  const accounts = useStore((s) => s.accounts);
  const activeWalletId = useStore((s) => s.activeWalletId);
  return accounts.find((a) => a.walletId === activeWalletId && a.chain === chain) ?? null;
}

export function VoteModal({
  open,
  onClose,
  proposalId,
  onVote,
  busy,
}: {
  open: boolean;
  onClose: () => void;
  proposalId: string;
  onVote: (option: number) => void;
  busy: boolean;
}) {
  const [choice, setChoice] = useState<number | null>(null);
  return (
    <Modal open={open} onClose={busy ? () => undefined : onClose} title={`Vote on Proposal #${proposalId}`}>
      <div className="stack">
        <p className="text-ink-300">Your voting power comes from current delegations. Select your vote below.</p>
        <div className="vote-options">
          {VOTE_OPTIONS.map(([value, label]) => (
            <button
              key={value}
              type="button"
              className={'btn' + (choice === value ? ' vote-on' : '')}
              aria-pressed={choice === value}
              disabled={busy}
              onClick={() => setChoice(value)}
            >
              {label}
            </button>
          ))}
        </div>
        <div className="row gap end">
          <button type="button" className="btn" disabled={busy} onClick={onClose}>
            Cancel
          </button>
          <button
            type="button"
            className="btn btn-primary"
            disabled={busy || choice === null}
            onClick={() => choice !== null && onVote(choice)}
          >
            {busy ? 'Voting…' : 'Continue'}
          </button>
        </div>
      </div>
    </Modal>
  );
}

type CardProposal = { chain: 'tx'; proposal: TxProposalSummary } | { chain: 'solana'; proposal: RealmsProposal };

export function ProposalCard({ item, onRefreshProposals }: { item: CardProposal; onRefreshProposals?: () => void }) {
  const account = useFirstAccount(item.chain);
  const [voting, setVoting] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [review, setReview] = useState<{ tx: UnsignedTx; adapter: ChainAdapter; accountId: string } | null>(null);

  const isTx = item.chain === 'tx';
  const id = isTx ? item.proposal.proposalId : String(item.proposal.id ?? '');
  const title = isTx ? item.proposal.title : String(item.proposal.name ?? '');
  const status = isTx ? item.proposal.status : String(item.proposal.state ?? '');
  const link = isTx ? proposalUrl(activeExplorerUrl('tx'), id) : realmsProposalUrl(id);

  const endMs = isTx
    ? item.proposal.votingEndMs
    : item.proposal.votingEndsAt
      ? new Date(item.proposal.votingEndsAt).getTime()
      : undefined;
  const left = endMs !== undefined && Number.isFinite(endMs) ? endMs - Date.now() : null;

  let tally: { total: string; share: number; yes: string; no: string } | null = null;
  if (isTx && item.proposal.tally) {
    const t = item.proposal.tally;
    const { total, share } = txTallyShare(t);
    tally = { total: formatAmount(total.toString(), 0), share, yes: formatAmount(t.yes, 0), no: formatAmount(t.no, 0) };
  } else if (!isTx) {
    const { total, share } = realmsTallyShare(item.proposal);
    tally = { total: String(total), share, yes: String(item.proposal.yes ?? 0), no: String(item.proposal.no ?? 0) };
  }

  const startVote = () => {
    if (!isTx) {
      const p = item.proposal;
      if (!p.proposalAddress || !p.realm || !p.governance || !p.governingTokenMint) {
        toast('Realms proposal metadata insufficient for Phase 9 vote casting', 'info');
        return;
      }
    }
    setVoting(true);
  };

  const vote = async (option: number) => {
    if (!account) return;
    const adapter = getAdapter(item.chain);
    setBusy(true);
    setError(null);
    try {
      if (!adapter?.buildVote) throw new Error('Voting is not supported on this chain');
      const proposalId = isTx
        ? id
        : JSON.stringify({
            proposalAddress: item.proposal.proposalAddress,
            realm: item.proposal.realm,
            governance: item.proposal.governance,
            governingTokenMint: item.proposal.governingTokenMint,
          });
      const tx = await adapter.buildVote({ account, proposalId, option });
      setVoting(false);
      setReview({ tx, adapter, accountId: account.id });
    } catch (e) {
      setError(messageOf(e));
      toast('Failed to build vote tx', 'error');
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="panel proposal-card" data-testid="proposal-card" data-proposal={id}>
      <div className="row between proposal-head">
        <span className="mono nowrap">#{id}</span>
        {link ? (
          <a className="nowrap" href={link} target="_blank" rel="noopener noreferrer">
            View ↗
          </a>
        ) : null}
      </div>
      <div>
        <span className={'badge status-badge badge-' + statusTone(status)}>{status}</span>
      </div>
      <div className="proposal-title">{title}</div>
      {left !== null ? (
        <div className="small text-ink-300">Voting ends in {left > 0 ? formatDuration(left) : 'ended'}</div>
      ) : null}
      {tally ? (
        <div className="stack small">
          <div className="row between">
            <span>Vote tally</span>
            <span className="mono">{tally.total} votes</span>
          </div>
          <div className="tally-bar">
            <div className="tally-fill" data-testid="tally-fill" style={{ width: `${Math.min(tally.share * 100, 100)}%` }} />
          </div>
          <div className="row between">
            <span className="text-green">Yes {tally.yes}</span>
            <span className="text-red">No {tally.no}</span>
          </div>
        </div>
      ) : null}
      {error ? <div className="text-red small">{error}</div> : null}
      <div>
        <button
          type="button"
          className="btn btn-primary btn-small"
          disabled={!account}
          title={account ? undefined : isTx ? 'No TX account on the active wallet' : 'No Solana account on the active wallet'}
          onClick={startVote}
        >
          Vote
        </button>
      </div>
      {voting ? <VoteModal open onClose={() => setVoting(false)} proposalId={id} onVote={(o) => void vote(o)} busy={busy} /> : null}
      <ReviewSignModal
        open={review !== null}
        tx={review?.tx ?? null}
        adapter={review?.adapter ?? null}
        signerAccountId={review?.accountId ?? null}
        onClose={() => setReview(null)}
        onSigned={(_hash, signed) => {
          if (review?.tx !== signed) return;
          setReview(null);
          toast('Vote submitted', 'info');
          onRefreshProposals?.();
        }}
      />
    </div>
  );
}

function TxProposals() {
  const network = useStore((s) => s.network);
  const [loading, setLoading] = useState(true);
  const [failure, setFailure] = useState<Failure | null>(null);
  const [proposals, setProposals] = useState<TxProposalSummary[]>([]);
  const [seq, setSeq] = useState(0);
  const refresh = useCallback(() => setSeq((n) => n + 1), []);

  useEffect(() => {
    let current = true;
    setLoading(true);
    setFailure(null);
    fetchTxProposals()
      .then(
        (list) => {
          if (current) setProposals(list);
        },
        (e) => {
          if (current) setFailure(describeFailure(nodeOf('tx'), e));
        },
      )
      .finally(() => {
        if (current) setLoading(false);
      });
    return () => {
      current = false;
    };
  }, [network, seq]);

  if (loading) return <p className="text-ink-300">Loading TX proposals…</p>;
  if (failure) return <FailureNotice what="TX proposals" failure={failure} onRetry={refresh} />;
  if (proposals.length === 0) return <p className="text-ink-300">No TX proposals found.</p>;
  return (
    <div className="card-grid">
      {proposals.map((p) => (
        <ProposalCard key={p.proposalId} item={{ chain: 'tx', proposal: p }} onRefreshProposals={refresh} />
      ))}
    </div>
  );
}

function RealmsProposals() {
  const account = useFirstAccount('solana');
  const decentralization = useStore((s) => s.settings.decentralizationMode);
  const address = account?.address ?? null;
  const [loading, setLoading] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [proposals, setProposals] = useState<RealmsProposal[]>([]);

  useEffect(() => {
    if (decentralization || !address) return;
    let current = true;
    setLoading(true);
    setMessage(null);
    fetchRealmsProposals(address)
      .then((answer) => {
        if (!current) return;
        setProposals(answer.proposals);
        setMessage(answer.message);
      })
      .finally(() => {
        if (current) setLoading(false);
      });
    return () => {
      current = false;
    };
  }, [address, decentralization]);

  if (decentralization)
    return <DecentralizationBanner feature="Realms governance proposals" providers="Realms (holaplex indexer)" />;
  if (!address) return <p className="text-ink-300">No Solana account on the active wallet</p>;
  if (loading) return <p className="text-ink-300">Loading Solana proposals…</p>;
  if (message)
    return (
      <p className="text-amber">
        {message}{' '}
        {message.includes('Realms') ? (
          <a href={REALMS_APP_URL} target="_blank" rel="noopener noreferrer">
            Visit Realms →
          </a>
        ) : null}
      </p>
    );
  if (proposals.length === 0)
    return (
      <p className="text-ink-300">
        No Solana proposals found.{' '}
        <a href={REALMS_APP_URL} target="_blank" rel="noopener noreferrer">
          View on Realms →
        </a>
      </p>
    );
  return (
    <div className="card-grid">
      {proposals.map((p, i) => (
        <ProposalCard key={String(p.id ?? i)} item={{ chain: 'solana', proposal: p }} />
      ))}
    </div>
  );
}

function XrplGovernanceNotice() {
  const domain = new URL(XRPL_FOUNDATION_URL).host;
  return (
    <div className="panel pad stack">
      <p>XRPL has no on-chain governance.</p>
      <p className="text-ink-300">
        Validators publish their UNL stance off-chain at{' '}
        <a href={XRPL_FOUNDATION_URL} target="_blank" rel="noopener noreferrer">
          {domain} →
        </a>
      </p>
    </div>
  );
}

export default function Governance() {
  const [tab, setTab] = useState<Tab>('tx');
  const tabs: [Tab, string][] = [
    ['tx', 'TX'],
    ['solana', 'Solana'],
    ['xrpl', 'XRPL'],
  ];
  return (
    <div className="earn-screen stack">
      <h1 className="screen-title">Governance</h1>
      <Tabs tabs={tabs} value={tab} onChange={setTab} />
      {tab === 'tx' ? <TxProposals /> : tab === 'solana' ? <RealmsProposals /> : <XrplGovernanceNotice />}
    </div>
  );
}
