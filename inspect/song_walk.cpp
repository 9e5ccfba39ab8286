#include "inspect/song_walk.h"

#include <algorithm>
#include <memory>

#include "engine/engine.h"
#include "module/module.h"

namespace tune::inspect {

SongTiming WalkSong(std::vector<uint8_t>& image, uint32_t order, uint64_t limitFrames) {
  SongTiming walk;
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

}  // namespace tune::inspect
