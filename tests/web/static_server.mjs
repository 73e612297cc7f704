// SPDX-License-Identifier: GPL-2.0-or-later
// A static server on the loopback address, as `scripts/web --serve` gives: the page's tests and its bench serve
// the site through it.
import {readFileSync, statSync} from 'node:fs';
import {createServer} from 'node:http';
import {extname, join} from 'node:path';

const kTypes = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.bsv': 'application/octet-stream',
  '.mp4': 'video/mp4',
};

export async function serve(dir) {
  const server = createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const path = join(dir, name);
    if (name.includes('..') || !statSync(path, {throwIfNoEntry: false})?.isFile()) {
      response.writeHead(404).end('not found');
      return;
    }
    response.writeHead(200, {'Content-Type': kTypes[extname(path)] ?? 'application/octet-stream'});
    response.end(readFileSync(path));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close()};
}
