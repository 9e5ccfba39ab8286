// The channel levels of the song loaded offline, for the page's meters.
#include "web/web_api.h"

#include "engine/engine.h"
#include "inspect/channel_level.h"

// The count returned is the header's channel count, while levels are written only for channels
// below both that count and kMaxChannels.
extern "C" uint32_t TuneWebLevels(uint16_t* levels, uint32_t frames) {
  const tune::PlayerState* state = tune::EngineState();
  if (state == nullptr || levels == nullptr) return 0;
  tune::LockRender();
  const uint32_t channels = state->header.channelCount;
  // While the playing flag reads 0, every written level is 0 instead of a ChannelLevel over the
  // last `frames` frames.
  const bool playing = tune::LoadShared(state->playing) != 0;
  for (uint32_t c = 0; c < channels && c < tune::kMaxChannels; ++c) {
    levels[c] = static_cast<uint16_t>(playing ? tune::inspect::ChannelLevel(state->channels[c], frames) : 0);
  }
  // The lock is held from reading the channel count until the last level is written.
  tune::UnlockRender();
  return channels;
}
