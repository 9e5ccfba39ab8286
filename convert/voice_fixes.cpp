// Notes that FastTracker II stops or revives where the engine would not:
// sample offsets past a loop end, and instrument numbers after a key off.
#include <map>
#include <set>
#include <utility>

#include "convert/compensate.h"
#include "convert/trace.h"

namespace tune::convert {

namespace {

constexpr uint32_t kOffsetUnit = 256;  // points per step of the sample-offset parameter

std::string Events(int count) { return std::to_string(count) + " event" + (count == 1 ? "" : "s"); }

struct Silence {
  uint8_t instrument = 0;
  int sample = -1;  // -1: the note plays
  bool operator==(const Silence&) const = default;
};

// Notes 1..96 that no event of the song names: their map entries are free.
std::vector<uint8_t> SpareNotes(const ModuleDescription& d) {
  std::set<uint8_t> used;
  for (const BuilderPattern& p : d.patterns)
    for (const auto& row : p.rows)
      for (const BuilderEvent& e : row)
        if (e.hasNote) used.insert(e.note);
  std::vector<uint8_t> spare;
  for (int n = kNotesInMap; n >= 1; --n)
    if (!used.count(static_cast<uint8_t>(n))) spare.push_back(static_cast<uint8_t>(n));
  return spare;
}

size_t SampleRecords(const ModuleDescription& d) {
  size_t n = 0;
  for (const BuilderInstrument& inst : d.instruments) n += inst.samples.size();
  return n;
}

// A copy of the sample's record that stops at once: one point, no loop, so
// any offset lies past its end and the mixer ends the voice; volume,
// panning and pitch stay the sample's for what the channel keeps of them.
BuilderSample StopperOf(const BuilderSample& s) {
  BuilderSample stop;
  stop.endPoint = 1;
  stop.points = {0, 0};
  stop.defaultVolume = s.defaultVolume;
  stop.defaultPanning = s.defaultPanning;
  stop.pitch = s.pitch;
  return stop;
}

}  // namespace

void SilenceOffsetsPastLoopEnd(ModuleDescription& d, const TrackerWalk& walk, ConversionReport& report,
                               std::vector<std::string>& adjustments) {
  CellDecisions<Silence> cells;
  TraceSong(d, walk, [&](const TraceVisit& v) {
    const BuilderEvent& e = v.event;
    if (!e.hasNote || e.note == 0 || e.note > kNotesInMap || !e.hasEffect || e.effect != kEffectSampleOffset) return;
    if (IsTonePortaEvent(e)) return;
    const uint8_t inst =
        e.instrument != 0 && e.instrument <= d.instruments.size() ? e.instrument : v.before.instrument;
    const int s = NoteSample(d, inst, e.note);
    if (s < 0) return;
    const BuilderSample& sample = d.instruments[inst - 1].samples[s];
    const uint32_t offset = e.param != 0 ? e.param : v.before.offsetMemory;
    const bool loops = (sample.typeFlags & (kSampleForwardLoop | kSamplePingPong)) != 0;
    const bool past = loops && offset != 0 && offset * kOffsetUnit >= sample.endPoint;
    cells.Add({v.pattern, v.row, v.index}, past ? Silence{inst, s} : Silence{});
  });

  int disputed = 0;
  cells.ForDisputed([&](const CellKey&) { ++disputed; });
  if (disputed)
    report.Add("sample offsets past a loop end that the song reaches in more than one way play on", "event",
               static_cast<uint64_t>(disputed));

  std::vector<uint8_t> spare = SpareNotes(d);
  std::map<Silence, uint8_t, bool (*)(const Silence&, const Silence&)> stoppers(
      [](const Silence& a, const Silence& b) { return std::pair(a.instrument, a.sample) < std::pair(b.instrument, b.sample); });
  std::map<uint8_t, size_t> spareUsed;  // per instrument: spare notes taken
  size_t records = SampleRecords(d);
  int silenced = 0;
  int unplaced = 0;
  cells.ForAgreed([&](const CellKey& key, const Silence& silence) {
    if (silence.sample < 0) return;
    auto it = stoppers.find(silence);
    if (it == stoppers.end()) {
      BuilderInstrument& inst = d.instruments[silence.instrument - 1];
      size_t& taken = spareUsed[silence.instrument];
      if (taken >= spare.size() || records >= static_cast<size_t>(kMaxSamples) || inst.samples.size() >= 255) {
        ++unplaced;
        return;
      }
      const uint8_t note = spare[taken++];
      inst.noteSampleMap[note - 1] = static_cast<uint8_t>(inst.samples.size());
      inst.samples.push_back(StopperOf(inst.samples[silence.sample]));
      ++records;
      it = stoppers.emplace(silence, note).first;
    }
    EventOf(d, key).note = it->second;
    ++silenced;
  });
  if (unplaced)
    report.Add("sample offsets past a loop end play on (no note number left for a silent copy)", "event",
               static_cast<uint64_t>(unplaced));
  if (silenced) adjustments.push_back("sample offsets past the loop end silence the note: " + Events(silenced));
}

void RestartKeysOnInstrumentNumbers(ModuleDescription& d, const TrackerWalk& walk, ConversionReport& report,
                                    std::vector<std::string>& adjustments) {
  // The note whose pitch the channel plays, 0 when the key is held (nothing
  // to do), kUnknown when the event cannot be rewritten.
  constexpr uint8_t kUnknown = 255;
  CellDecisions<uint8_t> cells;
  TraceSong(d, walk, [&](const TraceVisit& v) {
    const BuilderEvent& e = v.event;
    if (!e.hasNote || e.note != 0 || e.instrument == 0) return;
    if (e.hasEffect && (e.effect == kEffectKeyOff || e.effect == kEffectNoteDelay)) return;
    const ChannelTrace& t = v.before;
    uint8_t note = 0;
    if (t.keyOff) {
      // Another instrument's number restarts the playing instrument's
      // envelopes and the playing sample's volume in both players.
      const bool plain = t.note != 0 && t.sample >= 0 && t.onNotePitch && e.instrument <= d.instruments.size();
      note = plain ? t.note : kUnknown;
    }
    cells.Add({v.pattern, v.row, v.index}, note);
  });

  int restarted = 0;
  int missed = 0;
  cells.ForDisputed([&](const CellKey&) { ++missed; });
  cells.ForAgreed([&](const CellKey& key, uint8_t note) {
    if (note == 0) return;
    BuilderEvent& e = EventOf(d, key);
    // The note as a tone-portamento target: the key is held again and
    // volume, panning, envelopes and fadeout restart, while the sample and
    // its pitch (already the target's) go on.
    bool placed = note != kUnknown;
    if (placed && !e.hasEffect) {
      e.hasEffect = true;
      e.effect = kEffectTonePorta;
      e.param = 0;
    } else if (placed && e.effect == kEffectVolumeSlide) {
      e.effect = kEffectTonePortaVolumeSlide;
    } else if (placed && !e.hasVolume) {
      e.hasVolume = true;
      e.volume = kColumnTonePorta;
    } else {
      placed = false;
    }
    if (!placed) {
      ++missed;
      return;
    }
    e.note = note;
    ++restarted;
  });
  if (missed)
    report.Add("instrument numbers after a key off that cannot restart the key", "event", static_cast<uint64_t>(missed));
  if (restarted) adjustments.push_back("instrument numbers after a key off restart the key: " + Events(restarted));
}

}  // namespace tune::convert
