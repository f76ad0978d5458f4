import type { AdapterCapabilities } from './types';

export const XRPL_CAPABILITIES: AdapterCapabilities = {
  nativeStaking: false,
  liquidStaking: false,
  restaking: false,
  instantRedelegate: false,
  multiValidatorSplit: false,
  unbondingDays: 0,
  rewardStreams: [],
  governance: false,
  ibcExit: false,
  ammYield: true,
};

export const TX_CAPABILITIES: AdapterCapabilities = {
  nativeStaking: true,
  liquidStaking: false,
  restaking: false,
  instantRedelegate: true,
  multiValidatorSplit: true,
  unbondingDays: 7,
  rewardStreams: ['base', 'pse'],
  governance: true,
  ibcExit: true,
  ammYield: false,
};

export const SOLANA_CAPABILITIES: AdapterCapabilities = {
  nativeStaking: true,
  liquidStaking: true,
  restaking: true,
  instantRedelegate: false,
  multiValidatorSplit: true,
  unbondingDays: 3,
  rewardStreams: ['base', 'mev'],
  governance: true,
  ibcExit: false,
  ammYield: false,
};

/** Optional members each adapter carries; any other optional member is absent, not a rejecting stub. */
export const OPTIONAL_MEMBERS = {
  xrpl: ['buildNFTTransfer', 'buildTrustSet', 'buildAmmDeposit', 'buildAmmWithdraw', 'getAmmPools'],
  tx: [
    'buildDelegate',
    'buildUndelegate',
    'buildClaimRewards',
    'buildRedelegate',
    'buildCancelUnbond',
    'buildVote',
    'buildNFTTransfer',
  ],
  solana: ['buildDelegate', 'buildUndelegate', 'buildClaimRewards', 'buildVote', 'buildNFTTransfer'],
} as const;
