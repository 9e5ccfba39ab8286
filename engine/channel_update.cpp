#include "engine/engine.h"

// Placeholder until envelopes and pitch land.
namespace tune {
void UpdateChannel(PlayerState&, ChannelState&) {}
uint32_t PeriodToFrequency(int32_t) { return 0; }
}  // namespace tune
