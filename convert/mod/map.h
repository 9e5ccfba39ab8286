// What a MOD song needs besides the XM mapping, so that it plays as
// ProTracker plays it where the engine can express that: the Amiga pitches,
// ProTracker's memory rules and slide speeds, the channels' stereo places.
#pragma once

#include "module/builder.h"
#include "convert/song.h"

namespace tune::convert {

// The Amiga's sound clock (PAL) in Hz: period p plays clock / p points a
// second.
constexpr double kAmigaClock = 3546895.0;

// Before the XM mapping: rewrites the cells of a MOD song that ProTracker
// plays into the XM commands that do what ProTracker does, from the state
// each is played in, and tunes its samples.
void FitModSong(TrackerSong& song, ConversionReport& report);

// After the XM mapping: the channels' panning and the period range.
void FinishModImage(const TrackerSong& song, ModuleDescription& out);

// Panning of MOD channel c: the Amiga's left, right, right, left, spread
// less than fully, as the players that are heard today spread it.
uint8_t ModChannelPanning(uint32_t channel);

}  // namespace tune::convert
