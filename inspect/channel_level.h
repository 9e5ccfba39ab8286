// How loud each channel plays at one moment, for the level meters of
// `tune play` and of the web page: read from the engine's mix values, without
// touching them.
#pragma once

#include <cstdint>

#include "engine/state.h"

namespace tune::inspect {

// Levels in 1/1000 of the most one channel can contribute (a full-scale
// sample at volume 64).
inline constexpr uint32_t kFullLevel = 1000;

// A channel's level from its mix values: the largest sample point over the
// stretch it has played in the last `frames` frames (back from its position,
// inside the sample), scaled by its mix volume; 0 when it is not mixing.
uint32_t ChannelLevel(const ChannelState& channel, uint32_t frames);

}  // namespace tune::inspect
