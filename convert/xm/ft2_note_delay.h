// FastTracker II's note delay (EDx, x > 0) where the engine's differs: the
// engine's delayed note keeps the channel's volume and panning even beside
// an instrument number, restarts an instrument number without a note on the
// row's first tick, and runs the volume column's fine slides on that tick.
// FastTracker II gives a delayed note with an instrument number its sample's
// volume and panning, restarts the last note at the delay's tick where the
// cell has no note, and never runs a fine slide beside a delay. A pass over
// the song as read, along the rows FastTracker II plays.
#pragma once

#include <string>
#include <vector>

#include "convert/song.h"

namespace tune::convert {

// Rewrites `song` in place; `asRead` are its patterns as the file has them,
// before the other rules took notes out. Says how many cells it rewrote in
// `adjustments`.
void ApplyFt2NoteDelays(TrackerSong& song, const std::vector<TrackerPattern>& asRead,
                        std::vector<std::string>& adjustments);

}  // namespace tune::convert
