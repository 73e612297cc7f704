// SPDX-License-Identifier: GPL-2.0-or-later
// The maker: the page's own card made anew (words, picture, colours, tune), shown on the card's screen as
// the card's core draws it, played, and sent on as a saved page, a link or a card file. The page hands it
// what it needs of the module (korvaMaker(page), below); the card it makes is korvaCard's.
//
// What a card holds only ever reaches the page as text (textContent, input values) or pixels: no card,
// link or file can put markup or script into the page.
const korvaMaker = (page) => {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const maker = $('maker'), make = $('make'), error = $('maker-error'), link = $('link'), linkRemark = $('link-remark');
  const lineInputs = [1, 2, 3, 4, 5].map((i) => $('line' + i)), shownLines = [1, 2, 3, 4, 5].map((i) => $('shown' + i));
  const picture = $('picture'), pictureFile = $('picture-file'), dither = $('dither'), ownLights = $('own-lights');
  const colours = $('colours'), swatches = $('swatches'), tune = $('tune'), ownTune = $('own-tune');
  const C = korvaCard;

  const kOwnGreeting = C.ownGreeting;  // where the maker starts from
  const kOwnColours = [0, 0];
  // How long a link may be before some chat programs cut it, for a built-in picture and for one's own.
  const kShortLink = 2000, kPhotoLink = 16000;

  let card = C.ownCard();
  // The picture of one's own as it came (the browser's RGBA), to map again with another dither or colours.
  let source = null;

  const say = (text) => {
    error.textContent = text;
  };

  // ---- the fields -------------------------------------------------------------------------------------

  for (let bg = 0; bg < 16; bg++) {
    for (let pal = 0; pal < 2; pal++) {
      const shown = C.shownColours(bg, pal).slice(1).map((c) => C.kColourNames[C.kColours.indexOf(c)]);
      const option = document.createElement('option');
      option.value = `${bg},${pal}`;
      option.textContent = `${C.kColourNames[bg]} background; ${shown.join(', ')}` + (bg === 0 && pal === 0 ? ' (the card\'s own)' : '');
      colours.append(option);
    }
  }
  // The built-in pictures and tunes, between the card's own and one's own.
  function builtIns(names) {
    for (const [select, list] of [[picture, names.picture], [tune, names.tune]]) {
      for (const name of list) {
        const option = document.createElement('option');
        option.value = '@' + name;
        option.textContent = name;
        select.insertBefore(option, select.lastElementChild);
      }
    }
  }

  // Each line as the card prints it: what it cannot draw, and what lies beyond the 40th column, marked.
  function showLine(i) {
    const text = lineInputs[i].value, out = shownLines[i];
    out.textContent = '';
    let column = 0, plain = '';
    const flush = () => {
      if (plain) out.append(plain);
      plain = '';
    };
    for (const ch of text) {
      column++;
      if (C.drawable(ch) && column <= C.kColumns) {
        plain += ch;
        continue;
      }
      flush();
      const mark = document.createElement('mark');
      mark.textContent = ch;
      mark.title = column > C.kColumns ? 'beyond the 40th column' : 'a character the card cannot draw';
      out.append(mark);
    }
    flush();
    out.append(`  ${column}/${C.kColumns}`);
  }

  function showSwatches() {
    swatches.textContent = '';
    const [bg, pal] = colours.value.split(',').map(Number);
    for (const c of C.shownColours(bg, pal)) {
      const s = document.createElement('span');
      s.className = 'swatch';
      s.style.background = '#' + c.toString(16).padStart(6, '0');
      swatches.append(s);
    }
  }

  function fill(from) {
    card = from;
    const lines = card.greeting ?? kOwnGreeting;
    lineInputs.forEach((input, i) => {
      input.value = lines[i] ?? '';
      showLine(i);
    });
    colours.value = (card.colours ?? kOwnColours).join(',');
    showSwatches();
    if (typeof card.picture === 'string' && [...picture.options].some((o) => o.value === card.picture)) picture.value = card.picture;
    else picture.value = card.picture ? 'own' : '';
    ownLights.checked = !!(card.picture && card.picture.lights === 'picture');
    if (Array.isArray(card.tune)) {
      tune.value = 'own';
      ownTune.value = card.tune.join('\n');
    } else {
      tune.value = card.tune && [...tune.options].some((o) => o.value === card.tune) ? card.tune : '';
    }
  }

  // The card the fields describe: what is as the card's own is left out.
  function fromFields() {
    const greeting = lineInputs.map((i) => i.value);
    const [bg, pal] = colours.value.split(',').map(Number);
    const next = {
      greeting: greeting.every((l, i) => l === kOwnGreeting[i]) ? null : greeting,
      colours: bg === kOwnColours[0] && pal === kOwnColours[1] ? null : [bg, pal],
      picture: null,
      tune: null,
    };
    if (picture.value.startsWith('@')) next.picture = picture.value;
    else if (picture.value === 'own' && card.picture && typeof card.picture === 'object') {
      next.picture = {pixels: card.picture.pixels, lights: ownLights.checked ? 'picture' : 'standard'};
    }
    if (tune.value.startsWith('@')) next.tune = tune.value;
    else if (tune.value === 'own') next.tune = ownTune.value.split(/,|\r?\n/).map((s) => s.replace(/^\s+/, '')).filter((s, i, all) => s || i < all.length - 1);
    return next;
  }

  // ---- the picture ------------------------------------------------------------------------------------

  // An image file as the browser opens it, as RGBA at its own size.
  async function rgbaOf(blob) {
    let bitmap;
    try {
      bitmap = await createImageBitmap(blob, {colorSpaceConversion: 'none', premultiplyAlpha: 'none'});
    } catch (e) {
      throw new Error(`${blob.name || 'the file'}: the browser cannot open it as a picture`);
    }
    const w = bitmap.width, h = bitmap.height;
    if (w * h > 40e6) throw new Error(`${blob.name || 'the picture'}: ${w} x ${h} is larger than a picture may be`);
    const canvas = new OffscreenCanvas(w, h);
    const cx = canvas.getContext('2d');
    cx.drawImage(bitmap, 0, 0);
    bitmap.close();
    return {width: w, height: h, rgba: cx.getImageData(0, 0, w, h).data};
  }

  async function mapPicture() {
    if (!source) return;
    const [bg, pal] = colours.value.split(',').map(Number);
    const pixels = await page.convert(source, dither.value, bg, pal, !ownLights.checked);
    card = {...card, picture: {pixels, lights: ownLights.checked ? 'picture' : 'standard'}};
  }

  async function takePicture(blob) {
    source = await rgbaOf(blob);
    picture.value = 'own';
    await mapPicture();
  }

  // ---- showing the card being made --------------------------------------------------------------------

  let showing = null, again = false;
  // The card's screen as its stages draw it, the greeting over the picture; a card the module refuses is
  // said so, in its own words, at its line and character.
  async function show() {
    if (showing) {
      again = true;
      return showing;
    }
    showing = (async () => {
      do {
        again = false;
        card = fromFields();
        const refused = await page.preview(card);
        say(refused);
        page.named(card);
      } while (again);
    })().finally(() => (showing = null));
    return showing;
  }
  let timer = null;
  const soon = () => {
    clearTimeout(timer);
    timer = setTimeout(() => show().catch((e) => say(String(e.message ?? e))), 250);
  };

  lineInputs.forEach((input, i) => input.addEventListener('input', () => {
    showLine(i);
    soon();
  }));
  $('centre').addEventListener('click', () => {
    lineInputs.forEach((input, i) => {
      const text = input.value.trim();
      input.value = text.length < C.kColumns ? ' '.repeat(Math.floor((C.kColumns - text.length) / 2)) + text : text;
      showLine(i);
    });
    soon();
  });
  colours.addEventListener('change', () => {
    showSwatches();
    mapPicture().then(soon, (e) => say(e.message));
  });
  for (const control of [dither, ownLights]) control.addEventListener('change', () => mapPicture().then(soon, (e) => say(e.message)));
  picture.addEventListener('change', () => {
    if (picture.value !== 'own') soon();
    else if (source) mapPicture().then(soon, (e) => say(e.message));
    else pictureFile.click();
  });
  pictureFile.addEventListener('change', () => {
    const file = pictureFile.files[0];
    if (file) takePicture(file).then(soon, (e) => say(e.message));
  });
  tune.addEventListener('change', soon);
  ownTune.addEventListener('input', () => {
    if (tune.value !== 'own') tune.value = 'own';
    soon();
  });

  // ---- sending it on ----------------------------------------------------------------------------------

  function download(name, parts, type) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob(parts, {type}));
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 60000);
  }

  const savedPage = async () => new Blob([await page.singleFile(fromFields())], {type: 'text/html'});

  async function cardFile() {
    const made = fromFields();
    const base = C.fileBase(made.greeting);
    const files = [[base + '.korva', C.cardFileText(made, C.pictureFileName(base)), 'text/plain']];
    if (made.picture && typeof made.picture === 'object') {
      files.push([C.pictureFileName(base), await C.pngOfPixels(made.picture.pixels, made.colours ?? kOwnColours), 'image/png']);
    }
    return files;
  }

  async function linkOf() {
    const made = fromFields();
    const address = location.href.replace(/#.*$/, '');
    return {made, text: address + '#card=' + await C.linkOfCard(made)};
  }

  $('play').addEventListener('click', () => {
    card = fromFields();
    page.play(card);
  });
  $('save').addEventListener('click', async () => {
    try {
      download(C.fileBase(fromFields().greeting) + '.html', [await savedPage()], 'text/html');
    } catch (e) {
      say('The card could not be saved: ' + e.message);
    }
  });
  $('save-file').addEventListener('click', async () => {
    for (const [name, bytes, type] of await cardFile()) download(name, [bytes], type);
  });
  $('copy-link').addEventListener('click', async () => {
    if (!/^https?:$/.test(location.protocol)) {
      link.value = '';
      linkRemark.textContent = 'A link needs the page on a web address: this one was opened from a file. Save the card and send that.';
      return;
    }
    const {made, text} = await linkOf();
    link.value = text;
    const most = made.picture && typeof made.picture === 'object' ? kPhotoLink : kShortLink;
    linkRemark.textContent = `${text.length} characters` + (text.length > most || text.length > kShortLink
      ? ': longer than some chat programs take; the saved card goes anywhere.' : '.');
    try {
      await navigator.clipboard.writeText(text);
      linkRemark.textContent += ' Copied.';
    } catch (e) {
      link.select();
    }
  });
  const share = $('share');
  if (navigator.share) {
    share.hidden = false;
    share.addEventListener('click', async () => {
      const made = fromFields();
      const title = C.firstLine(made.greeting);
      const file = new File([await savedPage()], C.fileBase(made.greeting) + '.html', {type: 'text/html'});
      try {
        if (navigator.canShare && navigator.canShare({files: [file]})) await navigator.share({title, files: [file]});
        else if (/^https?:$/.test(location.protocol)) await navigator.share({title, url: (await linkOf()).text});
      } catch (e) {
        // Cancelled by the person: nothing to say.
      }
    });
  }

  // ---- a card file or a picture dropped on the page ---------------------------------------------------

  // A card file, with its picture among the files dropped with it; or a picture alone.
  async function openFiles(files) {
    const korva = files.find((f) => /\.korva$/i.test(f.name));
    if (!korva) {
      const image = files.find((f) => f.type.startsWith('image/'));
      if (!image) throw new Error(`${files[0].name}: neither a card file (.korva) nor a picture`);
      await takePicture(image);
      return;
    }
    if (korva.size > 1 << 20) throw new Error(`${korva.name}: larger than a card file may be`);
    const read = C.readCardFile(await korva.text());
    if (read.pictureFile) {
      const png = files.find((f) => f.name === read.pictureFile.split('/').pop());
      if (!png) throw new Error(`${korva.name}: its picture ${read.pictureFile} was not dropped with it`);
      source = await rgbaOf(png);
      read.card.picture = {pixels: null, lights: read.lights};
    } else {
      source = null;
    }
    fill(read.card);
    if (source) await mapPicture();
  }

  window.addEventListener('dragover', (e) => e.preventDefault());
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    const files = [...(e.dataTransfer?.files ?? [])];
    if (!files.length) return;
    open();
    openFiles(files).then(soon, (err) => say(err.message));
  });

  // ---- opening ----------------------------------------------------------------------------------------

  function open() {
    if (!maker.hidden) return;
    maker.hidden = false;
    document.body.classList.add('making');
    page.making();
    fill(card);
    soon();
    lineInputs[0].focus();
  }
  make.addEventListener('click', open);

  return {
    builtIns,
    // The card the page starts with, with what was wrong with the one it was sent, if anything.
    started(from, refused) {
      fill(from);
      if (refused) say(refused);
    },
    open,
    get open_() {
      return !maker.hidden;
    },
  };
};
