// SPDX-License-Identifier: GPL-2.0-or-later
// A card as the page carries it: its card file (the same text `korva --card` reads) and, for a picture of
// its own, the picture's 320 x 200 pixels as the card's colour numbers 0-3. From it the page makes the
// card file and its PNG to save, the link (#card=...: both packed, compressed and URL-safe) and the
// single-file page with the card inside; and it reads them back, refusing with a message what it cannot
// read. Nothing here touches the page's elements: what a card holds is only ever text or pixels.
const korvaCard = (() => {
  'use strict';

  const kWidth = 320, kHeight = 200;
  const kLines = 5, kColumns = 40;
  // The sixteen colours of the display adapter, and the three a palette gives pixels 1 to 3.
  const kColours = [0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
                    0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff];
  const kColourNames = ['black', 'blue', 'green', 'cyan', 'red', 'magenta', 'brown', 'light grey', 'dark grey',
                        'light blue', 'light green', 'light cyan', 'light red', 'light magenta', 'yellow', 'white'];
  const kPaletteColours = [[2, 4, 6], [3, 5, 7]];
  // The characters beyond 32 to 126 that the card draws from its code page, as the module tells them.
  let letters = '';
  // A link is refused before it is unpacked if it is longer than this, and unpacked no further than this.
  const kLongestLink = 64 * 1024;
  const kLargestPacked = 256 * 1024;
  const kMagic = 'korva-card 1\n';

  // The colours shown for pixels 0-3 with background `bg` (0-15) and palette `pal` (0-1): the background
  // sets the bright half of the palette too, as the card's colour set-up does.
  function shownColours(bg, pal) {
    const bright = bg >= 8 ? 8 : 0;
    return [kColours[bg], ...kPaletteColours[pal & 1].map((c) => kColours[c + bright])];
  }

  const drawable = (ch) => {
    const c = ch.codePointAt(0);
    return (c >= 32 && c <= 126) || (c > 127 && letters.includes(ch));
  };
  const drawsLetters = (text) => (letters = text);

  // ---- the card file ----------------------------------------------------------------------------------

  // The card as the maker holds it: null for what is the card's own.
  //   greeting: five lines; tune: '@NAME' or an array of music strings; picture: '@NAME', or
  //   {pixels: Uint8Array(64000), lights: 'standard' | 'picture'}; colours: [bg, pal].
  const ownCard = () => ({greeting: null, tune: null, picture: null, colours: null});

  // The card's file name for its picture, beside the card file.
  const pictureFileName = (base) => base + '.png';

  // The card file's text. `pictureFile` names the picture of its own, when it has one.
  function cardFileText(card, pictureFile) {
    const out = ['# A card made with korva\'s page'];
    if (typeof card.picture === 'string') out.push(`picture = ${card.picture}`);
    else if (card.picture) out.push(`picture = ${pictureFile}`, `lights = ${card.picture.lights}`);
    if (card.colours) out.push(`colors = ${card.colours[0]}, ${card.colours[1]}`);
    if (typeof card.tune === 'string') out.push(`tune = ${card.tune}`);
    if (card.greeting) out.push('[greeting]', ...card.greeting);
    if (Array.isArray(card.tune)) out.push('[tune]', ...card.tune);
    return out.join('\n') + '\n';
  }

  // What a card file holds, read leniently for the maker's fields (the module checks it when it plays).
  // Gives the card and the name of its picture file, if it names one that is not built in.
  function readCardFile(text) {
    const card = ownCard();
    let section = null, pictureFile = null, lights = 'standard';
    const lines = text.replace(/^\uFEFF/, '').split(/\r?\n/);
    if (lines.at(-1) === '') lines.pop();
    for (const line of lines) {
      const header = /^\[(\w+)\]\s*$/.exec(line);
      if (header) {
        section = header[1];
        if (section === 'greeting') card.greeting = [];
        if (section === 'tune') card.tune = [];
        continue;
      }
      if (section === 'greeting') {
        card.greeting.push(line);
        continue;
      }
      if (/^\s*(#|$)/.test(line)) continue;
      if (section === 'tune') {
        card.tune.push(...line.split(',').map((s) => s.replace(/^\s+/, '')));
        continue;
      }
      const setting = /^\s*(\w+)\s*=\s*(.*?)\s*(#.*)?$/.exec(line);
      if (!setting) continue;
      const [, key, value] = setting;
      if (key === 'picture') {
        if (value.startsWith('@')) card.picture = value;
        else pictureFile = value;
      } else if (key === 'tune') {
        card.tune = value;
      } else if (key === 'colors') {
        const m = /^(\d+)\s*,\s*(\d+)$/.exec(value);
        if (m) card.colours = [Math.min(15, Number(m[1])), Number(m[2]) & 1];
      } else if (key === 'lights') {
        lights = value === 'picture' ? 'picture' : 'standard';
      }
    }
    if (card.greeting) card.greeting = card.greeting.slice(0, kLines);
    return {card, pictureFile, lights};
  }

  // The card's own greeting, which a card without one of its own prints.
  const ownGreeting = ['            Merry Christmas', '       from Vemlo & Ilsen Quarne!', '',
                       '   Thanks for keeping the past alive,   ', '     and keep on retro-ing in 2018!     '];

  // The greeting's first line with words in it, for the page's title and the closed card.
  const firstLine = (greeting) => (greeting ?? ownGreeting).map((l) => l.trim()).find((l) => l) ?? '';

  // A file name from the greeting's first words: letters and digits, joined by hyphens.
  function fileBase(greeting) {
    const words = (greeting ?? ownGreeting).join(' ').normalize('NFKD').replace(/[\u0300-\u036f]/g, '')
                      .toLowerCase().split(/[^a-z0-9]+/).filter((w) => w);
    return words.slice(0, 4).join('-').slice(0, 40) || 'card';
  }

  // ---- bytes ------------------------------------------------------------------------------------------

  const encoder = new TextEncoder();
  const strictDecoder = new TextDecoder('utf-8', {fatal: true});

  async function transform(bytes, stream, most = Infinity) {
    const reader = new Blob([bytes]).stream().pipeThrough(stream).getReader();
    const parts = [];
    let size = 0;
    for (;;) {
      const {done, value} = await reader.read();
      if (done) break;
      size += value.length;
      if (size > most) {
        reader.cancel().catch(() => {});
        throw new Error('it unpacks to more than a card holds');
      }
      parts.push(value);
    }
    const out = new Uint8Array(size);
    let at = 0;
    for (const p of parts) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  }
  const deflate = (bytes, kind) => transform(bytes, new CompressionStream(kind));
  const inflate = (bytes, kind, most) => transform(bytes, new DecompressionStream(kind), most);

  function base64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }
  const base64url = (bytes) => base64(bytes).replaceAll('+', '-').replaceAll('/', '_').replace(/=+$/, '');
  function bytesOfBase64url(text) {
    if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) throw new Error('it is not in the link\'s letters');
    return Uint8Array.from(atob(text.replaceAll('-', '+').replaceAll('_', '/')), (c) => c.charCodeAt(0));
  }

  // The pixels two bits each, four to a byte, the leftmost in the high bits, as the picture files hold them.
  function packPixels(pixels) {
    const out = new Uint8Array(pixels.length / 4);
    for (let i = 0; i < out.length; i++) {
      out[i] = (pixels[4 * i] << 6) | (pixels[4 * i + 1] << 4) | (pixels[4 * i + 2] << 2) | pixels[4 * i + 3];
    }
    return out;
  }
  function unpackPixels(bytes) {
    const out = new Uint8Array(bytes.length * 4);
    for (let i = 0; i < bytes.length; i++) {
      for (let k = 0; k < 4; k++) out[4 * i + k] = (bytes[i] >> (6 - 2 * k)) & 3;
    }
    return out;
  }

  // ---- PNG --------------------------------------------------------------------------------------------

  const crcTable = (() => {
    const t = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      t[n] = c >>> 0;
    }
    return t;
  })();
  function crc32(bytes) {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  }

  // The picture as a 320 x 200 PNG of two bits a pixel, its four colours those shown with `colours`, so
  // that the card takes its pixels as they are.
  async function pngOfPixels(pixels, colours) {
    const rows = new Uint8Array(kHeight * 81);
    const packed = packPixels(pixels);
    for (let y = 0; y < kHeight; y++) rows.set(packed.subarray(y * 80, y * 80 + 80), y * 81 + 1);
    const chunk = (type, data) => {
      const out = new Uint8Array(12 + data.length);
      const view = new DataView(out.buffer);
      view.setUint32(0, data.length);
      out.set(encoder.encode(type), 4);
      out.set(data, 8);
      view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
      return out;
    };
    const header = new Uint8Array(13);
    new DataView(header.buffer).setUint32(0, kWidth);
    new DataView(header.buffer).setUint32(4, kHeight);
    header.set([2, 3, 0, 0, 0], 8);  // two bits a pixel, a palette
    const palette = new Uint8Array(12);
    shownColours(...colours).forEach((c, i) => palette.set([c >> 16, (c >> 8) & 0xff, c & 0xff], 3 * i));
    const parts = [Uint8Array.of(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a), chunk('IHDR', header),
                   chunk('PLTE', palette), chunk('IDAT', await deflate(rows, 'deflate')), chunk('IEND', new Uint8Array(0))];
    return new Uint8Array(await new Blob(parts).arrayBuffer());
  }

  // ---- the link ---------------------------------------------------------------------------------------

  // The card file, then its picture's packed pixels if it has its own, compressed as one.
  async function linkOfCard(card) {
    const text = encoder.encode(kMagic + cardFileText(card, pictureFileName('picture')));
    const pixels = card.picture && typeof card.picture === 'object' ? packPixels(card.picture.pixels) : new Uint8Array(0);
    const whole = new Uint8Array(4 + text.length + pixels.length);
    new DataView(whole.buffer).setUint32(0, text.length);
    whole.set(text, 4);
    whole.set(pixels, 4 + text.length);
    return base64url(await deflate(whole, 'deflate-raw'));
  }

  // The card of a link's `card=` value; throws an Error saying what is wrong with it.
  async function cardOfLink(value) {
    if (value.length > kLongestLink) throw new Error(`the link's card is ${value.length} characters long, more than a card's`);
    let whole;
    try {
      whole = await inflate(bytesOfBase64url(value), 'deflate-raw', kLargestPacked);
    } catch (e) {
      throw new Error(e.message.startsWith('it ') ? e.message : 'it is cut short or damaged');
    }
    if (whole.length < 4) throw new Error('it is cut short');
    const length = new DataView(whole.buffer).getUint32(0);
    if (4 + length > whole.length) throw new Error('it is cut short');
    let text;
    try {
      text = strictDecoder.decode(whole.subarray(4, 4 + length));
    } catch (e) {
      throw new Error('its card file is not UTF-8 text');
    }
    if (!text.startsWith(kMagic)) throw new Error('it holds no card of this page\'s');
    const {card, pictureFile, lights} = readCardFile(text.slice(kMagic.length));
    const rest = whole.subarray(4 + length);
    if (pictureFile) {
      if (rest.length !== kWidth * kHeight / 4) throw new Error('its picture is cut short');
      card.picture = {pixels: unpackPixels(rest), lights};
    } else if (rest.length) {
      throw new Error('it holds a picture its card file does not name');
    }
    return card;
  }

  // ---- the card for the module -----------------------------------------------------------------------

  const isOwn = (card) => !card.greeting && !card.tune && !card.picture && !card.colours;

  // The picture as the card's pair of picture files: the even rows, then the odd rows, each behind the
  // header a saving program writes (marker FD, segment B800, the bank's offset, 8,000 bytes).
  function pictureFiles(pixels) {
    const packed = packPixels(pixels);
    return [0, 1].map((bank) => {
      const file = new Uint8Array(7 + 8000);
      file.set([0xfd, 0x00, 0xb8, 0x00, bank ? 0x20 : 0x00, 0x40, 0x1f]);
      for (let y = bank; y < kHeight; y += 2) file.set(packed.subarray(y * 80, y * 80 + 80), 7 + (y >> 1) * 80);
      return file;
    });
  }

  // The files the module reads for `card`, by name in the card's folder, and the card file's name there
  // ('' for the card's own, which needs none): a picture of its own goes in as the card's pair of files.
  function filesForModule(card) {
    if (isOwn(card)) return {path: '', files: {}};
    const files = {};
    let file;
    if (card.picture && typeof card.picture === 'object') {
      [files['screen1.bsv'], files['screen2.bsv']] = pictureFiles(card.picture.pixels);
      file = cardFileText({...card, picture: null}, '');
    } else {
      file = cardFileText(card, '');
    }
    files['card.korva'] = encoder.encode(file);
    return {path: 'card.korva', files};
  }

  // The card reader's words on the card file the module was given, in the maker's: a place in that file
  // becomes the greeting's line and column, or the tune.
  function inMakersWords(card, message) {
    const m = /^card\.korva:(\d+)(?::(\d+))?: (.*)$/s.exec(message);
    if (!m) return message;
    const lines = cardFileText({...card, picture: typeof card.picture === 'string' ? card.picture : null}, '').split('\n');
    const at = Number(m[1]) - 1, greeting = lines.indexOf('[greeting]'), tune = lines.indexOf('[tune]');
    if (greeting >= 0 && at > greeting && (tune < 0 || at < tune)) {
      return `Line ${at - greeting}` + (m[2] ? `, column ${m[2]}` : '') + `: ${m[3]}`;
    }
    if (tune >= 0 && at > tune) return `Your own tune: ${m[3]}`;
    return m[3];
  }

  // ---- the page that saves itself ---------------------------------------------------------------------

  // The page as it was loaded, before its script changed anything: what a saved page is made from (a
  // single file's script as it came, packed, and not as it was unpacked to run).
  const pristine = document.documentElement.cloneNode(true);
  pristine.querySelector('script[data-unpacked]')?.remove();

  // JSON that no </script> inside can end early.
  const jsonInScript = (value) => JSON.stringify(value).replaceAll('<', '\\u003c');

  // The single-file page `source` (this page as it was loaded, when it is one; otherwise korva.html, read
  // as a document) as one HTML file holding `card`, named by its greeting in its title and link preview.
  async function singleFile(card, source = pristine) {
    const root = source.cloneNode(true);
    const doc = root.ownerDocument;
    const head = root.querySelector('head'), body = root.querySelector('body');
    root.querySelector('#korva-card')?.remove();
    const carried = doc.createElement('script');
    carried.id = 'korva-card';
    carried.type = 'application/json';
    // The card as its link carries it: packed and compressed.
    carried.textContent = jsonInScript({card: await linkOfCard(card)});
    body.insertBefore(carried, body.querySelector('script'));
    const title = firstLine(card.greeting) || 'korva';  // a page's title is never empty
    head.querySelector('title').textContent = title;
    for (const meta of head.querySelectorAll('meta[property="og:title"]')) meta.setAttribute('content', title);
    return '<!DOCTYPE html>\n' + root.outerHTML + '\n';
  }

  // The card a saved page carries, or null.
  async function carriedCard() {
    const element = document.getElementById('korva-card');
    if (!element) return null;
    return cardOfLink(JSON.parse(element.textContent).card);
  }

  return {
    kWidth, kHeight, kLines, kColumns, kColours, ownGreeting, kColourNames, shownColours, drawable, ownCard, cardFileText,
    readCardFile, firstLine, fileBase, pictureFileName, pngOfPixels, linkOfCard, cardOfLink, singleFile, carriedCard,
    packPixels, unpackPixels, base64, deflate, isOwn, filesForModule, inMakersWords, drawsLetters,
  };
})();
