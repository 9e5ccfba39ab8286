// The end-of-song watch (audio/song_end.h) run by the render loop of a song
// that plays on the streaming thread, for `tune play`.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "audio/seek.h"
#include "audio/song_end.h"

namespace tune::inspect {

using tune::BeginRound;
using tune::kSongLimitFrames;
using tune::LoopRepeating;
using tune::MakeSongWatch;
using tune::SongPlace;
using tune::SongWatch;
using tune::StartSong;
using tune::TickEndsSong;

// The watch of a song that plays on the streaming thread, run by the render
// loop after each tick: it counts the ends and begins the next round at
// once. Outside the render loop, `watch` is touched only under the render
// lock; `ends` may be read at any time.
struct SongRounds {
  SongWatch watch;
  std::atomic<uint32_t> ends{0};  // the times the song has ended so far
};

// Makes the watch for the song loaded in the bound engine and has the render
// loop run it (ObserveTicks). Call it before TunePlay, and StopWatching before
// `rounds` goes.
void StartWatching(SongRounds& rounds);
void StopWatching();

// Starts the song again at `order` (TuneStop, then TunePlay) with the places
// played before forgotten. Returns `ends` as it stands at the restart.
uint32_t RestartSong(SongRounds& rounds, uint32_t order);

// Has the engine take over a seek's plan (audio/seek.h) and the watch the
// plan's watch, in one step under the render lock, so that the song ends
// where it ends when played through to that point. Returns `ends` as it
// stands then, or nothing (changing nothing) for a refused plan.
std::optional<uint32_t> SeekSong(SongRounds& rounds, SeekPlan& plan);

}  // namespace tune::inspect
