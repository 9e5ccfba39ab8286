// tune.js: the tunedemo engine for web pages. Loads the WebAssembly, reads a
// song (XM, MOD, S3M, module image or packed data) and plays it through an
// AudioWorkletNode whose processor (tune-worklet.js) calls the engine's
// offline render for every block: the samples are those of `tune render`,
// as floats (value / 32768). Reading a song and making its files run in a
// worker (tune-worker.js), off the page's thread.
//
//   import { Tune } from './tune.js';
//   const tune = await Tune.load();                  // tune.wasm: converters too
//   const song = await tune.open('song.xm', bytes);   // bytes: a Uint8Array
//   if (!song.ok) throw new Error(song.error);        // the one-line refusal
//   const context = new AudioContext({ sampleRate: 44100 });
//   const node = await tune.createNode(context, song);
//   node.connect(context.destination);
//   node.play(0);                                     // from order position 0
//   node.seekFrame(44100 * 60);                       // to 1:00, with the song's state there
//   node.onstatus = (s) => console.log(s.order, s.row, s.levels);
//   const exe = await tune.program(song);             // the Windows program
//   const wav = await tune.wav(song, { seconds: 30 }); // a WAV file
//
// Tune.load({ converters: false }) takes only tune-player.wasm (module
// images and packed data, no song length, pattern view, program or WAV).

import { wasmImports } from './wasm-imports.js';

export { wasmImports };

const here = new URL('.', import.meta.url);

// The engine's sample rate: the audio context must run at it.
export const SAMPLE_RATE = 44100;

// The worker that reads songs and makes their files: calls as promises.
class Reader {
  constructor(base) {
    this.worker = new Worker(new URL('tune-worker.js', base), { type: 'module' });
    this.calls = new Map();
    this.next = 0;
    this.worker.onmessage = ({ data }) => {
      const call = this.calls.get(data.id);
      if (data.progress) {
        call.onprogress?.(data.progress);
        return;
      }
      this.calls.delete(data.id);
      if (data.error !== undefined) call.reject(new Error(data.error));
      else call.resolve(data.result);
    };
    this.worker.onerror = (event) => {
      for (const call of this.calls.values()) call.reject(new Error(`tune: the worker failed: ${event.message}`));
      this.calls.clear();
    };
  }

  call(command, message = {}, onprogress = null) {
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.calls.set(id, { resolve, reject, onprogress });
      this.worker.postMessage({ id, command, ...message });
    });
  }
}

export class Tune {
  // Fetches and compiles the WebAssembly: tune-player.wasm for the audio
  // worklet, and in the worker tune.wasm (unless `converters` is false) to
  // read files and make programs and WAV files.
  static async load({ base = here, converters = true } = {}) {
    const response = await fetch(new URL('tune-player.wasm', base));
    if (!response.ok) throw new Error(`tune: tune-player.wasm: ${response.status} ${response.statusText}`);
    const playerBytes = await response.arrayBuffer();
    const reader = new Reader(base);
    await reader.call('load', { base: String(new URL(base, globalThis.location?.href)), converters });
    return new Tune(base, playerBytes, reader, converters);
  }

  constructor(base, playerBytes, reader, converters) {
    this.base = base;
    this.playerBytes = playerBytes;
    this.reader = reader;
    this.converters = converters;
    this.worklets = new WeakMap();
    this.songs = 0;
  }

  // Reads a file. Resolves to { ok: true, name, image, warnings, info,
  // patterns } or { ok: false, name, error } with the one line that says why
  // it is refused ("name: problem"). `info` (the song's length, orders,
  // instruments and samples, the conversion's warnings, "rewritten:" and
  // "adjusted:" lines) and `patterns` (each pattern's rows in tracker
  // notation) come with the converters only.
  async open(name, bytes) {
    const song = this.songs++;
    const opened = await this.reader.call('open', { song, name, bytes });
    // The song keeps its file: the worker reads it again when it has read
    // another since.
    return opened.ok ? { ...opened, song, bytes } : opened;
  }

  // The Windows program that plays `song` (a Uint8Array): the bytes that
  // `tune program FILE -o song.exe --program tunedemo.exe` writes, from the
  // tunedemo.exe this site carries. Rejects with the one-line refusal.
  program(song) {
    return this.reader.call('program', { song: song.song, name: song.name, bytes: song.bytes });
  }

  // A WAV file of `song` (a Uint8Array): the bytes of `tune render FILE
  // --seconds S --order K -o x.wav`, the song once through when `seconds` is
  // left out. `onprogress({ done, total })` is told the frames rendered
  // every few seconds of the song.
  async wav(song, { seconds, order = 0, onprogress = null } = {}) {
    const made = await this.reader.call('wav', { song: song.song, name: song.name, bytes: song.bytes, seconds, order },
      onprogress);
    return made.wav;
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
  // Brings the song to where it first reaches order position `order`, or to
  // `frame` frames (44100 a second) after its start, with the state it has
  // there when played from its start (speed, tempo, global volume, the
  // channels' instruments, effect memories and envelopes), and plays on from
  // there. A point beyond the song changes nothing.
  seekOrder(order) { this.port.postMessage({ command: 'seek-order', order }); }
  seekFrame(frame) { this.port.postMessage({ command: 'seek-frame', frame: Math.floor(frame) }); }
  // Holds the song where it is, and goes on from there.
  pause() { this.port.postMessage({ command: 'pause' }); }
  resume() { this.port.postMessage({ command: 'resume' }); }
  stop() { this.port.postMessage({ command: 'stop' }); }
  // Ends the processor for good: no more sound or status.
  close() { this.port.postMessage({ command: 'close' }); }
  // The master volume in percent, 0..100.
  setVolume(percent) { this.port.postMessage({ command: 'volume', percent }); }
}
