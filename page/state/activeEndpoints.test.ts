import { afterEach, describe, expect, it } from 'vitest';
import { activeExplorerUrl, activeRpcUrl, txNativeDenom } from './activeEndpoints';
import { useStore } from './store';

afterEach(() => {
  useStore.setState({ network: { environment: 'testnet', configs: [] } });
});

describe('endpoint rules', () => {
  it('prefer the stored row of the current environment and fall back to that environment, not always testnet', () => {
    useStore.setState({ network: { environment: 'mainnet', configs: [] } });
    expect(activeRpcUrl('tx')).toBe('https://full-node.mainnet-1.coreum.dev:26657');
    expect(activeExplorerUrl('xrpl')).toBe('https://livenet.xrpl.org');
    expect(txNativeDenom()).toBe('ucore');

    useStore.setState({
      network: {
        environment: 'testnet',
        configs: [
          { chain: 'solana', environment: 'testnet', rpcUrl: 'http://127.0.0.1:8899', explorerUrl: '' },
          { chain: 'solana', environment: 'mainnet', rpcUrl: 'http://wrong', explorerUrl: 'http://wrong' },
        ],
      },
    });
    expect(activeRpcUrl('solana')).toBe('http://127.0.0.1:8899');
    // An empty explorer in the row means the built-in one.
    expect(activeExplorerUrl('solana')).toBe('https://explorer.solana.com?cluster=devnet');
    expect(txNativeDenom()).toBe('utestcore');
  });
});
