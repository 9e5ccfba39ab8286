// The song's own length: the sequencer run alone, tick by tick, from an order
// position until the song ends (song_watch.h), exactly as `tune render` ends
// a song that it renders once through. No mixing: a walk of a long song takes
// milliseconds.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "audio/song_end.h"
#include "engine/state.h"
#include "module/image.h"
#include "module/pitch.h"

namespace tune::inspect {

using tune::kSongLimitFrames;

inline constexpr uint64_t kNeverReached = ~uint64_t{0};

struct SongTiming {
  uint64_t frames = 0;   // frames until the song ends, at most kSongLimitFrames
  bool ended = false;    // false: still playing at kSongLimitFrames
  // The frame at which each order position is first reached (kNeverReached
  // for positions the song skips).
  std::array<uint64_t, kMaxOrders> orderStart{};
};

// Walks a validated module image from `order`. Loading makes the image
// playable in place (delta-coded sample data is decoded), as TuneInit would;
// the engine's binding is restored afterwards. Call it only while no other
// thread renders.
// With `known`, the places it has played count as played before the start
// (a subsong ends where it runs into an earlier one); with `played`, that
// receives the walk's watch at its end.
SongTiming WalkSong(std::vector<uint8_t>& image, uint32_t order = 0, uint64_t limitFrames = kSongLimitFrames,
                    const SongWatch* known = nullptr, SongWatch* played = nullptr);

}  // namespace tune::inspect
