import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setChainState } from '../../../tests/fixtures/chains/kit';
import { useDailySnapshot, type Holding } from './snapshots';

vi.mock('../../state/ipc', async (orig) => ({ ...(await orig<object>()), ipc: vi.fn(async () => undefined) }));

const HOLDINGS: Holding[] = [{ chain: 'xrpl', total: '10', available: '8', staked: '2' }];
const KEY = 'varnholm-portfolio-w9';

function Probe({ holdings }: { holdings: Holding[] }) {
  const s = useDailySnapshot('w9', holdings);
  return <span data-testid="snap">{s ? s.totalUsd : 'none'}</span>;
}

beforeEach(() => {
  localStorage.clear();
  vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new Error('offline'))));
});
afterEach(() => vi.unstubAllGlobals());

describe('useDailySnapshot', () => {
  it.each([
    [false, '[{"walletId":"w9","totalUsd":30}]'],
    [true, null],
  ])('duress %s: stored %s', async (duress, stored) => {
    setChainState({ duress, settings: { priceOverrides: { xrpl: 3 } } });
    const view = render(<Probe holdings={HOLDINGS} />);
    await act(async () => {
      await new Promise((r) => setTimeout(r, 20));
    });
    const saved = localStorage.getItem(KEY);
    if (stored === null) {
      expect(saved).toBeNull();
      expect(view.getByTestId('snap').textContent).toBe('none');
    } else {
      expect(JSON.parse(saved!)).toMatchObject(JSON.parse(stored));
      expect(view.getByTestId('snap').textContent).toBe('30');
    }
    view.unmount();
  });
});
