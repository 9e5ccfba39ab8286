// What an S3M song needs besides the XM mapping, so that it plays as Scream
// Tracker 3 plays it where the engine can express that: its command letters
// rewritten into the record's XM commands with Scream Tracker 3's shared
// parameter memory, fast volume slides, pitch slides walked in Scream
// Tracker 3's periods and its period limits; the channels' panning and the
// engine's period range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/s3m/read.h"
#include "convert/song.h"
#include "module/builder.h"

namespace tune::convert {

// A note beyond the periods Scream Tracker 3 keeps the channel in, in a cell
// whose effect column is free: once the samples' pitches are final, the
// engine's period is taken to the limit there if the engine does not hold
// it there already.
struct S3mLimitNote {
  size_t pattern = 0;
  size_t row = 0;
  uint32_t channel = 0;
  uint8_t instrument = 0;  // the channel's, 1-based
  bool low = false;        // below the lowest pitch (else above the highest)
};

// Before the XM mapping: rewrites the cells of an S3M song (Scream Tracker
// 3's letters, as read) into the XM commands that do what Scream Tracker 3
// does, from the state each is played in along its walk. Cells the walk
// never reads are rewritten as from fresh channels.
void FitS3mSong(TrackerSong& song, const S3mSettings& settings, ConversionReport& report,
                std::vector<S3mLimitNote>& limitNotes);

// After the XM mapping: the channels' panning, and what the engine keeps of
// the header's volumes.
void FinishS3mImage(const TrackerSong& song, const S3mSettings& settings, const std::vector<S3mLimitNote>& limitNotes,
                    ModuleDescription& out, ConversionReport& report);

}  // namespace tune::convert
