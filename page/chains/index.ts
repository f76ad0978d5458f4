// The chain layer's light entry: contract, registry, duress guard and decoys. Adapters and their
// client libraries load on demand through the registry or their own module paths.
export * from './types';
export { getAdapter } from './registry';
export { isDuress, assertNotDuress, DURESS_REFUSAL } from './duress';
export {
  hashSeed,
  seededRandom,
  decoyBalance,
  decoyTokenBalances,
  decoyNftPage,
  decoyValidators,
  decoyStakingPositions,
  decoyTxHash,
} from './decoy';
export { isDecentralizationMode } from './mode';
