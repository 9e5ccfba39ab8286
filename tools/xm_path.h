// Makes a converted song take FastTracker II's path: where the engine would
// walk the image's orders and patterns differently, the image is rewritten
// so that it reads the same rows in the same order, for as long each.
#pragma once

#include <string>
#include <vector>

#include "module/builder.h"
#include "tools/xm_song.h"

namespace tune::tool {

// Compares the engine's walk of `image` (as mapped from `song`, pattern for
// pattern) with FastTracker II's walk of `song`. Where they differ, the
// image gets an order list that plays the song's path straight through,
// from copies of the pattern rows it reads (breaks, jumps and loops taken
// out), and `rewrites` gets one line saying so. Returns false with `error`
// set when no image within the format's limits walks as FastTracker II does.
bool FitSongPath(const XmSong& song, ModuleDescription& image, std::vector<std::string>& rewrites,
                 std::string& error);

}  // namespace tune::tool
