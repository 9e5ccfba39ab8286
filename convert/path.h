// Makes a converted song take its tracker's path (FastTracker II's for an XM
// file, ProTracker's for a MOD file): where the engine would walk the
// image's orders and patterns differently, the image is rewritten so that it
// reads the same rows in the same order, for as long each.
#pragma once

#include <string>
#include <vector>

#include "module/builder.h"
#include "convert/song.h"
#include "convert/walk.h"

namespace tune::convert {

// Compares the engine's walk of `image` (as mapped from `song`, pattern for
// pattern) with the tracker's walk of `song` by `rules`. Where they differ, the
// image gets an order list that plays the song's path straight through,
// from copies of the pattern rows it reads (breaks, jumps and loops taken
// out), and `rewrites` gets one line saying so. Where the rules end a song at
// its first row played again, the straight order list stops there and
// restarts where that row was first played; an image that walks the path but
// whose engine would end the song at another row is laid out straight too,
// where the straight one fits. Returns false with `error` set when no image
// within the format's limits walks as the tracker does.
bool FitSongPath(const TrackerSong& song, const WalkRules& rules, ModuleDescription& image,
                 std::vector<std::string>& rewrites, std::string& error);

}  // namespace tune::convert
