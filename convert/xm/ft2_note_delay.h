// FastTracker II's note delay (EDx, x > 0) where the engine's differs: the
// engine's delayed note keeps the channel's volume and panning even beside
// an instrument number, restarts an instrument number without a note on the
// row's first tick, and runs the volume column's fine slides on that tick.
// FastTracker II gives a delayed note with an instrument number its sample's
// volume and panning, restarts the last note at the delay's tick where the
// cell has no note, and never runs a fine slide beside a delay. The pass
// puts the sample's volume in the column (on the row's first tick, where the
// engine reads it; a column slide beside it gives way to the volume the row
// ends on), names the last note in a delay without one, and drops fine
// slides beside a delay. It goes along the rows FastTracker II plays.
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
