#include "engine/engine.h"

// Placeholder until the sequencer lands.
namespace tune {
namespace {
void NoCommand(PlayerState&, ChannelState&) {}
}  // namespace
const CommandHandler CommandTable[kCommandCount] = {};
void ProcessTick(PlayerState&) {}
void TriggerNote(PlayerState&, ChannelState&) {}
void RunCommand(PlayerState& s, ChannelState& c, uint32_t index) {
  if (CommandTable[index]) CommandTable[index](s, c); else NoCommand(s, c);
}
int32_t ClampPeriod(const PlayerState& s, int32_t period) {
  if (period <= s.header.minPeriod) period = s.header.minPeriod;
  if (period >= s.header.maxPeriod) period = s.header.maxPeriod;
  return period;
}
}  // namespace tune
