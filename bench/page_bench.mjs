// SPDX-License-Identifier: GPL-2.0-or-later
// What the web page costs the machine, beside what a video of the card and an idle page cost, in Debian's
// Chromium: every process of the browser counted (its threads' processor time read from /proc), in turn an
// idle static page, the card's own MP4 playing and the card's page (served, or the single file from disk)
// through its pause, its tune and its final wait. A second browser holds an idle static page, opened afresh
// from a place of the same kind as each page opens, and is measured over the same spans, so that "above
// idle" compares two moments of the same load of the machine;
// the page's runs are repeated (--runs, 3 unless told) and their middle figure is given with their range.
// --threads adds, for every span, which threads of which processes cost more than the idle browser's. A
// measurement, not a test: it prints the figures and the ratios and always exits 0 when it could measure.
//
//   node bench/page_bench.mjs --site build-web/site [--single build-web/korva.html] --korva build/bin/korva
//                             [--runs N] [--threads]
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
const runsAt = args.indexOf('--runs');
const runs = runsAt >= 0 ? Math.max(1, Number(args[runsAt + 1]) || 1) : 3;
const threads = args.includes('--threads');
const assets = option('--assets') ?? (korva && join(dirname(korva), '..', 'assets'));
if (!site || !korva) {
  console.error('usage: node bench/page_bench.mjs --site DIR [--single FILE] --korva KORVA [--assets DIR] [--runs N] [--threads]');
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
// What a process is to the browser (its --type, and a utility's service), for the breakdown by thread.
function processKind(pid) {
  try {
    // A child of the browser's rewrites its command line as one string, spaces between its arguments.
    const argv = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/);
    const type = argv.find((a) => a.startsWith('--type='))?.slice(7) ?? 'browser';
    const sub = argv.find((a) => a.startsWith('--utility-sub-type='))?.slice(19).split('.')[0];
    return sub ? `${type} (${sub})` : type;
  } catch {
    return '?';
  }
}
// Each thread's time on a processor so far, in seconds, by process and thread id, from its schedstat
// (counted in nanoseconds: the clock ticks of /proc/PID/stat come 100 a second, too coarse for a page that
// runs a few milliseconds a second), with the thread's name and its process's kind.
function threadSeconds(root, names) {
  const out = new Map();
  for (const pid of processTree(root)) {
    let tids = [];
    try {
      tids = readdirSync(`/proc/${pid}/task`);
    } catch { /* gone meanwhile */ }
    for (const tid of tids) {
      const key = `${pid}/${tid}`;
      try {
        out.set(key, Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]) / 1e9);
        if (!names.has(key)) {
          const comm = readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim().replace(/[\d:]+$/, '');
          names.set(key, `${processKind(pid)}: ${comm}`);
        }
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

// The share of a core that each browser in `pids` takes over the same `ms`: every thread's time, looked at
// every 100 ms so that one that ends meanwhile (an audio context's, as it closes) is counted up to its last
// look, and one that starts is counted from nothing. Each share comes with its breakdown by the kind of
// process and the thread's name.
async function measureSide(pids, ms) {
  const names = pids.map(() => new Map());
  const first = pids.map((pid, i) => threadSeconds(pid, names[i])), last = first.map((m) => new Map(m));
  // By the clock rather than a count of looks: each look takes a while, and the span must end when asked
  // (the pause's ends at the moment the page makes its sound ready for the tune).
  const t = performance.now();
  for (let left = ms; left > 0; left = ms - (performance.now() - t)) {
    await sleep(Math.min(100, left));
    pids.forEach((pid, i) => {
      for (const [thread, seconds] of threadSeconds(pid, names[i])) last[i].set(thread, seconds);
    });
  }
  const span = (performance.now() - t) / 1000;
  return pids.map((pid, i) => {
    let total = 0;
    const threads = {};
    for (const [thread, seconds] of last[i]) {
      const share = 100 * (seconds - (first[i].get(thread) ?? 0)) / span;
      total += share;
      const name = names[i].get(thread) ?? '?';
      threads[name] = (threads[name] ?? 0) + share;
    }
    return {total, threads, span};
  });
}
// Two spans measured one after the other, as one.
function joined(a, b) {
  const join = (x, y) => {
    const span = x.span + y.span, threads = {};
    for (const t of new Set([...Object.keys(x.threads), ...Object.keys(y.threads)])) {
      threads[t] = ((x.threads[t] ?? 0) * x.span + (y.threads[t] ?? 0) * y.span) / span;
    }
    return {total: (x.total * x.span + y.total * y.span) / span, threads, span};
  };
  return {scene: join(a.scene, b.scene), idle: join(a.idle, b.idle)};
}

// ---- the scenes -----------------------------------------------------------------------------------------

const made = spawnSync(korva, ['--headless', '--dir', assets, '--video', join(scratch, 'card.mp4')],
                       {cwd: scratch, stdio: 'ignore'});
const haveVideo = made.status === 0;
writeFileSync(join(scratch, 'idle.html'), '<!doctype html><title>idle</title><p>An idle static page.</p>');
writeFileSync(join(scratch, 'video.html'),
              '<!doctype html><title>video</title><video src="card.mp4" autoplay loop muted playsinline></video>');

const launch = () => puppeteer.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--mute-audio', '--autoplay-policy=no-user-gesture-required'],
});
// Two browsers: one plays the scenes, the other holds an idle static page all along and is measured over the
// same spans, so that the page's cost above idle is taken at the same moment of the machine's load.
const browser = await launch(), beside = await launch();
const pids = [browser.process().pid, beside.process().pid];
const measure = async (ms) => {
  const [scene, idle] = await measureSide(pids, ms);
  return {scene, idle};
};
const idleUrl = pathToFileURL(join(scratch, 'idle.html')).href;
const results = {runs: []};
try {
  const besidePage = await beside.newPage();
  await besidePage.goto(idleUrl);
  const idle = await browser.newPage();
  await idle.goto(idleUrl);
  await sleep(2000);
  results.idle = await measure(8000);
  await idle.close();

  if (haveVideo) {
    const video = await browser.newPage();
    await video.goto(pathToFileURL(join(scratch, 'video.html')).href);
    await video.waitForFunction(() => document.querySelector('video').currentTime > 0.5, {timeout: 20000});
    results.video = await measure(10000);
    await video.close();
  }

  // As each page opens, the idle browser opens its idle page afresh from a place of the same kind: a browser
  // goes on working for some seconds after it has opened a page (more so one that is served), and that is the
  // opening's cost rather than the card's.
  const server = await serve(site), idleServer = await serve(scratch);
  const places = [['served', server.url, `${idleServer.url}idle.html`]];
  if (single) places.push(['from disk', pathToFileURL(single).href, idleUrl]);
  for (let run = 0; run < runs; ++run) {
    const scenes = {};
    for (const [where, url, idle] of places) {
      const page = await browser.newPage();
      await Promise.all([page.goto(url), besidePage.goto(idle)]);
      await page.waitForFunction(() => window.korva.state === 'closed', {timeout: 20000});
      await page.click('#closed');
      await page.waitForFunction(() => window.korva.clockOrigin !== null);
      const since = async () => page.evaluate(() => (performance.now() - window.korva.clockOrigin) / 1000);
      const until = async (s) => {
        const now = await since();
        if (now < s) await sleep(1000 * (s - now));
      };
      // The pause (its end, and the tune's first note, come at 4.998 s of the card's clock), from once the
      // card has opened to 50 ms before its end, and its last half second on its own, as the page makes its
      // sound ready for the tune.
      await until(0.7);
      const early = await measure(3750);
      await until(4.45);
      const readying = await measure(500);
      const pause = joined(early, readying);
      // Counting the main thread's tasks costs the page a little: not before the tune.
      const main = await mainThread(page);
      await until(6.5);
      const m0 = await main();
      const tune = await measure(15000);
      const m1 = await main();
      await until(26);
      const final = await measure(8000);
      const sound = await page.evaluate(() => window.korva.sound);
      scenes[where] = {pause, readying, tune, final, main: 100 * (m1.task - m0.task) / (m1.at - m0.at), sound};
      await page.close();
    }
    results.runs.push(scenes);
  }
  server.close();
  idleServer.close();
} finally {
  await browser.close();
  await beside.close();
}

const f = (x) => `${x.toFixed(2)} %`;
const above = (m) => m.scene.total - m.idle.total;
// The middle of the runs' figures, and their range when there are several.
const spread = (xs, show = f) => {
  const sorted = [...xs].sort((a, b) => a - b), n = sorted.length;
  const median = n % 2 ? sorted[(n - 1) / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  return n > 1 ? `${show(median)} (${show(sorted[0])} to ${show(sorted[n - 1])})` : show(median);
};
// The threads that cost the scene most above the idle browser's at the same moment.
const threadsAbove = (m) => {
  const names = new Set([...Object.keys(m.scene.threads), ...Object.keys(m.idle.threads)]);
  return [...names].map((name) => [name, (m.scene.threads[name] ?? 0) - (m.idle.threads[name] ?? 0)])
    .filter(([, d]) => Math.abs(d) >= 0.02).sort((a, b) => b[1] - a[1])
    .map(([name, d]) => `      ${name} ${d >= 0 ? '+' : ''}${d.toFixed(2)}`).join('\n');
};
console.log(`an idle static page: ${f(results.idle.scene.total)} of a core (every process of the browser; ` +
            `the idle browser beside it ${f(results.idle.idle.total)})`);
if (results.video !== undefined) console.log(`the card's MP4 playing: ${f(results.video.scene.total)}`);
for (const [where] of [['served'], ['from disk']]) {
  const rs = results.runs.map((scenes) => scenes[where]).filter((r) => r);
  if (!rs.length) continue;
  const sound = rs.map((r) => r.sound);
  console.log(`the page ${where}, ${rs.length} run${rs.length > 1 ? 's' : ''} (its sound through the ` +
              `${[...new Set(sound.map((s) => s.output))].join(' and ')}, ` +
              `${Math.max(...sound.map((s) => s.underruns))} speaker events late at most, at most ` +
              `${Math.max(...sound.map((s) => s.largestHandedLagMs ?? NaN)).toFixed(1)} ms behind the clock):`);
  console.log(`  the pause ${spread(rs.map((r) => r.pause.scene.total))}, ` +
              `${spread(rs.map((r) => above(r.pause)))} above the idle page beside it; its last half second, ` +
              `as the page makes its sound ready for the tune, ${spread(rs.map((r) => above(r.readying)))} above it`);
  console.log(`  the tune ${spread(rs.map((r) => r.tune.scene.total))}` +
              (results.video !== undefined
                   ? `, ${spread(rs.map((r) => r.tune.scene.total / results.video.scene.total), (x) => x.toFixed(2))} x the MP4`
                   : ''));
  console.log(`  the final wait ${spread(rs.map((r) => r.final.scene.total))}, ` +
              `${spread(rs.map((r) => above(r.final)))} above the idle page beside it`);
  console.log(`  the page's main thread while the tune plays: ${spread(rs.map((r) => r.main))}`);
  if (threads) {
    for (const [i, r] of rs.entries()) {
      for (const scene of ['pause', 'readying', 'tune', 'final']) {
        console.log(`    run ${i + 1}, ${scene}, by thread above the idle browser:\n${threadsAbove(r[scene])}`);
      }
    }
  }
}
