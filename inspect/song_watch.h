// Tells when a song has first come back to a place (order position and row)
// that it has already played: the end of the order list, or a jump back.
// The repeats of a pattern loop do not count. Places are kept at full width,
// so that row 256 of a long pattern is not row 0.
//
// `tune render` watches every tick (BeforeTick and TickEndsSong around the
// render call that runs it); `tune play`, whose engine runs on the streaming
// thread, looks now and then (SongCameBack).
#pragma once

#include <cstdint>
#include <unordered_set>

#include "engine/state.h"

namespace tune::inspect {

struct SongWatch {
  std::unordered_set<uint64_t> seen;  // places played: order << 32 | row
  uint64_t last = ~uint64_t{0};       // the place seen at the latest look
  // What BeforeTick saw, for TickEndsSong.
  bool started = false;
  int32_t nextOrder = -1;
  uint32_t order = 0;
  uint32_t row = 0;
  uint32_t patternRows = 0;
  bool looping = false;
};

// True while some channel's pattern-loop counter runs.
bool LoopRepeating(const PlayerState& state);

// One look at the engine's place and whether a pattern loop is repeating.
// Only a move to another place counts, as a row is seen many times over.
// True when the song has come back to a place already seen.
bool SongCameBack(SongWatch& watch, uint32_t order, uint32_t row, bool loopRepeating);

// Before the render call that runs the next tick.
void BeforeTick(SongWatch& watch, const PlayerState& state);
// After it: true when the tick just run starts a row that ends the song (the
// order list runs out, or the row was played before).
bool TickEndsSong(SongWatch& watch, const PlayerState& state);

}  // namespace tune::inspect
