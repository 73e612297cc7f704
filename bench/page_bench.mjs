// SPDX-License-Identifier: GPL-2.0-or-later
// What the web page costs the machine, beside what a video of the card and an idle page cost, in one run of
// Debian's Chromium: every process of the browser counted (its threads' processor time read from /proc), in
// turn an idle static page, the card's page (served, or the single file from disk) through its pause, its
// tune and its final wait, and the card's own MP4 playing. A measurement, not a test: it prints the figures and the
// ratios and always exits 0 when it could measure.
//
//   node bench/page_bench.mjs --site build-web/site [--single build-web/korva.html] --korva build/bin/korva
//
// The MP4 is made with `korva --headless --video` (a build with the video output) into a scratch folder, of
// the card's pictures in --assets (by default the build's assets/ beside korva's bin/).

import {spawnSync} from 'node:child_process';
import {mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import {tmpdir} from 'node:os';
import {dirname, join, resolve} from 'node:path';
import {pathToFileURL} from 'node:url';

import {serve} from '../tests/web/static_server.mjs';

// puppeteer-core as the page's tests have it (npm ci in tests/web).
const require = createRequire(new URL('../tests/web/package.json', import.meta.url));
const puppeteer = require('puppeteer-core');

const args = process.argv.slice(2);
const option = (name) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? resolve(args[i + 1]) : null;
};
const site = option('--site'), single = option('--single'), korva = option('--korva');
const assets = option('--assets') ?? (korva && join(dirname(korva), '..', 'assets'));
if (!site || !korva) {
  console.error('usage: node bench/page_bench.mjs --site DIR [--single FILE] --korva KORVA [--assets DIR]');
  process.exit(2);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const scratch = mkdtempSync(join(tmpdir(), 'korva-page-bench-'));
process.on('exit', () => rmSync(scratch, {recursive: true, force: true}));

// The ids of `root` and of every process below it.
function processTree(root) {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone meanwhile */ }
  }
  const inTree = (pid) => {
    for (let p = pid; p > 1; p = parent.get(p) ?? 0) if (p === root) return true;
    return false;
  };
  return [...parent.keys()].filter(inTree);
}
// Each thread's time on a processor so far, in seconds, by process and thread id, from its schedstat
// (counted in nanoseconds: the clock ticks of /proc/PID/stat come 100 a second, too coarse for a page that
// runs a few milliseconds a second).
function threadSeconds(root) {
  const out = new Map();
  for (const pid of processTree(root)) {
    let tids = [];
    try {
      tids = readdirSync(`/proc/${pid}/task`);
    } catch { /* gone meanwhile */ }
    for (const tid of tids) {
      try {
        out.set(`${pid}/${tid}`, Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]) / 1e9);
      } catch { /* gone meanwhile */ }
    }
  }
  return out;
}

// A page's main thread, by the DevTools protocol's own count of its tasks.
async function mainThread(page) {
  const cdp = await page.createCDPSession();
  await cdp.send('Performance.enable');
  return async () => {
    const m = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((x) => [x.name, x.value]));
    return {task: m.TaskDuration, at: m.Timestamp};
  };
}

// The share of a core that the whole browser takes over `ms`: every thread's time, looked at every 100 ms
// so that one that ends meanwhile (an audio context's, as it closes) is counted up to its last look, and
// one that starts is counted from nothing.
async function measure(pid, ms) {
  const first = threadSeconds(pid), last = new Map(first), t = performance.now();
  for (let left = ms; left > 0; left -= 100) {
    await sleep(Math.min(100, left));
    for (const [thread, seconds] of threadSeconds(pid)) last.set(thread, seconds);
  }
  let total = 0;
  for (const [thread, seconds] of last) total += seconds - (first.get(thread) ?? 0);
  return 100 * total / ((performance.now() - t) / 1000);
}

// ---- the scenes -----------------------------------------------------------------------------------------

const made = spawnSync(korva, ['--headless', '--dir', assets, '--video', join(scratch, 'card.mp4')],
                       {cwd: scratch, stdio: 'ignore'});
const haveVideo = made.status === 0;
writeFileSync(join(scratch, 'idle.html'), '<!doctype html><title>idle</title><p>An idle static page.</p>');
writeFileSync(join(scratch, 'video.html'),
              '<!doctype html><title>video</title><video src="card.mp4" autoplay loop muted playsinline></video>');

const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--mute-audio', '--autoplay-policy=no-user-gesture-required'],
});
const pid = browser.process().pid;
const results = {};
try {
  const idle = await browser.newPage();
  await idle.goto(pathToFileURL(join(scratch, 'idle.html')).href);
  await sleep(2000);
  results.idle = await measure(pid, 8000);
  await idle.close();

  if (haveVideo) {
    const video = await browser.newPage();
    await video.goto(pathToFileURL(join(scratch, 'video.html')).href);
    await video.waitForFunction(() => document.querySelector('video').currentTime > 0.5, {timeout: 20000});
    results.video = await measure(pid, 10000);
    await video.close();
  }

  const server = await serve(site);
  const places = [['served', server.url]];
  if (single) places.push(['from disk', pathToFileURL(single).href]);
  for (const [where, url] of places) {
    const page = await browser.newPage();
    await page.goto(url);
    await page.waitForFunction(() => window.korva.state === 'closed', {timeout: 20000});
    await page.click('#closed');
    await page.waitForFunction(() => window.korva.clockOrigin !== null);
    const main = await mainThread(page);
    const since = async () => page.evaluate(() => (performance.now() - window.korva.clockOrigin) / 1000);
    const until = async (s) => {
      const now = await since();
      if (now < s) await sleep(1000 * (s - now));
    };
    await until(0.7);
    const pause = await measure(pid, 3800);
    await until(6.5);
    const m0 = await main();
    const tune = await measure(pid, 15000);
    const m1 = await main();
    await until(26);
    const final = await measure(pid, 8000);
    const sound = await page.evaluate(() => window.korva.sound);
    results[where] = {pause, tune, final, main: 100 * (m1.task - m0.task) / (m1.at - m0.at), sound};
    await page.close();
  }
  server.close();
} finally {
  await browser.close();
}

const f = (x) => `${x.toFixed(2)} %`;
console.log(`an idle static page: ${f(results.idle)} of a core (every process of the browser)`);
if (results.video !== undefined) console.log(`the card's MP4 playing: ${f(results.video)}`);
for (const where of ['served', 'from disk']) {
  const r = results[where];
  if (!r) continue;
  console.log(`the page ${where} (its sound through the ${r.sound.output}, ${r.sound.underruns} speaker events late, ` +
              `at most ${r.sound.largestHandedLagMs?.toFixed(1)} ms behind the clock):`);
  console.log(`  the pause ${f(r.pause)} (${f(r.pause - results.idle)} above the idle page), the tune ${f(r.tune)}` +
              (results.video !== undefined ? ` (${(r.tune / results.video).toFixed(2)} x the MP4)` : '') +
              `, the final wait ${f(r.final)} (${f(r.final - results.idle)} above the idle page)`);
  console.log(`  the page's main thread while the tune plays: ${f(r.main)}`);
}
