// SPDX-License-Identifier: GPL-2.0-or-later
// The card's page: the closed card, the gesture that opens it, the card's screen, keys and sound, and the
// end. The card itself runs in the module (createKorvaModule, from the module's loader before this
// script); the page is its console, its display, its keyboard and its loudspeaker.
//
// ?headless runs the card in virtual time as `korva --headless` does (&keys= in the --keys syntax, &snap=
// the moment whose screen is shown, a stage name, end or seconds), puts the whole trace in #trace and sets
// the title to "korva: done". ?trace shows the trace of a normal run in #trace as it is written;
// ?speaker=pc plays the loudspeaker as the PC's small speaker sounded (clean by default).
(() => {
  'use strict';

  const params = new URLSearchParams(location.search);
  // A parameter as written: a + in keys=1:ctrl+break is the key names' own, not a space.
  const written = (name) => {
    for (const part of location.search.slice(1).split('&')) {
      const eq = part.indexOf('=');
      if ((eq < 0 ? part : part.slice(0, eq)) !== name) continue;
      try {
        return eq < 0 ? '' : decodeURIComponent(part.slice(eq + 1));
      } catch (e) {
        return part.slice(eq + 1);
      }
    }
    return null;
  };
  const headless = params.has('headless');
  const showTrace = headless || params.has('trace');
  // Set by korva.html: the module, the picture files and this script (gzip, base64) inside the page itself.
  const embedded = window.korvaEmbedded;

  const $ = (id) => document.getElementById(id);
  const card = $('card'), view = $('view'), screen = $('screen'), closed = $('closed'), ended = $('ended');
  const again = $('again'), mute = $('mute'), message = $('message'), output = $('output'), trace = $('trace');
  const words = $('words');

  const kSampleRate = 48000;  // the module's loudspeaker
  const kTimerHz = 1193182;
  const kVolume = 0.30;       // the window's default loudness
  const kPictures = ['screen1.bsv', 'screen2.bsv'];

  // What the page knows of the run, for a person at the console and for the page's tests.
  const status = window.korva = {
    state: 'loading',    // loading, closed, running, ended, failed
    openedAt: null,      // performance.now() of the opening gesture
    clockOrigin: null,   // performance.now() of the card's clock period 0
    firstPictureAt: null,
    exitStatus: null,
    // As the speaker's player last reported (at reportedAt): received, the samples its renderer has made;
    // consumed, those played or passed over, so that the sample at its head stands for clock time consumed /
    // 48,000 s; handedLagMs, how far behind the clock the samples leave it for the audio system; heardLagMs,
    // how far behind the clock they leave the output, by the context's own output timestamp
    // (outputLatencyMs later). The largest of each are those seen while the loudspeaker sounded; underruns,
    // the speaker events that came after their samples had been played (each then sounds at the first
    // sample still to come); moved, the times the renderer was moved to its moment on the clock.
    // output, what plays the sound: 'worklet', or 'script processor' where the browser has no audio worklet.
    sound: {state: 'none', output: null, muted: false, rate: 0, reportedAt: null, received: 0, consumed: 0, queued: 0, underruns: 0,
            moved: 0, outputLatencyMs: null, handedLagMs: null, largestHandedLagMs: null, heardLagMs: null, largestHeardLagMs: null,
            wakeMs: null},
  };

  function fail(text) {
    status.state = 'failed';
    message.textContent = text;
    closed.hidden = true;
  }

  // ---- the module and the pictures --------------------------------------------------------------------

  // Decoded by the browser, not into megabytes of garbage.
  async function gunzip(base64) {
    const stream = (await fetch('data:;base64,' + base64)).body.pipeThrough(new DecompressionStream('gzip'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  async function compileModule() {
    if (embedded) return WebAssembly.compile(await gunzip(embedded.module));
    const response = await fetch('korva.wasm');
    if (!response.ok) throw new Error('korva.wasm: ' + response.status);
    return WebAssembly.compile(await response.arrayBuffer());
  }

  // A picture file that cannot be had is left out: the card reports it as it would on the PC.
  async function loadPictures() {
    if (embedded) return Promise.all(kPictures.map((name) => embedded.pictures[name] ? gunzip(embedded.pictures[name]) : null));
    return Promise.all(kPictures.map(async (name) => {
      try {
        const response = await fetch(name, {cache: 'no-cache'});
        return response.ok ? new Uint8Array(await response.arrayBuffer()) : null;
      } catch (e) {
        return null;
      }
    }));
  }

  const compiled = compileModule();
  const pictures = loadPictures();

  // The card to play (korvaCard's): the one a link or this saved page carries, or the card's own.
  let playing = korvaCard.ownCard();
  let startRefused = '';
  const startingCard = (async () => {
    try {
      const value = /^#card=(.*)$/s.exec(location.hash)?.[1];
      const from = value !== undefined ? await korvaCard.cardOfLink(value) : await korvaCard.carriedCard();
      if (from) {
        playing = from;
        const refused = await checkCard(from);
        if (refused) throw new Error(refused);
      }
    } catch (e) {
      playing = korvaCard.ownCard();
      startRefused = 'The card sent could not be opened (' + e.message + '): here is the card\'s own.';
      message.textContent = startRefused;
    }
    return playing;
  })();

  // A fresh instance of the module for each run, with the card's folder filled.
  async function newInstance(made = playing) {
    const module = await compiled;
    const instance = await createKorvaModule({
      page: pageSide,
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(module, imports).then((i) => receive(i, module), (e) => fail('The card could not be started: ' + e));
        return {};
      },
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
    });
    instance.FS.mkdir('/card');
    (await pictures).forEach((bytes, i) => {
      if (bytes) instance.FS.writeFile('/card/' + kPictures[i], bytes);
    });
    const {path, files} = korvaCard.filesForModule(made);
    for (const [name, bytes] of Object.entries(files)) instance.FS.writeFile('/card/' + name, bytes);
    instance.cardPath = path;
    return instance;
  }

  // ---- the screen -------------------------------------------------------------------------------------

  const screenContext = screen.getContext('2d');
  const image = screenContext.createImageData(320, 200);
  const viewContext = view.getContext('2d');
  const middle = document.createElement('canvas');
  const middleContext = middle.getContext('2d');
  const shown = new Uint8Array(320 * 200 * 3);  // what the screen canvas holds
  let changed = null;  // the screen's rows [top, bottom) not yet drawn on the view, or null
  let resized = true;
  let drawPending = false;
  let firstPicturePending = false;

  // Sharp at any size: first by whole numbers without smoothing (each pixel a block of whole pixels), then
  // down to the size of the view in one smooth step, so that only the edges between pixels are blended.
  // Only the rows that changed are drawn again (while the tune plays, the lights' eight).
  function drawView() {
    drawPending = false;
    if (!changed && !resized) return;
    const w = view.width, h = view.height;
    const across = Math.max(1, Math.ceil(w / 320)), down = Math.max(1, Math.ceil(h / 200));
    if (middle.width !== 320 * across || middle.height !== 200 * down) {
      middle.width = 320 * across;
      middle.height = 200 * down;
      resized = true;
    }
    const [top, bottom] = resized ? [0, 200] : changed;
    middleContext.imageSmoothingEnabled = false;
    middleContext.drawImage(screen, 0, top, 320, bottom - top, 0, top * down, middle.width, (bottom - top) * down);
    viewContext.imageSmoothingEnabled = true;
    viewContext.imageSmoothingQuality = 'low';
    viewContext.save();
    if (!resized) {
      // The view's rows that take anything from those rows, with the smoothing's neighbours.
      const y0 = Math.max(0, Math.floor(top * h / 200) - 2), y1 = Math.min(h, Math.ceil(bottom * h / 200) + 2);
      viewContext.beginPath();
      viewContext.rect(0, y0, w, y1 - y0);
      viewContext.clip();
    }
    viewContext.drawImage(middle, 0, 0, w, h);
    viewContext.restore();
    changed = null;
    resized = false;
  }

  function requestDraw() {
    if (drawPending) return;
    drawPending = true;
    requestAnimationFrame(() => {
      drawView();
      if (firstPicturePending) {
        firstPicturePending = false;
        status.firstPictureAt = performance.now();
      }
    });
  }

  function fitView() {
    const ratio = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(view.clientWidth * ratio)), h = Math.max(1, Math.round(view.clientHeight * ratio));
    if (view.width !== w || view.height !== h) {
      view.width = w;
      view.height = h;
      resized = true;
      requestDraw();
    }
  }
  new ResizeObserver(fitView).observe(view);

  // Black, as the adapter's memory starts.
  function clearScreen() {
    shown.fill(0);
    const d = image.data;
    for (let i = 0; i < d.length; i += 4) d.set([0, 0, 0, 255], i);
    screenContext.putImageData(image, 0, 0);
    resized = true;
    requestDraw();
  }
  clearScreen();

  const rowDiffers = (rgb, y) => {
    for (let i = y * 960, end = i + 960; i < end; i++) if (rgb[i] !== shown[i]) return true;
    return false;
  };

  function showScreen(rgb) {
    let top = 0, bottom = 200;
    while (top < bottom && !rowDiffers(rgb, top)) top++;
    while (bottom > top && !rowDiffers(rgb, bottom - 1)) bottom--;
    if (status.state === 'running' && status.firstPictureAt === null) firstPicturePending = true;
    if (top === bottom) {
      if (firstPicturePending) requestDraw();
      return;
    }
    shown.set(rgb.subarray(top * 960, bottom * 960), top * 960);
    const d = image.data;
    for (let i = top * 1280, j = top * 960; j < bottom * 960; i += 4, j += 3) {
      d[i] = rgb[j];
      d[i + 1] = rgb[j + 1];
      d[i + 2] = rgb[j + 2];
      d[i + 3] = 255;
    }
    screenContext.putImageData(image, 0, 0, 0, top, 320, bottom - top);
    changed = changed ? [Math.min(changed[0], top), Math.max(changed[1], bottom)] : [top, bottom];
    requestDraw();
  }

  // ---- the card's words ------------------------------------------------------------------------------

  // The screen's text alternative: what the card prints, as it prints it (the greeting's lines, its reports,
  // "*Break*" and the prompt), and that it has ended, a paragraph a line in the log beside the screen, which
  // screen readers read out as it grows. The card's bytes are the PC's Latin code page.
  const kUpperHalf = 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜø£Ø×ƒáíóúñÑªº¿®¬½¼¡«»░▒▓│┤ÁÂÀ©╣║╗╝¢¥┐└┴┬├─┼ãÃ╚╔╩╦╠═╬¤' +
                     'ðÐÊËÈıÍÎÏ┘┌█▄¦Ì▀ÓßÔÒõÕµþÞÚÛÙýÝ¯´\u00AD±‗¾¶§÷¸°¨·¹³²■\u00A0';
  let wordsLine = '';

  // A line is said once it is whole, or when the card waits (a prompt need not end its line).
  function sayLine() {
    const text = wordsLine.trim();
    wordsLine = '';
    if (!text) return;
    const line = document.createElement('p');
    line.textContent = text;
    words.appendChild(line);
  }

  function tell(bytes) {
    for (const b of bytes) {
      if (b === 10) sayLine();
      else if (b >= 32 && b < 127) wordsLine += String.fromCharCode(b);
      else if (b >= 128) wordsLine += kUpperHalf[b - 128];
    }
  }

  function tellEnd() {
    sayLine();
    wordsLine = 'The card has ended.';
    sayLine();
  }

  // ---- the keyboard -----------------------------------------------------------------------------------

  // KeyboardEvent.code to the key's USB HID usage (the keyboard page), as the window names keys: the
  // module's own table, which it hands over as its run begins (keyUsages, below).
  let usages = new Map();

  const keys = [];         // for the module's next wake-up
  const held = new Set();  // usages the card has seen pressed
  const keptBack = new Set();  // codes held down since before the card opened: never the card's
  let wakeCard = null;

  function queueKey(usage, pressed, repeat, e) {
    if (pressed) held.add(usage); else held.delete(usage);
    keys.push({usage, pressed, repeat, ctrl: !!(e && e.ctrlKey), shift: !!(e && e.shiftKey), alt: !!(e && e.altKey)});
    if (wakeCard) wakeCard();
  }

  // The browser keeps its own shortcuts, and Tab, which moves the focus between the card and the page's
  // controls; keys that would scroll the page are the card's alone.
  const browsersOwn = (e) => e.ctrlKey || e.metaKey || e.altKey || /^F\d+$/.test(e.code) || e.code === 'Tab';
  const modifiers = new Set(['ControlLeft', 'ControlRight', 'ShiftLeft', 'ShiftRight', 'AltLeft', 'AltRight', 'MetaLeft', 'MetaRight']);

  // Keys are the card's where the card has the focus, or nothing has it; on the page's own controls they are
  // the controls' (Space and Enter press a button, the arrows scroll the trace, the maker's fields take text).
  const forTheCard = (e) => e.target === view || e.target === document.body || e.target === document.documentElement;

  window.addEventListener('keydown', (e) => {
    if (!forTheCard(e)) return;
    if (status.state === 'closed' || status.state === 'loading') {
      // Tab and Shift+Tab look for the page's controls and the browser keeps its shortcuts; a key opens it.
      if (browsersOwn(e) || modifiers.has(e.code)) return;
      keptBack.add(e.code);
      e.preventDefault();
      openCard();
      return;
    }
    if (status.state !== 'running') return;
    if (e.code === 'Tab') return;
    if (keptBack.has(e.code)) {
      e.preventDefault();
      return;
    }
    const usage = usages.get(e.code);
    if (usage === undefined) return;
    queueKey(usage, true, e.repeat, e);
    if (!browsersOwn(e) || e.code === 'Pause' || e.code === 'ScrollLock') e.preventDefault();
  });

  // A key the card has down comes up for it wherever the focus has gone meanwhile.
  window.addEventListener('keyup', (e) => {
    if (keptBack.delete(e.code) || status.state !== 'running') return;
    const usage = usages.get(e.code);
    if (usage === undefined || !held.has(usage)) return;
    queueKey(usage, false, false, e);
    if (forTheCard(e) && !browsersOwn(e)) e.preventDefault();
  });

  // Keys held when the page loses the keyboard come up for the card too.
  window.addEventListener('blur', () => {
    if (status.state !== 'running') return;
    for (const usage of [...held]) queueKey(usage, false, false, null);
  });

  // A tap or a click on the card is the Space bar.
  view.addEventListener('pointerdown', (e) => {
    if (status.state !== 'running' || e.button > 0) return;
    e.preventDefault();
    view.focus({preventScroll: true});  // and the keys after it are the card's
    view.setPointerCapture(e.pointerId);
    queueKey(usages.get('Space'), true, false, null);
  });
  const tapUp = () => {
    if (status.state === 'running' && held.has(usages.get('Space'))) queueKey(usages.get('Space'), false, false, null);
  };
  view.addEventListener('pointerup', tapUp);
  view.addEventListener('pointercancel', tapUp);

  // ---- the module's side of the page (hosts/web/web_page.h) ---------------------------------------------

  const decoder = new TextDecoder();
  let previewing = false, previewOutput = '';
  const headlessEvents = [];  // a headless run's speaker events, for renderSound
  const pageSide = {
    clockStarted(ms) {
      status.clockOrigin = ms;
      speaker.restart();
    },
    sleep(ms, wake) {
      sayLine();
      let woken = false;
      const done = () => {
        if (woken) return;
        woken = true;
        clearTimeout(timer);
        if (wakeCard === done) wakeCard = null;
        wake();
      };
      const timer = setTimeout(done, Math.ceil(ms));
      wakeCard = done;
      if (keys.length) done();
    },
    keyUsages(bytes) {
      usages = new Map(decoder.decode(bytes).split('\n').filter((line) => line)
        .map((line) => line.split(' ')).map(([code, usage]) => [code, Number(usage)]));
    },
    takeKey: () => keys.shift(),
    showScreen(rgb) {
      // A look at the card being made never draws over the card that plays.
      if (!previewing || status.state !== 'running') showScreen(rgb);
    },
    speakerEvents(events) {
      if (previewing) return;
      if (headless) headlessEvents.push(...events); else speaker.events(events);
    },
    restSound: (fromMs, untilMs) => speaker.restSound(fromMs, untilMs),
    traceText(bytes) {
      if (previewing) return;
      trace.appendChild(document.createTextNode(decoder.decode(bytes)));
    },
    outputText(bytes) {
      if (previewing) {
        previewOutput += decoder.decode(bytes);
        return;
      }
      output.appendChild(document.createTextNode(decoder.decode(bytes)));
      if (showTrace) output.hidden = false;
      tell(bytes);
    },
    drawnText(bytes) {
      if (!previewing) tell(bytes);
    },
  };

  // ---- the loudspeaker --------------------------------------------------------------------------------

  // The loudspeaker's renderer, the WAV's own (sound/module/), a WebAssembly module of its own that the
  // audio worklet instantiates: compiled once, not again for each new audio context.
  const speakerModule = (async () => {
    if (embedded) return WebAssembly.compile(await gunzip(embedded.speaker));
    const response = await fetch('korva-speaker.wasm');
    if (!response.ok) throw new Error('korva-speaker.wasm: ' + response.status);
    return WebAssembly.compile(await response.arrayBuffer());
  })();
  speakerModule.catch(() => {});  // a page from disk without its files has no card to play either

  // Shared by the audio worklet and the page (where a browser has no worklet): plays the card's loudspeaker
  // from its speaker events. They go to the renderer as they come, a few a note; each block of output is the
  // renderer's samples for the moment the block is handed to the audio system, kLagMs behind the card's
  // clock, so that the events of that moment have come by then (the card hands them over within a few
  // milliseconds of their clock time). Clock time t ms is handed at context time (t - offsetMs) / 1000.
  class SpeakerPlayer {
    // `history`: events for the renderer to start with (a headless run's, rendered at once); `model`: 0
    // clean, 1 the pc speaker.
    constructor(outputRate, {model, history, offsetMs}) {
      this.kTimerHz = 1193182;
      this.kRate = 48000;
      this.kMost = 4096;     // the most samples the renderer gives at a time
      this.kSlack = 240;     // 5 ms: how far the renderer may drift from its moment before it is moved
      this.step = this.kRate / outputRate;
      this.model = model;
      this.exports = null;
      this.waiting = [history];  // events for the renderer once it is there
      this.offsetMs = offsetMs ?? null;
      this.next = null;      // the renderer's next sample; null before its first
      this.position = 0;     // the output's place among the renderer's samples (a fraction between rates)
      this.tail = new Float32Array(0);  // samples rendered from floor(position) on, not yet played
      this.late = 0;         // events that came after their samples had been played
      this.moved = 0;        // times the renderer was moved to its moment
      this.sounding = false; // the last block played was not all silence
      this.view = null;      // the renderer's samples in its memory, and where they are
      this.viewAt = 0;
    }
    // `instance`: the renderer's module, instantiated.
    ready(instance) {
      this.exports = instance.exports;
      this.exports._initialize();
      this.exports.korva_speaker_start(this.model);
      for (const events of this.waiting) this.push(events);
      this.waiting = [];
    }
    // A new run of the card: its clock starts again at 0.
    restart() {
      if (this.exports) this.exports.korva_speaker_start(this.model);
      this.waiting = [];
      this.next = null;
      this.tail = new Float32Array(0);
    }
    receive(message) {
      if (message.restart) this.restart();
      if (message.resumed) this.offsetMs = null;  // its context's clock has stood still
      if (message.offsetMs !== undefined) this.offsetMs = message.offsetMs;
      if (message.events) {
        if (this.exports) this.push(message.events); else this.waiting.push(message.events);
      }
    }
    push(events) {
      for (let i = 0; i + 2 < events.length; i += 3) {
        if (this.next !== null && Math.ceil(events[i] * this.kRate / this.kTimerHz) < this.next) this.late++;
        this.exports.korva_speaker_push(events[i], events[i + 1], events[i + 2]);
      }
    }
    // The next `count` samples of the renderer, as a fresh array.
    render(count) {
      const out = new Float32Array(count);
      for (let done = 0; done < count;) {
        const n = Math.min(this.kMost, count - done);
        const at = this.exports.korva_speaker_render(n);
        out.set(new Float32Array(this.exports.memory.buffer, at, n), done);
        done += n;
      }
      this.next += count;
      return out;
    }
    // Renders up to `sample` without playing it.
    skipTo(sample) {
      for (; this.next < sample;) {
        const n = Math.min(this.kMost, sample - this.next);
        this.exports.korva_speaker_render(n);
        this.next += n;
      }
      this.position = sample;
      this.tail = new Float32Array(0);
    }
    // One block of output, handed to the audio system at context time `time`.
    fill(out, time) {
      this.sounding = false;
      if (!this.exports || this.offsetMs === null) {
        out.fill(0);
        return;
      }
      const target = Math.round((time * 1000 + this.offsetMs) * this.kRate / 1000);
      if (target < 0) {
        out.fill(0);  // before the card's clock has started
        return;
      }
      if (this.next === null) {
        this.next = 0;
        this.skipTo(target);
      } else if (target > this.position + this.kSlack) {
        this.moved++;
        this.skipTo(target);
      } else if (target < this.position - this.kSlack) {
        this.moved++;
        out.fill(0);  // ahead of its moment: wait for it
        return;
      }
      if (this.step === 1 && out.length <= this.kMost) {
        // Straight from the renderer's memory, through a view kept while the memory stays where it is: the
        // audio thread makes nothing new a block.
        const at = this.exports.korva_speaker_render(out.length);
        if (!this.view || this.view.buffer !== this.exports.memory.buffer || this.viewAt !== at) {
          this.view = new Float32Array(this.exports.memory.buffer, at, this.kMost);
          this.viewAt = at;
        }
        for (let i = 0; i < out.length; i++) out[i] = this.view[i];
        this.next += out.length;
        this.position = this.next;
      } else {
        // Between two samples by a straight line, where the output runs at another rate.
        const first = Math.floor(this.position);
        const last = Math.floor(this.position + (out.length - 1) * this.step) + 1;
        const have = new Float32Array(last + 1 - first);
        have.set(this.tail);
        have.set(this.render(last + 1 - this.next), this.tail.length);
        for (let i = 0; i < out.length; i++) {
          const p = this.position + i * this.step - first, at = Math.floor(p);
          out[i] = have[at] + (have[at + 1] - have[at]) * (p - at);
        }
        this.position += out.length * this.step;
        this.tail = have.slice(Math.floor(this.position) - first);
      }
      for (let i = 0; i < out.length; i++) {
        if (out[i] !== 0) {
          this.sounding = true;
          break;
        }
      }
    }
  }

  // What the renderer's module asks of its surroundings: nothing it needs to hear back.
  const speakerImports = {
    env: {emscripten_notify_memory_growth() {}},
    wasi_snapshot_preview1: {proc_exit(code) { throw new Error('the loudspeaker\'s renderer stopped (' + code + ')'); }},
  };

  // It reports now and then (about three times a second, and once soon after it starts or its context
  // resumes, so that the page can tell it where the clock stands) and at once when it is first ready to play.
  const workletSource = `${SpeakerPlayer.toString()}
const speakerImports = {
  env: {emscripten_notify_memory_growth() {}},
  wasi_snapshot_preview1: {proc_exit(code) { throw new Error('the loudspeaker renderer stopped (' + code + ')'); }},
};
class KorvaSpeaker extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.player = new SpeakerPlayer(sampleRate, o);
    this.quanta = 0;
    this.reportAt = 16;  // the quantum of the next report out of turn
    this.sounded = false;
    this.port.onmessage = (e) => {
      // For the page to tell where the clock now stands, once the context's output timestamp has settled
      // (on a context's first start it is some 20 ms off for a few quanta).
      if (e.data.resumed) this.reportAt = this.quanta + 16;
      this.player.receive(e.data);
    };
    WebAssembly.instantiate(o.module, speakerImports).then((instance) => {
      this.player.ready(instance);
      this.port.postMessage({ready: true});
    });
  }
  process(inputs, outputs) {
    const p = this.player, consumed = p.position;
    p.fill(outputs[0][0], currentTime);
    if (p.sounding) this.sounded = true;
    if (++this.quanta % 128 === 0 || this.quanta === this.reportAt) {
      this.port.postMessage({received: p.next ?? 0, consumed, late: p.late, moved: p.moved, sounding: this.sounded,
                             time: currentTime});
      this.sounded = false;
    }
    return true;
  }
}
registerProcessor('korva-speaker', KorvaSpeaker);
`;
  // From a data: address, which a page opened from disk may load as a served one does (a blob: address of
  // a page from disk is another origin's, and refused).
  const workletUrl = `data:text/javascript;charset=utf-8,${encodeURIComponent(workletSource)}`;
  const speakerModel = params.get('speaker') === 'pc' ? 1 : 0;
  const kLagMs = 30;  // how far behind the clock the sound is handed over
  const kWakeLeadMs = 100;  // how long before the sound may come back a resting context is resumed
  const kScriptBlock = 512;  // the script processor's, a block of about 11 ms

  const speaker = {
    context: null,
    gain: null,
    node: null,
    pending: [],      // messages for the player until it is there
    muted: false,
    resting: false,   // the context is suspended for a silence, and resumed before the sound may come back
    wakeTimer: null,
    restTimer: null,
    wokeAt: null,     // when the context was last resumed
    resumedUnmapped: false,  // resumed, and the player not yet told where the clock stands
    sentOffsetMs: null,
    // The page's one audio context, made as it loads: it rests suspended, never closed.
    async open() {
      const AudioContextClass = window.AudioContext || window.webkitAudioContext;
      if (!AudioContextClass) return;
      try {
        this.context = new AudioContextClass({sampleRate: kSampleRate, latencyHint: 'interactive'});
      } catch (e) {
        this.context = new AudioContextClass();
      }
      const context = this.context;
      status.sound.rate = context.sampleRate;
      this.gain = context.createGain();
      this.gain.gain.value = this.muted ? 0 : kVolume;
      this.gain.connect(context.destination);
      context.onstatechange = () => (status.sound.state = context.state);
      status.sound.state = context.state;
      const options = {model: speakerModel, history: new Float64Array(0), offsetMs: null};
      let module;
      try {
        module = await speakerModule;
      } catch (e) {
        return;
      }
      if (!context.audioWorklet) {
        this.openScriptProcessor(module, options);
        return;
      }
      context.audioWorklet.addModule(workletUrl).then(() => {
        status.sound.output = 'worklet';
        this.node = new AudioWorkletNode(context, 'korva-speaker', {
          numberOfInputs: 0, outputChannelCount: [1], processorOptions: {...options, module}});
        this.node.port.onmessage = (e) => this.report(e.data);
        this.node.connect(this.gain);
        this.flush();
      }, () => this.openScriptProcessor(module, options));
    },
    // Where an audio worklet cannot be had (a page served without a secure context), the same player plays
    // through the older script processor.
    openScriptProcessor(module, options) {
      const context = this.context;
      status.sound.output = 'script processor';
      const player = new SpeakerPlayer(context.sampleRate, options);
      const processor = context.createScriptProcessor(kScriptBlock, 0, 1);
      let blocks = 0, reportAt = 4, sounded = false;
      processor.onaudioprocess = (e) => {
        const consumed = player.position;
        player.fill(e.outputBuffer.getChannelData(0), e.playbackTime);
        sounded = sounded || player.sounding;
        if (++blocks % 32 === 0 || blocks === reportAt) {
          this.report({received: player.next ?? 0, consumed, late: player.late, moved: player.moved, sounding: sounded,
                       time: e.playbackTime});
          sounded = false;
        }
      };
      processor.connect(this.gain);
      this.node = {port: {postMessage: (message) => {
        if (message.resumed) reportAt = blocks + 4;
        player.receive(message);
      }}};
      WebAssembly.instantiate(module, speakerImports).then((instance) => {
        player.ready(instance);
        this.report({ready: true});
      });
      this.flush();
    },
    post(message) {
      if (this.node) this.node.port.postMessage(message); else if (this.context) this.pending.push(message);
    },
    flush() {
      for (const message of this.pending) this.node.port.postMessage(message);
      this.pending = [];
    },
    // The card's clock has started (again): a new run, its renderer from its first sample.
    restart() {
      this.sentOffsetMs = null;
      this.post({restart: true});
      this.map();
    },
    events(events) {
      this.post({events});
    },
    // Tells the player where the card's clock stands against its context's, once the context says when its
    // output is heard, and again when that has moved.
    map() {
      const context = this.context;
      if (!context || status.clockOrigin === null || !context.getOutputTimestamp) return;
      const stamp = context.getOutputTimestamp();
      if (!stamp.performanceTime) return;
      const outputLatencyMs = 1000 * ((context.baseLatency || 0) + (context.outputLatency || 0));
      // The script processor fills a block while the one before it plays: two blocks before they are heard.
      const aheadMs = status.sound.output === 'script processor' ? 2000 * kScriptBlock / context.sampleRate : 0;
      const offsetMs = stamp.performanceTime - 1000 * stamp.contextTime - outputLatencyMs - status.clockOrigin - kLagMs -
                       aheadMs;
      if (this.sentOffsetMs !== null && Math.abs(offsetMs - this.sentOffsetMs) < 1) return;
      this.sentOffsetMs = offsetMs;
      this.post({offsetMs});
      if (this.resumedUnmapped) {
        status.sound.wakeMs = performance.now() - this.wokeAt;
        this.resumedUnmapped = false;
      }
    },
    report(message) {
      this.map();
      if (message.ready) return;
      const {received, consumed, late, moved, sounding, time} = message;
      const s = status.sound;
      s.reportedAt = performance.now();
      s.underruns = late;
      s.moved = moved;
      s.received = received;
      s.consumed = consumed;
      s.queued = received - consumed;
      if (status.clockOrigin === null) return;
      const clockMs = status.clockOrigin + consumed * 1000 / kSampleRate;
      // The sample at the head of the block leaves it at context time `time`: heard when the context's
      // output timestamp says, handed to the audio system the context's own latency before. Without an
      // output timestamp, the report's arrival bounds the moment it was handed over.
      const stamp = this.context.getOutputTimestamp ? this.context.getOutputTimestamp() : null;
      s.outputLatencyMs = 1000 * ((this.context.baseLatency || 0) + (this.context.outputLatency || 0));
      if (stamp && stamp.performanceTime) {
        s.heardLagMs = stamp.performanceTime + (time - stamp.contextTime) * 1000 - clockMs;
        s.handedLagMs = s.heardLagMs - s.outputLatencyMs;
      } else {
        s.heardLagMs = null;
        s.handedLagMs = s.reportedAt - clockMs;
      }
      // The largest lags are those of the loudspeaker sounding: in silence the sound may lag as it likes.
      if (sounding) {
        s.largestHandedLagMs = Math.max(s.largestHandedLagMs ?? -Infinity, s.handedLagMs);
        if (s.heardLagMs !== null) s.largestHeardLagMs = Math.max(s.largestHeardLagMs ?? -Infinity, s.heardLagMs);
      }
    },
    setMuted(muted) {
      this.muted = muted;
      status.sound.muted = muted;
      if (this.gain) this.gain.gain.value = muted ? 0 : kVolume;
    },
    // The card's loudspeaker is silent from the page's clock at fromMs until it reaches untilMs (Infinity:
    // until told otherwise; 0: it may sound now). A running audio context costs the browser's audio threads
    // in silence too, a suspended one nothing, and making a new one (its worklet's thread and script, the
    // audio system's stream) costs some 25 ms of the processor's time: for a silence of a second or more the
    // context is suspended (once the silence has begun), its worklet kept as it is, and resumed (the page has
    // had its gesture) kWakeLeadMs before the sound may come back: ready in about half of that.
    restSound(fromMs, untilMs) {
      clearTimeout(this.wakeTimer);
      clearTimeout(this.restTimer);
      this.wakeTimer = this.restTimer = null;
      if (untilMs === 0) return this.wake();
      const now = performance.now(), from = Math.max(now, fromMs);
      if (!this.resting && untilMs - from < 1000) return;  // too short a silence to rest in
      if (from > now) this.restTimer = setTimeout(() => this.rest(), from - now); else this.rest();
      if (Number.isFinite(untilMs)) {
        this.wakeTimer = setTimeout(() => this.wake(), Math.max(0, untilMs - now - kWakeLeadMs));
      }
    },
    rest() {
      if (this.resting || !this.context) return;
      this.resting = true;
      this.settle();
    },
    // Asks the context for the state the card wants it in. The browser takes a suspend asked for while a
    // resume is under way as done, and the resume then runs the context: a resume that ends while the
    // context should rest suspends it again. A resume asked for before the page has had its gesture waits
    // until one is allowed, and each resume settles once the context runs.
    settle() {
      const context = this.context;
      if (this.resting) {
        context.suspend().catch(() => {});  // closed by the browser meanwhile
        return;
      }
      context.resume().then(() => {
        if (this.resting) {
          this.settle();
          return;
        }
        this.sentOffsetMs = null;
        this.post({resumed: true});
        this.resumedUnmapped = true;
      }, () => {});
    },
    wake() {
      clearTimeout(this.wakeTimer);
      clearTimeout(this.restTimer);
      this.wakeTimer = this.restTimer = null;
      if (!this.resting) return;
      this.resting = false;
      this.wokeAt = performance.now();
      status.sound.wakeMs = null;
      // Its clock stood still while it was suspended: once it runs, the player waits in silence until it
      // hears where the card's clock now stands, from the report that the resume's message asks for.
      this.settle();
    },
    // The card has ended: its sound rests until the card plays again.
    suspend() {
      this.restSound(0, Infinity);
    },
    resume() {
      if (this.resting) this.wake(); else if (this.context) this.settle();
    },
  };

  // The button says what it does next. Clicked, it gives the keys back to the card, so that a Space is not
  // another press; pressed from the keyboard, the focus stays where the person has put it.
  mute.addEventListener('click', (e) => {
    speaker.setMuted(!speaker.muted);
    mute.textContent = speaker.muted ? 'Unmute' : 'Mute';
    if (e.detail > 0) view.focus({preventScroll: true});
  });

  // ---- the run ----------------------------------------------------------------------------------------

  let next = null;  // the instance for the next run, made ahead so that opening the card is quick

  const makeButton = document.getElementById('make');
  const showMake = () => (makeButton.hidden = !['closed', 'ended', 'making'].includes(status.state));

  async function runLive() {
    const instance = await next;
    next = null;
    status.state = 'running';
    showMake();
    status.firstPictureAt = null;
    status.exitStatus = null;
    closed.hidden = true;
    ended.hidden = true;
    card.classList.remove('ended');
    view.removeAttribute('aria-describedby');  // the closed card's words
    view.tabIndex = 0;
    view.focus({preventScroll: true});
    clearScreen();
    trace.textContent = '';
    words.textContent = '';
    wordsLine = '';
    held.clear();
    keys.length = 0;
    status.clockOrigin = null;
    const exitStatus = await instance.ccall('korva_run_live', 'number', ['number', 'string', 'string'],
                                            [showTrace ? 1 : 0, params.get('speaker') ?? 'clean', instance.cardPath],
                                            {async: true});
    status.exitStatus = exitStatus;
    if (exitStatus === 2) message.textContent = output.textContent;
    status.state = 'ended';
    tellEnd();
    showMake();
    card.classList.add('ended');
    ended.hidden = false;
    view.tabIndex = -1;  // Play again is the ended card's one stop
    endedAt = performance.now();
    staleKeys = new Set(keysDown);
    again.focus();
    // The sound has been cut off by the card's closing steps: the audio thread can rest.
    speaker.suspend();
    next = newInstance();
  }

  let opened = false;
  function openCard() {
    if (opened || (status.state !== 'closed' && status.state !== 'loading')) return;
    opened = true;
    status.openedAt = performance.now();
    runLive().catch((e) => fail('The card stopped: ' + e));
    speaker.resume();
  }

  closed.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    openCard();
  });

  // The tap or the key that ends the card must not also press Play again, which appears under the finger
  // or takes the focus as the card ends: only a press that began after the end counts.
  let endedAt = 0, lastPointerDownAt = -Infinity, staleKeys = new Set();
  const keysDown = new Set();
  window.addEventListener('pointerdown', () => (lastPointerDownAt = performance.now()), true);
  window.addEventListener('keydown', (e) => keysDown.add(e.code), true);
  window.addEventListener('keyup', (e) => {
    keysDown.delete(e.code);
    if (staleKeys.delete(e.code) && e.target === again) e.preventDefault();  // a Space's click comes on its release
  }, true);
  again.addEventListener('click', (e) => {
    if (status.state !== 'ended') return;
    const byPointer = e.detail > 0;
    if (byPointer && lastPointerDownAt < endedAt) return;
    playAgain();
  });
  again.addEventListener('keydown', (e) => {
    e.stopPropagation();
    if (e.repeat || staleKeys.has(e.code)) {
      e.preventDefault();
      return;
    }
    keptBack.add(e.code);  // its release is no key of the new run
  });
  function playAgain() {
    status.openedAt = performance.now();
    runLive().catch((e) => fail('The card stopped: ' + e));
    speaker.resume();
  }

  async function runHeadless() {
    closed.hidden = true;
    await startingCard;
    const instance = await newInstance();
    status.state = 'running';
    // Through the module's heap: ccall puts a 'string' on the module's stack, which a parameter of a
    // million characters overruns into its static memory.
    const texts = [written('keys') ?? '', written('snap') ?? ''].map((text) => {
      const bytes = new TextEncoder().encode(text);
      const at = instance._malloc(bytes.length + 1);
      instance.HEAPU8.set(bytes, at);
      instance.HEAPU8[at + bytes.length] = 0;
      return at;
    });
    try {
      status.exitStatus = instance.ccall('korva_run_headless', 'number', ['number', 'number', 'string'],
                                         [...texts, instance.cardPath]);
    } finally {
      for (const at of texts) instance._free(at);
    }
    status.state = 'ended';
    tellEnd();
    document.title = 'korva: done';
  }

  // The headless run's loudspeaker, `frames` samples of it, as the audio worklet renders it (offline, at
  // 48,000 Hz, through the page's own worklet and renderer): the samples in [-1, 1], as the base64 of their
  // 32-bit floats. `model`: 0 clean, 1 the pc speaker. For the page's tests, to hold against the WAV.
  status.renderSound = async (model, frames) => {
    const context = new OfflineAudioContext(1, frames, kSampleRate);
    await context.audioWorklet.addModule(workletUrl);
    const node = new AudioWorkletNode(context, 'korva-speaker', {
      numberOfInputs: 0, outputChannelCount: [1],
      processorOptions: {model, history: Float64Array.from(headlessEvents), offsetMs: 0, module: await speakerModule}});
    node.connect(context.destination);
    // The renderer is instantiated while the rendering waits at its first block.
    const ready = new Promise((resolve) => (node.port.onmessage = (e) => e.data.ready && resolve()));
    context.suspend(128 / kSampleRate).then(async () => {
      await ready;
      context.resume();
    });
    const samples = (await context.startRendering()).getChannelData(0);
    const bytes = new Uint8Array(samples.buffer);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };

  // ---- the maker's side of the page ------------------------------------------------------------------

  const closedTitle = document.getElementById('closed-title');
  // The page names the card it plays: its title and the closed card show the greeting's first line.
  function named(made) {
    const first = korvaCard.firstLine(made.greeting);
    closedTitle.textContent = first;
    if (!headless) document.title = first || 'korva';
  }

  // What the module's card reader says of a card ('' when it takes it), in the maker's words.
  function refusal(made, exitStatus, text) {
    if (exitStatus !== 2) return '';
    return korvaCard.inMakersWords(made, text.replace(/^korva: /, '').trim()) || 'the card was refused';
  }

  async function checkCard(made) {
    const instance = await newInstance(made);
    if (!instance.cardPath) return '';
    previewing = true;
    previewOutput = '';
    try {
      return refusal(made, instance.ccall('korva_check_card', 'number', ['string'], [instance.cardPath]), previewOutput);
    } finally {
      previewing = false;
    }
  }

  // The card being made, run headless in the page to the moment its tune begins; its screen then is shown.
  async function preview(made) {
    const instance = await newInstance(made);
    if (status.state === 'running') return checkCard(made);
    previewing = true;
    previewOutput = '';
    let exitStatus;
    try {
      exitStatus = instance.ccall('korva_run_headless', 'number', ['string', 'string', 'string'],
                                  ['6:ctrl+break', 'performance', instance.cardPath]);
    } finally {
      previewing = false;
    }
    if (status.state !== 'running') {
      playing = made;
      next = Promise.resolve(newInstance(made));
    }
    return refusal(made, exitStatus, previewOutput);
  }

  // A picture the browser opened (RGBA at its own size) as the card's 320 x 200 colour numbers, the
  // standard lights in its corner unless its own are kept.
  async function convert(source, dither, bg, pal, stamp) {
    const instance = await newInstance(korvaCard.ownCard());
    const {width, height, rgba} = source;
    const from = instance._malloc(rgba.length), to = instance._malloc(korvaCard.kWidth * korvaCard.kHeight);
    previewing = true;
    previewOutput = '';
    try {
      instance.HEAPU8.set(rgba, from);
      const refused = instance.ccall('korva_fit_picture', 'number',
                                     ['number', 'number', 'number', 'string', 'number', 'number', 'number', 'number'],
                                     [from, width, height, dither, bg, pal, stamp ? 1 : 0, to]);
      if (refused) throw new Error(previewOutput.replace(/^korva: /, '').trim());
      return instance.HEAPU8.slice(to, to + korvaCard.kWidth * korvaCard.kHeight);
    } finally {
      previewing = false;
      instance._free(from);
      instance._free(to);
    }
  }

  // This page as one file holding `made`: korva.html has all it needs inside; a site's page starts from the
  // korva.html beside it.
  async function singleFile(made) {
    if (embedded) return korvaCard.singleFile(made);
    const response = await fetch('korva.html');
    if (!response.ok) throw new Error('korva.html: ' + response.status);
    return korvaCard.singleFile(made, new DOMParser().parseFromString(await response.text(), 'text/html').documentElement);
  }

  const maker = korvaMaker({
    preview, convert, singleFile, named,
    play(made) {
      if (status.state === 'running' || status.state === 'loading') return;
      playing = made;
      next = newInstance(made);
      message.textContent = '';
      playAgain();
    },
    making() {
      if (status.state === 'closed') {
        status.state = 'making';
        closed.hidden = true;
        view.removeAttribute('aria-describedby');  // the closed card's words
      }
    },
  });

  trace.hidden = !showTrace;
  // The built-in pictures and tunes, as the module names them, then the card the page starts with.
  const builtIns = compiled.then(() => newInstance(korvaCard.ownCard())).then((instance) => {
    previewing = true;
    previewOutput = '';
    try {
      instance.ccall('korva_built_ins', null, [], []);
    } finally {
      previewing = false;
    }
    const names = {picture: [], tune: []};
    for (const [, kind, name] of previewOutput.matchAll(/^(picture|tune) (\S+)$/gm)) names[kind].push(name);
    const letters = /^letters (.*)$/m.exec(previewOutput);
    if (letters) korvaCard.drawsLetters(letters[1]);
    return names;
  });
  Promise.all([startingCard, builtIns]).then(([from, names]) => {
    named(from);
    maker.builtIns(names);
    maker.started(from, startRefused);
  });
  if (headless) {
    runHeadless().catch((e) => fail('The card could not be run: ' + e));
  } else {
    // Made now, suspended: browsers let it sound from the opening gesture on, and making it takes a while.
    speaker.open();
    next = startingCard.then(() => newInstance());
    next.then(() => {
      if (status.state === 'loading') status.state = 'closed';
      showMake();
    }, (e) => fail(embedded ? 'The card could not be loaded: ' + e
                            : 'The card could not be loaded (' + e + '): serve this folder over HTTP, or open korva.html.'));
  }
})();
