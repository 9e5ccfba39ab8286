// tune.js: the tunedemo engine for web pages. Loads the WebAssembly, reads a
// song (XM, MOD, S3M, module image or packed data) and plays it through an
// AudioWorkletNode whose processor (tune-worklet.js) calls the engine's
// offline render for every block: the samples are those of `tune render`,
// as floats (value / 32768).
//
//   import { Tune } from './tune.js';
//   const tune = await Tune.load();                  // tune.wasm: converters too
//   const song = tune.open('song.xm', bytes);         // bytes: a Uint8Array
//   if (!song.ok) throw new Error(song.error);        // the one-line refusal
//   const context = new AudioContext({ sampleRate: 44100 });
//   const node = await tune.createNode(context, song);
//   node.connect(context.destination);
//   node.play(0);                                     // from order position 0
//   node.onstatus = (s) => console.log(s.order, s.row, s.levels);
//
// Tune.load({ converters: false }) takes only tune-player.wasm (module
// images and packed data, no song length or pattern view).

import { wasmImports } from './wasm-imports.js';

export { wasmImports };

const here = new URL('.', import.meta.url);

// The engine's sample rate: the audio context must run at it.
export const SAMPLE_RATE = 44100;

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

  putString(text) {
    const utf8 = new TextEncoder().encode(text);
    const pointer = this.put(new Uint8Array([...utf8, 0]));
    return pointer;
  }

  string(pointer) {
    const memory = new Uint8Array(this.x.memory.buffer);
    let end = pointer;
    while (memory[end] !== 0) end++;
    return new TextDecoder().decode(memory.subarray(pointer, end));
  }

  free(pointer) { this.x.free(pointer); }
}

const PROBLEM_BYTES = 256;

export class Tune {
  // Fetches and compiles the WebAssembly: tune-player.wasm for the audio
  // worklet, and tune.wasm (unless `converters` is false) to read files.
  static async load({ base = here, converters = true } = {}) {
    const fetchModule = async (name) => {
      const response = await fetch(new URL(name, base));
      if (!response.ok) throw new Error(`tune: ${name}: ${response.status} ${response.statusText}`);
      const bytes = await response.arrayBuffer();
      return { bytes, module: await WebAssembly.compile(bytes) };
    };
    const player = await fetchModule('tune-player.wasm');
    const reader = converters ? await fetchModule('tune.wasm') : player;
    return new Tune(base, player.bytes, new Engine(reader.module), converters);
  }

  constructor(base, playerBytes, reader, converters) {
    this.base = base;
    this.playerBytes = playerBytes;
    this.reader = reader;
    this.converters = converters;
    this.worklets = new WeakMap();
  }

  // Reads a file. Returns { ok: true, image, warnings, info, patterns } or
  // { ok: false, error } with the one line that says why it is refused
  // ("name: problem"). `info` and `patterns` (each pattern's rows in tracker
  // notation) come with the converters only.
  open(name, bytes) {
    return this.converters ? this.openWithConverters(name, bytes) : this.openImage(name, bytes);
  }

  openWithConverters(name, bytes) {
    const e = this.reader;
    const namePointer = e.putString(name);
    const data = e.put(bytes);
    const result = e.x.TuneWebOpen(namePointer, data, bytes.length);
    e.free(data);
    e.free(namePointer);
    if (result !== 0) return { ok: false, error: e.string(e.x.TuneWebError()) };
    const image = e.bytes(e.x.TuneWebImage(), e.x.TuneWebImageSize()).slice();
    const warnings = e.string(e.x.TuneWebWarnings()).split('\n').filter((line) => line !== '');
    const info = JSON.parse(e.string(e.x.TuneWebSongJson()));
    const patterns = info.patternRows.map((_, p) =>
      e.string(e.x.TuneWebPatternText(p)).split('\n').filter((line) => line !== ''));
    return { ok: true, name, image, warnings, info, patterns };
  }

  // Without the converters: packed data is unpacked, and the image checked.
  openImage(name, bytes) {
    const e = this.reader;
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
    if (image === null) return { ok: false, error: `${name}: ${error}` };
    return { ok: true, name, image, warnings: [], info: null, patterns: null };
  }

  // An AudioWorkletNode that plays `song` in `context` (which must run at
  // 44100 Hz). With `autoplay` it starts at order position `order` at once;
  // otherwise it waits for play().
  async createNode(context, song, { autoplay = false, order = 0, volume = 100 } = {}) {
    if (context.sampleRate !== SAMPLE_RATE) {
      throw new Error(`tune: the audio context runs at ${context.sampleRate} Hz, the engine at ${SAMPLE_RATE}`);
    }
    if (!this.worklets.has(context)) {
      this.worklets.set(context, context.audioWorklet.addModule(new URL('tune-worklet.js', this.base)));
    }
    await this.worklets.get(context);
    return new TuneNode(context, {
      wasm: this.playerBytes, image: song.image, autoplay, order, volume,
      orderFrames: song.info?.orderFrames ?? [],
    });
  }

  // Renders the first `frames` frames of `song` through the same worklet in
  // an OfflineAudioContext. Returns { left, right }, Float32Arrays.
  async renderOffline(song, frames, options = {}) {
    const context = new OfflineAudioContext(2, frames, SAMPLE_RATE);
    const node = await this.createNode(context, song, { autoplay: true, ...options });
    node.connect(context.destination);
    const buffer = await context.startRendering();
    return { left: buffer.getChannelData(0), right: buffer.getChannelData(1) };
  }
}

// The node: control calls go to the processor as messages, and its status
// comes back about 40 times a second through onstatus:
// { playing, paused, order, row, frames, levels } (frames: where the song
// is, at 44100 Hz, counted from order 0 when the song's walk knows the
// order's start; levels: 0..1000 per channel).
export class TuneNode extends AudioWorkletNode {
  constructor(context, options) {
    super(context, 'tune-player', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2], processorOptions: options,
    });
    this.onstatus = null;
    this.onerror = null;
    this.port.onmessage = ({ data }) => {
      if (data.error !== undefined) this.onerror?.(data.error);
      else this.onstatus?.(data);
    };
  }

  // Starts the song again at order position `order`.
  play(order = 0) { this.port.postMessage({ command: 'play', order }); }
  // Holds the song where it is, and goes on from there.
  pause() { this.port.postMessage({ command: 'pause' }); }
  resume() { this.port.postMessage({ command: 'resume' }); }
  stop() { this.port.postMessage({ command: 'stop' }); }
  // The master volume in percent, 0..100.
  setVolume(percent) { this.port.postMessage({ command: 'volume', percent }); }
}
