// What the audio folder offers: the channel mixer, the render loop with the
// 16-bit conversion, and (device.h) the device and streaming thread.
#pragma once

#include <cstdint>

#include "engine/state.h"

namespace tune {

inline constexpr uint32_t kMixBufferFrames = 65536;

// Clears `count` frames at `output` and adds every active channel into them.
// Returns output + 2 * count.
int32_t* MixChannels(PlayerState& state, uint32_t count, int32_t* output);

// Fills `count` stereo frames (two int32 each) at `output` from the engine's
// state, ticking the sequencer when a tick is due. Holds the render lock for
// the call; renders silence while the engine is not playing.
void RenderAudio(uint32_t count, int32_t* output);

// Converts bytes / 2 values from `source` to little-endian int16 at
// `destination`, clamped to +-32500.
void ClipToPcm16(const int32_t* source, uint8_t* destination, uint32_t bytes);

}  // namespace tune
