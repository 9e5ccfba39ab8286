// What the converter adds to a mapped XM song so that the engine, which keeps
// its own rules, sounds as FastTracker II did: samples resampled where the
// engine's step would play their notes off pitch, sample offsets past a loop
// end that silence the note, and instrument numbers after a key off that
// restart the key. Each pass works on the module description and says what it
// changed in `adjustments`, one line each; what it cannot do goes to `report`.
// Each follows the channels along `walk`, the tracker's walk of the song the
// description was mapped from (WalkTrackerSong), before the path is fitted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module/builder.h"
#include "convert/song.h"
#include "convert/walk.h"

namespace tune::convert {

// How far a note may be off its exact pitch before its sample is resampled.
constexpr double kTolerableCents = 5.0;

// Pitch error in cents of a note that the engine plays at `period` on a
// sample resampled by `factor`, against the exact pitch of the note's
// original period (FastTracker II: 8363 Hz at period 0).
double PitchErrorCents(int32_t period, int32_t originalPeriod, uint32_t factor);

// Resamples the samples whose notes would be more than kTolerableCents off
// their pitch by the smallest integer factor that brings them within it, as
// far as the step range, the offset range and the image size allow; scales
// loop points, pitch words and the sample offsets that play them.
void ResampleOffPitchSamples(ModuleDescription& d, const TrackerWalk& walk, std::vector<std::string>& adjustments);

// A note started with a sample offset at or past the end of its looping
// sample stops the voice in FastTracker II, where the engine would wrap into
// the loop: such notes start a silent copy of the sample instead.
void SilenceOffsetsPastLoopEnd(ModuleDescription& d, const TrackerWalk& walk, ConversionReport& report,
                               std::vector<std::string>& adjustments);

// An instrument number without a note after a key off restarts envelopes,
// fadeout and key in FastTracker II; the engine restarts them only while the
// key is held. Such events get the playing note as a tone-portamento target,
// which holds the key again without restarting the sample.
void RestartKeysOnInstrumentNumbers(ModuleDescription& d, const TrackerWalk& walk, ConversionReport& report,
                                    std::vector<std::string>& adjustments);

// All three, in the order they need, along FastTracker II's walk of `song`,
// which `d` was mapped from.
void CompensateXmSong(const TrackerSong& song, ModuleDescription& d, ConversionReport& report,
                      std::vector<std::string>& adjustments);

}  // namespace tune::convert
