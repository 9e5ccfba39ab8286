// FastTracker II's rules for panning and arpeggio where the engine's commands
// reach the same result written another way.
//
// Before the other cell rules, cell by cell: the volume column's panning Px
// sets 16 x (the engine's sets 17 x), and a key-off delayed by EDx ignores
// the volume column's panning beside it.
//
// After them, along the rows FastTracker II plays: the arpeggio's offsets are
// rewritten so that the engine, whose step runs 0, x, y from the note's start,
// plays FastTracker II's step, which is counted from the ticks left in the
// row (so it runs backwards, and past 16 ticks a row reads beyond its
// table); and a panning envelope that every note reaches the sustain point of
// before its key-off ends at that point, since FastTracker II never releases
// a panning envelope that has arrived there.
#pragma once

#include <string>
#include <vector>

#include "convert/song.h"

namespace tune::convert {

// The cell-by-cell rules; says how many cells they rewrote in `adjustments`.
void ApplyFt2PanningColumnRules(TrackerSong& song, std::vector<std::string>& adjustments);

// The rules along the song's walk; says what they rewrote in `adjustments`.
void ApplyFt2ArpeggioAndPanEnvelopeRules(TrackerSong& song, std::vector<std::string>& adjustments);

}  // namespace tune::convert
