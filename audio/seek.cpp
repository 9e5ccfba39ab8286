#include "audio/seek.h"

#include <algorithm>

#include "audio/audio.h"
#include "engine/engine.h"

namespace tune {

namespace {

// A plan whose state is the bound song started at `from`, and its watch.
SeekPlan StartPlan(uint32_t from, const SongWatch* known) {
  SeekPlan plan;
  const PlayerState* bound = EngineState();
  if (bound == nullptr || from >= bound->header.songLength) return plan;
  plan.state = std::make_unique<PlayerState>();
  CopyLoadedSong(*plan.state, *bound);
  ResetPlayback(*plan.state, from);
  plan.watch = MakeSongWatch(*plan.state);
  if (known != nullptr) AddPlayed(plan.watch, *known);
  plan.outcome = SeekOutcome::kReached;
  return plan;
}

}  // namespace

SeekPlan PlanSeekToOrder(uint32_t order, uint32_t from, const SongWatch* known) {
  SeekPlan plan = StartPlan(from, known);
  if (plan.state == nullptr || order >= plan.state->header.songLength) return SeekPlan{};
  if (order == from) return plan;
  PlayerState& s = *plan.state;
  // Tick by tick, so that the plan can stop right after the tick that plays
  // the first row of `order`, before that tick's frames.
  while (plan.frame < kSongLimitFrames) {
    if (TickUnheard(s)) {
      if (TickEndsSong(plan.watch, s)) break;
      if (s.rowTick != 0 && LoadShared(s.order) == order) return plan;
    }
    const uint32_t most = static_cast<uint32_t>(std::min<uint64_t>(kSongLimitFrames - plan.frame, UINT32_MAX));
    plan.frame += StepUnheard(s, most).frames;
  }
  // Never reached by playing (the song ends first, or the row that reaches
  // it ends the song): the order with the header's state.
  SeekPlan jump = StartPlan(order, known);
  jump.outcome = SeekOutcome::kUnreached;
  return jump;
}

SeekPlan PlanSeekToFrame(uint64_t frame, uint32_t from, const SongWatch* known) {
  SeekPlan plan = StartPlan(from, known);
  if (plan.state == nullptr || frame >= kSongLimitFrames) return SeekPlan{};
  PlayerState& s = *plan.state;
  while (plan.frame < frame) {
    const uint32_t most = static_cast<uint32_t>(std::min<uint64_t>(frame - plan.frame, UINT32_MAX));
    const TickStep step = StepUnheard(s, most);
    if (step.ticked && TickEndsSong(plan.watch, s)) return SeekPlan{};
    plan.frame += step.frames;
  }
  // At the point a tick may be due that ends the song: then the point is
  // the song's end, with nothing after it.
  if (frame != 0 && s.tickPhase < 256) {
    auto probe = std::make_unique<PlayerState>(s);
    SongWatch watch = plan.watch;
    if (StepUnheard(*probe, 1).ticked && TickEndsSong(watch, *probe)) return SeekPlan{};
  }
  return plan;
}

bool ApplySeek(const SeekPlan& plan) {
  PlayerState* bound = EngineState();
  if (plan.state == nullptr || bound == nullptr) return false;
  LockRender();
  AdoptPlayback(*bound, *plan.state);
  UnlockRender();
  return true;
}

}  // namespace tune
