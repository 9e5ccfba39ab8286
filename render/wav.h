// WAVE files of the engine's output: 16-bit stereo PCM at 44100 Hz, behind
// the standard 44-byte header. `tune render` writes them, the web page makes
// them in memory.
#pragma once

#include <cstdint>
#include <vector>

namespace tune::render {

inline constexpr uint32_t kWavHeaderSize = 44;
// The most frames a WAVE file's 32-bit sizes can count.
inline constexpr uint64_t kMaxWavFrames = (0xFFFFFFFFull - (kWavHeaderSize - 8)) / 4;

// The header for `frames` frames (at most kMaxWavFrames).
std::vector<uint8_t> WavHeader(uint64_t frames);

// A length in seconds as frames at 44100 Hz, rounded to the nearest frame.
// False for a length that is not finite, negative, or more than a WAVE file
// holds.
bool SecondsToFrames(double seconds, uint64_t& frames);

}  // namespace tune::render
