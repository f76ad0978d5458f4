// @vitest-environment node
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { ECDSA, Wallet, hashes } from 'xrpl';
import { account, fakeCore, setChainState, wsFixture } from '../../../tests/fixtures/chains/kit';
import type { CoreCall } from '../../../tests/fixtures/chains/kit';

vi.mock('../../state/ipc', async (orig) => ({ ...(await orig<object>()), ipc: vi.fn() }));
import { ipc } from '../../state/ipc';
import { closeXrplClient, formatXrplCurrency, getTrustLines, xrplAdapter, xrplEndpoint, xrplTimeout } from './adapter';

const edWallet = Wallet.fromSeed('sEdTM1uX8pu2do5XvTnutH6HsouMaM2', { algorithm: ECDSA.ed25519 });
const ecWallet = Wallet.fromSeed('snoPBrXtMeMyMHUVTgbuqAfg1SUTb', { algorithm: ECDSA.secp256k1 });
const DEST = 'rPT1Sjq2YGrBMTttX4GZHjKu9dyfzbpAYe';

type Handler = Parameters<typeof wsFixture>[0];
let handler: Handler = () => undefined;
let server: Awaited<ReturnType<typeof wsFixture>>;
const calls: CoreCall[] = [];

function serverInfo() {
  return {
    info: {
      build_version: '2.3.0',
      load_factor: 1,
      validated_ledger: { base_fee_xrp: 0.00001, reserve_base_xrp: 10, reserve_inc_xrp: 2, seq: 1000 },
    },
  };
}

/** Answers every request the client library makes for autofill. */
function baseHandler(request: any): ReturnType<Handler> {
  switch (request.command) {
    case 'server_info':
      return { result: serverInfo() };
    case 'ledger':
      return { result: { ledger_index: 1000, validated: true } };
    case 'account_info':
      return { result: { account_data: { Account: request.account, Balance: '50000000', Sequence: 7, OwnerCount: 0 } } };
    default:
      return undefined;
  }
}

beforeAll(async () => {
  server = await wsFixture((request) => handler(request) ?? baseHandler(request));
});
afterAll(async () => {
  closeXrplClient();
  await server.close();
});
beforeEach(() => {
  handler = () => undefined;
  server.log.length = 0;
  calls.length = 0;
  vi.mocked(ipc).mockImplementation(
    fakeCore(
      {
        'w-ed': { curve: 'ed25519', privateKeyHex: edWallet.privateKey.slice(2) },
        'w-ec': { curve: 'secp256k1', privateKeyHex: ecWallet.privateKey.slice(2) },
      },
      calls,
    ) as any,
  );
  setChainState({
    accounts: [
      account({ id: 'a-ed', walletId: 'w-ed', chain: 'xrpl', address: edWallet.classicAddress, publicKey: edWallet.publicKey }),
      account({
        id: 'a-ec',
        walletId: 'w-ec',
        chain: 'xrpl',
        address: ecWallet.classicAddress,
        publicKey: ecWallet.publicKey,
        derivationPath: "m/44'/144'/0'/0/3",
      }),
    ],
    configs: [{ chain: 'xrpl', environment: 'testnet', rpcUrl: 'https://unused.invalid', wsUrl: server.url, explorerUrl: '' }],
  });
});
afterEach(() => closeXrplClient());

describe('formatXrplCurrency', () => {
  it.each([
    ['USD', 'USD'],
    ['', ''],
    ['534F4C4F00000000000000000000000000000000', 'SOLO'],
    ['0000000000000000000000000000000000000000', '0x00000000'],
    ['0102030000000000000000000000000000000000', '0x01020300'],
    ['FFFE000000000000000000000000000000000000', '0xFFFE0000'],
    ['20534F4C4F200000000000000000000000000000', 'SOLO'],
    ['NOTHEXNOTHEXNOTHEXNOTHEXNOTHEXNOTHEXNOTH', 'NOTHEXNOTHEXNOTHEXNOTHEXNOTHEXNOTHEXNOTH'],
  ])('%s → %s', (code, shown) => expect(formatXrplCurrency(code)).toBe(shown));
});

describe('endpoint choice', () => {
  it.each([
    [{ rpcUrl: 'https://h.example:51234', wsUrl: 'https://h.example:51233' }, 'testnet', 'wss://h.example:51234'],
    [{ rpcUrl: 'http://h.example:5005' }, 'testnet', 'ws://h.example:5005'],
    [{ rpcUrl: 'wss://h.example' }, 'testnet', 'wss://h.example'],
    [{ rpcUrl: 'ftp://h.example' }, 'testnet', 'wss://s.altnet.rippletest.net:51233'],
    [null, 'testnet', 'wss://s.altnet.rippletest.net:51233'],
    [null, 'mainnet', 'wss://xrplcluster.com'],
  ] as const)('%j on %s → %s', (row, environment, expected) => {
    setChainState({
      environment,
      configs: row ? [{ chain: 'xrpl', environment, explorerUrl: '', ...row }] : [],
    });
    expect(xrplEndpoint()).toBe(expected);
  });

  it('a time-out names its label and limit', async () => {
    vi.useFakeTimers();
    try {
      const pending = xrplTimeout(new Promise(() => undefined), 'account_info', 6000);
      const check = expect(pending).rejects.toThrow('xrpl rpc timeout (account_info, 6000ms)');
      await vi.advanceTimersByTimeAsync(6000);
      await check;
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('reads', () => {
  it('balance keeps the owner reserve and never shows a negative available amount', async () => {
    handler = (r) =>
      r.command === 'account_info'
        ? { result: { account_data: { Balance: '15000000', OwnerCount: 3 } } }
        : undefined;
    expect(await xrplAdapter.getBalance(DEST)).toEqual({
      total: '15.000000',
      available: '0.000000',
      reserved: '16.000000',
      ticker: 'XRP',
      usdPrice: null,
      xrplReserves: { baseXrp: 10, incXrp: 2, ownedObjects: 3 },
    });
  });

  it('a balance past a double\'s exact range is shown to the drop', async () => {
    // 123,456,789,012.345679 XRP: beyond 2^53 drops, where a float would round the last digits.
    handler = (r) =>
      r.command === 'account_info'
        ? { result: { account_data: { Balance: '123456789012345679', OwnerCount: 1 } } }
        : undefined;
    expect(await xrplAdapter.getBalance(DEST)).toMatchObject({
      total: '123456789012.345679',
      available: '123456789000.345679',
      reserved: '12.000000',
    });
  });

  it('reserves come from the server when it reports them, defaults otherwise', async () => {
    let info: any = { info: { validated_ledger: { reserve_base_xrp: 1, reserve_inc_xrp: 0.2 } } };
    handler = (r) =>
      r.command === 'account_info'
        ? { result: { account_data: { Balance: '25500000', OwnerCount: 2 } } }
        : r.command === 'server_info'
          ? info
            ? { result: info }
            : { error: 'noNetwork', error_message: 'no network' }
          : undefined;
    const live = await xrplAdapter.getBalance(DEST);
    expect([live.reserved, live.available]).toEqual(['1.400000', '24.100000']);
    // first connection already consumed a server_info; the failing one must not fail the read
    info = null;
    const fallback = await xrplAdapter.getBalance(DEST);
    expect(fallback.reserved).toBe('14.000000');
  });

  it('an unfunded account reads zero; a malformed answer is refused', async () => {
    handler = (r) => (r.command === 'account_info' ? { error: 'actNotFound', error_message: 'Account not found.' } : undefined);
    expect(await xrplAdapter.getBalance(DEST)).toMatchObject({ total: '0', available: '0', reserved: '0', xrplReserves: { baseXrp: 0 } });
    handler = (r) => (r.command === 'account_info' ? { result: { ledger_index: 5 } } : undefined);
    await expect(xrplAdapter.getBalance(DEST)).rejects.toThrow('xrpl account_info: missing account_data in response');
  });

  it('trust lines: every non-zero line, or exactly the asked ids including zero', async () => {
    const lines = [
      { account: 'rIssuerA', currency: 'USD', balance: '12.5' },
      { account: 'rIssuerB', currency: '534F4C4F00000000000000000000000000000000', balance: '0' },
      { account: 'rIssuerC', currency: 'EUR', balance: '-3' },
    ];
    handler = (r) => (r.command === 'account_lines' ? { result: { lines } } : undefined);
    const all = await xrplAdapter.getTokenBalances(DEST, []);
    expect(all.map((t) => [t.id, t.amount])).toEqual([
      ['rIssuerA.USD', '12.5'],
      ['rIssuerC.EUR', '-3'],
    ]);
    // The trust-line list keeps the empty line: only an empty line can be removed.
    expect((await getTrustLines(DEST)).map((t) => t.id)).toEqual(['rIssuerA.USD', 'rIssuerB.534F4C4F00000000000000000000000000000000', 'rIssuerC.EUR']);
    const asked = await xrplAdapter.getTokenBalances(DEST, ['rIssuerB.534F4C4F00000000000000000000000000000000']);
    expect(asked).toEqual([
      {
        id: 'rIssuerB.534F4C4F00000000000000000000000000000000',
        symbol: 'SOLO',
        name: 'SOLO',
        decimals: 0,
        amount: '0',
        usdValue: null,
        verified: false,
      },
    ]);
  });

  it('NFTs: pages of 50 with markers, cut at 200; later cursors are empty without a request', async () => {
    const all = Array.from({ length: 230 }, (_, i) => ({
      NFTokenID: i.toString(16).padStart(64, '0').toUpperCase(),
      URI: i === 0 ? Buffer.from('ipfs://first').toString('hex') : undefined,
    }));
    handler = (r) => {
      if (r.command !== 'account_nfts') return undefined;
      const start = r.marker ? Number(r.marker) : 0;
      const end = Math.min(start + r.limit, all.length);
      return { result: { account_nfts: all.slice(start, end), marker: end < all.length ? String(end) : undefined } };
    };
    const page = await xrplAdapter.getNFTs(DEST, 0);
    expect(page.items).toHaveLength(200);
    expect(page.total).toBe(200);
    expect(page.nextCursor).toBe('truncated-at-200');
    expect(page.items[0].name).toBe('ipfs://first');
    expect(page.items[1].name).toBe(`NFT ${all[1].NFTokenID.slice(0, 16)}...`);
    const requests = server.log.filter((r) => r.command === 'account_nfts');
    expect(requests.map((r) => r.marker)).toEqual([undefined, '50', '100', '150']);
    server.log.length = 0;
    expect(await xrplAdapter.getNFTs(DEST, 1)).toEqual({ items: [], nextCursor: null, total: 0 });
    expect(server.log).toEqual([]);
  });

  it('AMM pools: pairs without a pool are skipped', async () => {
    handler = (r) => {
      if (r.command !== 'amm_info') return undefined;
      if (r.asset2.issuer === 'rvYAfWj5gh67oV6fW32ZzP3Aw4Eubs59B') return { error: 'actNotFound', error_message: 'Account not found.' };
      return {
        result: {
          amm: {
            account: `rPool${r.asset2.currency}`,
            amount: '1000000',
            amount2: { currency: r.asset2.currency, issuer: r.asset2.issuer, value: '42' },
            lp_token: { currency: '03ABC', issuer: 'rPool', value: '777' },
            trading_fee: r.asset2.currency === 'SGB' ? undefined : 100,
          },
        },
      };
    };
    const pools = await xrplAdapter.getAmmPools!();
    expect(pools).toEqual([
      {
        poolAddress: 'rPoolUSD',
        asset1: { currency: 'XRP', amount: '1000000' },
        asset2: { currency: 'USD', issuer: 'rN7n7otQDd6FczFgLdSqtcsAUxDkw6fzRH', amount: '42' },
        tradingFeeBps: 100,
        totalLpTokens: '777',
      },
      {
        poolAddress: 'rPoolSGB',
        asset1: { currency: 'XRP', amount: '1000000' },
        asset2: { currency: 'SGB', issuer: 'rN7n7otQDd6FczFgLdSqtcsAUxDkw6fzRH', amount: '42' },
        tradingFeeBps: 500,
        totalLpTokens: '777',
      },
    ]);
  });
});

describe('pooled connection', () => {
  it('operations that start together share one connection, reused afterwards', async () => {
    closeXrplClient();
    server.log.length = 0;
    await Promise.all([xrplAdapter.getBalance(DEST), xrplAdapter.getBalance(DEST), xrplAdapter.getTokenBalances(DEST, [])]);
    await xrplAdapter.getBalance(DEST);
    // the client library greets every new connection with one server_info of its own
    const greetings = server.log.filter((r) => r.command === 'server_info').length - 3;
    expect(greetings).toBe(1);
    expect(server.connections()).toBe(1);
  });

  it('a read cut off by a dropped connection runs again on a fresh one', async () => {
    let drops = 1;
    handler = (r) => (r.command === 'account_lines' && drops-- > 0 ? { drop: true } : r.command === 'account_lines' ? { result: { lines: [] } } : undefined);
    expect(await xrplAdapter.getTokenBalances(DEST, [])).toEqual([]);
    expect(server.log.filter((r) => r.command === 'account_lines')).toHaveLength(2);
  });
});

describe('builders', () => {
  const from = () => ({ ...account({ chain: 'xrpl', address: ecWallet.classicAddress, publicKey: ecWallet.publicKey }) });

  it('payment: drops, memo bytes, tag, autofilled fee in XRP', async () => {
    const tx = await xrplAdapter.buildTransfer({ from: from(), to: DEST, amount: '1.5', memo: 'hi', destinationTag: 7 });
    expect(tx).toMatchObject({ chain: 'xrpl', estimatedFee: '0.000012', feeTicker: 'XRP' });
    expect(tx.payload).toMatchObject({
      TransactionType: 'Payment',
      Amount: '1500000',
      DestinationTag: 7,
      Memos: [{ Memo: { MemoData: '6869' } }],
      Fee: '12',
      Sequence: 7,
      LastLedgerSequence: 1020,
    });
    await expect(xrplAdapter.buildTransfer({ from: from(), to: DEST, amount: '1.0000001' })).rejects.toThrow();
  });

  it.each([
    ['0x10', 'invalid amount: 0x10'],
    ['1e3', 'invalid amount: 1e3'],
    ['-5', 'invalid amount: -5'],
    ['Infinity', 'invalid amount: Infinity'],
    ['1.0000001', 'amount has more decimals (7) than denom permits (6)'],
  ])('refuses the XRP amount %s before any request', async (amount, message) => {
    await expect(xrplAdapter.buildTransfer({ from: from(), to: DEST, amount })).rejects.toThrow(message);
    expect(server.log).toEqual([]);
  });

  it.each([
    ['0.000001', '1'],
    ['100000000000', '100000000000000000'],
    ['.5', '500000'],
  ])('%s XRP is sent as exactly %s drops', async (amount, drops) => {
    const tx = await xrplAdapter.buildTransfer({ from: from(), to: DEST, amount });
    expect(tx.payload.Amount).toBe(drops);
  });

  it('issued-currency values, trust-line limits and AMM amounts take only plain non-negative decimals', async () => {
    const base = { from: from(), asset: { currency: 'XRP' }, asset2: { currency: 'USD', issuer: DEST } };
    const refused: [string, () => Promise<unknown>][] = [
      ['token -5', () => xrplAdapter.buildTransfer({ from: from(), to: DEST, amount: '-5', token: `${DEST}.USD` })],
      ['token 1e3', () => xrplAdapter.buildTransfer({ from: from(), to: DEST, amount: '1e3', token: `${DEST}.USD` })],
      ['limit 0x10', () => xrplAdapter.buildTrustSet!({ from: from(), currency: 'USD', issuer: DEST, limit: '0x10' })],
      ['limit -1', () => xrplAdapter.buildTrustSet!({ from: from(), currency: 'USD', issuer: DEST, limit: '-1' })],
      ['AMM XRP 1e3', () => xrplAdapter.buildAmmDeposit!({ ...base, amount: '1e3' })],
      ['AMM XRP -5', () => xrplAdapter.buildAmmWithdraw!({ ...base, amount: '-5' })],
      ['AMM IOU -4', () => xrplAdapter.buildAmmDeposit!({ ...base, amount: '1', amount2: '-4' })],
      ['LP 0x10', () => xrplAdapter.buildAmmDeposit!({ ...base, lpTokenOut: '0x10' })],
    ];
    for (const [name, build] of refused) {
      await expect(build(), name).rejects.toThrow(/invalid amount/);
    }
    expect(server.log).toEqual([]);
    const limit = await xrplAdapter.buildTrustSet!({ from: from(), currency: 'USD', issuer: DEST, limit: '1000.25' });
    expect(limit.payload.LimitAmount).toEqual({ currency: 'USD', issuer: DEST, value: '1000.25' });
  });

  it('token payment splits the id into issuer and currency', async () => {
    const tx = await xrplAdapter.buildTransfer({ from: from(), to: DEST, amount: '3', token: `${DEST}.USD` });
    expect(tx.payload.Amount).toEqual({ currency: 'USD', issuer: DEST, value: '3' });
  });

  it('AMM modes and their flags', async () => {
    handler = (r) =>
      r.command === 'amm_info'
        ? { result: { amm: { account: 'rPoolAcct', lp_token: { currency: '03LP', value: '1' } } } }
        : undefined;
    const base = { from: from(), asset: { currency: 'XRP' }, asset2: { currency: 'USD', issuer: DEST } };
    const withdraw = await xrplAdapter.buildAmmWithdraw!({ ...base, amount: '2', lpTokenIn: '5' });
    expect(withdraw.payload).toMatchObject({
      Flags: 2097152,
      Amount: '2000000',
      LPTokenIn: { currency: '03LP', issuer: 'rPoolAcct', value: '5' },
    });
    expect(withdraw.feeTicker).toBe('drops');
    expect(withdraw.payload.Amount2).toBeUndefined();
    const two = await xrplAdapter.buildAmmDeposit!({ ...base, amount: '1', amount2: '4' });
    expect(two.payload).toMatchObject({ Flags: 1048576, Amount: '1000000', Amount2: { currency: 'USD', issuer: DEST, value: '4' } });
    await expect(xrplAdapter.buildAmmDeposit!({ ...base })).rejects.toThrow(
      'AMMDeposit requires one of: (amount + amount2), (amount only), or (lpTokenOut only)',
    );
    await expect(
      xrplAdapter.buildAmmDeposit!({ ...base, asset2: { currency: 'USD' }, amount: '1', amount2: '2' }),
    ).rejects.toThrow('IOU asset USD requires an issuer');
    handler = (r) => (r.command === 'amm_info' ? { error: 'actNotFound', error_message: 'Account not found.' } : undefined);
    await expect(xrplAdapter.buildAmmDeposit!({ ...base, lpTokenOut: '1' })).rejects.toThrow(
      'AMM pool not found for the supplied asset pair',
    );
  });
});

describe('signing and submission', () => {
  async function signedThroughAdapter(accountId: string, wallet: Wallet) {
    let submitted: string | undefined;
    const fromAcct = account({ chain: 'xrpl', address: wallet.classicAddress, publicKey: wallet.publicKey });
    const tx = await xrplAdapter.buildTransfer({ from: fromAcct, to: DEST, amount: '2', memo: 'rent' });
    const unsigned = structuredClone(tx.payload);
    handler = (r) => {
      if (r.command !== 'submit') return undefined;
      expect(r.fail_hard).toBe(true);
      submitted = r.tx_blob;
      return { result: { engine_result: 'terQUEUED', engine_result_message: 'queued', tx_json: { hash: 'abcdef' } } };
    };
    const answer = await xrplAdapter.signAndBroadcast(tx, { accountId });
    return { unsigned, submitted: submitted!, answer };
  }

  it.each([
    ['secp256k1', 'a-ec', ecWallet, 'secp256k1-der', "m/44'/144'/0'/0/3"],
    ['ed25519', 'a-ed', edWallet, 'ed25519-raw', "m/44'/144'/0'/0/0"],
  ] as const)('%s: the blob equals the client library signing the same payment', async (_n, id, wallet, mode, path) => {
    const { unsigned, submitted, answer } = await signedThroughAdapter(id, wallet);
    const oracle = wallet.sign(unsigned as any);
    expect(submitted).toBe(oracle.tx_blob);
    expect(answer).toBe('ABCDEF'); // terQUEUED counts as success, hash upper-cased
    const sign = calls.filter((c) => c.cmd === 'wallet_sign');
    expect(sign).toHaveLength(1);
    expect(sign[0].args.mode).toBe(mode);
    expect(sign[0].args.derivation_path).toBe(path);
    if (mode === 'ed25519-raw') expect(sign[0].args.bytes_hex.length).toBeGreaterThan(64);
    else expect(sign[0].args.bytes_hex).toMatch(/^[0-9A-F]{64}$/);
  });

  it('a tec result is refused with its engine result and message; unknown accounts are refused', async () => {
    const tx = {
      chain: 'xrpl',
      estimatedFee: '0.000012',
      feeTicker: 'XRP',
      payload: { TransactionType: 'Payment', Account: ecWallet.classicAddress, Destination: DEST, Amount: '1', Fee: '12', Sequence: 1 },
    };
    handler = (r) =>
      r.command === 'submit'
        ? { result: { engine_result: 'tecUNFUNDED_PAYMENT', engine_result_message: 'Insufficient XRP balance to send.' } }
        : undefined;
    await expect(xrplAdapter.signAndBroadcast(structuredClone(tx), { accountId: 'a-ec' })).rejects.toThrow(
      'xrpl submit rejected: tecUNFUNDED_PAYMENT Insufficient XRP balance to send.',
    );
    handler = (r) => (r.command === 'submit' ? { result: { engine_result: 'tesSUCCESS' } } : undefined);
    await expect(xrplAdapter.signAndBroadcast(structuredClone(tx), { accountId: 'a-ec' })).rejects.toThrow(
      'No tx hash returned from submit',
    );
    await expect(xrplAdapter.signAndBroadcast(structuredClone(tx), { accountId: 'nobody' })).rejects.toThrow(
      'Account not found: nobody',
    );
  });

  it('a submission cut off by a dropped connection is looked up, not signed or sent twice', async () => {
    const tx = {
      chain: 'xrpl',
      estimatedFee: '0.000012',
      feeTicker: 'XRP',
      payload: { TransactionType: 'Payment', Account: ecWallet.classicAddress, Destination: DEST, Amount: '1', Fee: '12', Sequence: 9 },
    };
    let submits = 0;
    let accepted: string | undefined;
    handler = (r) => {
      if (r.command === 'submit') {
        submits += 1;
        accepted = r.tx_blob;
        return { drop: true }; // the server took it, the answer never arrives
      }
      if (r.command === 'tx') {
        const expected = accepted && signedHash(accepted);
        return r.transaction === expected
          ? { result: { hash: expected, meta: { TransactionResult: 'tesSUCCESS' }, validated: true } }
          : { error: 'txnNotFound', error_message: 'Transaction not found.' };
      }
      return undefined;
    };
    const hash = await xrplAdapter.signAndBroadcast(tx, { accountId: 'a-ec' });
    expect(hash).toBe(signedHash(accepted!));
    expect(submits).toBe(1);
    expect(calls.filter((c) => c.cmd === 'wallet_sign')).toHaveLength(1);
  });
});

function signedHash(blob: string): string {
  return hashes.hashSignedTx(blob);
}

describe('review decoding and modelled simulation', () => {
  const tx = (payload: object) => ({ chain: 'xrpl', estimatedFee: '0', feeTicker: 'XRP', payload });

  it('payment fields and summary', async () => {
    const d = await xrplAdapter.parseTransaction(
      tx({ TransactionType: 'Payment', Account: 'rA', Destination: DEST, Amount: '1500000', Fee: '12', DestinationTag: 4 }),
    );
    expect(d.summary).toBe(`XRPL Payment → ${DEST.slice(0, 10)}…`);
    expect(d.fields).toEqual([
      { label: 'From', value: 'rA', warn: 'none' },
      { label: 'Fee', value: '0.000012 XRP', warn: 'none' },
      { label: 'To', value: DEST, warn: 'none' },
      { label: 'Amount', value: '1.5 XRP', warn: 'none' },
      { label: 'Destination Tag', value: '4', warn: 'none' },
    ]);
  });

  it.each([
    [{ TransactionType: 'TrustSet', LimitAmount: { currency: 'USD', issuer: 'rI', value: '0' } }, 'XRPL TrustSet remove USD', 'none'],
    [{ TransactionType: 'TrustSet', LimitAmount: { currency: 'USD', value: '5' } }, 'XRPL TrustSet USD', 'amber'],
    [{ TransactionType: 'AMMWithdraw', Asset: { currency: 'XRP' }, Asset2: { currency: 'USD' }, LPTokenIn: { value: '1' } }, 'XRPL AMMWithdraw XRP / USD (redeem LP for both assets)', 'none'],
    [{ TransactionType: 'AMMDeposit', Asset: { currency: 'XRP' }, Amount: '5' }, 'XRPL AMMDeposit XRP / ? (single-asset)', 'none'],
    [{ TransactionType: 'AccountDelete' }, 'XRPL AccountDelete', 'red'],
  ])('%j', async (payload, summary, worst) => {
    const d = await xrplAdapter.parseTransaction(tx(payload));
    expect(d.summary).toBe(summary);
    const order = ['none', 'amber', 'red'];
    expect(order[Math.max(...d.fields.map((f) => order.indexOf(f.warn)))]).toBe(worst);
  });

  it('simulation is modelled without a request', async () => {
    const s = await xrplAdapter.simulateTransaction(tx({ TransactionType: 'Payment', Destination: 'rD', Amount: '2000000' }));
    expect(s).toEqual({
      outcome: 'ok',
      stateChanges: [{ label: 'rD balance', before: '(unknown)', after: '+2 XRP' }],
      message: 'Transaction would likely succeed (XRPL has no simulate endpoint; verified at submission).',
    });
    expect((await xrplAdapter.simulateTransaction(tx({ TransactionType: 'EscrowCreate' }))).message).toBe(
      'EscrowCreate: simulation not modeled by this build',
    );
    expect(server.log).toEqual([]);
  });
});

describe('duress session', () => {
  it('answers decoys and sends no request that names the address', async () => {
    setChainState({
      duress: true,
      accounts: [account({ id: 'a-ec', walletId: 'w-ec', chain: 'xrpl', address: ecWallet.classicAddress, publicKey: ecWallet.publicKey })],
      configs: [{ chain: 'xrpl', environment: 'testnet', rpcUrl: '', wsUrl: server.url, explorerUrl: '' }],
    });
    const addr = ecWallet.classicAddress;
    expect((await xrplAdapter.getBalance(addr)).xrplReserves).toBeDefined();
    expect(await xrplAdapter.getTokenBalances(addr, [])).toEqual([]);
    expect(await xrplAdapter.getNFTs(addr, 0)).toEqual({ items: [], nextCursor: null, total: 0 });
    const tx = await xrplAdapter.buildTransfer({ from: account({ chain: 'xrpl', address: addr, publicKey: '' }), to: DEST, amount: '1' });
    expect(tx.payload).toMatchObject({ Fee: '12', Sequence: 1, LastLedgerSequence: 99999999, SigningPubKey: '' });
    expect(tx.estimatedFee).toBe('0.000012');
    expect(await xrplAdapter.simulateTransaction(tx)).toEqual({ outcome: 'ok', stateChanges: [], message: 'simulation unavailable' });
    const from = account({ chain: 'xrpl', address: addr, publicKey: '' });
    for (const build of [
      () => xrplAdapter.buildTrustSet!({ from, currency: 'USD', issuer: DEST, limit: '1' }),
      () => xrplAdapter.buildNFTTransfer!({ from, to: DEST, nftId: '00' }),
      () => xrplAdapter.buildAmmDeposit!({ from, asset: { currency: 'XRP' }, asset2: { currency: 'XRP' }, amount: '1' }),
      () => xrplAdapter.buildAmmWithdraw!({ from, asset: { currency: 'XRP' }, asset2: { currency: 'XRP' }, amount: '1' }),
    ])
      await expect(build()).rejects.toThrow('temporarily unavailable — please try again');
    const hash = await xrplAdapter.signAndBroadcast(tx, { accountId: 'a-ec' });
    expect(hash).toMatch(/^[0-9A-F]{64}$/);
    expect(calls).toEqual([]);
    expect(server.log.filter((r) => JSON.stringify(r).includes(addr))).toEqual([]);
  });
});
