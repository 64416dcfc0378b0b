'use strict';
// JSON for the library's replies and arguments, without losing digits: JavaScript's own
// JSON.parse reads 12.50 as 12.5 and 2^53 + 1 as 2^53.
//  - a number with a fraction or an exponent (an amount) is kept as its exact text: "12.50";
//  - an integer is a number when it is safe (|n| <= 2^53 - 1), else a BigInt.
// Arguments may hold BigInt values; they are written as their digits.

const TOKEN = /\s*(?:([{}[\]:,])|("(?:[^"\\\u0000-\u001f]|\\.)*")|(-?(?:0|[1-9]\d*))((?:\.\d+)?(?:[eE][+-]?\d+)?)|(true|false|null))/y;

function parse(text) {
  TOKEN.lastIndex = 0;
  let match = null;
  const next = () => {
    const at = TOKEN.lastIndex;
    match = TOKEN.exec(text);
    if (match === null) throw new SyntaxError(`Unexpected JSON at position ${at}`);
    return match;
  };
  const value = (depth) => {
    if (depth > 512) throw new SyntaxError('JSON nested too deep');
    next();
    const [, punct, string, integer, fraction, literal] = match;
    if (string !== undefined) return JSON.parse(string);
    if (integer !== undefined) {
      if (fraction) return integer + fraction;
      const n = Number(integer);
      return Number.isSafeInteger(n) ? n : BigInt(integer);
    }
    if (literal !== undefined) return literal === 'true' ? true : literal === 'false' ? false : null;
    if (punct === '[') {
      const array = [];
      const mark = TOKEN.lastIndex;
      if (next()[1] === ']') return array;
      TOKEN.lastIndex = mark;
      for (;;) {
        array.push(value(depth + 1));
        const p = next()[1];
        if (p === ']') return array;
        if (p !== ',') throw new SyntaxError('Expected , or ] in JSON');
      }
    }
    if (punct === '{') {
      const object = {};
      if (next()[1] === '}') return object;
      for (;;) {
        if (match[2] === undefined) throw new SyntaxError('Expected a member name in JSON');
        const name = JSON.parse(match[2]);
        if (next()[1] !== ':') throw new SyntaxError('Expected : in JSON');
        Object.defineProperty(object, name, { value: value(depth + 1), enumerable: true, writable: true, configurable: true });
        const p = next()[1];
        if (p === '}') return object;
        if (p !== ',' || next() === null) throw new SyntaxError('Expected , or } in JSON');
      }
    }
    throw new SyntaxError(`Unexpected ${punct} in JSON`);
  };
  const result = value(0);
  if (!/^\s*$/.test(text.slice(TOKEN.lastIndex))) throw new SyntaxError('Unexpected text after JSON');
  return result;
}

// A BigInt goes through JSON.stringify wrapped under a member name no caller's data can hold
// unescaped (a NUL), then its wrapping is cut away.
const BIGINT = '\u0000bigint';
function stringify(value) {
  const text = JSON.stringify(value, (key, v) => (typeof v === 'bigint' ? { [BIGINT]: v.toString() } : v));
  return text === undefined ? text : text.replace(/\{"\\u0000bigint":"(-?\d+)"\}/g, '$1');
}

module.exports = { parse, stringify };
