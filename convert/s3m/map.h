// What an S3M song needs besides the XM mapping, so that it plays as Scream
// Tracker 3 plays it where the engine can express that: its command letters
// rewritten into the record's XM commands with Scream Tracker 3's shared
// parameter memory, fast volume slides and Amiga-period slides; the
// channels' panning.
#pragma once

#include "convert/s3m/read.h"
#include "convert/song.h"
#include "module/builder.h"

namespace tune::convert {

// Before the XM mapping: rewrites the cells of an S3M song (Scream Tracker
// 3's letters, as read) into the XM commands that do what Scream Tracker 3
// does, from the state each is played in along its walk. Cells the walk
// never reads are rewritten as from fresh channels.
void FitS3mSong(TrackerSong& song, const S3mSettings& settings, ConversionReport& report);

// After the XM mapping: the channels' panning, and what the engine keeps of
// the header's volumes.
void FinishS3mImage(const TrackerSong& song, const S3mSettings& settings, ModuleDescription& out,
                    ConversionReport& report);

}  // namespace tune::convert
