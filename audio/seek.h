// Seeking: the song brought to a point with the state it has there when it
// is played from its start, not the header's. The song is played silently
// in a state of its own beside the engine's (about a thousand times faster
// than real time: no mixing, the channels' sample positions moved on as
// when heard), then the engine takes that state over in one step under the
// render lock, so the frames after the seek equal those of the song played
// through to that point.
//
// Planning reads only what loading made, and may run while the engine plays
// on another thread; applying takes the render lock for a copy of the
// state. Both allocate (the plan's state and watch): not for the audio path.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/song_end.h"
#include "engine/state.h"

namespace tune {

enum class SeekOutcome : uint8_t {
  kReached,    // the song, played from `from`, comes to the point
  kUnreached,  // (an order) the song ends, or plays 30 minutes, first:
               // the plan starts at the order with the header's state, as
               // TunePlay does
  kRefused,    // an order beyond the song, a frame at or past its end, or no
               // song loaded: nothing to apply
};

struct SeekPlan {
  SeekOutcome outcome = SeekOutcome::kRefused;
  std::unique_ptr<PlayerState> state;  // the song at the point; null when refused
  SongWatch watch;                     // the end-of-song watch at the point
  uint64_t frame = 0;                  // frames played from `from` to the point
};

// The point where the song of the bound engine, started at order position
// `from` with the header's state, first reaches order position `order`
// (whatever row it enters there): right after the tick that plays that row,
// before its first frame, so that the position reads `order` at once. The
// plan's watch has seen that tick. `order` and `from` lie below the song's
// length; `order` == `from` is the start itself.
// With `known`, the places it has played count as played before the start
// (a subsong ends where it runs into an earlier one).
SeekPlan PlanSeekToOrder(uint32_t order, uint32_t from = 0, const SongWatch* known = nullptr);

// The point `frame` frames (kOutputRate a second) after the song's start at
// `from`; refused when the song ends (song_end.h) at or before that frame.
SeekPlan PlanSeekToFrame(uint64_t frame, uint32_t from = 0, const SongWatch* known = nullptr);

// Has the bound engine take over the plan's state and play on from there
// (it plays afterwards even if it was stopped). The master volume and the
// sync callback stay. Returns false, changing nothing, for a refused plan.
// Not from inside a render call (a sync callback).
bool ApplySeek(const SeekPlan& plan);

}  // namespace tune
