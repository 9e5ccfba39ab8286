#include "convert/map.h"

#include <algorithm>
#include <set>

#include "convert/xm/format.h"
#include "convert/xm/import.h"
#include "module/pitch.h"

namespace tune::convert {

namespace {

// ---- periods --------------------------------------------------------------------

// FastTracker II's linear periods (64 per semitone, 4608 at note 49) stop
// slides at period 1.
constexpr int32_t kSlideTopPeriod = (1 - 4608) * 4;
constexpr int32_t kSlideBottomPeriod = 24576;  // 8 octaves below period 0: silent
// Notes C-0 to B-9 of FastTracker II, counted from 0, after transposition.
constexpr int kLowestRealNote = 0;
constexpr int kHighestRealNote = 119;

// ---- mapping to the engine ------------------------------------------------------------------

BuilderEnvelope MapEnvelope(const TrackerEnvelope& e, uint16_t flatValue, ConversionReport& report) {
  const unsigned count = std::min<unsigned>(e.count, kEnvelopePoints);
  if (!(e.type & kEnvelopeOn) || count == 0) return BuilderEnvelope::Flat(flatValue);
  if (e.count > kEnvelopePoints) report.Add("envelopes with more than 12 points are cut to 12", "envelope");

  BuilderEnvelope out;
  bool disordered = false;
  for (unsigned k = 0; k < count; ++k) {
    out.points[k][1] = std::min<uint16_t>(e.points[k][1], 64);
    if (k + 1 < count) {
      const int ticks = static_cast<int>(e.points[k + 1][0]) - static_cast<int>(e.points[k][0]);
      if (ticks <= 0) disordered = true;
      out.points[k][0] = static_cast<uint16_t>(std::max(ticks, 1));
    } else {
      out.points[k][0] = 1;
    }
  }
  if (disordered) report.Add("envelope points out of order are spaced one tick apart", "envelope");
  unsigned last = count - 1;

  const bool sustain = (e.type & kEnvelopeSustain) && e.sustain < count;
  bool loop = (e.type & kEnvelopeLoop) != 0;
  if (loop && (e.loopStart > e.loopEnd || e.loopEnd >= count)) {
    report.Add("envelope loops with invalid points are ignored", "envelope");
    loop = false;
  }
  if (loop && e.loopStart == 0 && e.loopEnd == 0) {
    // FastTracker II tests the loop end only once the envelope has moved,
    // so a loop of no length on the first point never holds it.
    loop = false;
  }
  if (loop && e.loopStart < e.loopEnd && e.loopEnd < last) {
    // Our envelopes go back to the loop start one tick after arriving at
    // the loop end, unless the segment after it lasts a single tick. The
    // points after the loop stay for envelope-position commands. (A loop of
    // one point would read the segment after it: it ends on a spare point.)
    out.points[e.loopEnd][0] = std::max<uint16_t>(out.points[e.loopEnd][0], 2);
    out.loopStartPoint = e.loopStart;
    out.loopEndPoint = e.loopEnd;
  } else if (loop) {
    // A loop never lets the envelope past its end point, and our envelopes
    // stop for good at their last point: end on one spare point after the
    // loop end, which is left one tick after arriving there.
    if (e.loopEnd + 1u < static_cast<unsigned>(kEnvelopePoints)) {
      last = e.loopEnd + 1u;
      out.points[e.loopEnd][0] = 2;
      out.points[last] = {1, out.points[e.loopEnd][1]};
      for (unsigned k = last + 1; k < static_cast<unsigned>(kEnvelopePoints); ++k) out.points[k] = {0, 0};
      out.loopStartPoint = e.loopStart;
      out.loopEndPoint = e.loopEnd;
    } else {
      report.Add("envelope loops that end on point 12 cannot be played and are ignored", "envelope");
    }
  }
  if (last == 0) {
    // An envelope of one point: hold it, but keep it an envelope (a last
    // point of 0 would mean none, and a key off would cut the note).
    out.points[1] = {1, out.points[0][1]};
    out.points[0][0] = 1;
    last = 1;
  }
  out.lastPoint = static_cast<uint8_t>(last);
  out.sustainPoint = (sustain && e.sustain <= last) ? e.sustain : 255;
  return out;
}

BuilderSample MapSample(const TrackerSample& s) {
  BuilderSample out;
  out.defaultVolume = std::min<uint8_t>(s.volume, 64);
  out.defaultPanning = s.panning;
  // Fine tune counts 1/128 semitone, but FastTracker II tunes in steps of
  // 1/16 semitone (the fine tune's top five bits, rounded down), as its
  // peers do: so do we.
  const int pitch = s.relativeNote * 256 + (s.finetune >> 3) * 16 + s.pitchAdjust;
  out.pitch = static_cast<int16_t>(std::clamp(pitch, -32768, 32767));

  const uint32_t frames = static_cast<uint32_t>(s.points.size());
  const uint32_t frameBytes = FrameBytes(s);
  const uint32_t loopStart = s.loopStart / frameBytes;
  uint32_t loopLength = s.loopLength / frameBytes;
  const uint8_t loopKind = s.type & kXmSampleLoopMask;
  uint32_t end = frames;
  int16_t guard = frames ? s.points[frames - 1] : 0;
  if (loopKind != 0 && loopLength > 0 && loopStart < frames) {
    loopLength = std::min(loopLength, frames - loopStart);
    end = loopStart + loopLength;
    out.loopStart = loopStart;
    if (loopKind == kXmSampleForwardLoop) {
      // The point after the loop end is the loop start.
      out.typeFlags |= kSampleForwardLoop;
      guard = s.points[loopStart];
    } else {
      // A ping-pong loop turns at its end and plays its last point again.
      out.typeFlags |= kSamplePingPong;
      guard = s.points[end - 1];
    }
  }
  if ((s.type & kXmSample16Bit) && !IsAdpcm(s)) out.typeFlags |= kSample16Bit;
  out.endPoint = end;
  out.points.reserve(static_cast<size_t>(end) + 1);  // the guard point must not reallocate the sample
  out.points.assign(s.points.begin(), s.points.begin() + end);
  out.points.push_back(guard);
  return out;
}

BuilderInstrument MapInstrument(const TrackerInstrument& inst, ConversionReport& report) {
  BuilderInstrument out;
  out.noteSampleMap = inst.map;
  out.fadeoutStep = inst.fadeout;
  if (inst.samples.empty()) return out;
  out.volumeEnvelope = MapEnvelope(inst.volume, 64, report);
  out.panningEnvelope = MapEnvelope(inst.panning, 32, report);
  if (inst.vibratoType > 3) report.Add("unknown auto-vibrato waveforms are played as sine", "instrument");
  out.vibratoType = MapXmVibratoType(inst.vibratoType);
  out.vibratoSweep = inst.vibratoSweep;
  out.vibratoRate = inst.vibratoRate;
  out.vibratoDepth = inst.vibratoDepth;
  if (inst.vibratoDepth > 15) {
    report.Add("auto-vibrato depths above 15 are played at 15", "instrument");
    out.vibratoDepth = 15;
  }
  for (const TrackerSample& s : inst.samples) out.samples.push_back(MapSample(s));
  return out;
}

// Effects that neither FastTracker II nor our engine give a meaning to, or
// that our engine does not play: reported and left out of the image.
const char* UnplayedEffect(uint8_t effect, uint8_t param) {
  switch (effect) {
    case kFxI: return "effect I is not played";
    case kFxJ: return "effect J is not played";
    case kFxM: return "effect M is not played";
    case kFxN: return "effect N is not played";
    case kFxO: return "effect O is not played";
    case kFxQ: return "effect Q is not played";
    case kFxU: return "effect U is not played";
    case kFxV: return "effect V is not played";
    case kFxExtraFine:
      return ((param >> 4) == kXExtraFineUp || (param >> 4) == kXExtraFineDown)
                 ? nullptr
                 : "effect X with a first digit other than 1 or 2 is not played";
    case kFxPanbrello: return "effect Y (panbrello) is not played";
    case kFxMidiMacro: return "effect Z (MIDI macro) is not played";
    default: return nullptr;
  }
}

// Maps an XM effect and parameter to our numbering; false when dropped.
bool MapEffect(uint8_t xmEffect, uint8_t xmParam, uint8_t& effect, uint8_t& param, ConversionReport& report) {
  if (xmEffect == kXmEffectE) {
    const uint8_t x = xmParam >> 4;
    const uint8_t y = xmParam & 15;
    if (x == kExFilter) return false;  // E0x: the Amiga filter, nothing in XM
    if (x == kExSetFinetune) {
      report.Add("effect E5 (set fine tune) is not played", "event");
      return false;
    }
    if ((x == kExVibratoWaveform || x == kExTremoloWaveform) && (y & 3) != 0) {
      report.Add("vibrato and tremolo waveforms other than sine (E4x, E7x) are played as sine", "event");
    }
    effect = static_cast<uint8_t>(kEffectExtendedBase + x);
    param = y;
    return true;
  }
  if (xmEffect > kXmLastEffect) {
    report.Add("unknown effect number " + std::to_string(xmEffect) + " is dropped", "event");
    return false;
  }
  if (const char* what = UnplayedEffect(xmEffect, xmParam)) {
    report.Add(what, "event");
    return false;
  }
  effect = xmEffect;
  param = xmParam;
  return true;
}

// FastTracker II ignores volume-column bytes 0x51 to 0x5F.
uint8_t MapVolumeByte(uint8_t v) {
  if (v < kColSetVolumeFirst || (v > kColSetVolumeLast && (v >> 4) < kColSlideDown)) return 0;
  return v;
}

// Volume-column commands that our engine goes on running on every tick until
// the channel's next event (slides, vibrato, tone portamento); FastTracker II
// runs them for their own row only.
bool IsContinuingColumnCommand(uint8_t v) {
  const uint8_t n = v >> 4;
  return n == kColSlideDown || n == kColSlideUp || n == kColVibrato || n == kColPanSlideLeft ||
         n == kColPanSlideRight || n == kColTonePorta;
}

struct Cell {
  bool present = false;
  BuilderEvent event;
};

class PatternMapper {
 public:
  PatternMapper(const TrackerSong& song, ModuleDescription& out, ConversionReport& report)
      : song_(song), out_(out), report_(report), channels_(song.keptChannels) {}

  void Run() {
    size_t count = song_.patterns.size();
    for (uint8_t o : song_.orders) count = std::max<size_t>(count, o + 1u);
    cells_.resize(count);
    rows_.resize(count);
    for (size_t p = 0; p < count; ++p) {
      rows_[p] = p < song_.patterns.size() ? song_.patterns[p].rows : kXmDefaultRows;
      cells_[p].resize(static_cast<size_t>(rows_[p]) * channels_);
      if (p < song_.patterns.size()) MapCells(p);
    }
    for (size_t p = 0; p < count; ++p) NoteBreakRows(p);
    for (size_t p = 0; p < count; ++p) AddColumnStops(p);
    out_.patterns.resize(count);
    for (size_t p = 0; p < count; ++p) {
      BuilderPattern& bp = out_.patterns[p];
      bp.rows.resize(rows_[p]);
      for (uint32_t r = 0; r < rows_[p]; ++r) {
        for (uint32_t c = 0; c < channels_; ++c) {
          const Cell& cell = At(p, r, c);
          if (cell.present) bp.rows[r].push_back(cell.event);
        }
      }
    }
  }

 private:
  Cell& At(size_t p, uint32_t r, uint32_t c) { return cells_[p][static_cast<size_t>(r) * channels_ + c]; }

  void MapCells(size_t p) {
    const TrackerPattern& xp = song_.patterns[p];
    std::vector<uint8_t> lastInstrument(channels_, 0);
    for (uint32_t r = 0; r < xp.rows; ++r) {
      for (uint32_t c = 0; c < channels_; ++c) {
        const TrackerCell& x = xp.cells[static_cast<size_t>(r) * channels_ + c];
        BuilderEvent e;
        e.channel = static_cast<uint8_t>(c);
        uint8_t note = x.note;
        if (note > kXmKeyOff) {
          report_.Add("notes above 97 are dropped", "event");
          note = 0;
        }
        if (note || x.instrument) {
          e.hasNote = true;
          e.note = note;
          e.instrument = x.instrument;
        }
        if (x.instrument) lastInstrument[c] = x.instrument;
        if (note >= 1 && note <= kXmNotes) CheckNoteRange(note, lastInstrument[c]);
        e.volume = MapVolumeByte(x.volume);
        e.hasVolume = e.volume != 0;
        if ((x.effect || x.param) && MapEffect(x.effect, x.param, e.effect, e.param, report_)) {
          e.hasEffect = !(e.effect == 0 && e.param == 0);
        }
        if (!e.hasEffect) e.effect = e.param = 0;
        Cell& cell = At(p, r, c);
        cell.event = e;
        cell.present = e.hasNote || e.hasVolume || e.hasEffect;
        if (cell.present && IsContinuingColumnCommand(e.volume)) continuingChannels_.insert(c);
      }
    }
  }

  void CheckNoteRange(uint8_t note, uint8_t instrument) {
    if (instrument == 0 || instrument > song_.instruments.size()) return;
    const TrackerInstrument& inst = song_.instruments[instrument - 1];
    const uint8_t s = inst.map[note - 1];
    if (s >= inst.samples.size()) return;
    const int real = note - 1 + inst.samples[s].relativeNote;
    if (real < kLowestRealNote || real > kHighestRealNote) {
      report_.Add("notes transposed outside C-0 to B-9 play at a clamped or wrapped pitch", "event");
    }
  }

  // Rows that a pattern break leads to; FastTracker II takes a break to a
  // row above 63 as one to row 0. Breaks past the end of the next pattern,
  // and loop starts left past a pattern's end, are the song path's business.
  void NoteBreakRows(size_t p) {
    for (uint32_t r = 0; r < rows_[p]; ++r) {
      for (uint32_t c = 0; c < channels_; ++c) {
        Cell& cell = At(p, r, c);
        if (!cell.present || !cell.event.hasEffect || cell.event.effect != kEffectPatternBreak) continue;
        const uint32_t row = BreakRow(cell.event.param);
        if (row > kXmHighestBreakRow) cell.event.param = 0;
        breakRows_.insert(row > kXmHighestBreakRow ? 0 : row);
      }
    }
  }

  // Our engine keeps a volume-column slide, vibrato or tone portamento
  // running through rows in which the channel has no event; an empty event
  // (volume byte 0) stops it where FastTracker II stops it.
  void AddColumnStops(size_t p) {
    if (continuingChannels_.empty()) return;
    for (uint32_t r = 0; r < rows_[p]; ++r) {
      bool loopStart = false;
      for (uint32_t c = 0; c < channels_; ++c) {
        const Cell& cell = At(p, r, c);
        if (cell.present && cell.event.hasEffect && cell.event.effect == kEffectPatternLoop && cell.event.param == 0)
          loopStart = true;
      }
      // Rows that may follow any row of the song.
      const bool entry = r == 0 || loopStart || breakRows_.count(r) != 0;
      for (uint32_t c : continuingChannels_) {
        Cell& cell = At(p, r, c);
        if (cell.present) continue;
        bool stop = entry;
        if (r > 0) {
          const Cell& before = At(p, r - 1, c);
          stop = stop || (before.present && IsContinuingColumnCommand(before.event.volume));
        }
        if (stop) {
          cell.present = true;
          cell.event = BuilderEvent{};
          cell.event.channel = static_cast<uint8_t>(c);
          cell.event.hasVolume = true;
        }
      }
    }
  }

  const TrackerSong& song_;
  ModuleDescription& out_;
  ConversionReport& report_;
  uint32_t channels_;
  std::vector<std::vector<Cell>> cells_;
  std::vector<uint32_t> rows_;
  std::set<uint32_t> continuingChannels_;
  std::set<uint32_t> breakRows_;
};

}  // namespace

uint8_t MapXmVibratoType(uint8_t xmType) {
  // Ours are read as pitch offsets: table 1 raises the pitch in a ramp,
  // table 3 lowers it, table 2 is high for the first half.
  static constexpr uint8_t kTables[4] = {0, 2, 3, 1};
  return xmType < 4 ? kTables[xmType] : 0;
}

void XmPeriodRange(const std::vector<int16_t>& samplePitches, int32_t& minPeriod, int32_t& maxPeriod) {
  minPeriod = kSlideTopPeriod;
  maxPeriod = kSlideBottomPeriod;
  for (int16_t pitch : samplePitches) {
    minPeriod = std::min(minPeriod, WideNotePeriod(kXmNotes, pitch));
    maxPeriod = std::max(maxPeriod, WideNotePeriod(1, pitch));
  }
  minPeriod = std::max(minPeriod, kHighestSafePeriod);
  maxPeriod = std::min(maxPeriod, kLowestSafePeriod);
}

void MapTrackerSong(TrackerSong& song, ModuleDescription& out, ConversionReport& report) {
  out = ModuleDescription{};
  out.orders = song.orders;
  out.restartPosition = song.restart < song.songLength ? song.restart : 0;
  out.channelCount = song.keptChannels;
  out.flags = kFlagNotRead | kFlagDeltaCoded;
  out.channelPanning = ModuleDescription::MakeCentrePanning();
  if (!(song.flags & kXmLinearPeriods)) report.Add("the song uses the Amiga frequency table; it is played with linear frequencies");

  if (song.speed == 0) {
    report.Add("initial speed 0 is played as 6");
    out.initialSpeed = 6;
  } else {
    out.initialSpeed = static_cast<uint8_t>(std::min<uint16_t>(song.speed, 255));
  }
  if (song.bpm == 0) {
    report.Add("initial tempo 0 is played as 125");
    out.initialTempo = 125;
  } else if (song.bpm > 255) {
    report.Add("initial tempo " + std::to_string(song.bpm) + " is played as 255");
    out.initialTempo = 255;
  } else {
    out.initialTempo = static_cast<uint8_t>(song.bpm);
  }

  // Instruments and samples, within the image's 2048 sample numbers.
  size_t samples = 0;
  std::vector<int16_t> pitches;
  for (TrackerInstrument& inst : song.instruments) {
    const size_t room = static_cast<size_t>(kMaxSamples) - samples;
    if (inst.samples.size() > room) {
      report.Add("samples beyond the 2048 an image holds are dropped", "sample", inst.samples.size() - room);
      inst.samples.resize(room);
    }
    samples += inst.samples.size();
    out.instruments.push_back(MapInstrument(inst, report));
    for (const BuilderSample& s : out.instruments.back().samples) pitches.push_back(s.pitch);
  }
  out.instrumentCount = static_cast<uint32_t>(out.instruments.size());
  XmPeriodRange(pitches, out.minPeriod, out.maxPeriod);

  PatternMapper(song, out, report).Run();
  out.patternCount = static_cast<uint32_t>(out.patterns.size());
}

}  // namespace tune::convert
