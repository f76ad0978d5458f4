import { afterEach, describe, expect, it } from 'vitest';
import { useStore } from '../state/store';
import {
  activityCsv,
  counterpartyLabel,
  csvCell,
  csvFileName,
  defaultFilters,
  estimateTxBlockTime,
  explorerTxUrl,
  filterActivity,
  mapSolanaSignatures,
  mapTxTransaction,
  mapXrplTransactions,
  mergeTxResults,
  solanaDetail,
  SOLANA_PROGRAMS,
  TX_MESSAGES,
  type ActivityEntry,
} from './activity';

const ME = 'rMeMeMeMeMeMeMeMeMeMeMeMeMeMeMeMe';
const OTHER = 'rOtherOtherOtherOtherOtherOtherOt';
const THIRD = 'rThirdThirdThirdThirdThirdThirdTh';
const HASH = 'AB'.repeat(32);

afterEach(() => {
  localStorage.clear();
  useStore.setState({ network: { environment: 'testnet', configs: [] } });
});

function xrpl(tx: Record<string, unknown>, meta: Record<string, unknown> = { TransactionResult: 'tesSUCCESS' }, extra: Record<string, unknown> = {}) {
  return mapXrplTransactions([{ tx_json: { hash: HASH, Fee: '12', date: 800_000_000, ...tx }, meta, ...extra }], ME, 'w1', 5)[0];
}

describe('XRPL mapping', () => {
  it.each([
    ['payment sent', { TransactionType: 'Payment', Account: ME, Destination: OTHER, Amount: '1500000' }, {}, { type: 'send', counterparty: OTHER, amount: '1.500000', ticker: 'XRP' }],
    ['payment received', { TransactionType: 'Payment', Account: OTHER, Destination: ME, Amount: '1' }, {}, { type: 'receive', counterparty: OTHER, amount: '0.000001' }],
    ['payment between two others', { TransactionType: 'Payment', Account: OTHER, Destination: THIRD, Amount: '2000000' }, {}, { type: 'other', amount: '2.000000', counterparty: undefined }],
    [
      'partial payment shows what was delivered',
      { TransactionType: 'Payment', Account: OTHER, Destination: ME, Amount: '9000000', Flags: 0x20000 },
      { delivered_amount: '1000' },
      { type: 'receive', amount: '0.001000' },
    ],
    [
      'partial payment without a delivered figure shows no amount',
      { TransactionType: 'Payment', Account: OTHER, Destination: ME, Amount: '9000000', Flags: 0x20000 },
      { delivered_amount: 'unavailable' },
      { type: 'receive', amount: undefined },
    ],
    [
      'API version 2 DeliverMax and an issued currency',
      { TransactionType: 'Payment', Account: ME, Destination: OTHER, DeliverMax: { value: '5.25', currency: '534F4C4F00000000000000000000000000000000', issuer: OTHER } },
      {},
      { type: 'send', amount: '5.25', ticker: 'SOLO' },
    ],
    ['trust line', { TransactionType: 'TrustSet', Account: ME, LimitAmount: { currency: 'USD', issuer: OTHER, value: '1000' } }, {}, { type: 'trustline', ticker: 'USD', counterparty: OTHER, amount: '1000' }],
    ['offer names a currency, not an address', { TransactionType: 'OfferCreate', Account: ME, TakerGets: '3000000', TakerPays: { currency: 'USD', issuer: OTHER, value: '1' } }, {}, { type: 'swap', amount: '3.000000', ticker: 'XRP', counterparty: 'USD' }],
    ['offer cancel', { TransactionType: 'OfferCancel', Account: ME }, {}, { type: 'swap', counterparty: 'cancel' }],
    ['NFT mint', { TransactionType: 'NFTokenMint', Account: ME }, {}, { type: 'nft', counterparty: ME }],
    ['signing key change', { TransactionType: 'SetSigningKey', Account: ME }, {}, { type: 'delegate', counterparty: ME }],
    ['any other type has no fee', { TransactionType: 'AccountSet', Account: ME }, {}, { type: 'other', fee: undefined }],
  ])('%s', (_name, tx, meta, expected) => {
    const entry = xrpl(tx, { TransactionResult: 'tesSUCCESS', ...meta });
    for (const [key, value] of Object.entries(expected)) expect(entry[key as keyof ActivityEntry], key).toEqual(value);
  });

  it('reads status, time, fee and memo; skips elements without a transaction or metadata', () => {
    const list = mapXrplTransactions(
      [
        { tx: { hash: HASH, TransactionType: 'Payment', Account: ME, Destination: OTHER, Amount: '1', Fee: '10', Memos: [{ Memo: { MemoData: '68692C20E29C93' } }] }, meta: { TransactionResult: 'tecUNFUNDED' }, close_time_iso: '2026-01-02T03:04:05Z' },
        { tx_json: { hash: HASH, TransactionType: 'Payment', date: 0, Memos: [{ Memo: { MemoData: 'FF' } }] }, meta: { TransactionResult: 'tesSUCCESS' }, validated: false },
        { tx_json: { hash: HASH } },
        { meta: {} },
      ],
      ME,
      'w1',
      42,
    );
    expect(list).toHaveLength(2);
    expect(list[0]).toMatchObject({ status: 'failed', timestamp: Date.parse('2026-01-02T03:04:05Z'), fee: '0.000010', memo: 'hi, ✓', feeTicker: 'XRP' });
    expect(list[1]).toMatchObject({ status: 'pending', timestamp: 946_684_800_000, memo: 'FF' });
  });
});

describe('TX mapping', () => {
  const send = (from: string, to: string, denom = 'utestcore') => ({
    hash: 'ab'.repeat(32),
    height: 14_999_000,
    code: 0,
    typeUrl: TX_MESSAGES.send,
    message: { fromAddress: from, toAddress: to, amount: [{ denom, amount: '2500000' }] },
    feeAmount: '20000',
  });

  it.each([
    ['sent', send('me', 'you'), { type: 'send', counterparty: 'you', amount: '2.500000', ticker: 'TX' }],
    ['received', send('you', 'me'), { type: 'receive', counterparty: 'you' }],
    ['another denom keeps its name', send('me', 'you', 'uother'), { ticker: 'uother' }],
    ['the mainnet denom is not native on testnet', send('me', 'you', 'ucore'), { ticker: 'ucore' }],
    ['delegate', { ...send('me', 'x'), typeUrl: TX_MESSAGES.delegate, message: { validatorAddress: 'val', amount: { amount: '1000000' } } }, { type: 'delegate', counterparty: 'val', amount: '1.000000', ticker: 'TX' }],
    ['undelegate', { ...send('me', 'x'), typeUrl: TX_MESSAGES.undelegate, message: { validatorAddress: 'val', amount: { amount: '1' } } }, { type: 'undelegate', amount: '0.000001' }],
    ['redelegate', { ...send('me', 'x'), typeUrl: TX_MESSAGES.redelegate, message: { validatorDstAddress: 'dst', amount: { amount: '1' } } }, { type: 'redelegate', counterparty: 'dst' }],
    ['claim', { ...send('me', 'x'), typeUrl: TX_MESSAGES.claim, message: { validatorAddress: 'val' } }, { type: 'claim', amount: undefined, ticker: 'TX' }],
    ['failed other message', { ...send('me', 'x'), code: 5, typeUrl: '/cosmos.gov.v1beta1.MsgVote', message: {} }, { type: 'other', status: 'failed' }],
  ])('%s', (_name, decoded, expected) => {
    const entry = mapTxTransaction(decoded, 'me', 'w1', 'utestcore', 1234);
    expect(entry).toMatchObject({ hash: 'AB'.repeat(32), fee: '0.020000', feeTicker: 'TX', timestamp: 1234 });
    for (const [key, value] of Object.entries(expected)) expect(entry[key as keyof ActivityEntry], key).toEqual(value);
  });

  it('dates a block without a known time by the height estimate and merges searches by hash', () => {
    const now = 1_800_000_000_000;
    expect(mapTxTransaction(send('me', 'you'), 'me', 'w1', 'utestcore', undefined, now).timestamp).toBe(now - 1000 * 5000);
    expect(estimateTxBlockTime(16_000_000, now)).toBe(now - 5000);
    const merged = mergeTxResults(
      [{ hash: 'AA', height: 5, from: 'sent' }, { hash: 'BB', height: 9, from: 'sent' }],
      [{ hash: 'aa', height: 5, from: 'recv' }, { hash: 'CC', height: 7, from: 'recv' }],
    );
    expect(merged.map((m) => [m.hash, m.from])).toEqual([['BB', 'sent'], ['CC', 'recv'], ['AA', 'sent']]);
  });
});

describe('Solana direction rules', () => {
  const ACC = 'Acc1111111111111111111111111111111111111111';
  const system = (source: string, destination: string) => ({ programId: SOLANA_PROGRAMS.system, parsed: { type: 'transfer', info: { source, destination, lamports: 1_500_000_000 } } });
  const spl = (authority: string) => ({
    programId: SOLANA_PROGRAMS.splToken,
    parsed: { type: 'transferChecked', info: { authority, source: 'srcTokenAcct', destination: 'dstTokenAcct', mint: 'MintABCDEF', tokenAmount: { uiAmount: 2.5, uiAmountString: '2.5' } } },
  });
  const stake = (type: string, info: Record<string, unknown>) => ({ programId: SOLANA_PROGRAMS.stake, parsed: { type, info } });

  it.each([
    ['System transfer sent', [system(ACC, 'Dest')], { type: 'send', counterparty: 'Dest', amount: '1.500000000', ticker: 'SOL' }],
    ['System transfer received', [system('Src', ACC)], { type: 'receive', counterparty: 'Src', amount: '1.500000000', ticker: 'SOL' }],
    ['System transfer between others matches nothing', [system('Src', 'Dest')], { type: 'other' }],
    ['SPL transfer signed by the account', [spl(ACC)], { type: 'send', counterparty: 'dstTokenAcct', amount: '2.5', ticker: 'SPL-MintAB' }],
    ['SPL transfer signed by someone else', [spl('Payer')], { type: 'receive', counterparty: 'Payer', amount: '2.5', ticker: 'SPL-MintAB' }],
    ['stake delegate', [stake('delegate', { stakeAccount: 'StakeAcct' })], { type: 'delegate', counterparty: 'StakeAcct' }],
    ['stake deactivate', [stake('deactivate', { stakeAccount: 'StakeAcct' })], { type: 'undelegate', counterparty: 'StakeAcct' }],
    ['stake withdraw', [stake('withdraw', { lamports: 5 })], { type: 'claim', amount: '0.000000005', ticker: 'SOL' }],
    ['the last matching instruction decides', [system(ACC, 'Dest'), { programId: 'Other', parsed: { type: 'x' } }, stake('delegate', { stakeAccount: 'S' })], { type: 'delegate', counterparty: 'S' }],
    ['unparsed instructions only', [{ programId: SOLANA_PROGRAMS.system, data: 'abc' }], { type: 'other' }],
  ])('%s', (_name, instructions, expected) => {
    expect(solanaDetail(instructions, ACC)).toEqual(expected);
  });

  it('maps signatures to rows waiting for their details', () => {
    const [ok, bad] = mapSolanaSignatures([{ signature: 'sig1', blockTime: 100, memo: 'm' }, { signature: 'sig2', err: { x: 1 } }], ACC, 'w1', 7);
    expect(ok).toMatchObject({ status: 'confirmed', timestamp: 100_000, memo: 'm', type: 'other', detailsLoaded: false });
    expect(bad).toMatchObject({ status: 'failed', timestamp: 7 });
  });
});

describe('filters', () => {
  const at = (iso: string, extra: Partial<ActivityEntry> = {}): ActivityEntry => ({
    id: iso,
    chain: 'xrpl',
    walletId: 'w1',
    accountAddress: ME,
    hash: HASH,
    type: 'send',
    status: 'confirmed',
    timestamp: Date.parse(iso),
    ...extra,
  });
  const base = { ...defaultFilters(), from: '2026-03-01', to: '2026-03-10' };

  it.each([
    ['from midnight is inside', '2026-03-01T00:00:00.000Z', true],
    ['a millisecond before is outside', '2026-02-28T23:59:59.999Z', false],
    ['the whole "to" day counts', '2026-03-10T23:59:59.999Z', true],
    ['up to and including the next midnight', '2026-03-11T00:00:00.000Z', true],
    ['a millisecond later is outside', '2026-03-11T00:00:00.001Z', false],
  ])('%s', (_name, iso, kept) => {
    expect(filterActivity([at(iso)], base)).toHaveLength(kept ? 1 : 0);
  });

  it('an emptied date bounds nothing; chains, types and search narrow the list', () => {
    const list = [
      at('2020-01-01T00:00:00Z', { counterparty: 'rFriend', memo: 'Rent March' }),
      at('2026-03-05T00:00:00Z', { chain: 'tx', type: 'delegate', hash: 'FEED' }),
    ];
    expect(filterActivity(list, { ...base, from: '' })).toHaveLength(2);
    expect(filterActivity(list, { ...base, from: '', chains: ['xrpl', 'solana'] })).toEqual([list[0]]);
    expect(filterActivity(list, { ...base, from: '', types: ['send'] })).toEqual([list[0]]);
    expect(filterActivity(list, { ...base, from: '', search: 'rent' })).toEqual([list[0]]);
    expect(filterActivity(list, { ...base, from: '', search: 'feed' })).toEqual([list[1]]);
    expect(filterActivity(list, { ...base, from: '', search: ME.slice(3, 9).toLowerCase() })).toHaveLength(2);
  });

  it('default range runs from the UTC date 30 days back to today', () => {
    expect(defaultFilters(Date.parse('2026-03-31T23:30:00Z'))).toMatchObject({ from: '2026-03-01', to: '2026-03-31', search: '' });
  });
});

describe('names, links and CSV', () => {
  it('names a counterparty from the wallet address book, else shortens it', () => {
    localStorage.setItem('varnholm-addressbook-w1', JSON.stringify([{ chain: 'xrpl', address: OTHER, label: 'Alice' }]));
    localStorage.setItem('varnholm-addressbook-w2', '{broken');
    const e = { walletId: 'w1', chain: 'xrpl', counterparty: OTHER } as ActivityEntry;
    expect(counterpartyLabel(e)).toBe('Alice');
    expect(counterpartyLabel({ ...e, chain: 'tx' })).toBe('rOther…erOt');
    expect(counterpartyLabel({ ...e, walletId: 'w2' })).toBe('rOther…erOt');
    expect(counterpartyLabel({ ...e, counterparty: undefined })).toBe('—');
  });

  it.each([
    ['xrpl', HASH, 'https://testnet.xrpl.org/tx/' + HASH],
    ['tx', HASH, 'https://explorer.testnet-1.coreum.dev/tx/' + HASH],
    ['solana', '5'.repeat(88), 'https://explorer.solana.com/tx/' + '5'.repeat(88) + '?cluster=devnet'],
    ['xrpl', HASH.slice(2), null],
    ['tx', HASH + '/../../evil', null],
    ['solana', '0OIl'.repeat(22), null],
    ['solana', 'a?b=c', null],
  ] as const)('explorer link %s %s', (chain, hash, expected) => {
    expect(explorerTxUrl(chain, hash)).toBe(expected);
  });

  it('keeps a row explorer path and its query', () => {
    expect(explorerTxUrl('xrpl', HASH, 'https://ex.example/base/?net=t')).toBe('https://ex.example/base/tx/' + HASH + '?net=t');
    expect(explorerTxUrl('xrpl', HASH, 'javascript:alert(1)')).toBeNull();
  });

  it.each([
    ['plain', 'plain'],
    ['a,b', '"a,b"'],
    ['say "hi"', '"say ""hi"""'],
    ['two\nlines', '"two\nlines"'],
    ['=SUM(A1:A2)', "'=SUM(A1:A2)"],
    ['+1', "'+1"],
    ['-1', "'-1"],
    ['@cmd', "'@cmd"],
    ['\tx', "'\tx"],
    ['\rx', `"'\rx"`],
    ['=1,"2"', `"'=1,""2"""`],
    [undefined, ''],
  ])('CSV cell %j', (value, expected) => {
    expect(csvCell(value)).toBe(expected);
  });

  it('writes one line per entry with from and to by direction', () => {
    const sent: ActivityEntry = { id: 'a', chain: 'xrpl', walletId: 'w1', accountAddress: ME, hash: 'H1', type: 'send', status: 'confirmed', timestamp: Date.UTC(2026, 2, 1), counterparty: OTHER, amount: '1.5', ticker: 'XRP', fee: '0.000012', feeTicker: 'XRP', memo: 'x, "y"\nz' };
    const received: ActivityEntry = { ...sent, id: 'b', hash: 'H2', type: 'receive', memo: undefined, fee: undefined };
    const delegated: ActivityEntry = { ...sent, id: 'c', hash: 'H3', type: 'delegate', counterparty: undefined, memo: undefined };
    expect(activityCsv([sent, received, delegated]).split('\n').slice(0, 1)).toEqual(['timestamp_iso,chain,type,status,from,to,amount,ticker,fee,fee_ticker,hash,memo']);
    expect(activityCsv([sent, received, delegated])).toBe(
      [
        'timestamp_iso,chain,type,status,from,to,amount,ticker,fee,fee_ticker,hash,memo',
        `2026-03-01T00:00:00.000Z,xrpl,send,confirmed,${ME},${OTHER},1.5,XRP,0.000012,XRP,H1,"x, ""y""\nz"`,
        `2026-03-01T00:00:00.000Z,xrpl,receive,confirmed,${OTHER},${ME},1.5,XRP,,XRP,H2,`,
        `2026-03-01T00:00:00.000Z,xrpl,delegate,confirmed,,,1.5,XRP,0.000012,XRP,H3,`,
      ].join('\n'),
    );
    expect(csvFileName('w-9', new Date(2026, 0, 5, 23, 59))).toBe('varnholm-activity-w-9-20260105.csv');
  });
});
