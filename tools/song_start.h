// Where `tune render` and `tune play` start a song: at an order position, a
// time or a subsong, reached by seeking (audio/seek.h), so that the song
// has there the speed, tempo, volumes and channels it has when played from
// its start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/seek.h"
#include "inspect/subsongs.h"

namespace CLI {
class App;
}

namespace tune::tool {

struct StartRequest {
  std::optional<uint32_t> order;    // order position
  std::optional<uint64_t> frame;    // time, in frames after the (sub)song's start
  std::optional<uint32_t> subsong;  // from 1
};

// Reads a time: seconds ("83", "83.5") or minutes and seconds ("1:23",
// "1:23.5"), rounded to the nearest frame. False when it is not one.
bool ParseStartTime(const std::string& text, uint64_t& frames);

// The time as the options take it, "m:ss.t".
std::string StartTimeText(uint64_t frames);

// "N orders", "1 order".
std::string Counted(uint64_t n, const char* noun);

// Adds --order, --start and --subsong to a command, filling `request`.
void AddStartOptions(CLI::App& command, StartRequest& request);

// Where a song starts and how long it lasts from there.
struct SongStart {
  std::vector<inspect::Subsong> subsongs;
  size_t subsong = 0;       // index of the subsong that plays
  uint64_t songFrames = 0;  // that subsong's length, from its start
  bool songEnds = true;     // false: it plays on past 30 minutes
};

// Checks `request` against the song in `image` (already made playable) and
// finds its subsongs; false with one line naming `path` and the problem.
// Binds the engine for a while (the song walk): call it before the engine
// plays.
bool ResolveStart(const std::string& path, std::vector<uint8_t>& image, const StartRequest& request,
                  SongStart& start, std::string& error);

// Plans the seek to the start in the bound engine's song.
SeekPlan PlanStart(const StartRequest& request, const SongStart& start);

// The seek to the first order of subsong `index`.
SeekPlan PlanSubsong(const SongStart& start, size_t index);

}  // namespace tune::tool
