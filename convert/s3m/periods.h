// Scream Tracker 3's periods as it keeps them: whole numbers, a note's from
// its semitone table and the sample's C4 speed, slides adding to them tick by
// tick. The channel's period never goes above the highest period (its
// SoundBlaster driver keeps it there); the pitch heard never goes above the
// lowest period's; a slide that takes the period below 1 stops the note.
// With the header's Amiga limits both ends keep the channel's period instead.
#pragma once

#include <cstdint>

namespace tune::convert::s3m {

// Scream Tracker 3's period units: a period p plays 14317056 / p points a second.
constexpr int32_t kHighestChannelPeriod = 32767;
constexpr int32_t kLowestHeardPeriod = 64;
constexpr int32_t kAmigaLowestPeriod = 113 * 4;   // with the header's Amiga limits
constexpr int32_t kAmigaHighestPeriod = 856 * 4;

// The period Scream Tracker 3 gives note `note` (the record's numbering: 1
// is C-0, 49 C-4; 1..96) of a sample of C4 speed `c4` (Hz, at least 1):
// C-4 of a sample at 8363 Hz is 1712.
int32_t St3NotePeriod(uint8_t note, uint32_t c4);

struct PeriodBounds {
  int32_t lowestHeard;    // the pitch heard stays at or below this period's
  int32_t lowestChannel;  // below it the channel's period is kept there, or the note stops (stops)
  int32_t highestChannel; // the channel's period stays at or below it
  bool stops;             // a period taken below lowestChannel stops the note
};

PeriodBounds St3PeriodBounds(bool amigaRange);

// The period the channel sounds at: `period` kept to the heard range.
int32_t HeardPeriod(int32_t period, const PeriodBounds& limits);

// The channel's period after a note at `period`.
int32_t NoteChannelPeriod(int32_t period, const PeriodBounds& limits);

// A slide of `step` period units a tick (negative: up in pitch) over `ticks`
// ticks, numbered from `firstTick` within the row.
struct SlideEnd {
  int32_t period = 0;  // the channel's period after the last tick
  int stopTick = -1;   // the tick whose step stopped the note, -1 none
};
SlideEnd SlidePeriod(int32_t period, int32_t step, uint32_t ticks, uint32_t firstTick, const PeriodBounds& limits);

// The distance from heard period `from` to heard period `to` in the engine's
// period units (1/256 semitone), positive downwards in pitch.
double EngineDistance(int32_t from, int32_t to);

}  // namespace tune::convert::s3m
