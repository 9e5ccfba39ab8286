// After the XM mapping of an S3M song: the engine's period range from
// Scream Tracker 3's limits and the samples' final pitches, the notes taken
// to the limit, the channels' panning and the header's volumes.
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "convert/pitch.h"
#include "convert/s3m/format.h"
#include "convert/s3m/map.h"
#include "convert/s3m/periods.h"
#include "module/effects.h"

namespace tune::convert {

using namespace s3m;

void FinishS3mImage(const TrackerSong& song, const S3mSettings& settings, const std::vector<S3mLimitNote>& limitNotes,
                    ModuleDescription& out, ConversionReport& report) {
  // Scream Tracker 3 keeps the pitch heard between its periods 64 and 32767
  // (with the header's Amiga limits, 452 and 3424), whatever the sample:
  // limits of the pitch heard, which the engine's period range is. A sample
  // resampled by the pitch compensation is heard at lower periods than its
  // notes had; one range for all keeps each sample's notes within reach, so
  // the samples moved furthest are limited less than Scream Tracker 3 did.
  const PeriodBounds limits = St3PeriodBounds(settings.amigaPeriodRange);
  // The engine's period at which a sample of standard pitch is heard as
  // Scream Tracker 3's period p.
  auto periodOf = [](double st3Period) { return -PitchWordFor(kClock / st3Period); };
  const int32_t lowest = periodOf(limits.lowestHeard);
  const int32_t highest = periodOf(limits.highestChannel);
  int32_t minPeriod = INT32_MAX;
  int32_t maxPeriod = INT32_MIN;
  uint64_t moved = 0;
  for (size_t i = 0; i < song.instruments.size() && i < out.instruments.size(); ++i) {
    if (song.instruments[i].samples.empty() || out.instruments[i].samples.empty()) continue;
    // What the compensation raised the sample's pitch word by.
    const int32_t raised = out.instruments[i].samples[0].pitch - song.instruments[i].samples[0].pitchAdjust;
    if (raised > kPeriodsPerSemitone / 2) ++moved;
    minPeriod = std::min(minPeriod, lowest - raised);
    maxPeriod = std::max(maxPeriod, highest - raised);
  }
  if (minPeriod > maxPeriod) minPeriod = lowest, maxPeriod = highest;  // no samples
  out.minPeriod = std::max(minPeriod, kHighestSafePeriod);
  out.maxPeriod = std::min(maxPeriod, kLowestSafePeriod);
  if (moved) report.Add("samples resampled for pitch keep Scream Tracker 3's period limits only as far as one range for all samples allows", "sample", moved);
  // The engine's slides keep its period within the range: a slide of one
  // step towards the limit takes a note beyond it there on its next tick,
  // where Scream Tracker 3 holds the note's period at once.
  for (const S3mLimitNote& n : limitNotes) {
    if (n.pattern >= out.patterns.size() || n.row >= out.patterns[n.pattern].rows.size()) continue;
    if (n.instrument == 0 || n.instrument > out.instruments.size() || out.instruments[n.instrument - 1].samples.empty()) continue;
    for (BuilderEvent& e : out.patterns[n.pattern].rows[n.row]) {
      if (e.channel != n.channel || !e.hasNote || e.hasEffect || !IsNote(e.note)) continue;
      const int32_t period = WideNotePeriod(e.note, out.instruments[n.instrument - 1].samples[0].pitch);
      if (n.low && period > out.maxPeriod) {
        e.hasEffect = true, e.effect = kEffectPortaDown, e.param = 1;
      } else if (!n.low && period < out.minPeriod) {
        e.hasEffect = true, e.effect = kEffectPortaUp, e.param = 1;
      }
    }
  }
  out.flags |= kFlagKeepChannelPanning;
  for (uint32_t c = 0; c < song.keptChannels && c < kChannels; ++c) out.channelPanning[c] = settings.panning[c];
  if (settings.globalVolume != 64) {
    report.Add("the initial global volume " + std::to_string(settings.globalVolume) + " is played as 64");
  }
}

}  // namespace tune::convert
