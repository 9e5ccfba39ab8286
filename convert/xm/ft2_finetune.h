// FastTracker II's E5x: beside a note it plays that note at fine tune
// 16 x - 128 (1/128 semitone; E50 one semitone down, E58 none) in place of
// its sample's, until the channel's next note. The engine has no such
// command: the pass gives each instrument played so a copy whose samples
// carry that fine tune, and names the copy in the cell. A cell without an
// instrument number, or one whose channel then plays notes without one
// (which FastTracker II plays at their sample's fine tune again), is left
// as written (the image then leaves E5x out, as it says).
#pragma once

#include <string>
#include <vector>

#include "convert/song.h"

namespace tune::convert {

// Rewrites `song` in place; says what it added in `adjustments`.
void ApplyFt2FineTuneCommand(TrackerSong& song, std::vector<std::string>& adjustments);

}  // namespace tune::convert
