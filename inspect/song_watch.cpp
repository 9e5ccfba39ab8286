#include "inspect/song_watch.h"

#include <utility>

#include "audio/audio.h"
#include "engine/engine.h"

namespace tune::inspect {

namespace {

// The render loop's TickObserver.
void WatchRound(const PlayerState& state, void* context) {
  SongRounds& rounds = *static_cast<SongRounds*>(context);
  if (!TickEndsSong(rounds.watch, state)) return;
  BeginRound(rounds.watch, state);
  rounds.ends.fetch_add(1, std::memory_order_release);
}

}  // namespace

void StartWatching(SongRounds& rounds) {
  LockRender();
  if (const PlayerState* state = EngineState()) rounds.watch = MakeSongWatch(*state);
  UnlockRender();
  ObserveTicks(WatchRound, &rounds);
}

void StopWatching() { ObserveTicks(nullptr, nullptr); }

uint32_t RestartSong(SongRounds& rounds, uint32_t order) {
  // The engine stands still from TuneStop on; once the render call under way
  // (if any) has let go of the lock, no tick of the old place can reach the
  // watch.
  TuneStop();
  LockRender();
  StartSong(rounds.watch);
  const uint32_t ends = rounds.ends.load(std::memory_order_acquire);
  UnlockRender();
  TunePlay(order);
  return ends;
}

std::optional<uint32_t> SeekSong(SongRounds& rounds, SeekPlan& plan) {
  PlayerState* bound = EngineState();
  if (plan.state == nullptr || bound == nullptr) return std::nullopt;
  LockRender();
  AdoptPlayback(*bound, *plan.state);
  // A swap: nothing is allocated or freed under the lock.
  std::swap(rounds.watch, plan.watch);
  const uint32_t ends = rounds.ends.load(std::memory_order_acquire);
  UnlockRender();
  return ends;
}

}  // namespace tune::inspect
