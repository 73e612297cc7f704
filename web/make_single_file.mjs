// SPDX-License-Identifier: GPL-2.0-or-later
// Makes the single-file page: the site's index.html with its script, the module, the loudspeaker's renderer
// and the two picture files inside it, so that it opens from disk or from any server with no other file and
// no network. All are gzip-compressed, which the page undoes with the browser's DecompressionStream: a small
// script unpacks the page's script and runs it as the script element it would have been.
//
//   node make_single_file.mjs SITE_DIR OUTPUT.html

import {readFileSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';
import {gzipSync} from 'node:zlib';

const [site, out] = process.argv.slice(2);
if (!site || !out) {
  console.error('usage: node make_single_file.mjs SITE_DIR OUTPUT.html');
  process.exit(2);
}

const read = (name) => readFileSync(join(site, name));
const html = read('index.html').toString('utf8');
const packed = (bytes) => gzipSync(bytes, {level: 9}).toString('base64');
const embedded = {
  module: packed(read('korva.wasm')),
  speaker: packed(read('korva-speaker.wasm')),
  pictures: Object.fromEntries(['screen1.bsv', 'screen2.bsv'].map((name) => [name, packed(read(name))])),
  script: packed(read('korva.js')),
};
// The unpacked script is marked, so that a page saving itself leaves it out.
const unpack = `(async () => {
  const stream = (await fetch('data:;base64,' + korvaEmbedded.script)).body.pipeThrough(new DecompressionStream('gzip'));
  const script = document.createElement('script');
  script.dataset.unpacked = '';
  script.textContent = await new Response(stream).text();
  document.body.append(script);
})();`;

const tag = '<script src="korva.js"></script>';
if (!html.includes(tag)) {
  console.error(`make_single_file: ${join(site, 'index.html')} has no ${tag}`);
  process.exit(1);
}
const inline = `<script>window.korvaEmbedded = ${JSON.stringify(embedded)};</script>\n<script>${unpack}</script>`;
writeFileSync(out, html.replace(tag, () => inline));
