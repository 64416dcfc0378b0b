'use strict';
// Node binding of the Quenvira native metering client (libquenvira.so / quenvira.dll).
//
//   const { Client } = require('quenvira');
//   const client = new Client({ licenseKey: 'CUST-1234-5678' });
//   const debit = await client.meterConsume({ feature: 'export', operationId: 'op-1' });
//   console.log(debit.success, debit.balance); // true '95.00'
//   client.close();
//
// Each operation is an async method whose call runs on a thread of the pool, and a ...Sync twin
// that blocks (up to the call's bound in quenvira.h). Each returns the reply's own member; a reply
// with "ok": false rejects or throws QuenviraError. Amounts are strings holding their exact
// decimal text ('12.50'); integers beyond 2^53 are BigInt.
const json = require('./lib/json');
const native = require('./lib/native');
const { QuenviraError } = require('./lib/errors');

function argument(value) {
  if (value === undefined || value === null) return null;
  const text = typeof value === 'string' ? value : json.stringify(value);
  if (typeof text !== 'string') throw new TypeError('the argument cannot be written as JSON');
  // The library reads up to the first NUL: the rest would be dropped unseen.
  if (text.includes('\u0000')) throw new QuenviraError('InvalidArgument', 'The JSON text contains a NUL character.');
  return text;
}

function reply(text) {
  const value = json.parse(text);
  if (value.ok !== true) {
    const error = value.error || {};
    throw new QuenviraError(error.code || 'Exception', error.message || '');
  }
  return value;
}

function version() {
  return reply(native.callSync('qv_version')).version;
}

const disposer = typeof FinalizationRegistry === 'function'
  ? new FinalizationRegistry((handle) => {
    try {
      native.callSync('qv_client_dispose', handle);
    } catch {
      // Nothing left to dispose of.
    }
  })
  : null;

// Amount members of a debit and a balance: a whole amount is written without a fraction (0),
// which reads as a number; these are always their decimal text.
const AMOUNTS = ['balance', 'costApplied', 'lowBalanceThreshold', 'allowanceAmount', 'allowanceUsed', 'allowanceRemaining'];
function amounts(result) {
  for (const name of AMOUNTS) {
    const v = result[name];
    if (typeof v === 'number' || typeof v === 'bigint') result[name] = v.toString();
  }
  return result;
}

const OPERATIONS = {
  reportUsage: ['qv_client_report_usage', true, (r) => r.result],
  usage: ['qv_client_usage', true, (r) => r.usage],
  meterConsume: ['qv_client_meter_consume', true, (r) => amounts(r.result)],
  meterBalance: ['qv_client_meter_balance', false, (r) => amounts(r.balance)],
  enqueueUsage: ['qv_client_enqueue_usage', true, (r) => ({ queued: r.queued, pending: r.pending })],
  outboxStatus: ['qv_client_outbox_status', false, (r) => r.outbox],
  flush: ['qv_client_flush', true, (r) => ({ pending: r.pending })],
};

class Client {
  // `options`: the creation options as an object (or JSON text), as for qv_client_create.
  constructor(options) {
    const created = reply(native.callSync('qv_client_create', argument(options)));
    this.handle = BigInt(created.handle);
    this.closed = false;
    this._token = {};
    if (disposer) disposer.register(this, this.handle, this._token);
  }

  // Disposes of the client; a second close does nothing.
  close() {
    if (this.closed) return;
    this.closed = true;
    if (disposer) disposer.unregister(this._token);
    reply(native.callSync('qv_client_dispose', this.handle));
  }
}
if (typeof Symbol.dispose === 'symbol') Client.prototype[Symbol.dispose] = Client.prototype.close;

for (const [method, [name, takesArgument, member]] of Object.entries(OPERATIONS)) {
  Client.prototype[method] = async function (value) {
    const args = takesArgument ? [this.handle, argument(value)] : [this.handle];
    return member(reply(await native.callAsync(name, ...args)));
  };
  Client.prototype[`${method}Sync`] = function (value) {
    const args = takesArgument ? [this.handle, argument(value)] : [this.handle];
    return member(reply(native.callSync(name, ...args)));
  };
}

module.exports = { Client, QuenviraError, version, ENVIRONMENT_VARIABLE: native.ENVIRONMENT_VARIABLE };
