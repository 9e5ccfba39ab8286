// The options that say where `tune render` and `tune play` start a song:
// --order, --start and --subsong (the start itself: render/song_start.h).
#pragma once

#include <cstdint>
#include <string>

#include "render/song_start.h"

namespace CLI {
class App;
}

namespace tune::tool {

using render::Counted;
using render::PlanStart;
using render::PlanSubsong;
using render::ResolveStart;
using render::SongStart;
using render::StartRequest;
using render::StartTimeText;

// Reads a time: seconds ("83", "83.5") or minutes and seconds ("1:23",
// "1:23.5"), rounded to the nearest frame. False when it is not one.
bool ParseStartTime(const std::string& text, uint64_t& frames);

// Adds --order, --start and --subsong to a command, filling `request`.
void AddStartOptions(CLI::App& command, StartRequest& request);

}  // namespace tune::tool
