// SPDX-License-Identifier: GPL-2.0-or-later
// The web page's tests: the site and the single file of the web build in Debian's Chromium, driven through
// its DevTools protocol (puppeteer-core), against the native korva of the same tree.
//
//   node web_tests.mjs CASE --site DIR --single FILE --korva NATIVE_KORVA
//
// Each case is one test of CTest (label "web"); it prints what it measured and exits 0 when it passed.

import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {copyFileSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';
import {pathToFileURL} from 'node:url';

import axe from 'axe-core';
import {HtmlValidate} from 'html-validate';
import lighthouse from 'lighthouse';
import puppeteer from 'puppeteer-core';

import {serve} from './static_server.mjs';

const kTimerHz = 1193182;
const kMostSingleFileBytes = 400 * 1024;

const args = process.argv.slice(2);
const option = (name) => {
  const i = args.indexOf(name);
  assert.ok(i >= 0 && i + 1 < args.length, `${name} is missing`);
  return resolve(args[i + 1]);
};
const caseName = args[0];
const site = option('--site');
const singlePath = option('--single');
const korva = option('--korva');

// ---- helpers --------------------------------------------------------------------------------------------

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const scratch = mkdtempSync(join(tmpdir(), 'korva-web-'));
process.on('exit', () => rmSync(scratch, {recursive: true, force: true}));

// The site, copied so that a test can leave a picture out or cut one short.
function siteCopy(without = [], shortened = {}) {
  const dir = mkdtempSync(join(scratch, 'site-'));
  for (const name of readdirSync(site)) if (!without.includes(name)) copyFileSync(join(site, name), join(dir, name));
  for (const [name, bytes] of Object.entries(shortened)) {
    writeFileSync(join(dir, name), readFileSync(join(site, name)).subarray(0, bytes));
  }
  return dir;
}

async function browser() {
  return puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--mute-audio'],
  });
}

// Page errors fail the test.
function watch(page) {
  page.on('pageerror', (e) => {
    console.error('page error:', e.message);
    process.exitCode = 1;
  });
}

// The native card headless, with the console as its standard output (so that the greeting is drawn).
function nativeRun({keys = '', snap = 'end', missing = [], shortened = {}}) {
  const dir = siteCopy(missing, shortened);
  const trace = join(dir, 'native.tsv'), png = join(dir, 'native.png');
  const argv = ['--headless', '--trace', trace, '--snap', `${snap}:${png}`];
  if (keys) argv.push('--keys', keys);
  const r = spawnSync(korva, argv, {cwd: dir, stdio: ['ignore', 'ignore', 'pipe']});
  assert.equal(r.status, 0, `native korva: ${r.stderr}`);
  return {trace: readFileSync(trace, 'latin1'), png: readFileSync(png)};
}

// Pixels of the page's 320 x 200 screen that differ from a PNG of it.
async function screenDiffers(page, png) {
  return page.evaluate(async (base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], {type: 'image/png'}),
                                           {colorSpaceConversion: 'none', premultiplyAlpha: 'none'});
    const c = new OffscreenCanvas(320, 200);
    const cx = c.getContext('2d');
    cx.drawImage(bitmap, 0, 0);
    const want = cx.getImageData(0, 0, 320, 200).data;
    const have = document.getElementById('screen').getContext('2d').getImageData(0, 0, 320, 200).data;
    let differing = 0;
    for (let i = 0; i < want.length; i += 4) {
      if (want[i] !== have[i] || want[i + 1] !== have[i + 1] || want[i + 2] !== have[i + 2]) differing++;
    }
    return differing;
  }, png.toString('base64'));
}

// The view shows the screen: the middle of each sampled screen pixel has that pixel's colour.
async function viewShowsScreen(page) {
  return page.evaluate(() => {
    const view = document.getElementById('view');
    const screen = document.getElementById('screen').getContext('2d').getImageData(0, 0, 320, 200).data;
    const shown = view.getContext('2d').getImageData(0, 0, view.width, view.height).data;
    let wrong = 0, sampled = 0;
    for (let y = 0; y < 200; y += 3) {
      for (let x = 0; x < 320; x += 7) {
        const vx = Math.floor((x + 0.5) * view.width / 320), vy = Math.floor((y + 0.5) * view.height / 200);
        const s = (y * 320 + x) * 4, v = (vy * view.width + vx) * 4;
        sampled++;
        if (Math.abs(screen[s] - shown[v]) > 2 || Math.abs(screen[s + 1] - shown[v + 1]) > 2 ||
            Math.abs(screen[s + 2] - shown[v + 2]) > 2) wrong++;
      }
    }
    return {wrong, sampled, width: view.width, height: view.height};
  });
}

const lines = (trace) => trace.split('\n').filter((l) => l);
const stamp = (line) => Number(line.split('\t')[0]);
const find = (trace, tail) => lines(trace).find((l) => l.slice(l.indexOf('\t') + 1) === tail);

// Records when each piece of the trace reached the page (performance.now()).
function recordTraceArrivals() {
  window.traceArrivals = [];
  document.addEventListener('DOMContentLoaded', () => {
    new MutationObserver((records) => {
      const t = performance.now();
      for (const r of records) for (const n of r.addedNodes) window.traceArrivals.push([t, n.textContent]);
    }).observe(document.getElementById('trace'), {childList: true});
  });
}
const arrivedLines = (page) => page.evaluate(() => {
  const out = [];
  let rest = '';
  for (const [t, text] of window.traceArrivals) {
    const parts = (rest + text).split('\n');
    rest = parts.pop();
    for (const p of parts) out.push([t, p]);
  }
  return out;
});

async function taskSeconds(page) {
  const cdp = await page.createCDPSession();
  await cdp.send('Performance.enable');
  return async () => {
    const m = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((x) => [x.name, x.value]));
    return {task: m.TaskDuration, at: m.Timestamp};
  };
}
const share = (a, b) => (b.task - a.task) / (b.at - a.at);

// ---- the cases ------------------------------------------------------------------------------------------

// The page headless: its trace is the native trace byte for byte, and its screen the native snapshot.
async function headlessMatchesNative({keys = '', snap = '', missing = [], shortened = {}, query = null}) {
  const native = nativeRun({keys, snap: snap || 'end', missing, shortened});
  const server = await serve(siteCopy(missing, shortened));
  const b = await browser();
  try {
    const page = await b.newPage();
    watch(page);
    const started = Date.now();
    await page.goto(`${server.url}?headless&` + (query ?? `keys=${encodeURIComponent(keys)}&snap=${encodeURIComponent(snap)}`));
    await page.waitForFunction(() => document.title === 'korva: done', {timeout: 20000});
    console.log(`headless page run: ${Date.now() - started} ms from the request to "korva: done"`);
    const trace = await page.$eval('#trace', (e) => e.textContent);
    assert.equal(await page.evaluate(() => window.korva.exitStatus), 0);
    assert.equal(trace, native.trace, 'the trace is the native trace');
    assert.equal(await screenDiffers(page, native.png), 0, 'the screen is the native snapshot');
    const view = await viewShowsScreen(page);
    console.log(`the view: ${view.width} x ${view.height}, ${view.wrong} of ${view.sampled} sampled pixels wrong`);
    assert.equal(view.wrong, 0, 'the view shows the screen');
  } finally {
    await b.close();
    server.close();
  }
}

// Bad keys or a bad moment: the page says so and runs nothing.
async function headlessBadRequest() {
  const server = await serve(site);
  const b = await browser();
  try {
    // A parameter of a million characters is refused in words, not run off the module's stack.
    const long = [['keys=' + '1:a,'.repeat(350000) + '2:b', 'korva: keys: longer than 100000 characters'],
                  ['snap=' + '1'.repeat(1400000), 'korva: snap: longer than 100000 characters']];
    for (const [query, words] of [['keys=9:nokey', 'korva: keys:'], ['snap=later', 'korva: snap:'], ...long]) {
      const page = await b.newPage();
      watch(page);
      // A served page's address is limited by the server's headers: the long ones go to the file from disk.
      const base = query.length > 10000 ? pathToFileURL(singlePath).href : server.url;
      await page.goto(`${base}?headless&${query}`);
      await page.waitForFunction(() => document.title === 'korva: done', {timeout: 20000});
      assert.equal(await page.evaluate(() => window.korva.exitStatus), 2, query.slice(0, 40));
      assert.match(await page.$eval('#output', (e) => e.textContent), new RegExp(words), query.slice(0, 40));
      assert.equal(await page.$eval('#trace', (e) => e.textContent), '', query.slice(0, 40));
      await page.close();
    }
  } finally {
    await b.close();
    server.close();
  }
}

// The loudspeaker as the page's audio worklet renders it (offline, from the speaker events of the page's
// headless run) is the native WAV, sample for sample: the clean sound and the small speaker's, a tune cut
// off in the middle of a note, and a card from the single file as from the site.
async function headlessSoundIsWav() {
  const server = await serve(site);
  const b = await browser();
  try {
    for (const {speaker, keys, from} of [{speaker: 'clean', keys: '', from: 'site'}, {speaker: 'pc', keys: '', from: 'site'},
                                         {speaker: 'clean', keys: '7.3:ctrl+break', from: 'site'},
                                         {speaker: 'pc', keys: '', from: 'single file'}]) {
      const what = `${speaker}${keys ? ', keys ' + keys : ''}, ${from}`;
      const dir = mkdtempSync(join(scratch, 'wav-'));
      const wav = join(dir, 'card.wav');
      const argv = ['--headless', '--dir', site, '--wav', wav, '--speaker', speaker];
      if (keys) argv.push('--keys', keys);
      const r = spawnSync(korva, argv, {cwd: dir, stdio: ['ignore', 'ignore', 'pipe']});
      assert.equal(r.status, 0, `native korva: ${r.stderr}`);
      const bytes = readFileSync(wav);
      const at = bytes.indexOf('data', 12, 'latin1');
      const want = new Int16Array(bytes.buffer.slice(bytes.byteOffset + at + 8, bytes.byteOffset + at + 8 + bytes.readUInt32LE(at + 4)));

      const page = await b.newPage();
      watch(page);
      const base = from === 'site' ? server.url : pathToFileURL(singlePath).href;
      await page.goto(`${base}?headless&keys=${encodeURIComponent(keys)}`);
      await page.waitForFunction(() => document.title === 'korva: done', {timeout: 20000});
      const rendered = Buffer.from(await page.evaluate((model, frames) => window.korva.renderSound(model, frames),
                                                       speaker === 'pc' ? 1 : 0, want.length), 'base64');
      const floats = new Float32Array(rendered.buffer, rendered.byteOffset, rendered.length / 4);
      // As the WAV writes a sample: times 32,767 in float, rounded half away from zero.
      const have = Int16Array.from(floats, (x) => {
        const v = Math.fround(x * 32767);
        return Math.trunc(Math.fround(v + (v < 0 ? -0.5 : 0.5)));
      });
      let first = -1, differing = 0;
      for (let i = 0; i < want.length; i++) {
        if (have[i] !== want[i]) {
          differing++;
          if (first < 0) first = i;
        }
      }
      const sounding = want.reduce((n, x) => n + (x !== 0 ? 1 : 0), 0);
      console.log(`${what}: ${want.length} samples (${sounding} not silent), ${differing} differ` +
                  (first >= 0 ? ` from sample ${first} (${have[first]} for ${want[first]})` : ''));
      assert.ok(sounding > 48000, `${what}: the tune sounds`);
      assert.equal(differing, 0, `${what}: the worklet's samples are the WAV's`);
      await page.close();
    }
  } finally {
    await b.close();
    server.close();
  }
}

// korva.html from disk: no other file, no network, and the card played headless to its end.
async function singleFileFromDisk() {
  const bytes = statSync(singlePath).size;
  console.log(`korva.html: ${bytes} bytes (${(bytes / 1024).toFixed(1)} KB)`);
  assert.ok(bytes <= kMostSingleFileBytes, 'korva.html is at most 400 KB');
  const native = nativeRun({});
  const b = await browser();
  try {
    const page = await b.newPage();
    watch(page);
    const url = pathToFileURL(singlePath).href;
    const others = [];
    await page.setRequestInterception(true);
    page.on('request', (r) => {
      const u = r.url();
      if (u.startsWith(url) || u.startsWith('blob:') || u.startsWith('data:')) {
        r.continue();
      } else {
        others.push(u);
        r.abort();
      }
    });
    await page.goto(`${url}?headless`);
    await page.waitForFunction(() => document.title === 'korva: done', {timeout: 20000});
    assert.deepEqual(others, [], 'nothing but the file itself is asked for');
    assert.equal(await page.evaluate(() => window.korva.exitStatus), 0);
    assert.equal(await page.$eval('#trace', (e) => e.textContent), native.trace);
    assert.equal(await screenDiffers(page, native.png), 0);
  } finally {
    await b.close();
  }
}

// korva.html from disk in real time: its sound through the audio worklet, as a served page's, on time and
// every speaker event in time for its samples, over the whole tune.
async function realtimeFromDisk() {
  const b = await browser();
  try {
    const page = await openCard(b, `${pathToFileURL(singlePath).href}?trace`);
    await waitForLine(page, 'output\ton');
    await waitForLine(page, 'output\toff');
    const sound = await page.evaluate(() => window.korva.sound);
    console.log(`from disk, the sound through the ${sound.output}: at most ${sound.largestHandedLagMs.toFixed(1)} ms ` +
                `behind the clock, ${sound.underruns} events late, the renderer moved ${sound.moved} times`);
    assert.equal(sound.output, 'worklet', 'a page from disk has its audio worklet');
    assert.ok(sound.largestHandedLagMs <= 50, 'the sound is at most 50 ms behind the clock');
    assert.equal(sound.underruns, 0, 'every event comes before its samples are played');
  } finally {
    await b.close();
  }
}

// A browser without an audio worklet plays the same renderer through the script processor, on the page's
// own thread: the tune sounds, each event in time for its samples.
async function realtimeScriptProcessor() {
  const server = await serve(site);
  const b = await browser();
  try {
    const page = await b.newPage();
    watch(page);
    await page.evaluateOnNewDocument(() => {
      Object.defineProperty(BaseAudioContext.prototype, 'audioWorklet', {get: () => undefined});
    });
    await page.goto(`${server.url}?trace`);
    await page.waitForFunction(() => window.korva.state === 'closed', {timeout: 20000});
    await page.click('#closed');
    await waitForLine(page, 'output\ton');
    const start = await page.evaluate(() => window.korva.sound.received);
    await sleep(3000);
    const sound = await page.evaluate(() => window.korva.sound);
    console.log(`through the ${sound.output}: ${((sound.received - start) / 48000).toFixed(2)} s rendered in 3 s, at ` +
                `most ${sound.largestHandedLagMs?.toFixed(1)} ms behind the clock, ${sound.underruns} events late`);
    assert.equal(sound.output, 'script processor');
    assert.ok(sound.received - start > 2 * 48000, 'the renderer follows the clock');
    assert.ok(sound.largestHandedLagMs !== null && sound.largestHandedLagMs <= 100, 'the tune is heard near the clock');
    assert.equal(sound.underruns, 0, 'every event comes before its samples are played');
  } finally {
    await b.close();
    server.close();
  }
}

// Opens the card in a real-time page (?trace) and gives the page, its clock and its trace.
async function openCard(b, url, {touch = false} = {}) {
  const page = await b.newPage();
  watch(page);
  await page.setViewport({width: 800, height: 650, hasTouch: touch});
  await page.evaluateOnNewDocument(recordTraceArrivals);
  await page.goto(url);
  await page.waitForFunction(() => window.korva.state === 'closed', {timeout: 20000});
  if (touch) await page.tap('#closed'); else await page.click('#closed');
  await page.waitForFunction(() => window.korva.clockOrigin !== null);
  return page;
}
const traceOf = (page) => page.$eval('#trace', (e) => e.textContent);
const waitForLine = (page, tail, timeout = 40000) =>
  page.waitForFunction((t) => document.getElementById('trace').textContent.split('\n').some((l) => l.slice(l.indexOf('\t') + 1) === t),
                       {timeout, polling: 50}, tail);

// The whole card in real time: the pause, the tune, the sound, the end and a second run.
async function realtimeWholeCard() {
  const native = nativeRun({});
  const server = await serve(site);
  const b = await browser();
  try {
    const page = await openCard(b, `${server.url}?trace`);
    const metrics = await taskSeconds(page);
    await waitForLine(page, 'resume');
    let trace = await traceOf(page);
    const paused = (stamp(find(trace, 'resume')) - stamp(find(trace, 'pause\t5'))) / kTimerHz;
    console.log(`the five-second pause: ${paused.toFixed(4)} s`);
    assert.ok(paused >= 4.943 && paused <= 4.998, `the pause ends between 4.943 and 4.998 s (${paused})`);

    // The tune: its sound fed and heard, the page's work measured.
    await sleep(1500);
    const before = await metrics();
    const fed = [];
    for (let i = 0; i < 8; i++) {
      await sleep(1000);
      fed.push(await page.evaluate(() => ({...window.korva.sound, clock: (window.korva.sound.reportedAt - window.korva.clockOrigin) / 1000})));
    }
    const running = share(before, await metrics());
    console.log(`the page's main thread while the tune plays, its trace shown: ${(100 * running).toFixed(2)} % of a core`);
    for (const s of fed) {
      assert.equal(s.state, 'running', 'the audio context runs');
      assert.equal(s.rate, 48000);
      const behind = s.clock - s.received / 48000;
      assert.ok(behind >= -0.001 && behind < 0.06, `the worklet has had the clock's samples (${behind.toFixed(3)} s behind)`);
    }
    assert.ok(fed.at(-1).consumed > fed[0].consumed + 6 * 48000, 'the worklet plays them');
    const sound = fed.at(-1);
    console.log(`the sound behind the clock while it sounds: handed to the audio system at most ` +
                `${sound.largestHandedLagMs.toFixed(1)} ms, heard ${sound.largestHeardLagMs.toFixed(1)} ms ` +
                `(the output's own latency included); ${sound.underruns} events late, the renderer moved ` +
                `${sound.moved} times`);
    assert.ok(sound.largestHandedLagMs <= 50, 'the sound is at most 50 ms behind the clock');
    assert.ok(running < 0.10, 'the page does not spin');

    await waitForLine(page, 'output\toff');
    assert.equal(await page.evaluate(() => window.korva.sound.underruns), 0,
                 'every event of the tune comes before its samples are played');
    trace = await traceOf(page);
    // The tune's notes are the headless run's, each tick for tick.
    const tones = (t) => lines(t).filter((l) => l.includes('\ttone\t')).map((l) => l.slice(l.indexOf('\t') + 1));
    assert.deepEqual(tones(trace), tones(native.trace), 'the same notes as headless');
    // Each event of the tune reached the page in real time: not before its clock time, and soon after it.
    const origin = (await page.evaluate(() => window.korva)).clockOrigin;
    const delays = (await arrivedLines(page)).filter(([, l]) => l.includes('\ttone\t'))
                       .map(([t, l]) => t - (origin + stamp(l) * 1000 / kTimerHz));
    const late = Math.max(...delays), early = Math.min(...delays);
    console.log(`the tune's events reached the page ${early.toFixed(1)} to ${late.toFixed(1)} ms after their clock time`);
    assert.ok(early >= -1, 'no event before its time');
    assert.ok(late < 60, 'every event within 60 ms of its time');

    // The final wait: a key ends the card, whose last screen stays, dimmed, with a way to play again.
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.korva.state === 'ended', {timeout: 5000});
    assert.equal(await page.evaluate(() => window.korva.exitStatus), 0);
    assert.ok(await page.$eval('#card', (e) => e.classList.contains('ended')));
    assert.ok(await page.$eval('#ended', (e) => !e.hidden));
    await sleep(500);
    const endedAt = await metrics();
    await sleep(3000);
    const idle = share(endedAt, await metrics());
    console.log(`the page after the end: ${(100 * idle).toFixed(3)} % of a core`);
    assert.ok(idle < 0.005, 'nothing runs after the end');
    assert.equal(await page.evaluate(() => window.korva.sound.state), 'suspended', 'the sound rests after the end');

    await page.click('#again');
    await page.waitForFunction(() => window.korva.state === 'running' && window.korva.firstPictureAt !== null);
    await waitForLine(page, 'pause\t5', 5000);
    assert.ok(!(await page.$eval('#card', (e) => e.classList.contains('ended'))));
    await sleep(1500);
    assert.equal(await page.evaluate(() => window.korva.sound.state), 'suspended', 'the sound rests in the pause');
    await waitForLine(page, 'output\ton');
    const woken = await page.evaluate(() => window.korva.sound);
    assert.equal(woken.state, 'running', 'and is ready for the tune');
    // Resumed a tenth of a second before the tune, whose first note is handed over 30 ms after its clock
    // time, the player has heard where the clock stands well before that note.
    console.log(`the sound was ready ${woken.wakeMs?.toFixed(1)} ms after it was resumed`);
    assert.ok(woken.wakeMs !== null && woken.wakeMs < 60, 'ready in time for the first note');
    await sleep(1500);
    const again = await page.evaluate(() => window.korva.sound);
    assert.ok(again.consumed > woken.consumed + 40000, 'the second run\'s tune plays');
    assert.ok(again.largestHandedLagMs <= 50, 'near the clock');
    assert.equal(again.underruns, 0, 'every event of the second run in time');
  } finally {
    await b.close();
    server.close();
  }
}

// The page's own work: the opening to the first picture, and the main thread's share in the pause and in
// the tune (the trace not shown). Printed for the record; what is asserted is that nothing spins.
async function realtimeCpu() {
  const server = await serve(site);
  const b = await browser();
  try {
    const page = await openCard(b, server.url);
    const metrics = await taskSeconds(page);
    await page.waitForFunction(() => window.korva.firstPictureAt !== null);
    const k = await page.evaluate(() => window.korva);
    console.log(`the opening gesture to the first picture: ${(k.firstPictureAt - k.openedAt).toFixed(1)} ms ` +
                `(the card's clock started after ${(k.clockOrigin - k.openedAt).toFixed(1)} ms)`);
    await sleep(1000);
    let before = await metrics();
    await sleep(3500);
    const pause = share(before, await metrics());
    await sleep(1500);
    before = await metrics();
    await sleep(10000);
    const tune = share(before, await metrics());
    console.log(`the page's main thread: ${(100 * pause).toFixed(2)} % of a core in the pause, ` +
                `${(100 * tune).toFixed(2)} % while the tune plays`);
    assert.ok(k.firstPictureAt - k.openedAt < 250, 'the first picture comes at once');
    assert.ok(pause < 0.08 && tune < 0.08, 'nothing spins');
  } finally {
    await b.close();
    server.close();
  }
}

// A key ends the pause at once.
async function realtimeKeyEndsPause() {
  const server = await serve(site);
  const b = await browser();
  try {
    const page = await openCard(b, `${server.url}?trace`);
    await waitForLine(page, 'pause\t5');
    await sleep(1000);
    const pressed = await page.evaluate(() => performance.now());
    await page.keyboard.press('KeyA');
    await waitForLine(page, 'resume', 2000);
    const trace = await traceOf(page);
    const key = lines(trace).find((l) => l.endsWith('\tkey\t1E'));
    assert.ok(key, 'the key reached the card as its set-1 byte');
    const resumed = (await arrivedLines(page)).find(([, l]) => l.endsWith('\tresume'))[0];
    const afterKey = (stamp(find(trace, 'resume')) - stamp(key)) / kTimerHz;
    console.log(`the key to the end of the pause: ${(1000 * afterKey).toFixed(2)} ms of clock time, ` +
                `${(resumed - pressed).toFixed(1)} ms from the press to the page`);
    assert.ok(afterKey < 0.020, 'the pause ends at the key');
    const paused = (stamp(find(trace, 'resume')) - stamp(find(trace, 'pause\t5'))) / kTimerHz;
    assert.ok(paused > 0.9 && paused < 2, `the pause ended sooner (${paused} s)`);
  } finally {
    await b.close();
    server.close();
  }
}

// A tap opens the card, and a tap on the card is the Space bar.
async function realtimeTapIsSpace() {
  const server = await serve(site);
  const b = await browser();
  try {
    const page = await openCard(b, `${server.url}?trace`, {touch: true});
    await waitForLine(page, 'pause\t5');
    await sleep(500);
    await page.tap('#view');
    await waitForLine(page, 'resume', 2000);
    const keys = lines(await traceOf(page)).filter((l) => l.includes('\tkey\t')).map((l) => l.split('\t')[2]);
    assert.deepEqual(keys, ['39', 'B9'], 'the opening tap is not the card\'s; the second is Space, down and up');
  } finally {
    await b.close();
    server.close();
  }
}

// A card opened by a touch sounds its tune. The browser gives the page its gesture only as the touch ends,
// after the card has asked for its sound, so nothing of the test may run in the page before the touch: its
// calls come with a gesture of their own.
async function realtimeTouchSounds() {
  const server = await serve(site);
  const b = await browser();
  try {
    const page = await b.newPage();
    watch(page);
    await page.setViewport({width: 800, height: 650, hasTouch: true});
    await page.goto(`${server.url}?trace`);
    await sleep(3000);  // loaded: the card is ready to open
    await page.touchscreen.tap(400, 300);  // on the closed card
    await waitForLine(page, 'output\ton', 10000);
    await sleep(1000);
    const sound = await page.evaluate(() => window.korva.sound);
    console.log(`opened by a touch: the sound ${sound.state}, at most ${sound.largestHandedLagMs?.toFixed(1)} ms ` +
                `behind the clock, ${sound.underruns} events late`);
    assert.equal(sound.state, 'running', 'the tune sounds');
    assert.ok(sound.largestHandedLagMs !== null && sound.largestHandedLagMs <= 50, 'near the clock');
    assert.equal(sound.underruns, 0);
  } finally {
    await b.close();
    server.close();
  }
}

// Ctrl+Pause during the tune is Ctrl+Break: "*Break*" and the prompt on the card's screen, then the end.
async function realtimeCtrlBreak() {
  const server = await serve(site);
  const b = await browser();
  try {
    const page = await openCard(b, `${server.url}?trace`);
    await waitForLine(page, 'pause\t5');
    await page.keyboard.press('Enter');  // the pause ends at once
    await waitForLine(page, 'music\t5', 5000);
    await page.keyboard.down('Control');
    await page.keyboard.press('Pause');
    await page.keyboard.up('Control');
    await waitForLine(page, 'error\t800D', 5000);
    const bytes = lines(await traceOf(page)).filter((l) => l.includes('\tkey\t')).map((l) => l.split('\t')[2]);
    assert.deepEqual(bytes.slice(-6), ['1D', 'E0', '46', 'E0', 'C6', '9D'], 'Ctrl, the Break key down and up at once, Ctrl');
    await sleep(400);
    assert.equal(await page.evaluate(() => window.korva.state), 'running', 'the prompt waits for a key');
    await page.keyboard.press('KeyQ');
    await page.waitForFunction(() => window.korva.state === 'ended', {timeout: 5000});
    assert.equal(await page.$eval('#output', (e) => e.textContent), '*Break*\r\nHit any key to return to system\r\n');
  } finally {
    await b.close();
    server.close();
  }
}

// A missing picture in real time: the card's own report on its screen, the prompt waiting for a key.
async function realtimeMissingPicture() {
  const server = await serve(siteCopy(['screen1.bsv']));
  const b = await browser();
  try {
    const page = await openCard(b, `${server.url}?trace`);
    await waitForLine(page, 'error\t1035');
    await sleep(400);  // the prompt's own delay
    // The report, in colour 3 of the card's colours (brown) on black, from the second text row on.
    const colours = await page.evaluate(() => {
      const d = document.getElementById('screen').getContext('2d').getImageData(0, 0, 320, 200).data;
      const seen = {};
      let firstRow = 200;
      for (let i = 0; i < d.length; i += 4) {
        const c = ((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]).toString(16).padStart(6, '0');
        seen[c] = (seen[c] ?? 0) + 1;
        if (c !== '000000') firstRow = Math.min(firstRow, Math.floor(i / 4 / 320));
      }
      return {seen, firstRow};
    });
    assert.deepEqual(Object.keys(colours.seen).sort(), ['000000', 'aa5500'], 'brown text on black');
    assert.equal(colours.firstRow, 8, 'the report begins after its line break, on the second text row');
    assert.equal(await page.evaluate(() => window.korva.state), 'running', 'the prompt waits for a key');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.korva.state === 'ended', {timeout: 5000});
    assert.equal(await page.evaluate(() => window.korva.exitStatus), 0);
    const output = await page.$eval('#output', (e) => e.textContent);
    assert.match(output, /^\r\nFile not found in module KORVA {3} at address [0-9A-F]{4}:[0-9A-F]{4}\r\n\r\nHit any key to return to system\r\n$/);
  } finally {
    await b.close();
    server.close();
  }
}

// ?speaker=pc plays the card through the small speaker's model; a name it does not know is said so.
async function realtimeSpeakerChoice() {
  const server = await serve(site);
  const b = await browser();
  try {
    let page = await openCard(b, `${server.url}?trace&speaker=pc`);
    await waitForLine(page, 'resume', 8000);
    await page.waitForFunction(() => window.korva.sound.received > 6 * 48000, {timeout: 5000});
    assert.equal(await page.evaluate(() => window.korva.state), 'running');
    // Mute silences it and the card goes on; the button says what it does next.
    await page.click('#mute');
    assert.deepEqual(await page.evaluate(() => [window.korva.sound.muted, document.getElementById('mute').textContent]),
                     [true, 'Unmute']);
    const heard = await page.evaluate(() => window.korva.sound.received);
    await page.waitForFunction((n) => window.korva.sound.received > n + 48000, {timeout: 5000}, heard);
    await page.click('#mute');
    assert.equal(await page.evaluate(() => window.korva.sound.muted), false);
    assert.equal((await traceOf(page)).split('\n').filter((l) => l.includes('\tkey\t')).length, 0, 'the button is no key');
    await page.close();

    page = await b.newPage();
    watch(page);
    await page.goto(`${server.url}?speaker=loud`);
    await page.waitForFunction(() => window.korva.state === 'closed', {timeout: 20000});
    await page.click('#closed');
    await page.waitForFunction(() => window.korva.state === 'ended', {timeout: 5000});
    assert.equal(await page.evaluate(() => window.korva.exitStatus), 2);
    assert.match(await page.$eval('#message', (e) => e.textContent), /korva: speaker: 'loud' is neither clean nor pc/);
  } finally {
    await b.close();
    server.close();
  }
}

// ---- the maker's cards: links, saved pages, the end -------------------------------------------------------

// What the page made of itself: every element, by tag and id, and whether a card's script ran.
const pageElements = (page) =>
  page.evaluate(() => ({elements: [...document.querySelectorAll('*')].map((e) => e.tagName + '#' + e.id), ran: window.injected ?? null}));

// Broken and hostile links: the card's own card plays (the native trace), the maker says what was wrong,
// and nothing in the link becomes an element or a script of the page.
async function hostileLinks() {
  const native = nativeRun({});
  const server = await serve(site);
  const b = await browser();
  try {
    const page = await b.newPage();
    watch(page);
    await page.goto(`${server.url}?headless`);
    await page.waitForFunction(() => document.title === 'korva: done', {timeout: 20000});
    const own = await pageElements(page);
    const hostile = '<script>window.injected = 1</script><img src=x onerror="window.injected = 2">';
    const [good, scripted] = await page.evaluate((h) => Promise.all([
      korvaCard.linkOfCard({...korvaCard.ownCard(), greeting: ['Hello', '', '', '', '']}),
      korvaCard.linkOfCard({...korvaCard.ownCard(), greeting: [h, '</title><b>bold</b>', '', '', '']}),
    ]), hostile);
    const links = [
      ['truncated', good.slice(0, Math.floor(good.length / 2)), true],
      ['not base64', 'this is %3Cnot%3E base64!', true],
      ['huge', 'A'.repeat(300000), true],
      ['a greeting holding <script>', scripted, false],
    ];
    for (const [what, value, broken] of links) {
      const p = await b.newPage();
      watch(p);
      await p.goto(`${server.url}?headless#card=${value}`);
      await p.waitForFunction(() => document.title === 'korva: done', {timeout: 20000});
      assert.equal(await p.$eval('#trace', (e) => e.textContent), native.trace, `${what}: the card's own card plays`);
      const message = await p.$eval('#message', (e) => e.textContent);
      console.log(`${what}: "${message}"`);
      if (broken) assert.match(message, /could not be opened \(.+\)/, `${what}: the page says what was wrong`);
      if (broken) assert.match(await p.$eval('#maker-error', (e) => e.textContent), /could not be opened/, what);
      assert.deepEqual(await pageElements(p), own, `${what}: no element or script the page did not make`);
      await p.close();
    }
  } finally {
    await b.close();
    server.close();
  }
}

// Ends the card at its prompt (Ctrl+Break in the tune) with `end`, and then it stays ended: the tap, or a
// key held down, that ends it does not press the Play again that appears under it.
async function endStaysEnded() {
  const server = await serve(site);
  const b = await browser();
  try {
    const ends = [
      ['a tap', true, (page) => page.tap('#view')],
      ['Space held', false, async (page) => {
        await page.keyboard.down('Space');
        await page.waitForFunction(() => window.korva.state === 'ended', {timeout: 5000});
        for (let i = 0; i < 5; i++) await page.keyboard.down('Space');  // the key's repeats
        await page.keyboard.up('Space');
      }],
      ['Enter held', false, async (page) => {
        await page.keyboard.down('Enter');
        await page.waitForFunction(() => window.korva.state === 'ended', {timeout: 5000});
        for (let i = 0; i < 5; i++) await page.keyboard.down('Enter');
        await page.keyboard.up('Enter');
      }],
    ];
    for (const [what, touch, end] of ends) {
      const page = await openCard(b, `${server.url}?trace`, {touch});
      await waitForLine(page, 'pause\t5');
      await page.keyboard.press('Enter');
      await waitForLine(page, 'music\t3', 5000);
      await page.keyboard.down('Control');
      await page.keyboard.press('Pause');
      await page.keyboard.up('Control');
      await waitForLine(page, 'error\t800D', 5000);
      await sleep(400);
      await end(page);
      await page.waitForFunction(() => window.korva.state === 'ended', {timeout: 5000});
      await sleep(800);
      assert.equal(await page.evaluate(() => window.korva.state), 'ended', `${what}: the card stays ended`);
      assert.ok(await page.$eval('#make', (e) => !e.hidden), `${what}: the ended card offers the maker`);
      await page.close();
    }
  } finally {
    await b.close();
    server.close();
  }
}

// ---- the page's accessibility ----------------------------------------------------------------------------

// The card's words, as the log beside the screen holds them.
const wordsOf = (page) => page.$$eval('#words p', (ps) => ps.map((p) => p.textContent));
const kGreetingWords = ['Merry Christmas', 'from Vemlo & Ilsen Quarne!', 'Thanks for keeping the past alive,',
                        'and keep on retro-ing in 2018!'];
const kEndWords = ['*Break*', 'Hit any key to return to system', 'The card has ended.'];

// Where the focus is, and whether it is drawn: on the card, by the frame over it; elsewhere by the outline.
const focused = (page) => page.evaluate(() => {
  const e = document.activeElement;
  const style = e.id === 'view' ? getComputedStyle(document.getElementById('card'), '::after') : getComputedStyle(e);
  return {id: e.id || e.tagName, drawn: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2};
});
async function expectFocus(page, id) {
  assert.deepEqual(await focused(page), {id, drawn: true}, `the focus is on #${id}, and shown`);
}

const shiftTab = async (page) => {
  await page.keyboard.down('Shift');
  await page.keyboard.press('Tab');
  await page.keyboard.up('Shift');
};

// Ctrl+Break in the tune, and a key at the prompt: the card ends.
async function breakToTheEnd(page) {
  await page.keyboard.down('Control');
  await page.keyboard.press('Pause');
  await page.keyboard.up('Control');
  await waitForLine(page, 'error\t800D', 5000);
  await sleep(400);  // the prompt's own delay
  await page.keyboard.press('KeyQ');
  await page.waitForFunction(() => window.korva.state === 'ended', {timeout: 5000});
}

// axe-core's rules on the page as it is: none broken.
async function expectAxeClean(page, what) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({content: axe.source});
  const r = await page.evaluate(() => window.axe.run());
  console.log(`axe-core, ${what}: ${r.violations.length} violations, ${r.passes.length} rules passed, ` +
              `${r.incomplete.length} to be reviewed by a person`);
  assert.deepEqual(r.violations.map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).join(', ')})`),
                   [], what);
}

// The page's own controls by keyboard, the card's keys on the card, and the card's words for screen readers.
async function pageKeyboard() {
  const server = await serve(site);
  const b = await browser();
  try {
    const page = await b.newPage();
    watch(page);
    await page.setViewport({width: 1024, height: 768});
    await page.goto(`${server.url}?trace`);
    await page.waitForFunction(() => window.korva.state === 'closed', {timeout: 20000});

    // Closed: Tab finds the card, then Mute, which Space and Enter press without opening the card.
    await page.keyboard.press('Tab');
    await expectFocus(page, 'view');
    await page.keyboard.press('Tab');
    await expectFocus(page, 'mute');
    await page.keyboard.press('Space');
    assert.deepEqual(await page.evaluate(() => [window.korva.sound.muted, window.korva.state]), [true, 'closed']);
    await page.keyboard.press('Enter');
    assert.deepEqual(await page.evaluate(() => [window.korva.sound.muted, window.korva.state]), [false, 'closed']);
    await shiftTab(page);
    await expectFocus(page, 'view');
    await page.keyboard.press('Enter');  // opens the card, and is no key of the card's
    await page.waitForFunction(() => window.korva.state === 'running');
    await waitForLine(page, 'pause\t5');
    assert.deepEqual(await wordsOf(page), kGreetingWords, 'the greeting as the card prints it');

    // Running: Mute by keyboard leaves the card in its pause; back on the card, a key is the card's.
    await expectFocus(page, 'view');
    await page.keyboard.press('Tab');
    await expectFocus(page, 'mute');
    await page.keyboard.press('Space');
    assert.equal(await page.evaluate(() => window.korva.sound.muted), true);
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => window.korva.sound.muted), false);
    await sleep(200);
    let trace = await traceOf(page);
    assert.ok(!find(trace, 'resume'), 'the pause goes on');
    assert.equal(lines(trace).filter((l) => l.includes('\tkey\t')).length, 0, 'the keys on the button are not the card\'s');
    await shiftTab(page);
    await expectFocus(page, 'view');
    await page.keyboard.press('KeyA');
    await waitForLine(page, 'resume', 2000);
    trace = await traceOf(page);
    assert.deepEqual(lines(trace).filter((l) => l.includes('\tkey\t')).map((l) => l.split('\t')[2]),
                     ['1E', '9E'], 'A alone: the Shift of Shift+Tab was pressed on the button, and Tab is no key of the card\'s');

    // Ctrl+Break, the prompt, a key: the card's words to its end, and Play again has the focus.
    await waitForLine(page, 'music\t5', 5000);
    await breakToTheEnd(page);
    assert.deepEqual(await wordsOf(page), [...kGreetingWords, ...kEndWords]);
    await expectFocus(page, 'again');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.korva.state === 'running');
    await waitForLine(page, 'pause\t5', 5000);
    await expectFocus(page, 'view');
    assert.deepEqual(await wordsOf(page), kGreetingWords, 'the words of the new run alone');
    assert.equal(find(await traceOf(page), 'key\t1C'), undefined, 'the Enter that played again is not the card\'s');
  } finally {
    await b.close();
    server.close();
  }
}

// axe-core in each state of the page: closed, running, ended, the maker open, headless with the whole trace,
// and on a phone.
async function pageAxe() {
  const server = await serve(site);
  const b = await browser();
  try {
    let page = await b.newPage();
    watch(page);
    await page.setViewport({width: 1024, height: 768});
    await page.goto(`${server.url}?trace`);
    await page.waitForFunction(() => window.korva.state === 'closed', {timeout: 20000});
    await expectAxeClean(page, 'closed');
    await page.click('#closed');
    await waitForLine(page, 'pause\t5');
    await expectAxeClean(page, 'running');
    await page.keyboard.press('Enter');
    await waitForLine(page, 'music\t5', 5000);
    await breakToTheEnd(page);
    assert.ok(await page.$eval('#trace', (e) => e.scrollHeight > e.clientHeight), 'the trace scrolls');
    await expectAxeClean(page, 'ended, the trace scrolling');
    await page.click('#make');
    await page.waitForFunction(() => !document.getElementById('maker').hidden);
    await expectAxeClean(page, 'the maker open');
    await page.close();

    page = await b.newPage();
    watch(page);
    await page.goto(`${server.url}?headless`);
    await page.waitForFunction(() => document.title === 'korva: done', {timeout: 20000});
    assert.deepEqual(await wordsOf(page), [...kGreetingWords, 'The card has ended.']);
    await expectAxeClean(page, 'headless');
    await page.close();

    page = await b.newPage();
    watch(page);
    await page.setViewport({width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true});
    await page.goto(server.url);
    await page.waitForFunction(() => window.korva.state === 'closed', {timeout: 20000});
    await expectAxeClean(page, 'closed, on a phone');
    await page.tap('#closed');
    await page.waitForFunction(() => window.korva.state === 'running' && document.querySelectorAll('#words p').length === 4,
                               {timeout: 10000});
    await expectAxeClean(page, 'running, on a phone');
  } finally {
    await b.close();
    server.close();
  }
}

// html-validate's recommended rules on the site's page, the single file and a page the maker saves: no error,
// no warning.
async function pageHtmlValidate() {
  const b = await browser();
  let saved;
  try {
    const page = await b.newPage();
    watch(page);
    await page.goto(pathToFileURL(singlePath).href);
    await page.waitForFunction(() => window.korva.state === 'closed', {timeout: 20000});
    saved = await page.evaluate(() => korvaCard.singleFile({...korvaCard.ownCard(), greeting: ['Hello', '', '', '', '']}));
  } finally {
    await b.close();
  }
  const recommended = {root: true, extends: ['html-validate:recommended']};
  // The browser writes a saved page's boolean attributes as hidden="", which is HTML as well.
  const serialized = {...recommended, rules: {'attribute-boolean-style': 'off'}};
  const pages = [[join(site, 'index.html'), readFileSync(join(site, 'index.html'), 'utf8'), recommended],
                 [singlePath, readFileSync(singlePath, 'utf8'), recommended], ['a saved page', saved, serialized]];
  for (const [name, html, config] of pages) {
    const report = await new HtmlValidate(config).validateString(html, name);
    const messages = report.results.flatMap((r) => r.messages.map((m) => `${m.line}:${m.column} ${m.ruleId}: ${m.message}`));
    console.log(`html-validate, ${name}: ${report.errorCount} errors, ${report.warningCount} warnings`);
    assert.deepEqual(messages, [], name);
  }
}

// Lighthouse's accessibility, best practices and SEO on the served site, its page and the single file beside
// it, as a phone loads them: all 100.
async function pageLighthouse() {
  const server = await serve(site);
  const b = await browser();
  try {
    for (const name of ['index.html', 'korva.html']) {
      const page = await b.newPage();
      const {lhr} = await lighthouse(server.url + name, {logLevel: 'error', onlyCategories: ['accessibility', 'best-practices', 'seo']},
                                     undefined, page);
      const scores = Object.fromEntries(Object.entries(lhr.categories).map(([id, c]) => [id, Math.round(100 * c.score)]));
      const failed = Object.values(lhr.categories).flatMap((c) => c.auditRefs)
                         .filter((a) => a.weight > 0 && lhr.audits[a.id].score !== null && lhr.audits[a.id].score < 1)
                         .map((a) => `${a.id}: ${lhr.audits[a.id].title}`);
      console.log(`Lighthouse ${lhr.lighthouseVersion} in ${lhr.environment.hostUserAgent.match(/Chrome\/[\d.]+/)}, ${name}: ` +
                  Object.entries(scores).map(([id, s]) => `${id} ${s}`).join(', '));
      assert.deepEqual(lhr.runWarnings, [], `${name}: Lighthouse ran as it should`);
      assert.deepEqual(failed, [], `${name}: every audit passed`);
      assert.deepEqual(scores, {'accessibility': 100, 'best-practices': 100, 'seo': 100}, name);
      await page.close();
    }
  } finally {
    await b.close();
    server.close();
  }
}

// Files the page downloads, into a folder of their own.
async function downloadsTo(page) {
  const dir = mkdtempSync(join(scratch, 'downloads-'));
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: dir});
  return async (names, timeout = 20000) => {
    for (const until = Date.now() + timeout; Date.now() < until; await sleep(100)) {
      if (names.every((n) => statSync(join(dir, n), {throwIfNoEntry: false}))) return dir;
    }
    throw new Error(`${names.join(', ')}: not all downloaded into ${dir}`);
  };
}

// The trace of a page in virtual time (?headless&trace), with what its maker said.
async function headlessTrace(b, url) {
  const p = await b.newPage();
  watch(p);
  await p.goto(url);
  await p.waitForFunction(() => document.title === 'korva: done', {timeout: 20000});
  const out = {trace: await p.$eval('#trace', (e) => e.textContent), message: await p.$eval('#message', (e) => e.textContent)};
  await p.close();
  return out;
}

// The maker as a person uses it (the lines typed, a built-in tune, a PNG and a JPEG, a dither): the page it
// saves, opened from disk, and its link on the site play the card that `korva --card` plays from the card
// file it saves; that card file dropped on the page likewise. Measured: the saved page's size, Play to
// the first picture, the link's length for a photo and for a built-in picture.
async function makerSavesCard() {
  const server = await serve(site);
  const b = await browser();
  try {
    const page = await b.newPage();
    watch(page);
    await page.setViewport({width: 1200, height: 900});
    const downloaded = await downloadsTo(page);
    await page.goto(server.url);
    await page.waitForFunction(() => window.korva.state === 'closed', {timeout: 20000});
    // A photo-like picture, as a PNG and as a JPEG.
    const images = await page.evaluate(async () => {
      const c = new OffscreenCanvas(640, 480);
      const cx = c.getContext('2d');
      const g = cx.createLinearGradient(0, 0, 640, 480);
      g.addColorStop(0, '#203060');
      g.addColorStop(0.5, '#e0c080');
      g.addColorStop(1, '#602010');
      cx.fillStyle = g;
      cx.fillRect(0, 0, 640, 480);
      cx.fillStyle = '#f0f0f0';
      cx.beginPath();
      cx.arc(320, 240, 120, 0, 7);
      cx.fill();
      // A photo's grain, the same each time.
      const grain = cx.getImageData(0, 0, 640, 480);
      for (let i = 0, seed = 1; i < grain.data.length; i++) {
        seed = (seed * 1103515245 + 12345) & 0x7fffffff;
        if (i % 4 !== 3) grain.data[i] = Math.max(0, Math.min(255, grain.data[i] + (seed % 49) - 24));
      }
      cx.putImageData(grain, 0, 0);
      const out = {};
      for (const type of ['png', 'jpeg']) out[type] = korvaCard.base64(new Uint8Array(await (await c.convertToBlob({type: 'image/' + type})).arrayBuffer()));
      return out;
    });
    for (const [type, text] of Object.entries(images)) writeFileSync(join(scratch, 'photo.' + type), Buffer.from(text, 'base64'));

    await page.click('::-p-aria(Make your own)');
    const field = (label) => `::-p-aria(${label})`;
    for (const [i, text] of ['  Happy New Year', '  from Anna & Ben', '', 'Lots of love', ''].entries()) {
      await page.click(field(`Line ${i + 1}`), {count: 3});
      await page.keyboard.press('Backspace');
      if (text) await page.type(field(`Line ${i + 1}`), text);
    }
    // A tune of one's own with a wrong octave: the maker says which string and character.
    await page.select(field('Tune'), 'own');
    await page.type(field('Your own tune'), 't120l4c,o9c');
    await page.waitForFunction(() => document.getElementById('maker-error').textContent !== '', {timeout: 5000});
    const wrong = await page.$eval('#maker-error', (e) => e.textContent);
    console.log(`the maker on a wrong tune: ${wrong}`);
    assert.match(wrong, /^Your own tune: tune item 2, character 2/);
    const tunes = await page.$$eval('#tune option', (os) => os.map((o) => o.value).filter((v) => v.startsWith('@')));
    assert.ok(tunes.length >= 4, 'the built-in tunes are offered');
    await page.select(field('Tune'), tunes[1]);
    const input = await page.$('#picture-file');
    await input.uploadFile(join(scratch, 'photo.jpeg'));
    await page.select(field('Dither'), 'none');
    await input.uploadFile(join(scratch, 'photo.png'));
    await page.select(field('Dither'), 'ordered');
    await sleep(1000);
    assert.equal(await page.$eval('#maker-error', (e) => e.textContent), '', 'the maker takes the card');
    assert.equal(await page.title(), 'Happy New Year');

    await page.click('::-p-aria(Save the card file)');
    await page.click('::-p-aria(Save the card)');
    const base = 'happy-new-year-from';
    const dir = await downloaded([base + '.html', base + '.korva', base + '.png']);
    const saved = join(dir, base + '.html');
    const bytes = statSync(saved).size;
    console.log(`the saved page: ${bytes} bytes (${(bytes / 1024).toFixed(1)} KB)`);
    assert.ok(bytes <= 450 * 1024, 'the saved page is at most 450 KB');
    await page.click('::-p-aria(Copy link)');
    const photoLink = await page.$eval(field('Link'), (e) => e.value);
    console.log(`the link with a photo (ordered dither): ${photoLink.length} characters`);
    assert.ok(photoLink.length <= 16000);

    const nativeTrace = join(dir, 'native.tsv');
    const r = spawnSync(korva, ['--headless', '--trace', nativeTrace, '--card', join(dir, base + '.korva')],
                        {cwd: dir, stdio: ['ignore', 'ignore', 'pipe']});
    assert.equal(r.status, 0, `native korva: ${r.stderr}`);
    const want = readFileSync(nativeTrace, 'latin1');
    assert.notEqual(want, nativeRun({}).trace, 'another card than the card\'s own');
    for (const url of [`${pathToFileURL(saved).href}?headless&trace`, `${server.url}?headless&trace${photoLink.slice(photoLink.indexOf('#'))}`]) {
      const got = await headlessTrace(b, url);
      assert.equal(got.message, '', url);
      assert.equal(got.trace, want, `${url}: the trace of korva --card`);
    }

    // Play, in real time.
    const clicked = await page.evaluate(() => performance.now());
    await page.click('::-p-aria(Play)');
    await page.waitForFunction(() => window.korva.state === 'running' && window.korva.firstPictureAt !== null, {timeout: 10000});
    console.log(`Play to the first picture: ${(await page.evaluate((t) => window.korva.firstPictureAt - t, clicked)).toFixed(1)} ms`);
    await page.keyboard.down('Control');
    await page.keyboard.press('Pause');
    await page.keyboard.up('Control');

    // The photo with the diffusion dither, whose pixels pack least; then a built-in picture.
    await page.select(field('Dither'), 'diffusion');
    await sleep(800);
    await page.click('::-p-aria(Copy link)');
    const diffused = await page.$eval(field('Link'), (e) => e.value);
    console.log(`the link with a photo (diffusion dither): ${diffused.length} characters`);
    assert.ok(diffused.length <= 16000);
    const pictures = await page.$$eval('#picture option', (os) => os.map((o) => o.value).filter((v) => v.startsWith('@')));
    await page.select(field('Picture'), pictures.at(-1));
    await page.click('::-p-aria(Copy link)');
    const shortLink = await page.$eval(field('Link'), (e) => e.value);
    console.log(`the link with a built-in picture: ${shortLink.length} characters`);
    assert.ok(shortLink.length <= 2000);

    // The card file dropped on the saved page, opened from disk, its picture with it: the page it saves in
    // turn plays the same card.
    const fresh = await b.newPage();
    watch(fresh);
    const again = await downloadsTo(fresh);
    await fresh.goto(pathToFileURL(saved).href);
    await fresh.waitForFunction(() => window.korva.state === 'closed', {timeout: 20000});
    assert.equal(await fresh.title(), 'Happy New Year');
    await fresh.evaluate((korvaText, png, name) => {
      const t = new DataTransfer();
      t.items.add(new File([korvaText], name + '.korva'));
      t.items.add(new File([Uint8Array.from(atob(png), (c) => c.charCodeAt(0))], name + '.png', {type: 'image/png'}));
      window.dispatchEvent(new DragEvent('drop', {dataTransfer: t, bubbles: true, cancelable: true}));
    }, readFileSync(join(dir, base + '.korva'), 'utf8'), readFileSync(join(dir, base + '.png')).toString('base64'), base);
    await sleep(1500);
    assert.equal(await fresh.$eval('#maker-error', (e) => e.textContent), '');
    await fresh.click('::-p-aria(Save the card)');
    const droppedDir = await again([base + '.html']);
    const resaved = join(droppedDir, base + '.html');
    console.log(`the page saved from the saved page: ${statSync(resaved).size} bytes`);
    assert.equal((await headlessTrace(b, `${pathToFileURL(resaved).href}?headless&trace`)).trace, want,
                 'the dropped card file plays the same card');
  } finally {
    await b.close();
    server.close();
  }
}

const cases = {
  'headless-none': () => headlessMatchesNative({}),
  'headless-key-in-pause': () => headlessMatchesNative({keys: '2:a', snap: '3'}),
  // Written in the address as a person would, the + unescaped.
  'headless-break-in-tune': () =>
    headlessMatchesNative({keys: '9:ctrl+break', snap: 'performance', query: 'keys=9:ctrl+break&snap=performance'}),
  'headless-missing-picture': () => headlessMatchesNative({snap: 'end', missing: ['screen2.bsv']}),
  'headless-short-picture': () => headlessMatchesNative({snap: 'end', shortened: {'screen1.bsv': 4007}}),
  'headless-bad-request': headlessBadRequest,
  'single-file': singleFileFromDisk,
  'headless-sound-is-wav': headlessSoundIsWav,
  'realtime-whole-card': realtimeWholeCard,
  'realtime-from-disk': realtimeFromDisk,
  'realtime-script-processor': realtimeScriptProcessor,
  'realtime-cpu': realtimeCpu,
  'realtime-key-ends-pause': realtimeKeyEndsPause,
  'realtime-tap-is-space': realtimeTapIsSpace,
  'realtime-touch-sounds': realtimeTouchSounds,
  'realtime-missing-picture': realtimeMissingPicture,
  'realtime-ctrl-break': realtimeCtrlBreak,
  'realtime-speaker-choice': realtimeSpeakerChoice,
  'maker-hostile-links': hostileLinks,
  'maker-saves-card': makerSavesCard,
  'realtime-end-stays-ended': endStaysEnded,
  'page-keyboard': pageKeyboard,
  'page-axe': pageAxe,
  'page-html-validate': pageHtmlValidate,
  'page-lighthouse': pageLighthouse,
};

if (!cases[caseName]) {
  console.error(`web_tests: no case '${caseName}'; the cases: ${Object.keys(cases).join(', ')}`);
  process.exit(2);
}
try {
  await cases[caseName]();
} catch (e) {
  console.error(e);
  process.exitCode = 1;
}
