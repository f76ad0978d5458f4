// One XRP/USD AMM pool as the XRPL node describes it, for the fixtures of the yield screen's tests.
export const AMM_POOL = 'rHsMGQEkVNJmpGWs8XUBoTBiAAbwxZN5v3';
export const AMM_ISSUER = 'rN7n7otQDd6FczFgLdSqtcsAUxDkw6fzRH';

/** The node's `amm_info` answer: the pool for XRP/USD of the issuer, else "Account not found". */
export function ammInfoAnswer(q: { asset2?: { issuer?: string; currency?: string } }) {
  if (q.asset2?.issuer !== AMM_ISSUER || q.asset2?.currency !== 'USD') return { error: 'actNotFound', error_message: 'Account not found.' };
  return {
    result: {
      amm: {
        account: AMM_POOL,
        amount: '1000000000',
        amount2: { currency: 'USD', issuer: AMM_ISSUER, value: '500' },
        lp_token: { currency: '03930D02208264E2E40EC1B0C09E4DB96EE197B1', issuer: AMM_POOL, value: '22360' },
        trading_fee: 500,
      },
    },
  };
}
