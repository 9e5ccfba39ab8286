// tune-worker.js: the engine's reading and writing off the page's main
// thread. A module worker that tune.js starts: it reads songs (unpacks,
// converts, checks), and makes the Windows program and the WAV file of a
// song, with the engine's own code (the bytes of `tune program` and `tune
// render`). Messages: { id, command, ...arguments } in; { id, result } or
// { id, error } out, and { id, progress: { done, total } } while a WAV file
// renders.
import { wasmImports } from './wasm-imports.js';

// An instance of the engine with helpers for its memory.
class Engine {
  constructor(module) {
    this.x = new WebAssembly.Instance(module, wasmImports(module)).exports;
    this.x._initialize?.();
  }

  bytes(pointer, size) { return new Uint8Array(this.x.memory.buffer, pointer, size); }

  // Copies `data` into the engine's memory; free the result with free().
  put(data) {
    const pointer = this.x.malloc(Math.max(data.length, 1));
    this.bytes(pointer, data.length).set(data);
    return pointer;
  }

  putString(text) { return this.put(new Uint8Array([...new TextEncoder().encode(text), 0])); }

  string(pointer) {
    const memory = new Uint8Array(this.x.memory.buffer);
    let end = pointer;
    while (memory[end] !== 0) end++;
    return new TextDecoder().decode(memory.subarray(pointer, end));
  }

  free(pointer) { this.x.free(pointer); }

  // The file the engine made last (a program or a WAV file), copied out.
  output() { return this.bytes(this.x.TuneWebOutput(), this.x.TuneWebOutputSize()).slice(); }
}

const PROBLEM_BYTES = 256;
// Passes of at most 16376 frames rendered between two progress messages:
// about 3 seconds of the song each time.
const PASSES_PER_STEP = 8;
// The name the program's refusals carry, as `tune program --program tunedemo.exe` says them.
const PROGRAM_NAME = 'tunedemo.exe';

let base = null;
let engine = null;
let converters = true;
let program = null;     // a promise of tunedemo.exe's bytes, fetched once
let currentSong = -1;   // the id of the song the engine read last

// Reads a file with the converters: the song, or its one-line refusal.
function openWithConverters(name, bytes) {
  const e = engine;
  const namePointer = e.putString(name);
  const data = e.put(bytes);
  const result = e.x.TuneWebOpen(namePointer, data, bytes.length);
  e.free(data);
  e.free(namePointer);
  if (result !== 0) return { ok: false, name, error: e.string(e.x.TuneWebError()) };
  const image = e.bytes(e.x.TuneWebImage(), e.x.TuneWebImageSize()).slice();
  const info = JSON.parse(e.string(e.x.TuneWebSongJson()));
  const patterns = info.patternRows.map((_, p) =>
    e.string(e.x.TuneWebPatternText(p)).split('\n').filter((line) => line !== ''));
  return { ok: true, name, image, warnings: info.warnings, info, patterns };
}

// Without the converters: packed data is unpacked, and the image checked.
function openImage(name, bytes) {
  const e = engine;
  const problem = e.x.malloc(PROBLEM_BYTES);
  const data = e.put(bytes);
  let image = null;
  let error = '';
  const packed = bytes.length >= 2 && bytes[0] === 0x51 && bytes[1] === 0x56;  // "QV"
  if (packed) {
    const size = e.x.TunePackedSize(data, bytes.length);
    const out = e.x.malloc(Math.max(size, 1));
    if (e.x.TuneUnpack(data, bytes.length, out, size, problem, PROBLEM_BYTES) === size && size > 0) {
      image = e.bytes(out, size).slice();
    } else {
      error = e.string(problem) || 'cannot unpack';
    }
    e.free(out);
  } else {
    image = bytes.slice();
  }
  if (image !== null) {
    const copy = e.put(image);
    if (e.x.TuneCheckImage(copy, image.length, problem, PROBLEM_BYTES) !== 0) {
      error = e.string(problem);
      image = null;
    }
    e.free(copy);
  }
  e.free(data);
  e.free(problem);
  if (image === null) return { ok: false, name, error: `${name}: ${error}` };
  return { ok: true, name, image, warnings: [], info: null, patterns: null };
}

function open({ song, name, bytes }) {
  currentSong = -1;
  const opened = converters ? openWithConverters(name, bytes) : openImage(name, bytes);
  if (opened.ok) currentSong = song;
  return opened;
}

// Has the engine hold `song` (read again when another was read since).
function select({ song, name, bytes }) {
  if (!converters) throw new Error('tune: the player alone makes no programs or WAV files');
  if (currentSong === song) return;
  const opened = open({ song, name, bytes });
  if (!opened.ok) throw new Error(opened.error);
}

async function makeProgram(message) {
  program ??= fetch(new URL(PROGRAM_NAME, base)).then(async (response) => {
    if (!response.ok) throw new Error(`${PROGRAM_NAME}: this site carries no Windows program (${response.status})`);
    return new Uint8Array(await response.arrayBuffer());
  });
  const bytes = await program.catch((error) => { program = null; throw error; });
  select(message);
  const e = engine;
  const name = e.putString(PROGRAM_NAME);
  const data = e.put(bytes);
  const result = e.x.TuneWebProgram(name, data, bytes.length);
  e.free(data);
  e.free(name);
  if (result !== 0) throw new Error(e.string(e.x.TuneWebError()));
  return e.output();
}

function makeWav(message) {
  select(message);
  const e = engine;
  const seconds = message.seconds ?? -1;
  const total = e.x.TuneWebWavStart(seconds, message.order ?? 0);
  if (total < 0) throw new Error(e.string(e.x.TuneWebError()));
  let state = 0;
  while (state === 0) {
    state = e.x.TuneWebWavStep(PASSES_PER_STEP);
    if (state === 0) postMessage({ id: message.id, progress: { done: e.x.TuneWebWavFrames(), total } });
  }
  const wav = e.output();
  return { wav, endless: state === 2 };
}

const commands = {
  async load(message) {
    base = new URL(message.base);
    converters = message.converters;
    const response = await fetch(new URL(converters ? 'tune.wasm' : 'tune-player.wasm', base));
    if (!response.ok) throw new Error(`tune: ${response.url}: ${response.status} ${response.statusText}`);
    engine = new Engine(await WebAssembly.compile(await response.arrayBuffer()));
    return true;
  },
  open,
  program: makeProgram,
  wav: makeWav,
};

// One message at a time, in order: the engine holds one song.
let queue = Promise.resolve();
onmessage = ({ data }) => {
  queue = queue.then(async () => {
    try {
      const result = await commands[data.command](data);
      const transfer = [result?.image?.buffer, result?.buffer, result?.wav?.buffer].filter(Boolean);
      postMessage({ id: data.id, result }, transfer);
    } catch (error) {
      postMessage({ id: data.id, error: error.message ?? String(error) });
    }
  });
};
