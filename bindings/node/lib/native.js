'use strict';
// Finds and loads the native library and makes each call of its C interface. A reply is declared
// as a plain pointer (never koffi's string shortcut, which copies and drops it), read as text and
// given back with qv_free exactly once.
const fs = require('node:fs');
const path = require('node:path');
const koffi = require('koffi');
const { QuenviraError } = require('./errors');

const ENVIRONMENT_VARIABLE = 'QUENVIRA_LIBRARY';
const FILE_NAMES = process.platform === 'win32' ? ['quenvira.dll']
  : process.platform === 'darwin' ? ['libquenvira.dylib'] : ['libquenvira.so', 'libquenvira.so.0'];
const SYSTEM_NAMES = process.platform === 'win32' ? ['quenvira.dll']
  : process.platform === 'darwin' ? ['libquenvira.0.dylib', 'libquenvira.dylib'] : ['libquenvira.so.0', 'libquenvira.so'];

const SIGNATURES = {
  qv_version: [],
  qv_client_create: ['str'],
  qv_client_dispose: ['int64_t'],
  qv_client_report_usage: ['int64_t', 'str'],
  qv_client_usage: ['int64_t', 'str'],
  qv_client_meter_consume: ['int64_t', 'str'],
  qv_client_meter_balance: ['int64_t'],
  qv_client_enqueue_usage: ['int64_t', 'str'],
  qv_client_outbox_status: ['int64_t'],
  qv_client_flush: ['int64_t', 'str'],
};

// The places tried, in order: the file the variable names (alone, so that a wrong value is
// reported, not replaced by another copy), beside the package, the system's loader.
function candidates() {
  const named = process.env[ENVIRONMENT_VARIABLE];
  if (named) return [[ENVIRONMENT_VARIABLE, named]];
  const here = path.join(__dirname, '..');
  return FILE_NAMES.map((n) => ['beside the package', path.join(here, n)])
    .filter(([, file]) => fs.existsSync(file))
    .concat(SYSTEM_NAMES.map((n) => ["the system's loader", n]));
}

let functions = null;

function declare(library) {
  const fns = { qv_free: library.func('qv_free', 'void', ['void *']) };
  for (const [name, params] of Object.entries(SIGNATURES)) fns[name] = library.func(name, 'void *', params);
  return fns;
}

function load() {
  if (functions !== null) return functions;
  const reasons = [];
  for (const [where, file] of candidates()) {
    let library;
    try {
      library = koffi.load(file);
    } catch (error) {
      reasons.push(`${file} (${where}): ${error.message}`);
      continue;
    }
    try {
      functions = declare(library);
      return functions;
    } catch (error) {
      reasons.push(`${file} (${where}): not a Quenvira library of this version: ${error.message}`);
    }
  }
  throw new QuenviraError('LibraryNotFound',
    `The Quenvira native library could not be loaded. Set ${ENVIRONMENT_VARIABLE} to its file. Tried: ${reasons.join('; ')}`);
}

// The reply's text; the reply is freed here, also when reading it fails.
function take(fns, address) {
  if (!address) throw new RangeError('the Quenvira library could not build its reply');
  try {
    return koffi.decode(address, 'char', -1);
  } finally {
    fns.qv_free(address);
  }
}

function callSync(name, ...args) {
  const fns = load();
  return take(fns, fns[name](...args));
}

// On a thread of the pool: the event loop never waits for the call.
function callAsync(name, ...args) {
  let fns;
  try {
    fns = load();
  } catch (error) {
    return Promise.reject(error);
  }
  return new Promise((resolve, reject) => {
    fns[name].async(...args, (error, address) => {
      if (error) return reject(error);
      try {
        resolve(take(fns, address));
      } catch (failure) {
        reject(failure);
      }
    });
  });
}

module.exports = { callSync, callAsync, ENVIRONMENT_VARIABLE };
