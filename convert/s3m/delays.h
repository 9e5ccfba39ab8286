// Scream Tracker 3's pattern delays, written out. In Scream Tracker 3 every
// repetition of a row with SEx starts as the row did (its fine slides, its
// first-tick slides run again, its other slides skip that tick); the engine
// runs a delayed row's first tick once. A row written out as one row per
// repetition plays as Scream Tracker 3 plays it.
#pragma once

#include <string>
#include <vector>

#include "convert/song.h"

namespace tune::convert {

// The row's pattern delay as Scream Tracker 3 takes it, in S3M letters: the
// first nonzero SEx in channel order (SE0 delays nothing and does not
// count); 0 for none.
uint32_t S3mRowDelay(const TrackerCell* row, uint32_t channels);

// Before the S3M fitting, on the cells as read: each row with a pattern
// delay becomes its repetitions, the first the row without its SEx, the
// others the commands Scream Tracker 3 runs again (slides, vibrato,
// tremolo, arpeggio, tremor, retrigger) without note, instrument or volume.
// Rows that move the position (B, C, SBx) keep their delay, and so does a
// pattern that would exceed 256 rows or that a break leads into past its
// first delayed row, where no break row can follow it; `report` counts
// those rows. Says in `adjustments` how many rows were written out.
// Returns for each pattern the row each of its rows starts at now (and
// its new row count last), empty for a pattern left as it was.
using RowMaps = std::vector<std::vector<uint32_t>>;
RowMaps WriteOutDelayedRows(TrackerSong& song, ConversionReport& report, std::vector<std::string>& adjustments);

// Impulse Tracker's tick delay S6x, which openmpt123 plays in S3M files
// (Scream Tracker 3 has none): the row lasts the sum of its S6x ticks
// longer, its slides running on them, on every repetition.
struct TickDelay {
  uint32_t pattern = 0;
  uint32_t row = 0;    // as read
  uint32_t ticks = 0;  // 1..
};

// Before the pattern delays are written out, on the cells as read: takes
// the rows' tick delays out of the cells (their parameters stay as the
// memory they are).
std::vector<TickDelay> TakeTickDelays(TrackerSong& song);

// After the fitting, on the record's XM commands: each tick delay becomes
// the row's speed raised by its ticks, and the speed set back on the row
// that follows, where the row is played at one speed and the rows have
// free effect columns. Past speed 31 a pattern delay repeats the row at a
// speed that divides its ticks (the engine's repetitions slide on every
// tick, as the one long row does); `report` counts the rows that fit
// neither.
void PlayTickDelays(TrackerSong& song, const std::vector<TickDelay>& delays, const RowMaps& maps,
                    ConversionReport& report, std::vector<std::string>& adjustments);

}  // namespace tune::convert
