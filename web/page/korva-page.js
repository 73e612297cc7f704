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
    // As the speaker's queue last reported (at reportedAt): received, the samples it has had; consumed,
    // those played or dropped, so that the sample at its head stands for clock time consumed / 48,000 s;
    // handedLagMs, how far behind the clock the samples leave it for the audio system; heardLagMs, how far
    // behind the clock they leave the output, by the context's own output timestamp (outputLatencyMs
    // later). The largest of each are those seen while the loudspeaker sounded; underruns, the times the
    // queue ran dry in the middle of a sound.
    // output, what plays the sound: 'worklet', or 'script processor' where the browser has no audio worklet.
    sound: {state: 'none', output: null, muted: false, rate: 0, reportedAt: null, received: 0, consumed: 0, queued: 0, underruns: 0,
            outputLatencyMs: null, handedLagMs: null, largestHandedLagMs: null, heardLagMs: null, largestHeardLagMs: null},
  };

  function fail(text) {
    status.state = 'failed';
    message.textContent = text;
    closed.hidden = true;
  }

  // ---- the module and the pictures --------------------------------------------------------------------

  const bytesOfBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

  async function gunzip(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  async function compileModule() {
    if (embedded) return WebAssembly.compile(await gunzip(bytesOfBase64(embedded.module)));
    const response = await fetch('korva.wasm');
    if (!response.ok) throw new Error('korva.wasm: ' + response.status);
    return WebAssembly.compile(await response.arrayBuffer());
  }

  // A picture file that cannot be had is left out: the card reports it as it would on the PC.
  async function loadPictures() {
    if (embedded) return Promise.all(kPictures.map((name) => embedded.pictures[name] ? gunzip(bytesOfBase64(embedded.pictures[name])) : null));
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
    if (!headless) instance.ccall('korva_prepare', null, [], []);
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
  const pageSide = {
    clockStarted(ms) {
      status.clockOrigin = ms;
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
    play: (samples) => speaker.play(samples),
    restSound: (untilMs) => speaker.restSound(untilMs),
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

  // Shared by the audio worklet and the page: the samples as they come, played at the context's rate.
  // They come about every 20 ms while the card plays (every 55 ms in silence) and the audio system takes
  // them about 10 ms at a time. After running dry the queue waits for kPrime samples before it plays again;
  // once it plays, what it never needs (more than kHeadroom left at its lowest over a while, or silence
  // beyond kHeadroom ahead of the newest samples) is dropped, so that the sound stays close behind the
  // card's clock.
  class SampleQueue {
    // `start`: the clock's sample that the first sample to come stands for.
    constructor(outputRate, start = 0) {
      this.kHeadroom = 720;   // 15 ms: room for a late delivery
      this.kPrime = 1680;     // 35 ms: the headroom and one delivery
      this.kWindow = 2400;    // 50 ms: samples played between two looks at the lowest level
      this.step = 48000 / outputRate;
      this.blocks = [];       // [samples, silent]
      this.offset = 0;        // in the first block, with its fraction
      this.queued = 0;        // whole samples not yet played
      this.received = start;
      this.consumed = start;  // played or dropped: the clock's sample at the head of the queue
      this.primed = false;
      this.underruns = 0;     // times it ran dry while sounding
      this.lowest = Infinity;
      this.played = 0;
      this.sounding = false;  // the last samples played were not all silence
    }
    push(samples) {
      this.blocks.push([samples, samples.every((x) => x === 0)]);
      this.queued += samples.length;
      this.received += samples.length;
      // Silence ahead of the newest samples is lag and nothing else: keep only the headroom of it.
      let excess = this.queued - samples.length - this.kHeadroom;
      while (excess > 0 && this.blocks.length > 1 && this.blocks[0][1]) {
        const k = Math.min(excess, this.left());
        this.skip(k);
        excess -= k;
      }
    }
    left() {
      return this.blocks[0][0].length - Math.floor(this.offset);
    }
    skip(n) {
      while (n > 0 && this.blocks.length) {
        const k = Math.min(n, this.left());
        this.offset += k;
        this.queued -= k;
        this.consumed += k;
        n -= k;
        if (Math.floor(this.offset) >= this.blocks[0][0].length) {
          this.offset -= this.blocks[0][0].length;
          this.blocks.shift();
        }
      }
    }
    fill(out) {
      // Silence may start at once: if it runs dry, nothing is lost.
      if (!this.primed && (this.queued >= this.kPrime || (this.queued >= this.kHeadroom && this.blocks.every((b) => b[1])))) {
        this.primed = true;
      }
      this.sounding = false;
      for (let i = 0; i < out.length; i++) {
        if (!this.primed || this.queued < 2) {
          if (this.primed && this.sounding) this.underruns++;
          this.primed = false;
          out.fill(0, i);
          break;
        }
        const block = this.blocks[0][0];
        const at = Math.floor(this.offset), frac = this.offset - at;
        const next = at + 1 < block.length ? block[at + 1] : this.blocks[1][0][0];
        out[i] = block[at] + (next - block[at]) * frac;
        if (out[i] !== 0) this.sounding = true;
        this.offset += this.step;
        const passed = Math.floor(this.offset) - at;
        this.queued -= passed;
        this.consumed += passed;
        if (Math.floor(this.offset) >= block.length) {
          this.offset -= block.length;
          this.blocks.shift();
        }
      }
      if (!this.primed) return;
      this.lowest = Math.min(this.lowest, this.queued);
      this.played += out.length;
      if (this.played >= this.kWindow) {
        if (this.lowest > this.kHeadroom) this.skip(this.lowest - this.kHeadroom);
        this.lowest = Infinity;
        this.played = 0;
      }
    }
  }

  const workletSource = `${SampleQueue.toString()}
class KorvaSpeaker extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.queue = new SampleQueue(sampleRate, options.processorOptions.start);
    this.quanta = 0;
    this.port.onmessage = (e) => this.queue.push(e.data);
  }
  process(inputs, outputs) {
    const consumed = this.queue.consumed;
    this.queue.fill(outputs[0][0]);
    if (this.queue.sounding) this.sounded = true;
    if (++this.quanta % 64 === 0) {
      const q = this.queue;
      this.port.postMessage({received: q.received, consumed, queued: q.queued, underruns: q.underruns, sounding: this.sounded,
                             time: currentTime});
      this.sounded = false;
    }
    return true;
  }
}
registerProcessor('korva-speaker', KorvaSpeaker);
`;

  const speaker = {
    context: null,
    gain: null,
    node: null,
    pending: [],
    muted: false,
    handed: 0,        // samples the card has handed over: where a queue made anew begins
    resting: false,   // the context is closed for a silence, and made anew before the sound may come back
    wakeTimer: null,
    open() {
      const start = this.handed;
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
      context.onstatechange = () => {
        if (context === this.context) status.sound.state = context.state;
      };
      status.sound.state = context.state;
      if (!context.audioWorklet) {
        this.openScriptProcessor(start);
        return;
      }
      // From a data: address, which a page opened from disk may load as a served one does (a blob: address of
      // a page from disk is another origin's, and refused).
      const url = `data:text/javascript;charset=utf-8,${encodeURIComponent(workletSource)}`;
      context.audioWorklet.addModule(url).then(() => {
        status.sound.output = 'worklet';
        if (context !== this.context) return;  // closed meanwhile
        this.node = new AudioWorkletNode(context, 'korva-speaker',
                                         {numberOfInputs: 0, outputChannelCount: [1], processorOptions: {start}});
        this.node.port.onmessage = (e) => this.report(e.data);
        this.node.connect(this.gain);
        this.flush();
      }, () => {
        if (context === this.context) this.openScriptProcessor(start);
      });
    },
    // Where an audio worklet cannot be had (a page served without a secure context), the same queue plays
    // through the older script processor.
    openScriptProcessor(start) {
      const context = this.context;
      status.sound.output = 'script processor';
      const queue = new SampleQueue(context.sampleRate, start);
      const processor = context.createScriptProcessor(1024, 0, 1);
      processor.onaudioprocess = (e) => {
        const consumed = queue.consumed, time = context.currentTime;
        queue.fill(e.outputBuffer.getChannelData(0));
        this.report({received: queue.received, consumed, queued: queue.queued, underruns: queue.underruns,
                     sounding: queue.sounding, time});
      };
      processor.connect(this.gain);
      this.node = {port: {postMessage: (block) => queue.push(block)}};
      this.flush();
    },
    flush() {
      for (const block of this.pending) this.node.port.postMessage(block);
      this.pending = [];
    },
    play(samples) {
      this.handed += samples.length;
      if (this.resting) return;  // silence, while the sound rests
      const block = samples.slice();
      if (this.node) {
        this.node.port.postMessage(block);
      } else if (this.context) {
        this.pending.push(block);
      }
    },
    report({received, consumed, queued, underruns, sounding, time}) {
      const s = status.sound;
      s.reportedAt = performance.now();
      s.underruns = underruns;
      s.received = received;
      s.consumed = consumed;
      s.queued = queued;
      if (status.clockOrigin === null) return;
      const clockMs = status.clockOrigin + consumed * 1000 / kSampleRate;
      // The sample at the head of the queue leaves it at context time `time`: heard when the context's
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
      // The largest lags are those of the loudspeaker sounding: in silence the queue may lag as it likes.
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
    // The card's loudspeaker is silent until the page's clock reaches untilMs (Infinity: until told
    // otherwise; 0: it may sound now). A running audio context costs the browser's audio thread in silence
    // too, and a suspended one as much: for a silence of a second or more the context is closed, and made
    // anew (the page has had its gesture) half a second before the sound may come back.
    restSound(untilMs) {
      clearTimeout(this.wakeTimer);
      this.wakeTimer = null;
      if (untilMs === 0) return this.wake();
      const left = untilMs - performance.now();
      if (!this.resting && left < 1000) return;  // too short a silence to rest in
      this.close();
      if (Number.isFinite(untilMs)) this.wakeTimer = setTimeout(() => this.wake(), Math.max(0, left - 500));
    },
    close() {
      if (this.resting || !this.context) return;
      this.resting = true;
      const context = this.context;
      this.context = this.gain = this.node = null;
      this.pending = [];
      status.sound.state = 'closed';
      context.close();
    },
    wake() {
      clearTimeout(this.wakeTimer);
      this.wakeTimer = null;
      if (!this.resting) return;
      this.resting = false;
      this.open();
    },
    // The card has ended: its sound rests until the card plays again.
    suspend() {
      this.restSound(Infinity);
    },
    resume() {
      if (this.resting) {
        this.wake();
      } else if (this.context) {
        this.context.resume().catch(() => {});  // closed meanwhile, for a silence
      }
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
