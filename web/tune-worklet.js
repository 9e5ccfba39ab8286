// The audio worklet's processor: an instance of tune-player.wasm with the
// song loaded offline, rendering each block with TuneRender and handing the
// 16-bit samples on as floats (value / 32768, exact in a float).
import { wasmImports } from './wasm-imports.js';

// How often the status goes to the node: every 1024 frames, about 23 ms.
const STATUS_FRAMES = 1024;
const MAX_CHANNELS = 32;

class TuneProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { wasm, image, autoplay, order, volume, orderFrames } = options.processorOptions;
    const module = new WebAssembly.Module(wasm);
    this.x = new WebAssembly.Instance(module, wasmImports(module)).exports;
    this.x._initialize?.();
    this.orderFrames = orderFrames;
    this.paused = false;
    this.stopped = true;      // TuneLoad leaves the song stopped
    this.frames = 0;          // where the song is, at 44100 Hz
    this.sinceStatus = 0;
    this.blockFrames = 0;
    this.block = 0;           // the engine's buffer for one block, 2 x int16 a frame
    this.levels = this.x.malloc(2 * MAX_CHANNELS);
    // The engine keeps the image and decodes its samples in place: a copy of
    // its own, checked before it is loaded.
    this.image = this.x.malloc(Math.max(image.length, 1));
    new Uint8Array(this.x.memory.buffer, this.image, image.length).set(image);
    this.loaded = this.x.TuneCheckImage(this.image, image.length, 0, 0) === 0 && this.x.TuneLoad(this.image) === 0;
    if (!this.loaded) {
      this.port.postMessage({ error: 'not a module image' });
      return;
    }
    this.x.TuneSetVolume(this.x.TuneVolumeFromPercent(volume));
    if (autoplay) this.play(order);
    this.port.onmessage = ({ data }) => this.command(data);
  }

  play(order) {
    this.x.TuneStop();
    this.x.TunePlay(order);
    this.paused = false;
    this.stopped = false;
    const start = this.orderFrames[order];
    this.frames = start !== undefined && start >= 0 ? start : 0;
  }

  // Seeks bring the song to a point with the state it has there when
  // played from its start (speed, tempo, global volume, the channels), and
  // play on from there; a point beyond the song changes nothing.
  seekOrder(order) {
    const reached = this.x.TuneSeekOrder(order);
    if (reached < 0) return;
    this.paused = false;
    this.stopped = false;
    const start = this.orderFrames[order];
    this.frames = reached === 0 && start !== undefined && start >= 0 ? start : 0;
  }

  seekFrame(frame) {
    if (this.x.TuneSeekFrame(frame) !== 0) return;
    this.paused = false;
    this.stopped = false;
    this.frames = frame;
  }

  command(message) {
    switch (message.command) {
      case 'play': this.play(message.order); break;
      case 'seek-order': this.seekOrder(message.order); break;
      case 'seek-frame': this.seekFrame(message.frame); break;
      case 'pause': this.paused = true; break;
      case 'resume': this.paused = false; break;
      case 'stop': this.x.TuneStop(); this.paused = false; this.stopped = true; break;
      case 'close': this.loaded = false; return;
      case 'volume': this.x.TuneSetVolume(this.x.TuneVolumeFromPercent(message.percent)); break;
    }
    this.sendStatus();
  }

  sendStatus() {
    const x = this.x;
    const channels = x.TuneWebLevels(this.levels, STATUS_FRAMES);
    const levels = Array.from(new Uint16Array(x.memory.buffer, this.levels, channels));
    const position = x.TuneGetPosition();
    this.port.postMessage({
      playing: !this.stopped && !this.paused, paused: this.paused, order: position >> 8, row: position & 255, frames: this.frames, levels,
    });
  }

  process(inputs, outputs) {
    if (!this.loaded) return false;
    const [left, right] = outputs[0];
    const count = left.length;
    if (!this.paused && !this.stopped) {
      if (count > this.blockFrames) {
        if (this.block) this.x.free(this.block);
        this.block = this.x.malloc(4 * count);
        this.blockFrames = count;
      }
      this.x.TuneRender(this.block, count);
      const samples = new Int16Array(this.x.memory.buffer, this.block, 2 * count);
      for (let i = 0; i < count; i++) {
        left[i] = samples[2 * i] / 32768;
        right[i] = samples[2 * i + 1] / 32768;
      }
      this.frames += count;
    }
    this.sinceStatus += count;
    if (this.sinceStatus >= STATUS_FRAMES) {
      this.sinceStatus = 0;
      this.sendStatus();
    }
    return true;
  }
}

registerProcessor('tune-player', TuneProcessor);
