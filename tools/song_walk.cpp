#include "tools/song_walk.h"

#include <algorithm>
#include <memory>

#include "engine/engine.h"
#include "module/module.h"

namespace tune::tool {

void TickWatch::Before() {
  nextOrder_ = state_.nextOrder;
  order_ = state_.order;
  row_ = state_.row;
  patternRows_ = state_.patternRows;
  looping_ = false;
  const uint32_t channels = std::min<uint32_t>(state_.header.channelCount, kMaxChannels);
  for (uint32_t c = 0; c < channels; ++c) looping_ = looping_ || state_.channels[c].loopCount != 0;
}

bool TickWatch::After() {
  if (state_.rowTick == 0) return false;
  // Mirrors the sequencer's choice between the next row of the pattern
  // and a change of order position.
  const bool switched = nextOrder_ != -1 || row_ + 1 >= patternRows_;
  const uint32_t target = nextOrder_ != -1 ? static_cast<uint32_t>(nextOrder_) : order_ + 1;
  if (switched && started_ && target >= state_.header.songLength) return true;
  started_ = true;
  // A loop jump stays in the order position and keeps the loop counters;
  // rows played again under a running loop are repeats, not a return.
  const bool loopRepeat = looping_ && !(switched && target != order_);
  const uint64_t place = (static_cast<uint64_t>(state_.order) << 32) | state_.row;
  const bool fresh = visited_.insert(place).second;
  return !fresh && !loopRepeat;
}

SongWalk WalkSong(std::vector<uint8_t>& image, uint32_t order, uint64_t limitFrames) {
  SongWalk walk;
  walk.orderStart.fill(kNeverReached);
  PlayerState* const bound = EngineState();
  auto state = std::make_unique<PlayerState>();
  if (LoadModule(*state, image.data()) != 0) {
    BindEngineState(bound);
    return walk;
  }
  TunePlay(order);
  PlayerState& s = *state;
  TickWatch watch(s);
  // The render loop's clock without the mixing: a tick lasts its share of
  // frames in 1/256 frame, the remainder carried on.
  while (walk.frames < limitFrames) {
    if (s.tickPhase < 256) {
      watch.Before();
      ProcessTick(s);
      s.tickPhase += s.tickLength;
      if (watch.After()) {
        walk.ended = true;
        break;
      }
      uint64_t& start = walk.orderStart[s.order & (kMaxOrders - 1)];
      if (start == kNeverReached) start = walk.frames;
    }
    const uint64_t n = std::min<uint64_t>(s.tickPhase >> 8, limitFrames - walk.frames);
    s.tickPhase -= static_cast<uint32_t>(n) * 256;
    walk.frames += n;
  }
  BindEngineState(bound);
  return walk;
}

}  // namespace tune::tool
