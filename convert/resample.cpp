// Resampling samples whose notes the engine's step plays off pitch.
//
// The step is an even number of 1/1024 point per frame, rounded down, so a
// note at step 150 can be 2/150 (23 cents) flat. A sample resampled by an
// integer factor k plays the same note at k times the step, and the rounding
// costs k times less. The new points lie on the straight lines between the
// old ones, which is what the engine's interpolation plays between them, so
// the sound changes only by the pitch that the rounding no longer loses.
//
// The pitch table and the rounding also leave a note a cent or three flat
// where the step is large: unisons on two samples beat, and a long recording
// or drum loop drifts against the other channels (3 cents are 10 ms over 5
// seconds). A few 1/256 semitones added to a sample's pitch word take the
// rounding's bias out, at no cost in points: each sample gets the nudge that
// brings its notes closest to their pitch on average.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "convert/compensate.h"
#include "convert/pitch.h"
#include "convert/xm/import.h"
#include "convert/trace.h"

namespace tune::convert {

namespace {

constexpr uint32_t kMaxFactor = 64;
// Pitch-word units (1/256 semitone, 0.39 cents) a sample's tuning may be
// moved by to take out the rounding's bias: up to 4.7 cents.
constexpr int32_t kMaxNudge = 12;
// Points that resampling may add to the image in all (32 MiB of 16-bit points).
constexpr uint64_t kPointBudget = uint64_t{16} << 20;
constexpr uint32_t kLargestOffset = 255;

// Pitch-word shift that multiplies the frequency by k: 12 log2(k) semitones.
int32_t ShiftFor(uint32_t k) {
  return static_cast<int32_t>(std::lround(kPeriodsPerOctave * std::log2(static_cast<double>(k))));
}

// v = a + floor((b - a) * m / k), the point the engine's interpolation
// plays m / k of the way from a to b.
int16_t Between(int a, int b, uint32_t m, uint32_t k) {
  const int64_t num = static_cast<int64_t>(b - a) * m;
  int64_t q = num / k;
  if (num % k != 0 && num < 0) --q;
  return static_cast<int16_t>(a + q);
}

void Resample(BuilderSample& s, uint32_t k, int32_t nudge) {
  const uint32_t end = s.endPoint;
  std::vector<int16_t> out(static_cast<size_t>(end) * k + 1);
  for (size_t j = 0; j + 1 < out.size(); ++j) {
    const size_t i = j / k;
    out[j] = Between(s.points[i], s.points[i + 1], static_cast<uint32_t>(j % k), k);
  }
  s.endPoint = end * k;
  s.loopStart *= k;
  // The guard point: the loop start for a forward loop, else the last point
  // again (where the old guard point was too).
  out.back() = (s.typeFlags & kSampleForwardLoop) && !(s.typeFlags & kSamplePingPong) ? out[s.loopStart]
                                                                                      : out[out.size() - 2];
  s.points = std::move(out);
  s.pitch = static_cast<int16_t>(s.pitch + ShiftFor(k) + nudge);
}

std::string NoteName(uint8_t note) {
  static const char* const kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
  return std::string(kNames[(note - 1) % 12]) + std::to_string((note - 1) / 12);
}

std::string Cents(double c) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", c);
  return text;
}

using SampleKey = std::pair<uint8_t, int>;  // instrument, sample index

struct SampleUse {
  std::set<uint8_t> notes;
  uint32_t largestOffset = 0;
};

struct OffsetUse {
  SampleKey sample;
  uint32_t offset;
  bool operator==(const OffsetUse&) const = default;
};

struct Choice {
  uint32_t factor = 1;
  int32_t nudge = 0;  // pitch-word units added beside the factor's shift
  double worst = 0;
  uint8_t worstNote = 0;
  double mean = 0;  // cents off, over the sample's notes
};

// The worst and the mean error of the notes at factor k with the pitch word
// moved by `nudge`; worst < 0 when that is beyond what the sample's notes,
// offsets or pitch word allow.
Choice Evaluate(const BuilderSample& s, const SampleUse& use, uint32_t k, int32_t nudge) {
  Choice c{k, nudge, -1, 0};
  const int32_t shift = ShiftFor(k) + nudge;
  if (s.pitch + shift > INT16_MAX || s.pitch + shift < INT16_MIN || use.largestOffset * k > kLargestOffset) return c;
  double worst = 0;
  for (uint8_t n : use.notes) {
    const int32_t original = WideNotePeriod(n, s.pitch);
    const int32_t period = original - shift;
    // The converter's period range stops at kHighestSafePeriod (XmPeriodRange):
    // a note above it would be clamped.
    if (period < kHighestSafePeriod || original > INT16_MAX) return c;
    const double e = std::fabs(PitchErrorCents(period, original, k));
    c.mean += e / static_cast<double>(use.notes.size());
    if (e >= worst) {
      worst = e;
      c.worstNote = n;
    }
  }
  c.worst = worst;
  return c;
}

// The nudge that plays the sample's notes closest to their pitch on average
// at factor k (the smallest such nudge on a tie); worst < 0 when k is out of
// reach.
Choice BestNudge(const BuilderSample& s, const SampleUse& use, uint32_t k) {
  Choice best = Evaluate(s, use, k, 0);
  if (best.worst < 0) return best;
  // A nudge may not take the worst note past what is tolerated.
  const double bound = std::max(kTolerableCents, best.worst);
  for (int32_t m = 1; m <= kMaxNudge; ++m) {
    for (const int32_t nudge : {m, -m}) {
      const Choice c = Evaluate(s, use, k, nudge);
      if (c.worst >= 0 && c.worst <= bound && c.mean < best.mean) best = c;
    }
  }
  return best;
}

}  // namespace

double PitchErrorCents(int32_t period, int32_t originalPeriod, uint32_t factor) {
  const double exact = ExactHz(originalPeriod);
  const double played = PlayedHz(period) / factor;
  if (played <= 0) return -1200.0 * 12;  // silent: as far off as it gets
  return 1200.0 * std::log2(played / exact);
}

void ResampleOffPitchSamples(ModuleDescription& d, const TrackerWalk& walk, std::vector<std::string>& adjustments) {
  std::map<SampleKey, SampleUse> uses;
  CellDecisions<OffsetUse> offsets;
  bool unknownOffset = false;
  TraceSong(d, walk, [&](const TraceVisit& v) {
    const BuilderEvent& e = v.event;
    if (!e.hasNote || e.note == 0 || e.note > kNotesInMap || IsTonePortaEvent(e)) return;
    if (e.hasEffect && e.effect == kEffectNoteDelay && e.param != 0) return;
    const uint8_t inst =
        e.instrument != 0 && e.instrument <= d.instruments.size() ? e.instrument : v.before.instrument;
    const int s = NoteSample(d, inst, e.note);
    if (s < 0 || d.instruments[inst - 1].samples[s].endPoint == 0) return;  // silent either way
    SampleUse& use = uses[{inst, s}];
    use.notes.insert(e.note);
    if (e.hasEffect && e.effect == kEffectSampleOffset) {
      const uint32_t offset = e.param != 0 ? e.param : v.before.offsetMemory;
      use.largestOffset = std::max(use.largestOffset, offset);
      offsets.Add({v.pattern, v.row, v.index}, OffsetUse{{inst, s}, offset});
    }
  });
  offsets.ForDisputed([&](const CellKey&) { unknownOffset = true; });

  // The worst samples first, while the point budget lasts.
  std::vector<std::pair<double, SampleKey>> order;
  std::map<SampleKey, Choice> chosen;
  for (auto& [key, use] : uses) {
    if (unknownOffset && use.largestOffset != 0) use.largestOffset = kLargestOffset;  // keep its offsets as they are
    const BuilderSample& s = d.instruments[key.first - 1].samples[key.second];
    chosen[key] = BestNudge(s, use, 1);
    order.push_back({-chosen[key].worst, key});
  }
  std::sort(order.begin(), order.end());
  uint64_t budget = kPointBudget;
  int resampled = 0;
  int tuned = 0;
  for (const auto& [negWorst, key] : order) {
    Choice& best = chosen[key];
    BuilderSample& s = d.instruments[key.first - 1].samples[key.second];
    if (s.endPoint == 0) continue;
    if (best.worst > kTolerableCents) {
      for (uint32_t k = 2; k <= kMaxFactor; ++k) {
        if (static_cast<uint64_t>(s.endPoint) * (k - 1) > budget) break;
        const Choice c = BestNudge(s, uses[key], k);
        if (c.worst < 0) break;
        if (c.worst < best.worst) best = c;
        if (c.worst <= kTolerableCents) break;
      }
    }
    if (best.factor > 1) {
      budget -= static_cast<uint64_t>(s.endPoint) * (best.factor - 1);
      Resample(s, best.factor, best.nudge);
      ++resampled;
    } else if (best.nudge != 0) {
      s.pitch = static_cast<int16_t>(s.pitch + best.nudge);
      ++tuned;
    }
  }

  // Every offset that starts a note gets its parameter written out, scaled
  // by its sample's factor, so that no offset memory mixes two scales.
  offsets.ForAgreed([&](const CellKey& key, const OffsetUse& use) {
    const uint32_t k = chosen[use.sample].factor;
    if (k == 1 && EventOf(d, key).param != 0) return;
    if (use.offset != 0) EventOf(d, key).param = static_cast<uint8_t>(use.offset * k);
  });

  double worst = 0;
  std::string where;
  for (const auto& [key, c] : chosen) {
    if (c.worst > worst) {
      worst = c.worst;
      where = "note " + NoteName(c.worstNote) + " of instrument " + std::to_string(key.first);
    }
  }
  if (resampled > 0)
    adjustments.push_back("resampled " + std::to_string(resampled) + " sample" + (resampled == 1 ? "" : "s") +
                          " whose notes the engine's step would play more than " + Cents(kTolerableCents) +
                          " cents off");
  if (tuned > 0)
    adjustments.push_back("tuned " + std::to_string(tuned) + " sample" + (tuned == 1 ? "" : "s") +
                          " by a few 1/256 semitones against the rounding of the engine's step");
  if (!chosen.empty())
    adjustments.push_back("worst pitch error " + Cents(worst) + " cents" + (where.empty() ? "" : " (" + where + ")"));
}

void CompensateXmSong(const TrackerSong& song, ModuleDescription& d, ConversionReport& report,
                      std::vector<std::string>& adjustments) {
  const TrackerWalk walk = WalkTrackerSong(song, kFastTrackerIIRules);
  ResampleOffPitchSamples(d, walk, adjustments);
  SilenceOffsetsPastLoopEnd(d, walk, report, adjustments);
  RestartKeysOnInstrumentNumbers(d, walk, report, adjustments);
  // Resampled pitch words move the notes' periods.
  std::vector<int16_t> pitches;
  for (const BuilderInstrument& inst : d.instruments)
    for (const BuilderSample& s : inst.samples) pitches.push_back(s.pitch);
  XmPeriodRange(pitches, d.minPeriod, d.maxPeriod);
}

}  // namespace tune::convert
