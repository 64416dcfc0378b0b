'use strict';
// The Node binding against the stand-in service. Needs QUENVIRA_LIBRARY (the library's file) and
// QUENVIRA_TEST_ENDPOINT (the service), as tests/bindings/run_with_stand_in.sh sets them.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const quenvira = require('..');

const ENDPOINT = process.env.QUENVIRA_TEST_ENDPOINT;
const LICENSE = 'DEMO-LICENSE-0001';
const options = (extra = {}) => ({ licenseKey: LICENSE, serverEndpoint: ENDPOINT, timeoutSeconds: 10, ...extra });
const id = (prefix) => `${prefix}-${crypto.randomUUID()}`;
// Amounts are exact decimal text; cents are compared as integers.
const cents = (amount) => {
  const [whole, fraction = ''] = amount.split('.');
  return BigInt(whole) * 100n + (whole.startsWith('-') ? -1n : 1n) * BigInt((fraction + '00').slice(0, 2));
};

async function rejects(promise, code) {
  await assert.rejects(promise, (error) => {
    assert.ok(error instanceof quenvira.QuenviraError, String(error));
    assert.equal(error.code, code);
    assert.ok(error.message);
    return true;
  });
}

function throws(call, code) {
  assert.throws(call, (error) => error instanceof quenvira.QuenviraError && error.code === code);
}

test('version', () => {
  assert.match(quenvira.version(), /^\d+\.\d+\.\d+$/);
});

test('every operation once, async and sync', async () => {
  const client = new quenvira.Client(options());
  try {
    const events = [
      { eventId: id('node'), model: 'm', inputTokens: 2n ** 60n + 1n },
      { eventId: id('node-\u00e9'), meter: 'pages', quantity: 3 },
    ];
    const result = await client.reportUsage(events);
    assert.equal(result.success, true);
    assert.equal(result.accepted, 2);
    assert.deepEqual(result.results.map((r) => r.eventId), events.map((e) => e.eventId));
    assert.equal(client.reportUsageSync([{ eventId: events[0].eventId }]).duplicates, 1);

    const totals = await client.usage();
    // Counts beyond 2^53 stay exact.
    assert.equal(typeof totals.total.inputTokens, 'bigint');
    assert.ok(totals.total.inputTokens >= 2n ** 60n + 1n);
    assert.ok('total' in client.usageSync({ from: '2025-01-01' }));

    const before = await client.meterBalance();
    assert.equal(before.success, true);
    assert.equal(typeof before.balance, 'string');
    const request = { feature: 'export', operationId: id('op') };
    const debit = await client.meterConsume(request);
    assert.equal(debit.success, true);
    assert.equal(debit.costApplied, '2.50');
    assert.equal(cents(debit.balance), cents(before.balance) - 250n);
    assert.equal(client.meterConsumeSync(request).idempotentReplay, true);
    assert.equal(client.meterBalanceSync().balance, debit.balance);

    const queued = await client.enqueueUsage([{ eventId: id('node-q') }]);
    assert.equal(queued.queued, 1);
    assert.ok(client.enqueueUsageSync({ events: [{ eventId: id('node-q') }] }).pending >= 1);
    assert.ok('pendingEvents' in (await client.outboxStatus()));
    assert.deepEqual(await client.flush({ timeoutSeconds: 20 }), { pending: 0 });
    assert.deepEqual(client.flushSync(), { pending: 0 });
    assert.equal(client.outboxStatusSync().pendingEvents, 0);
  } finally {
    client.close();
  }
});

test('ok:false replies and refused arguments', async () => {
  const client = new quenvira.Client(options());
  try {
    await rejects(client.meterConsume({ feature: 'export' }), 'InvalidArgument');
    throws(() => client.meterConsumeSync({ feature: 'export' }), 'InvalidArgument');
    await rejects(client.reportUsage([]), 'InvalidBatch');
    await rejects(client.reportUsage('[{'), 'InvalidArgument');
    await rejects(client.reportUsage([{ inputTokens: 2n ** 64n }]), 'InvalidArgument');
    await rejects(client.flush({ timeoutSeconds: -1 }), 'InvalidArgument');
    await rejects(client.reportUsage('[]\u0000{}'), 'InvalidArgument');
    await assert.rejects(client.reportUsage(() => 1), TypeError);
    const failed = await client.meterConsume({ feature: 'no-such-feature', operationId: id('op') });
    assert.equal(failed.success, false);
    assert.ok(failed.errorCode);
  } finally {
    client.close();
  }
  const unlicensed = new quenvira.Client(options({ licenseKey: '' }));
  await rejects(unlicensed.reportUsage([{ eventId: 'e-1' }]), 'InvalidLicense');
  unlicensed.close();
  throws(() => new quenvira.Client(options({ timeoutSeconds: 0 })), 'InvalidArgument');
});

test('a closed client', async () => {
  const client = new quenvira.Client(options());
  client.close();
  client.close(); // a second close does nothing
  await rejects(client.meterBalance(), 'InvalidHandle');
  throws(() => client.outboxStatusSync(), 'InvalidHandle');
  // 64-bit handles: 2^62 + 5 would be cut to 5 through a 32-bit int.
  const far = Object.create(quenvira.Client.prototype, { handle: { value: 2n ** 62n + 5n } });
  await assert.rejects(far.outboxStatus(), { message: `No client with handle ${2n ** 62n + 5n}.` });
});

test('the library not found says where and why', () => {
  const missing = path.join(process.env.TMPDIR || '/tmp', 'no-such-libquenvira.so');
  const program = `const q = require(${JSON.stringify(path.join(__dirname, '..'))});
    try { q.version(); } catch (e) { console.log(e.code); console.log(e.message); }`;
  const out = execFileSync(process.execPath, ['-e', program], { env: { ...process.env, QUENVIRA_LIBRARY: missing } })
    .toString().split('\n');
  assert.equal(out[0], 'LibraryNotFound');
  assert.match(out[1], /QUENVIRA_LIBRARY/);
  assert.ok(out[1].includes(missing));
  assert.match(out[1], /No such file/); // the loader's own reason
});

test('8 promises at once, and the event loop keeps running', async () => {
  const client = new quenvira.Client(options());
  try {
    const start = cents((await client.meterBalance()).balance);
    const debits = await Promise.all(Array.from({ length: 8 }, () => client.meterConsume({ feature: 'export', operationId: id('op') })));
    const balances = await Promise.all(Array.from({ length: 8 }, () => client.meterBalance()));
    assert.ok(debits.every((d) => d.success), JSON.stringify(debits));
    assert.ok(balances.every((b) => b.success));
    assert.equal(cents((await client.meterBalance()).balance), start - 8n * 250n);
  } finally {
    client.close();
  }
});

test('the event loop runs while a call waits for the network', () => {
  // In a process of its own (the endpoint is process-wide): a server of that process that takes
  // the request and never answers, so the call waits its whole time-out of 1 s.
  const program = `const q = require(${JSON.stringify(path.join(__dirname, '..'))});
    const server = require('node:net').createServer(() => {}).listen(0, '127.0.0.1', () => {
      const endpoint = 'http://127.0.0.1:' + server.address().port;
      const c = new q.Client({ licenseKey: 'k', serverEndpoint: endpoint, timeoutSeconds: 1 });
      let ticks = 0;
      const timer = setInterval(() => { ticks += 1; }, 10);
      c.meterBalance().then((b) => {
        clearInterval(timer); console.log(b.errorCode, ticks); c.close(); server.close(); process.exit(0);
      });
    });`;
  const [code, ticks] = execFileSync(process.execPath, ['-e', program]).toString().trim().split(' ');
  assert.equal(code, 'NetworkError');
  assert.ok(Number(ticks) >= 5, `${ticks} ticks`);
});

test('10,000 calls keep resident memory flat', async () => {
  const client = new quenvira.Client(options());
  const closed = new quenvira.Client(options());
  closed.close();
  const calls = async (n) => {
    for (let i = 0; i < n; i += 1) {
      quenvira.version();
      assert.equal(client.meterBalanceSync().success, true);
      if (i % 10 === 0) assert.equal((await client.meterBalance()).success, true);
      try {
        closed.outboxStatusSync();
      } catch {
        // InvalidHandle
      }
    }
  };
  const settle = () => { if (global.gc) { global.gc(); global.gc(); } return process.memoryUsage.rss(); };
  await calls(2000);
  const before = settle();
  await calls(10000);
  const growth = settle() - before;
  client.close();
  process.stderr.write(`node: resident memory growth over 10,000 x 3 calls: ${Math.round(growth / 1024)} KiB\n`);
  // A leaked balance reply alone would be over 4 MiB here.
  assert.ok(growth < 3 * 1024 * 1024, `grew by ${growth} bytes`);
});
