// The NFTs screen: one account's NFTs on one chain, a text search over what is loaded, details,
// and a transfer built by the adapter and signed in the review dialog.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { getAdapter } from '../chains/registry';
import type { ChainAdapter, NftItem, UnsignedTx } from '../chains/types';
import { ChainPicker } from '../shell/ChainPicker';
import { FailureNotice } from '../shell/FailureNotice';
import { chainName, describeFailure, nodeOf, shortenAddress, type Failure } from '../shell/format';
import { HoldToConfirm } from '../shell/HoldToConfirm';
import { Modal } from '../shell/Modal';
import { toast } from '../shell/toast';
import { useStore } from '../state/store';
import type { Account } from '../state/store';
import { ReviewSignModal } from './ReviewSignModal';
import { isValidNftRecipient } from './sendLogic';

const MAX_ITEMS = 200;
const GRID_ITEMS = 60;
const CARD_HEIGHT = 280;

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

/**
 * Chains whose NFT listing this build reads. The others answer an empty page by design, which
 * must not read as "you hold no NFTs".
 */
const LISTED_CHAINS: readonly string[] = ['xrpl'];
export const nftListingAvailable = (chain: string): boolean => LISTED_CHAINS.includes(chain);

/** Items matching the search: empty text, or name or collection containing it (any case). */
export function matchesNftSearch(item: NftItem, search: string): boolean {
  if (search === '') return true;
  const q = search.toLowerCase();
  return item.name.toLowerCase().includes(q) || item.collection.toLowerCase().includes(q);
}

function columnsFor(width: number): number {
  return width >= 1280 ? 3 : width >= 768 ? 2 : 1;
}

function Thumb({ url }: { url: string | null }) {
  const [failed, setFailed] = useState(false);
  if (!url || failed) return <div className="nft-thumb nft-placeholder">◆</div>;
  return <img className="nft-thumb" src={url} alt="" loading="lazy" onError={() => setFailed(true)} />;
}

interface TransferState {
  item: NftItem;
  account: Account;
  chain: string;
  recipient: string;
  error: string | null;
}

export default function NFTs() {
  const wallets = useStore((s) => s.wallets);
  const allAccounts = useStore((s) => s.accounts);
  const activeWalletId = useStore((s) => s.activeWalletId);
  const wallet = wallets.find((w) => w.id === activeWalletId) ?? null;
  const walletAccounts = useMemo(() => allAccounts.filter((a) => a.walletId === wallet?.id), [allAccounts, wallet?.id]);
  const chains = useMemo(
    () => (wallet?.enabledChains ?? []).filter((c) => walletAccounts.some((a) => a.chain === c)),
    [wallet, walletAccounts],
  );

  const [chosenChain, setChosenChain] = useState<string | null>(null);
  const chain = chosenChain && chains.includes(chosenChain as never) ? chosenChain : (chains[0] ?? null);
  const accounts = useMemo(() => walletAccounts.filter((a) => a.chain === chain), [walletAccounts, chain]);
  const [chosenAccount, setChosenAccount] = useState<string | null>(null);
  const account = accounts.find((a) => a.id === chosenAccount) ?? accounts[0] ?? null;

  const [search, setSearch] = useState('');
  const [items, setItems] = useState<NftItem[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<Failure | null>(null);
  const [cursor, setCursor] = useState<string | null>(null);
  const [details, setDetails] = useState<{ item: NftItem; account: Account; chain: string } | null>(null);
  const [transfer, setTransfer] = useState<TransferState | null>(null);
  const [review, setReview] = useState<{ tx: UnsignedTx; adapter: ChainAdapter; accountId: string } | null>(null);
  const [width, setWidth] = useState(() => window.innerWidth);
  const loadSeq = useRef(0);
  const loadingRef = useRef(false);
  const marker = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    const onResize = () => setWidth(window.innerWidth);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);

  const address = account?.address ?? null;
  const load = useCallback(
    async (next: string | null) => {
      if (!address || !chain || !nftListingAvailable(chain)) return;
      const adapter = getAdapter(chain);
      if (!adapter) return;
      const seq = ++loadSeq.current;
      loadingRef.current = true;
      setLoading(true);
      setError(null);
      try {
        const page = await adapter.getNFTs(address, next === null ? 0 : parseInt(next, 10));
        if (seq !== loadSeq.current) return;
        setItems((old) => (next === null ? page.items : [...old, ...page.items]).slice(-MAX_ITEMS));
        setCursor(page.nextCursor);
      } catch (e) {
        if (seq !== loadSeq.current) return;
        setError(describeFailure(nodeOf(chain), e));
        setItems([]);
      } finally {
        if (seq === loadSeq.current) {
          loadingRef.current = false;
          setLoading(false);
        }
      }
    },
    [address, chain],
  );

  useEffect(() => {
    setItems([]);
    setCursor(null);
    if (address && chain && nftListingAvailable(chain)) void load(null);
    else loadSeq.current++;
  }, [address, chain, load]);

  useEffect(() => {
    const el = marker.current;
    if (!el || items.length === 0 || cursor === null || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting) && !loadingRef.current) void load(cursor);
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [items.length, cursor, load]);

  const matches = items.filter((i) => matchesNftSearch(i, search));
  const columns = columnsFor(width);

  const openTransfer = (item: NftItem) => {
    if (!account || !chain) return;
    setDetails(null);
    setTransfer({ item, account, chain, recipient: '', error: null });
  };

  const confirmTransfer = async () => {
    const t = transfer;
    if (!t || !t.item || !t.account || !t.chain) return;
    if (!isValidNftRecipient(t.recipient, t.chain)) {
      setTransfer({ ...t, error: 'Invalid recipient address' });
      return;
    }
    const adapter = getAdapter(t.chain);
    if (!adapter?.buildNFTTransfer) {
      setTransfer({ ...t, error: t.chain.toUpperCase() + ' NFT transfer is not available in this build' });
      return;
    }
    try {
      const tx = await adapter.buildNFTTransfer({ from: t.account, to: t.recipient, nftId: t.item.id, collection: t.item.collection });
      setReview({ tx, adapter, accountId: t.account.id });
      setTransfer(null);
    } catch (e) {
      setTransfer((cur) => (cur ? { ...cur, error: 'build failed: ' + messageOf(e) } : cur));
    }
  };

  let body: ReactNode;
  if (!wallet || !chain || !account) {
    body = <p className="text-ink-300">{!chain ? 'Select a chain to view NFTs.' : 'No accounts on this chain.'}</p>;
  } else if (!nftListingAvailable(chain)) {
    body = <p className="text-ink-300">{'NFT listing is not available for ' + chainName(chain) + ' in this build'}</p>;
  } else if (error) {
    body = <FailureNotice what={chainName(chain) + ' NFTs'} failure={error} onRetry={() => void load(null)} />;
  } else if (loading && items.length === 0) {
    body = (
      <div className="nft-grid" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }} aria-label="Loading NFTs">
        {Array.from({ length: 6 }, (_, i) => (
          <div key={i} className="nft-card panel nft-skeleton" />
        ))}
      </div>
    );
  } else if (items.length === 0) {
    body = <p className="text-ink-300">{'No NFTs on ' + chain.toUpperCase() + '. If you minted recently, refresh in a moment.'}</p>;
  } else {
    body = (
      <>
        <div
          className="nft-grid"
          style={{
            gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
            minHeight: Math.ceil(matches.length / columns) * CARD_HEIGHT,
          }}
        >
          {matches.slice(0, GRID_ITEMS).map((item) => (
            <div
              key={item.id}
              className="nft-card panel"
              role="button"
              tabIndex={0}
              onClick={() => setDetails({ item, account, chain })}
              onKeyDown={(e) => {
                if (e.key === 'Enter') setDetails({ item, account, chain });
              }}
            >
              <Thumb url={item.thumbnailUrl} />
              <div className="nft-name" title={item.name}>
                {item.name}
              </div>
              <div className="small text-ink-300">{item.collection}</div>
              <div className="small text-ink-400">
                {item.traits.length + ' trait' + (item.traits.length === 1 ? '' : 's')}
              </div>
              <button
                type="button"
                className="btn"
                onClick={(e) => {
                  e.stopPropagation();
                  openTransfer(item);
                }}
              >
                Transfer
              </button>
            </div>
          ))}
        </div>
        {cursor !== null && (
          <div ref={marker} className="nft-more small text-ink-300">
            {loading ? 'loading…' : ''}
          </div>
        )}
      </>
    );
  }

  const traitRows = (details?.item.traits ?? []) as { trait?: unknown; value?: unknown }[];

  return (
    <div className="screen nfts-screen stack">
      <h1 className="screen-title">NFTs</h1>
      <div className="row gap wrap">
        <ChainPicker className="row gap" chains={chains} chosen={chain} onChoose={setChosenChain} />
        {accounts.length >= 2 && (
          <select
            className="input nft-account"
            aria-label="Account"
            value={account?.id ?? ''}
            onChange={(e) => setChosenAccount(e.target.value || null)}
          >
            <option value="">Select an account</option>
            {accounts.map((a) => (
              <option key={a.id} value={a.id}>
                {(a.label || shortenAddress(a.address)) + ' (' + a.address + ')'}
              </option>
            ))}
          </select>
        )}
        <input
          className="input nft-search"
          placeholder="Search by name or collection…"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
      </div>
      {body}

      <Modal open={details !== null} onClose={() => setDetails(null)} title="NFT Details">
        {details && (
          <div className="stack">
            <Thumb url={details.item.thumbnailUrl} />
            <div className="nft-name">{details.item.name}</div>
            <div className="small text-ink-300">{details.item.collection}</div>
            {traitRows.length > 0 && (
              <table className="traits small">
                <caption className="label">Traits</caption>
                <tbody>
                  {traitRows.map((t, i) => (
                    <tr key={i}>
                      <td>{String(t?.trait ?? '')}</td>
                      <td>{String(t?.value ?? '')}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
            <div>
              <button type="button" className="btn btn-primary" onClick={() => openTransfer(details.item)}>
                Transfer
              </button>
            </div>
          </div>
        )}
      </Modal>

      <Modal
        open={transfer !== null}
        onClose={() => setTransfer(null)}
        title={'Transfer ' + (transfer?.item.name ? transfer.item.name : 'NFT')}
      >
        {transfer && (
          <div className="stack">
            <div className="small">{'From: ' + shortenAddress(transfer.account.address)}</div>
            <div className="small">{'Chain: ' + transfer.chain.toUpperCase()}</div>
            <div className="small">{'NFT: ' + transfer.item.name}</div>
            <label className="field">
              <span className="label">Recipient Address</span>
              <input
                className="input mono"
                value={transfer.recipient}
                placeholder={transfer.chain === 'xrpl' ? 'r…' : transfer.chain === 'tx' ? 'core1…' : undefined}
                spellCheck={false}
                autoComplete="off"
                onChange={(e) => setTransfer({ ...transfer, recipient: e.target.value, error: null })}
              />
            </label>
            {transfer.error && <div className="field-error">{transfer.error}</div>}
            <div className="row review-actions">
              <button type="button" className="btn" onClick={() => setTransfer(null)}>
                Cancel
              </button>
              <HoldToConfirm
                label="transfer NFT"
                variant="danger"
                holdMs={5000}
                disabled={!isValidNftRecipient(transfer.recipient, transfer.chain)}
                onConfirm={() => void confirmTransfer()}
              />
            </div>
          </div>
        )}
      </Modal>

      <ReviewSignModal
        open={review !== null}
        onClose={() => setReview(null)}
        tx={review?.tx ?? null}
        adapter={review?.adapter ?? null}
        signerAccountId={review?.accountId ?? null}
        onSigned={(hash, signed) => {
          if (review?.tx !== signed) return;
          toast('NFT transfer broadcast — ' + String(hash).slice(0, 12) + '…', 'info');
          setReview(null);
        }}
      />
    </div>
  );
}
