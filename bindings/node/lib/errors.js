'use strict';

// A reply with "ok": false, or a library that could not be loaded. `code` is the reply's error
// code ("InvalidHandle", "InvalidArgument", "NetworkError", ..., or "LibraryNotFound" from this
// package) and `message` its sentence.
class QuenviraError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'QuenviraError';
    this.code = code;
  }
}

module.exports = { QuenviraError };
