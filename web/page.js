// The page: reads a dropped or chosen file with tune.js, shows its refusal
// or its warnings, and plays it with the controls, the position, the level
// meters and the pattern view.
import { Tune, SAMPLE_RATE } from './tune.js';

const $ = (id) => document.getElementById(id);
const ROWS_AROUND = 8;  // rows shown above and below the current one

const tuneReady = Tune.load();
let context = null;
let node = null;
let song = null;
let status = null;
let paused = true;

// For scripts that drive the page (the browser tests): the loaded engine.
window.tunePage = { ready: tuneReady };

function time(frames) {
  const tenths = Math.floor(frames / (SAMPLE_RATE / 10));
  const minutes = Math.floor(tenths / 600);
  const seconds = ((tenths % 600) / 10).toFixed(1).padStart(4, '0');
  return `${minutes}:${seconds}`;
}

function showMessage(text, refused) {
  $('message').textContent = text;
  $('message').classList.toggle('refused', refused);
}

async function openFile(file) {
  const tune = await tuneReady;
  const bytes = new Uint8Array(await file.arrayBuffer());
  const opened = tune.open(file.name, bytes);
  $('warnings').replaceChildren(...(opened.warnings ?? []).map((line) => {
    const item = document.createElement('li');
    item.textContent = line;
    return item;
  }));
  if (!opened.ok) {
    showMessage(opened.error, true);
    return;
  }
  const info = opened.info;
  showMessage(`${file.name}: ${info.kind}, ${info.channels} channels, ${info.songLength} orders, ` +
    `${time(info.frames)}${info.ends ? '' : '+'}`, false);
  await startSong(tune, opened);
}

async function startSong(tune, opened) {
  node?.disconnect();
  context ??= new AudioContext({ sampleRate: SAMPLE_RATE });
  song = opened;
  status = null;
  node = await tune.createNode(context, song, { volume: Number($('volume').value) });
  node.onstatus = (s) => { status = s; };
  node.connect(context.destination);
  $('title').textContent = song.info.title || song.name;
  $('meters').replaceChildren(...Array.from({ length: song.info.channels }, (_, c) => {
    const meter = document.createElement('div');
    meter.className = 'meter';
    meter.innerHTML = `<span>${c + 1}</span><div></div>`;
    return meter;
  }));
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

function togglePause() {
  if (!node) return;
  context.resume();
  if (paused) node.resume(); else node.pause();
  paused = !paused;
  $('play').textContent = paused ? 'play' : 'pause';
}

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

$('file').addEventListener('change', () => {
  if ($('file').files.length > 0) openFile($('file').files[0]);
});
const drop = document.body;
drop.addEventListener('dragover', (e) => { e.preventDefault(); $('drop').classList.add('over'); });
drop.addEventListener('dragleave', () => $('drop').classList.remove('over'));
drop.addEventListener('drop', (e) => {
  e.preventDefault();
  $('drop').classList.remove('over');
  if (e.dataTransfer.files.length > 0) openFile(e.dataTransfer.files[0]);
});
$('play').addEventListener('click', togglePause);
$('previous').addEventListener('click', () => status && play(status.order - 1));
$('next').addEventListener('click', () => status && play(status.order + 1));
$('volume').addEventListener('input', () => node?.setVolume(Number($('volume').value)));
tuneReady.then(() => showMessage('Ready: drop a song.', false),
  (error) => showMessage(`cannot load the engine: ${error.message}`, true));
requestAnimationFrame(draw);
