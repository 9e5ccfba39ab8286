// The page: reads dropped or chosen files with tune.js (one song, or a
// playlist of several), shows a refusal's one line or the song's warnings,
// changes and names, and plays it with the controls, the time bar, the
// level meters and the pattern view; hands out the song's Windows program
// and WAV file.
import { Tune, SAMPLE_RATE } from './tune.js';

const $ = (id) => document.getElementById(id);
const ROWS_AROUND = 8;       // rows shown above and below the current one
const VOLUME_STEP = 5;       // percent, for the up and down keys
const SLOW_WORK_MS = 500;    // work that takes longer shows its progress
const PROGRAM_DOES = 'plays the song and shows three boxes (change the position, change the volume, quit)';

const tuneReady = Tune.load();
let context = null;
let node = null;
let song = null;             // the song playing, as tune.open gave it
let status = null;
let paused = true;
let playlist = [];           // { file, song: a promise of tune.open's answer }
let current = -1;            // the playlist's entry shown
let program = null;          // a promise of the current song's program

// For scripts that drive the page (the browser tests): the loaded engine and
// the song shown.
window.tunePage = { ready: tuneReady, song: () => song };

function time(frames) {
  const tenths = Math.floor(frames / (SAMPLE_RATE / 10));
  const minutes = Math.floor(tenths / 600);
  const seconds = ((tenths % 600) / 10).toFixed(1).padStart(4, '0');
  return `${minutes}:${seconds}`;
}

function size(bytes) {
  if (bytes < 1000 * 1000) return `${Math.round(bytes / 1000)} KB`;
  return `${(bytes / 1000 / 1000).toFixed(1)} MB`;
}

function showMessage(text, refused) {
  $('message').textContent = text;
  $('message').classList.toggle('refused', refused);
}

function listItems(list, lines) {
  list.replaceChildren(...lines.map((line) => {
    const item = document.createElement('li');
    item.textContent = line;
    return item;
  }));
}

// Runs `work` (a promise), showing `what` with a progress bar when it takes
// longer than half a second; `progress` moves the bar ({ done, total }).
async function withProgress(what, work) {
  const bar = $('progress-bar');
  const timer = setTimeout(() => { $('progress').hidden = false; }, SLOW_WORK_MS);
  $('progress-text').textContent = what;
  bar.removeAttribute('value');
  try {
    return await work((p) => { bar.max = p.total || 1; bar.value = p.done; });
  } finally {
    clearTimeout(timer);
    $('progress').hidden = true;
  }
}

// ---- the playlist -----------------------------------------------------------

async function openFiles(files) {
  if (files.length === 0) return;
  const tune = await tuneReady;
  playlist = Array.from(files, (file) => ({ file, song: null }));
  showPlaylist();
  await select(tune, 0);
}

function showPlaylist() {
  $('playlist').hidden = playlist.length < 2;
  $('previous-song').hidden = playlist.length < 2;
  $('next-song').hidden = playlist.length < 2;
  $('playlist').replaceChildren(...playlist.map((entry, i) => {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.textContent = entry.file.name;
    button.addEventListener('click', async () => select(await tuneReady, i));
    item.append(button);
    item.classList.toggle('current', i === current);
    return item;
  }));
}

// Shows and plays entry `index` of the playlist (read when first shown).
async function select(tune, index) {
  if (playlist.length === 0) return;
  current = (index + playlist.length) % playlist.length;
  showPlaylist();
  const entry = playlist[current];
  entry.song ??= withProgress(`reading ${entry.file.name}`, async () =>
    tune.open(entry.file.name, new Uint8Array(await entry.file.arrayBuffer())));
  const opened = await entry.song;
  if (entry !== playlist[current]) return;  // another was chosen meanwhile
  if (!opened.ok) {
    stopSong();
    listItems($('warnings'), []);
    showMessage(opened.error, true);
    return;
  }
  const info = opened.info;
  showMessage(info ? `${opened.name}: ${info.kind}, ${info.channels} channels, ${info.songLength} orders, ` +
    `${time(info.frames)}${info.ends ? '' : '+'}` : `${opened.name}: module image`, false);
  listItems($('warnings'), info ? [
    ...info.rewrites.map((line) => `rewritten: ${line}`),
    ...info.adjustments.map((line) => `adjusted: ${line}`),
    ...info.warnings.map((line) => `warning: ${line}`),
  ] : []);
  await startSong(tune, opened);
}

// ---- playing ------------------------------------------------------------------

function stopSong() {
  if (node) {
    node.onstatus = null;
    node.disconnect();
    node.close();
  }
  node = null;
  song = null;
  status = null;
  program = null;
  $('player').hidden = true;
  $('program-note').textContent = '';
  $('wav-note').textContent = '';
}

async function startSong(tune, opened) {
  stopSong();
  context ??= new AudioContext({ sampleRate: SAMPLE_RATE });
  song = opened;
  node = await tune.createNode(context, song, { volume: Number($('volume').value) });
  node.onstatus = (s) => { status = s; };
  node.connect(context.destination);
  const info = song.info;
  $('title').textContent = info.title || song.name;
  $('meters').replaceChildren(...Array.from({ length: info.channels }, (_, c) => {
    const meter = document.createElement('div');
    meter.className = 'meter';
    meter.innerHTML = `<span>${c + 1}</span><div></div>`;
    return meter;
  }));
  showTimeBar(info);
  showInstruments(info);
  showFiles(tune);
  $('player').hidden = false;
  paused = true;
  play(0);
}

function play(order) {
  if (!node) return;
  context.resume();
  node.play(Math.max(0, Math.min(order, song.info.songLength - 1)));
  paused = false;
  $('play').textContent = 'pause';
}

// Previous and next order, the arrows and the time bar seek: the song
// comes to the point with the state it has there when played from its start.
function seekOrder(order) {
  if (!node || !status) return;
  context.resume();
  node.seekOrder(Math.max(0, Math.min(order, song.info.songLength - 1)));
  paused = false;
  $('play').textContent = 'pause';
}

function seekFrame(frame) {
  if (!node) return;
  context.resume();
  node.seekFrame(Math.max(0, Math.min(frame, song.info.frames - 1)));
  paused = false;
  $('play').textContent = 'pause';
}

function togglePause() {
  if (!node) return;
  context.resume();
  if (paused) node.resume(); else node.pause();
  paused = !paused;
  $('play').textContent = paused ? 'play' : 'pause';
}

function setVolume(percent) {
  $('volume').value = String(Math.max(0, Math.min(100, percent)));
  node?.setVolume(Number($('volume').value));
}

// ---- the time bar -------------------------------------------------------------

// A mark where each order position is first reached.
function showTimeBar(info) {
  const marks = info.orderFrames.filter((frame) => frame >= 0).map((frame) => {
    const mark = document.createElement('span');
    mark.style.left = `${(100 * frame) / Math.max(info.frames, 1)}%`;
    return mark;
  });
  $('timebar-marks').replaceChildren(...marks);
}

function seekTo(event) {
  if (!song) return;
  const box = $('timebar').getBoundingClientRect();
  const fraction = Math.max(0, Math.min(1, (event.clientX - box.left) / box.width));
  seekFrame(fraction * song.info.frames);
}

// ---- the song's instruments ---------------------------------------------------

function showInstruments(info) {
  const named = info.instruments.map((instrument, i) => ({ ...instrument, number: i + 1 }))
    .filter((instrument) => instrument.name !== '' || instrument.samples.some((name) => name !== ''));
  $('instruments-box').hidden = named.length === 0;
  $('instruments').replaceChildren(...named.map((instrument) => {
    const item = document.createElement('li');
    const samples = instrument.samples.filter((name) => name !== '' && name !== instrument.name);
    item.textContent = `${String(instrument.number).padStart(2, '0')} ${instrument.name}` +
      (samples.length > 0 ? `  (${samples.join(', ')})` : '');
    return item;
  }));
}

// ---- the files made from the song ---------------------------------------------

function baseName(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

function download(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// The program is made as soon as the song is read, for its size.
function showFiles(tune) {
  const shown = song;
  $('program-note').textContent = 'making the program\u2026';
  $('program').disabled = true;
  program = tune.program(song);
  program.then((bytes) => {
    if (song !== shown) return;
    $('program-note').textContent = `${size(bytes.length)}, ${PROGRAM_DOES}`;
    $('program').disabled = false;
  }, (error) => {
    if (song !== shown) return;
    $('program-note').textContent = error.message;
  });
  const info = song.info;
  $('wav-note').textContent = `${size(44 + 4 * info.frames)}, ${time(info.frames)}` +
    `${info.ends ? '' : ' (the song does not end: its first 30 minutes)'}, 16-bit stereo at 44100 Hz`;
  $('wav').disabled = false;
}

async function saveProgram() {
  if (!program) return;
  const shown = song;
  const bytes = await withProgress('making the program', () => program).catch(() => null);
  if (bytes && song === shown) download(bytes, `${baseName(shown.name)}.exe`, 'application/vnd.microsoft.portable-executable');
}

async function saveWav() {
  if (!song) return;
  const tune = await tuneReady;
  const shown = song;
  $('wav').disabled = true;
  try {
    const bytes = await withProgress(`rendering ${shown.name}`, (onprogress) => tune.wav(shown, { onprogress }));
    if (song === shown) download(bytes, `${baseName(shown.name)}.wav`, 'audio/wav');
  } catch (error) {
    showMessage(error.message, true);
  } finally {
    $('wav').disabled = false;
  }
}

// ---- drawing --------------------------------------------------------------------

function draw() {
  requestAnimationFrame(draw);
  if (!song || !status) return;
  const info = song.info;
  const order = Math.min(status.order, info.songLength - 1);
  const pattern = info.orders[order];
  const rows = info.patternRows[pattern];
  $('position').textContent =
    `order ${String(status.order).padStart(3)}/${info.songLength}  pattern ${String(pattern).padStart(3)}  ` +
    `row ${String(status.row).padStart(3)}/${rows}  ${time(status.frames)} / ${time(info.frames)}`;
  $('timebar-fill').style.width = `${Math.min(100, (100 * status.frames) / Math.max(info.frames, 1))}%`;
  const meters = $('meters').children;
  status.levels.forEach((level, c) => {
    if (meters[c]) meters[c].lastChild.style.height = `${level / 10}%`;
  });
  const lines = song.patterns[pattern] ?? [];
  const view = [];
  for (let r = status.row - ROWS_AROUND; r <= status.row + ROWS_AROUND; r++) {
    const text = r >= 0 && r < lines.length ? `${String(r).padStart(3)} \u2502 ${lines[r]}` : '';
    view.push(r === status.row ? `<span class="current">${escape(text)}</span>` : escape(text));
  }
  $('pattern').innerHTML = view.join('\n');
}

function escape(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;');
}

// ---- events ---------------------------------------------------------------------

// The input is emptied once read, so that choosing the same file again reads it again.
$('file').addEventListener('change', () => {
  const files = Array.from($('file').files);
  $('file').value = '';
  openFiles(files);
});
const drop = document.body;
drop.addEventListener('dragover', (e) => { e.preventDefault(); $('drop').classList.add('over'); });
drop.addEventListener('dragleave', () => $('drop').classList.remove('over'));
drop.addEventListener('drop', (e) => {
  e.preventDefault();
  $('drop').classList.remove('over');
  openFiles(e.dataTransfer.files);
});
$('play').addEventListener('click', togglePause);
$('previous').addEventListener('click', () => status && seekOrder(status.order - 1));
$('next').addEventListener('click', () => status && seekOrder(status.order + 1));
$('previous-song').addEventListener('click', async () => select(await tuneReady, current - 1));
$('next-song').addEventListener('click', async () => select(await tuneReady, current + 1));
$('volume').addEventListener('input', () => node?.setVolume(Number($('volume').value)));
$('timebar').addEventListener('click', seekTo);
$('program').addEventListener('click', saveProgram);
$('wav').addEventListener('click', saveWav);
// The player's keys: space pauses, n and p change the song, left and right
// the order position, up and down the volume.
document.addEventListener('keydown', async (e) => {
  if (e.target instanceof HTMLInputElement || e.ctrlKey || e.altKey || e.metaKey) return;
  const keys = {
    ' ': togglePause,
    n: async () => select(await tuneReady, current + 1),
    p: async () => select(await tuneReady, current - 1),
    ArrowLeft: () => status && seekOrder(status.order - 1),
    ArrowRight: () => status && seekOrder(status.order + 1),
    ArrowUp: () => setVolume(Number($('volume').value) + VOLUME_STEP),
    ArrowDown: () => setVolume(Number($('volume').value) - VOLUME_STEP),
  };
  const action = keys[e.key.length === 1 ? e.key.toLowerCase() : e.key];
  if (!action) return;
  e.preventDefault();
  action();
});
// Space on a focused button pauses, as everywhere else on the page, rather
// than pressing the button.
document.addEventListener('keyup', (e) => {
  if (e.key === ' ' && e.target instanceof HTMLButtonElement) e.preventDefault();
});
tuneReady.then(() => showMessage('Ready: drop a song, or several.', false),
  (error) => showMessage(`cannot load the engine: ${error.message}`, true));
requestAnimationFrame(draw);
