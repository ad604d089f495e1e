// The character counter of the send page: which encoding a text will take and
// in how many parts the modem process sends it. It follows the modem
// process's own rule for cutting a message into spans:
//  - 7-bit text (GSM alphabet, extension characters as escape pairs that
//    count 2; with the plain 7-bit code every character counts 1): 160 in one
//    part; more is cut into spans that each give up 7 for the joining header
//    (PDU mode with joined parts) or 6 for the "(1of3)" marker;
//  - UCS2 (any character the 7-bit code lacks): 70 characters in one part
//    (280 hexadecimal digits); spans give up 6 characters (24 digits);
//  - from 10 parts on every span gives up the length of the widest marker,
//    "(10of12)" is 8, when that is more;
//  - a span never ends between the two bytes of an escape pair: it is one
//    shorter and the pair opens the next span.
'use strict';

const SmsCount = (() => {
  // Latin-1 characters of the GSM alphabet besides printable ASCII ("`" is not one).
  const GSM_LATIN1 = new Set([0xA1, 0xA3, 0xA4, 0xA5, 0xA7, 0xBF, 0xC4, 0xC5, 0xC6, 0xC7, 0xC9, 0xD1, 0xD6, 0xD8,
    0xDC, 0xDF, 0xE0, 0xE4, 0xE5, 0xE6, 0xE8, 0xE9, 0xEC, 0xF1, 0xF2, 0xF6, 0xF8, 0xF9, 0xFC]);
  const GSM_EXTENSION = new Set([...'[\\]^{|}~'].map((c) => c.charCodeAt(0)));
  const CLASSIC_LIMIT = 10;

  function plain(c) { return (c >= 0x20 && c <= 0x7E) || c === 10 || c === 13; }
  function fitsSevenBit(c, sevenbit) {
    if (sevenbit !== 'gsm') return plain(c);
    return (plain(c) && c !== 0x60) || GSM_LATIN1.has(c);
  }

  function digits(n) { return String(n).length; }
  function reserve(ucs2, total, base) {
    if (total < CLASSIC_LIMIT) return base;
    const chars = 4 + 2 * digits(total);
    return Math.max(base, ucs2 ? 4 * chars : chars);
  }
  function countByLength(ucs2, len, max, base) {
    if (len <= max) return 1;
    for (let count = 1; ;) {
      const per = max - reserve(ucs2, count < 2 ? 2 : count, base);
      if (per <= 0) return -1;
      const next = Math.ceil(len / per);
      if (next === count) return count;
      count = next;
    }
  }
  function cutLength(ucs2, len, pos, max, total, base) {
    let l = Math.min(len - pos, max);
    if (total >= 2) l = Math.min(l, max - reserve(ucs2, total, base));
    return Math.max(l, 0);
  }
  // esc[i]: byte i is the escape byte of a pair.
  function keepPairWhole(esc, pos, len) {
    if (len < 2 || pos < 0 || pos + len >= esc.length) return len;
    const end = pos + len;
    let i = pos;
    while (i < end - 1) i += esc[i] ? 2 : 1;
    return i === end - 1 && esc[i] ? len - 1 : len;
  }
  function spansCut(esc, max, total, base) {
    let spans = 0;
    for (let pos = 0; pos < esc.length; ++spans) {
      const cut = keepPairWhole(esc, pos, cutLength(false, esc.length, pos, max, total, base));
      if (cut <= 0) return -1;
      pos += cut;
    }
    return spans;
  }
  function countSevenBit(esc, max, base) {
    let count = countByLength(false, esc.length, max, base);
    if (count <= 1) return count;
    for (;;) {
      const spans = spansCut(esc, max, count, base);
      if (spans <= count) return spans < 0 ? -1 : count;
      count = spans;
    }
  }

  // settings: { sevenbit: 'gsm' | 'pccp437', joined: bool } (from /api/send/settings).
  function analyse(text, settings) {
    const sevenbit = settings && settings.sevenbit === 'gsm' ? 'gsm' : 'pccp437';
    let seven = true;
    for (let i = 0; i < text.length && seven; ++i) seven = fitsSevenBit(text.charCodeAt(i), sevenbit);
    if (seven) {
      const esc = [];
      for (let i = 0; i < text.length; ++i) {
        if (sevenbit === 'gsm' && GSM_EXTENSION.has(text.charCodeAt(i))) esc.push(true, false);
        else esc.push(false);
      }
      const base = settings && settings.joined ? 7 : 6;
      const parts = esc.length === 0 ? 0 : countSevenBit(esc, 160, base);
      const perPart = parts <= 1 ? 160 : 160 - reserve(false, parts, base);
      let last = 0;  // where the last part starts
      for (let pos = 0, n = 1; n < parts; ++n) {
        pos += keepPairWhole(esc, pos, cutLength(false, esc.length, pos, 160, parts, base));
        last = pos;
      }
      return { encoding: sevenbit === 'gsm' ? 'GSM 7-bit' : '7-bit (plain ASCII)', encodingNumber: 0, length: esc.length, parts, perPart,
        left: perPart - (esc.length - last) };
    }
    const hex = 4 * text.length;  // UTF-16 units, four hexadecimal digits each
    const parts = countByLength(true, hex, 280, 24);
    const perPart = (parts <= 1 ? 280 : 280 - reserve(true, parts, 24)) / 4;
    return { encoding: 'UCS2', encodingNumber: 2, length: text.length, parts, perPart,
      left: parts * perPart - text.length };
  }

  function describe(a) {
    if (a.length === 0) return 'Empty message';
    const parts = a.parts === 1 ? '1 part' : `${a.parts} parts`;
    return `${a.length} characters, ${a.encoding}, ${parts} (${a.perPart} per part, ${a.left} left in the last)`;
  }

  return { analyse, describe, fitsSevenBit };
})();
