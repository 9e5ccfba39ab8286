// FastTracker II's own rules for cells whose result the engine's commands
// reach another way: key-offs, K00, missing instruments, E90, notes
// transposed out of range and a few command pairs. A pass over the song as
// read, before it is mapped onto the image, along the rows FastTracker II
// plays: it rewrites cells from the state each is played in and adds empty
// instruments and flat held envelopes so that the image plays what
// FastTracker II plays.
#pragma once

#include <string>
#include <vector>

#include "convert/song.h"
#include "convert/xm/format.h"

namespace tune::convert {

// Rewrites `song` in place; says how many cells it rewrote in `adjustments`
// and what it cannot rewrite in `report`.
void ApplyFt2Rules(TrackerSong& song, ConversionReport& report, std::vector<std::string>& adjustments);

}  // namespace tune::convert
