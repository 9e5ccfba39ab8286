// The render loop: sequencer ticks interleaved with mixing so that every tick
// lasts exactly its share of output frames (the tick clock counts 1/256
// frame and carries the remainder from tick to tick), and the conversion of
// the 32-bit mix into clamped 16-bit samples.
#include <algorithm>
#include <bit>
#include <cstring>

#include "audio/audio.h"
#include "engine/engine.h"

namespace tune {

void RenderAudio(uint32_t count, int32_t* output) {
  PlayerState* state = EngineState();
  if (state == nullptr) {
    std::memset(output, 0, static_cast<size_t>(count) * 2 * sizeof(int32_t));
    return;
  }
  LockRender();
  PlayerState& s = *state;
  s.framesLeft = count;
  if (LoadShared(s.playing) == 0) {
    std::memset(output, 0, static_cast<size_t>(count) * 2 * sizeof(int32_t));
  } else {
    while (s.framesLeft > 0) {
      if (s.tickPhase < 256) {
        // A tick length of 0 (left by a header tempo of 0, which the
        // validator refuses) would run ticks forever without a frame: the
        // engine stands still and the rest is silence.
        if (s.tickLength == 0) {
          std::memset(output, 0, static_cast<size_t>(s.framesLeft) * 2 * sizeof(int32_t));
          s.framesLeft = 0;
          break;
        }
        ProcessTick(s);
        RunDeferredPlay(s);
        s.tickPhase += s.tickLength;
      }
      const uint32_t n = std::min(s.tickPhase >> 8, s.framesLeft);
      s.tickPhase -= n * 256;
      s.framesLeft -= n;
      output = MixChannels(s, n, output);
    }
  }
  UnlockRender();
}

namespace {

// Blocks of a fixed size let the compiler turn the clamp into vector
// min/max/pack instructions even where it keeps loops of unknown length
// scalar; the tail goes value by value.
constexpr uint32_t kClipBlock = 16;

inline int16_t Clip(int32_t x) {
  return static_cast<int16_t>(std::clamp(x, -32500, 32500));
}

inline void StoreLittleEndian(uint8_t* destination, const int16_t* values, uint32_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(destination, values, n * sizeof(int16_t));
  } else {
    for (uint32_t i = 0; i < n; ++i) WriteU16(destination + 2 * i, static_cast<uint16_t>(values[i]));
  }
}

}  // namespace

void ClipToPcm16(const int32_t* source, uint8_t* destination, uint32_t bytes) {
  const uint32_t k = bytes >> 1;
  uint32_t i = 0;
  int16_t block[kClipBlock];
  for (; i + kClipBlock <= k; i += kClipBlock) {
    for (uint32_t j = 0; j < kClipBlock; ++j) block[j] = Clip(source[i + j]);
    StoreLittleEndian(destination + 2 * i, block, kClipBlock);
  }
  for (; i < k; ++i) {
    const int16_t v = Clip(source[i]);
    StoreLittleEndian(destination + 2 * i, &v, 1);
  }
}

}  // namespace tune
