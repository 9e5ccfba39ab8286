// The end of a song, told tick by tick: the song ends at the first row that
// comes back to a place (order position and row) it has already played, by a
// jump back or by the restart after the last order, and at the step past the
// end of the order list even where that restart leads to a place not yet
// played. The repeats of a running pattern loop are no return. Places are
// kept at full width, so that row 256 of a long pattern is not row 0.
//
// One rule for every way of playing: `tune render`, the song walk and a seek
// call TickEndsSong after each step of the render loop that ran a tick; `tune
// play`, whose engine runs on the streaming thread, has the render loop call
// it after each tick (inspect/song_watch.h).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/state.h"
#include "module/image.h"
#include "module/pitch.h"

namespace tune {

// The longest song played once through: the walk, `tune render` and a seek
// stop there.
inline constexpr uint64_t kSongLimitFrames = 30ull * 60 * kOutputRate;

// Where the sequencer stands between two ticks: what decides the next row.
struct SongPlace {
  uint32_t order = 0;        // order position, below kMaxOrders
  uint32_t row = 0;          // row in the order's pattern
  uint32_t patternRows = 0;  // rows of that pattern
  int32_t nextOrder = -1;    // order position the next row switches to, -1 none
  bool looping = false;      // some channel's pattern loop is repeating
};

struct SongWatch {
  // The places of the song, one bit each: order position o's row r is bit
  // firstPlace[o] + r; firstPlace[songLength] is the count. Sized once by
  // MakeSongWatch, so that watching allocates nothing: 8 KiB for 256 order
  // positions of 256 rows, at most 32 bytes per byte of the image (every row
  // takes a byte of it).
  std::array<uint64_t, kMaxOrders + 1> firstPlace{};
  std::vector<uint64_t> played;
  uint32_t songLength = 0;  // order positions, 1..kMaxOrders
  SongPlace last;           // after the latest tick
  bool started = false;     // a row has been played since the start
};

// A watch for the song loaded in `state`, ready for its start.
SongWatch MakeSongWatch(const PlayerState& state);

// Forgets every place played: the next tick is the first after a TunePlay.
void StartSong(SongWatch& watch);

// After each tick (ProcessTick) of the engine: true when the tick just run
// ends the song.
bool TickEndsSong(SongWatch& watch, const PlayerState& state);

// After a tick that ended the song, for a song that plays on: the place it
// reached is the first of the next round.
void BeginRound(SongWatch& watch, const PlayerState& state);

// Marks every place that `other` (a watch of the same song) has played as
// played in `watch` too: a song that runs into them ends there.
void AddPlayed(SongWatch& watch, const SongWatch& other);

// True when some row of order position `order` has been played.
bool OrderPlayed(const SongWatch& watch, uint32_t order);

// True while some channel's pattern-loop counter runs.
bool LoopRepeating(const PlayerState& state);

}  // namespace tune
