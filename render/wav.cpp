/*
 * Builds the RIFF/WAVE header for 16-bit stereo PCM at kOutputRate, and turns seconds into a frame
 * count.
 */
#include "render/wav.h"

#include <cmath>
#include <cstring>

#include "module/image.h"
#include "module/pitch.h"

namespace tune::render {

std::vector<uint8_t> WavHeader(uint64_t frames) {
  // Each frame is 4 bytes: two 16-bit samples.
  const uint32_t dataBytes = static_cast<uint32_t>(frames * 4);
  std::vector<uint8_t> h(kWavHeaderSize);
  std::memcpy(h.data(), "RIFF", 4);
  // The RIFF size counts the bytes after its first 8: the 36 remaining header bytes plus the data.
  WriteU32(h.data() + 4, 36 + dataBytes);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  WriteU32(h.data() + 16, 16);
  WriteU16(h.data() + 20, 1);  // PCM
  WriteU16(h.data() + 22, 2);
  WriteU32(h.data() + 24, kOutputRate);
  // The byte rate is the rate times the 4-byte frame.
  WriteU32(h.data() + 28, kOutputRate * 4);
  WriteU16(h.data() + 32, 4);
  WriteU16(h.data() + 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  WriteU32(h.data() + 40, dataBytes);
  return h;
}

bool SecondsToFrames(double seconds, uint64_t& frames) {
  // Rejects NaN, infinity, negative times and any time longer than kMaxWavFrames.
  if (!std::isfinite(seconds) || seconds < 0 || seconds * kOutputRate > static_cast<double>(kMaxWavFrames)) {
    return false;
  }
  // Rounds to the nearest frame: 1.5 s at 44100 gives 66150.
  frames = static_cast<uint64_t>(std::llround(seconds * kOutputRate));
  return true;
}

}  // namespace tune::render
