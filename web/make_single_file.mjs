// SPDX-License-Identifier: GPL-2.0-or-later
// Makes the single-file page: the site's index.html with its script, the module (gzip-compressed, which
// the page undoes with the browser's DecompressionStream) and the two picture files inside it, so that it
// opens from disk or from any server with no other file and no network.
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
// Inside a script element nothing may close it early.
const script = read('korva.js').toString('utf8').replaceAll('</script', '<\\/script');
const embedded = {
  module: gzipSync(read('korva.wasm'), {level: 9}).toString('base64'),
  pictures: Object.fromEntries(['screen1.bsv', 'screen2.bsv'].map((name) => [name, read(name).toString('base64')])),
};

const tag = '<script src="korva.js"></script>';
if (!html.includes(tag)) {
  console.error(`make_single_file: ${join(site, 'index.html')} has no ${tag}`);
  process.exit(1);
}
const inline = `<script>window.korvaEmbedded = ${JSON.stringify(embedded)};</script>\n<script>${script}</script>`;
writeFileSync(out, html.replace(tag, () => inline));
