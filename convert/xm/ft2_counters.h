// FastTracker II's multi-retrigger and tremor counters, which the engine
// keeps another way: FastTracker II counts a multi retrigger every y ticks
// and lets both counters run on across rows until an instrument number
// restarts them, where the engine retriggers every y + 1 ticks and restarts
// both counters with every nonzero parameter. A pass over the song as read,
// along the rows FastTracker II plays, that rewrites the R and T cells so the
// engine counts as FastTracker II does wherever its rules can.
#pragma once

#include <string>
#include <vector>

#include "convert/song.h"

namespace tune::convert {

// Rewrites `song` in place; says how many cells it rewrote in `adjustments`.
void ApplyFt2Counters(TrackerSong& song, std::vector<std::string>& adjustments);

}  // namespace tune::convert
