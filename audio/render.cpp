#include "audio/audio.h"

// Placeholder until the render loop lands.
namespace tune {
void RenderAudio(uint32_t, int32_t*) {}
void ClipToPcm16(const int32_t*, uint8_t*, uint32_t) {}
}  // namespace tune
