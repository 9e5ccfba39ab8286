// Mapping the XM song onto a module image description: instruments, samples,
// envelopes, effects and patterns in the engine's terms.
#pragma once

#include "module/builder.h"
#include "convert/song.h"

namespace tune::convert {

// Describes `song` as a module image in `out` (replacing what it held);
// what the engine cannot express goes to `report`. Drops the samples beyond
// the image's limit from `song`.
void MapXmSong(TrackerSong& song, ModuleDescription& out, ConversionReport& report);

}  // namespace tune::convert
