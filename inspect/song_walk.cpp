/*
 * Runs the sequencer alone over a module image from order `order`, tick by tick with no mixing,
 * until the end-of-song watch reports an end or `limitFrames` is reached, and records the frame at
 * which each order position is first reached. The engine state bound on entry is saved first and
 * rebound on both return paths.
 */
#include "inspect/song_walk.h"

#include <algorithm>
#include <memory>

#include "audio/audio.h"
#include "engine/engine.h"
#include "inspect/song_watch.h"
#include "module/module.h"

namespace tune::inspect {

SongTiming WalkSong(std::vector<uint8_t>& image, uint32_t order, uint64_t limitFrames, const SongWatch* known,
                    SongWatch* played) {
  SongTiming walk;
  walk.orderStart.fill(kNeverReached);
  PlayerState* const bound = EngineState();
  auto state = std::make_unique<PlayerState>();
  if (LoadModule(*state, image.data()) != 0) {
    BindEngineState(bound);
    return walk;
  }
  TunePlay(order);
  const PlayerState& s = *state;
  SongWatch watch = MakeSongWatch(s);
  if (known != nullptr) AddPlayed(watch, *known);
  while (walk.frames < limitFrames) {
    // Each render step is capped at the frames still left before the limit, clamped to 32 bits for
    // the render call.
    const uint32_t most = static_cast<uint32_t>(std::min<uint64_t>(limitFrames - walk.frames, UINT32_MAX));
    const TickStep step = RenderToNextTick(most, nullptr);
    if (step.ticked) {
      if (TickEndsSong(watch, s)) {
        walk.ended = true;
        break;
      }
      // kMaxOrders is 256, a power of two, so the mask keeps any order inside orderStart.
      uint64_t& start = walk.orderStart[s.order & (kMaxOrders - 1)];
      if (start == kNeverReached) start = walk.frames;
    }
    walk.frames += step.frames;
  }
  if (played != nullptr) *played = std::move(watch);
  // Rebinds the earlier state before `state` is freed at return.
  BindEngineState(bound);
  return walk;
}

}  // namespace tune::inspect
