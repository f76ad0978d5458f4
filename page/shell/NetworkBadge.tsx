import { useStore } from '../state/store';

export function NetworkBadge() {
  const mainnet = useStore((s) => s.network.environment === 'mainnet');
  return (
    <span role="img" aria-label="Network indicator" className={'badge ' + (mainnet ? 'badge-mainnet' : 'badge-testnet')}>
      {mainnet ? '● MAINNET' : '● TESTNET'}
    </span>
  );
}
