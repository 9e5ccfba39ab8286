// FastTracker II's tone portamento keeps the direction it set out in: a
// note beside it aims it up or down, and reaching the target from below
// (the period falling onto it) turns it to rising. A later tone portamento
// without a note that finds the period on the far side of the target for
// that direction lands on the target at once. The engine always slides
// towards the target: such cells are rewritten to reach it within a tick.
// A pass over the song as the other cell rules leave it, along the rows
// FastTracker II plays.
#pragma once

#include <string>
#include <vector>

#include "convert/song.h"

namespace tune::convert {

// Rewrites `song` in place; says how many cells it rewrote in `adjustments`.
void ApplyFt2TonePortaDirection(TrackerSong& song, std::vector<std::string>& adjustments);

}  // namespace tune::convert
