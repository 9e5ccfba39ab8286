#include "inspect/song_watch.h"

#include <algorithm>

#include "engine/engine.h"

namespace tune::inspect {

namespace {

uint64_t Place(uint32_t order, uint32_t row) { return static_cast<uint64_t>(order) << 32 | row; }

// Records the place; true when it had been seen before.
bool Known(SongWatch& watch, uint64_t place) { return !watch.seen.insert(place).second; }

}  // namespace

bool LoopRepeating(const PlayerState& state) {
  const uint32_t channels = std::min<uint32_t>(state.header.channelCount, kMaxChannels);
  for (uint32_t c = 0; c < channels; ++c)
    if (state.channels[c].loopCount != 0) return true;
  return false;
}

bool SongCameBack(SongWatch& watch, uint32_t order, uint32_t row, bool loopRepeating) {
  const uint64_t place = Place(order, row);
  if (place == watch.last) return false;
  watch.last = place;
  return Known(watch, place) && !loopRepeating;
}

void BeforeTick(SongWatch& watch, const PlayerState& state) {
  watch.nextOrder = state.nextOrder;
  watch.order = state.order;
  watch.row = state.row;
  watch.patternRows = state.patternRows;
  watch.looping = LoopRepeating(state);
}

bool TickEndsSong(SongWatch& watch, const PlayerState& state) {
  if (state.rowTick == 0) return false;
  // Mirrors the sequencer's choice between the next row of the pattern and
  // a change of order position.
  const bool switched = watch.nextOrder != -1 || watch.row + 1 >= watch.patternRows;
  const uint32_t target = watch.nextOrder != -1 ? static_cast<uint32_t>(watch.nextOrder) : watch.order + 1;
  if (switched && watch.started && target >= state.header.songLength) return true;
  watch.started = true;
  // A loop jump stays in the order position and keeps the loop counters;
  // rows played again under a running loop are repeats, not a return.
  const bool loopRepeat = watch.looping && !(switched && target != watch.order);
  return Known(watch, Place(state.order, state.row)) && !loopRepeat;
}

}  // namespace tune::inspect
