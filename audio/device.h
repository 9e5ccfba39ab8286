// The engine's global block (AudioDevice, PlayerState, MixBuffer), the
// device's opening and closing, and the streaming thread.
#pragma once

#include <cstdint>

#include "audio/audio.h"

namespace tune {

// Zeroes the global block, loads `image`, opens the sound device on behalf of
// `window`, starts the looping buffer and the streaming thread. 0 on
// success, -1 on failure (everything created is released again).
int32_t TuneInit(void* window, uint8_t* image);

// Stops the streaming thread (waiting at most 1000 ms) and releases the
// device objects. A second call releases nothing twice.
void TuneShutdown();

}  // namespace tune
