// Mapping a tracker song onto a module image description: instruments,
// samples, envelopes, effects and patterns in the engine's terms. The song
// record speaks XM's command set (the MOD reader writes its cells in XM's
// numbering, and the engine's commands follow XM's), so one mapping serves
// every format; what a format's tracker does differently is fitted into the
// song before it is mapped (xm/ft2_rules, mod/map).
#pragma once

#include "module/builder.h"
#include "convert/song.h"

namespace tune::convert {

// Describes `song` as a module image in `out` (replacing what it held);
// what the engine cannot express goes to `report`. Drops the samples beyond
// the image's limit from `song`.
void MapTrackerSong(TrackerSong& song, ModuleDescription& out, ConversionReport& report);

}  // namespace tune::convert
