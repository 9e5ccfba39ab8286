#include "audio/audio.h"

// Placeholder until the mixer lands.
namespace tune {
int32_t* MixChannels(PlayerState&, uint32_t count, int32_t* output) { return output + 2 * count; }
}  // namespace tune
