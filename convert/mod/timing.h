// ProTracker's two clocks. With the CIA timer (the usual), F from 20 on sets
// the tempo; with the vertical blank (50 ticks a second, no tempo), every F
// sets the speed, up to 255 ticks a row. A MOD file does not say which: the
// players decide from the song, and the converter decides as they do.
#pragma once

#include <cstdint>
#include <string>

#include "convert/song.h"

namespace tune::convert {

enum class ModTiming : uint8_t {
  Cia,     // F00..F1F speed, F20..FFF tempo
  VBlank,  // F01..FFF speed, the tempo stays 125
};

// The song's length in seconds along ProTracker's walk, once through, with
// its F commands read by the given clock.
double ModSongSeconds(const TrackerSong& song, ModTiming timing);

// The timing the players give a song: VBlank for a ProTracker file ("M.K."
// or "M!K!") that sets a tempo below 100 somewhere (F20..F63), never sets a
// speed and a tempo on one row, lasts 480 s or more with the CIA timer and
// comes out shorter with the vertical blank. Anything else: CIA.
ModTiming ChooseModTiming(const TrackerSong& song);

// Rewrites the F commands of a song with VBlank timing for the engine, whose
// F from 20 on is a tempo. A speed up to 31 stays as it is. A speed of 32 or
// more becomes a speed the engine has, times the rows of a pattern delay
// (in a free effect column: the engine's slides, vibrato and arpeggio run
// on through a delayed row's ticks as ProTracker's do through its one long
// row), which keeps every tick at 50 Hz where the speed has such factors.
// A speed without them (37, 41, ...) or on a row that cannot take a delay
// (a break, jump, loop or delay of its own) plays at the nearest row length
// a tempo gives; the song's speed rows then set the tempo too (in another
// free column). Reports what it cannot place and what it scales.
void FitVBlankSpeeds(TrackerSong& song, ConversionReport& report);

// How the engine plays a row of ProTracker's VBlank speed `speed` (1..255):
// `speed` ticks (1..31) at `tempo` (32..255), `delay` times more (0..15).
// The row lasts speed x (delay + 1) x 56448000 / (2 x tempo), rounded down
// per tick, in 1/256 frame; the choice is the one nearest ProTracker's
// `speed` 50 Hz ticks, then the one with the most ticks up to `speed`.
struct EngineSpeed {
  uint8_t speed;
  uint8_t delay;
  uint8_t tempo;
};
EngineSpeed VBlankEngineSpeed(uint8_t speed, bool delay);

// The line `tune info` gives as the song's tracker: the file's kind and its
// timing.
std::string ModTimingLine(const TrackerSong& song, ModTiming timing);

}  // namespace tune::convert
