#include "convert/mod/map.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "convert/mod/format.h"
#include "convert/mod/read.h"
#include "convert/pitch.h"
#include "convert/trace.h"
#include "convert/walk.h"
#include "convert/xm/format.h"

namespace tune::convert {

namespace {

using namespace mod;  // ProTracker's effect numbers

// The cells are written in XM's terms: volume-column tone portamento at its
// fastest, and the effect's.
constexpr uint8_t kColumnFastestPorta = kColTonePorta << 4 | 0xF;
constexpr uint8_t kFastestPorta = 0xFF;

constexpr uint8_t kNoteOfPeriod428 = 49;  // C-2 of ProTracker, C-4 of XM
constexpr double kPeriod428 = 428.0;

// Engine period units per Amiga period unit near Amiga period p, in the
// engine's slide steps of 16: slides and vibrato depths are scaled by this.
double SlideScale(uint32_t amigaPeriod) {
  const double unitsPerAmigaUnit = kPeriodsPerOctave / (std::log(2.0) * amigaPeriod);
  return unitsPerAmigaUnit / 16.0;
}

uint8_t Scaled(uint32_t amount, uint32_t amigaPeriod, uint32_t largest) {
  const double v = std::round(amount * SlideScale(amigaPeriod));
  return static_cast<uint8_t>(std::clamp<double>(v, 1, largest));
}

struct ChannelTrack {
  uint32_t period = 428;  // Amiga period the channel plays, as far as the rows tell
  uint8_t lateNote = 0;   // a note the row before delayed past its last tick
  // Where ProTracker starts the channel's next note: 256-byte steps from the
  // sample's start, and the bytes it has to play from there. An instrument
  // number resets them; each sample offset moves them on.
  uint32_t start = 0;
  uint32_t room = 0;
  uint8_t offsetMemory = 0;
};

// The bytes ProTracker plays of a sample before its loop (or end): up to the
// loop's end when the loop starts past 0.
uint32_t PlayedBytes(const TrackerSample& s) { return s.loopStart > 0 ? s.loopStart + s.loopLength : s.length; }

// What a fit could not express, or scaled, as bits.
constexpr uint8_t kFilterLost = 1;        // E0x
constexpr uint8_t kInvertLoopLost = 2;    // EFx
constexpr uint8_t kFastVibrato = 4;       // speed above 7
constexpr uint8_t kOffsetLost = 8;        // a kept sample offset without a column
constexpr uint8_t kLateNoteLost = 16;     // a late note without a column
constexpr uint8_t kSlides = 32;           // a slide or vibrato scaled

// A cell as one visit fits it. Visits agree when they write the same cell.
struct ModFit {
  TrackerCell cell;
  uint8_t losses = 0;  // k...Lost, kFastVibrato, kSlides
  bool operator==(const ModFit& o) const {
    return cell.note == o.cell.note && cell.instrument == o.cell.instrument && cell.volume == o.cell.volume &&
           cell.effect == o.cell.effect && cell.param == o.cell.param;
  }
};

class CellFitter {
 public:
  CellFitter(TrackerSong& song, ConversionReport& report) : song_(song), report_(report), tracks_(song.keptChannels) {}

  void Run() {
    const CellDecisions<ModFit> cells = Visit();
    // A cell that ProTracker plays in states that fit it differently keeps
    // the fit of its first visit.
    uint64_t disputed = 0;
    cells.ForEach([&](const CellKey& key, const ModFit& fit, bool agreed) {
      const auto [p, row, channel] = key;
      song_.patterns[p].cells[row * song_.keptChannels + channel] = fit.cell;
      if (!agreed) ++disputed;
    });
    if (offsetsLost_) report_.Add("a sample offset that ProTracker keeps for a later note is not expressed (no free column, or past 255)", "event", offsetsLost_);
    if (lateNotesLost_) report_.Add("a note delayed past its row's end, in ProTracker heard on the next row, is not played there (no free column)", "event", lateNotesLost_);
    if (slides_) report_.Add("slides and vibrato follow linear periods, not the Amiga's; their speeds are scaled to the note they start from");
    if (disputed) report_.Add("cells that ProTracker plays differently on different visits are fitted as first played", "cell", disputed);
  }

 private:
  // Follows the channels, the speed and the pitches along ProTracker's walk
  // of the song, fitting each cell on every visit from the state it is
  // played in. Rows the walk never reads do not touch the state, and their
  // cells stay as written.
  CellDecisions<ModFit> Visit() {
    CellDecisions<ModFit> cells;
    ForPlayedRows(song_, WalkTrackerSong(song_, RulesFor(song_)), [&](const RowRead& read) {
      const TrackerCell* row = song_.patterns[read.pattern].cells.data() + size_t{read.row} * song_.keptChannels;
      for (uint32_t c = 0; c < song_.keptChannels; ++c) {
        const TrackerCell& x = row[c];
        if (x.effect == kSpeed && x.param != 0 && x.param < kSpeedLimit) speed_ = x.param;
      }
      for (uint32_t c = 0; c < song_.keptChannels; ++c) {
        const ModFit fit = Fit(row[c], tracks_[c]);
        if (cells.Add({read.pattern, read.row, c}, fit)) Count(fit.losses);
      }
    });
    return cells;
  }

  // What a cell's fit loses, counted once per cell.
  void Count(uint8_t losses) {
    if (losses & kFilterLost) report_.Add("effect E0 (Amiga filter) is not expressed", "event");
    if (losses & kInvertLoopLost) report_.Add("effect EF (invert loop) is not expressed", "event");
    if (losses & kFastVibrato) report_.Add("vibrato speeds above 7 are played at 7.5", "event");
    if (losses & kOffsetLost) ++offsetsLost_;
    if (losses & kLateNoteLost) ++lateNotesLost_;
    if (losses & kSlides) slides_ = true;
  }

  static void Drop(TrackerCell& x) { x.effect = x.param = 0; }

  // The cell as ProTracker plays it on a channel in state `t` (and at the
  // song's speed), which moves on past the cell. A note delayed past the
  // row before reaches this row.
  ModFit Fit(const TrackerCell& in, ChannelTrack& t) {
    ModFit fit{in};
    TrackerCell& x = fit.cell;
    const uint8_t late = t.lateNote;
    t.lateNote = 0;
    // ProTracker never plays a note delayed to a tick the row does not have
    // (and the engine does not either), but sets its sample's volume on the
    // row's first tick; the pitch comes with the next row (below).
    if (x.note != 0 && x.effect == kExtended && (x.param >> 4) == kNoteDelay && (x.param & 15) >= speed_) {
      t.lateNote = x.note;
      x.note = 0;
      Drop(x);
    }
    const bool porta = x.effect == kTonePorta || x.effect == kTonePortaSlide;
    FitOffset(fit, t, porta);
    if (x.note != 0 && !porta) {
      const uint32_t p = ModNotePeriod(x.note);
      if (p) t.period = p;
    }
    // An instrument number without a note sets the new sample's volume at
    // once, and so does one beside a tone portamento or a note delay: the
    // engine would take the volume of the sample that goes on playing (and
    // keep it for the delayed note).
    const bool delayed = x.effect == kExtended && (x.param >> 4) == kNoteDelay && (x.param & 15) != 0;
    if (x.instrument != 0 && x.instrument <= song_.instruments.size() && (x.note == 0 || porta || delayed)) {
      const auto& samples = song_.instruments[x.instrument - 1].samples;
      if (!samples.empty()) x.volume = static_cast<uint8_t>(kColSetVolumeFirst + samples[0].volume);
    }
    FitCommand(fit, t);
    if (late != 0 && x.note == 0) PlayLateNote(fit, t, late);
    return fit;
  }

  // The effect column: slides scaled to the pitch they start from, and
  // commands without ProTracker's memory dropped.
  void FitCommand(ModFit& fit, ChannelTrack& t) {
    TrackerCell& x = fit.cell;
    const uint8_t hi = x.param >> 4;
    const uint8_t lo = x.param & 15;
    switch (x.effect) {
      case kArpeggio:
        break;
      case kPortaUp:
      case kPortaDown:
        // No memory: 100 and 200 slide by nothing.
        if (x.param == 0) {
          Drop(x);
          break;
        }
        {
          const int perTick = x.effect == kPortaUp ? -static_cast<int>(x.param) : x.param;
          x.param = Scaled(x.param, t.period, 255);
          Slide(t, perTick);
        }
        fit.losses |= kSlides;
        break;
      case kTonePorta:
        if (x.param != 0) x.param = Scaled(x.param, t.period, 255);
        if (x.note) t.period = ModNotePeriod(x.note) ? ModNotePeriod(x.note) : t.period;
        fit.losses |= kSlides;
        break;
      case kVibrato:
        FitVibrato(fit, t.period);
        fit.losses |= kSlides;
        break;
      case kTonePortaSlide:
      case kVibratoSlide:
        // Without a slide they go on with the portamento or vibrato alone.
        if (x.param == 0) {
          x.effect = x.effect == kTonePortaSlide ? kTonePorta : kVibrato;
          fit.losses |= kSlides;
        }
        break;
      case kVolumeSlide:
        if (x.param == 0) Drop(x);
        break;
      case kExtended:
        FitExtended(fit, hi, lo, t);
        break;
      default:
        break;
    }
  }

  // ProTracker keeps a sample offset for the channel's later notes, and
  // beside a note adds it twice: once before the note starts, once after.
  // Every note gets the offset it starts at; a 9xx without a note is kept
  // for the engine's memory.
  void FitOffset(ModFit& fit, ChannelTrack& t, bool porta) {
    TrackerCell& x = fit.cell;
    if (x.instrument != 0 && x.instrument <= song_.instruments.size()) {
      const auto& samples = song_.instruments[x.instrument - 1].samples;
      t.start = 0;
      t.room = samples.empty() ? 0 : PlayedBytes(samples[0]);
    }
    const bool offset = x.effect == kSampleOffset;
    if (offset && x.param != 0) t.offsetMemory = x.param;
    // False where the offset reaches past what is left to play: ProTracker
    // then plays on from the loop, which the mapping of the 9xx expresses.
    auto move = [&t]() {
      const uint32_t bytes = t.offsetMemory * 256u;
      if (bytes >= t.room) return false;
      t.room -= bytes;
      t.start += t.offsetMemory;
      return true;
    };
    if (x.note == 0 || porta) {
      if (offset) move();
      return;
    }
    if (offset && !move()) return;
    if (t.start == 0) {
      if (offset) Drop(x);
    } else if (t.start > 255 || (!offset && (x.effect != 0 || x.param != 0))) {
      fit.losses |= kOffsetLost;
    } else {
      x.effect = kSampleOffset;
      x.param = static_cast<uint8_t>(t.start);
    }
    if (offset) move();
  }

  // A row without a note after a late one: ProTracker goes on with the
  // playing sample at the late note's pitch, as the fastest tone
  // portamento does from the row's second tick.
  static void PlayLateNote(ModFit& fit, ChannelTrack& t, uint8_t note) {
    TrackerCell& x = fit.cell;
    if (x.effect == 0 && x.param == 0) {
      x.effect = kTonePorta;
      x.param = kFastestPorta;
    } else if (x.volume == 0) {
      x.volume = kColumnFastestPorta;
    } else {
      fit.losses |= kLateNoteLost;
      return;
    }
    x.note = note;
    if (ModNotePeriod(note)) t.period = ModNotePeriod(note);
  }

  static void FitExtended(ModFit& fit, uint8_t command, uint8_t digit, ChannelTrack& t) {
    TrackerCell& x = fit.cell;
    switch (command) {
      case kFilter:
        fit.losses |= kFilterLost;
        Drop(x);
        break;
      case kFinePortaUp:
      case kFinePortaDown:
        if (digit == 0) {
          Drop(x);
          break;
        }
        x.param = static_cast<uint8_t>(command << 4 | Scaled(digit, t.period, 15));
        t.period = static_cast<uint32_t>(std::clamp<int>(
            static_cast<int>(t.period) + (command == kFinePortaUp ? -digit : digit), 113, 856));
        fit.losses |= kSlides;
        break;
      case kFineVolumeUp:
      case kFineVolumeDown:
        if (digit == 0) Drop(x);  // no memory
        break;
      case kNoteCut:
        // EC0 cuts on the row's first tick, which the engine's cut never does.
        if (digit == 0) {
          x.effect = kSetVolume;
          x.param = 0;
        }
        break;
      case kInvertLoop:
        fit.losses |= kInvertLoopLost;
        Drop(x);
        break;
      default:
        break;
    }
  }

  // ProTracker's vibrato runs twice as fast as the engine's for one speed
  // digit, and its depth is in Amiga period units.
  static void FitVibrato(ModFit& fit, uint32_t period) {
    uint8_t speed = fit.cell.param >> 4;
    uint8_t depth = fit.cell.param & 15;
    if (speed > 7) {
      fit.losses |= kFastVibrato;
      speed = 15;
    } else {
      speed = static_cast<uint8_t>(speed * 2);
    }
    if (depth) depth = Scaled(depth, period, 15);
    fit.cell.param = static_cast<uint8_t>(speed << 4 | depth);
  }

  void Slide(ChannelTrack& t, int perTick) {
    const int ticks = speed_ > 1 ? speed_ - 1 : 0;
    t.period = static_cast<uint32_t>(std::clamp<int>(static_cast<int>(t.period) + perTick * ticks, 113, 856));
  }

  TrackerSong& song_;
  ConversionReport& report_;
  std::vector<ChannelTrack> tracks_;
  uint32_t speed_ = 6;
  bool slides_ = false;
  uint64_t lateNotesLost_ = 0;
  uint64_t offsetsLost_ = 0;
};

}  // namespace

uint8_t ModChannelPanning(uint32_t channel) {
  const uint32_t k = channel & 3;
  return (k == 1 || k == 2) ? 192 : 64;
}

void FitModSong(TrackerSong& song, ConversionReport& report) {
  // Note 49 is Amiga period 428 at ProTracker's clock; the fine tune (1/8
  // semitone a step) is already in the sample's fine tune.
  const double hz = kAmigaClock / kPeriod428;
  const int adjust = PitchWordFor(hz);
  for (TrackerInstrument& inst : song.instruments) {
    for (TrackerSample& s : inst.samples) s.pitchAdjust = static_cast<int16_t>(adjust);
  }
  static_assert(kNoteOfPeriod428 == 49);
  CellFitter(song, report).Run();
}

void FinishModImage(const TrackerSong& song, ModuleDescription& out) {
  out.flags |= kFlagKeepChannelPanning;
  for (uint32_t c = 0; c < song.keptChannels; ++c) out.channelPanning[c] = ModChannelPanning(c);
  // ProTracker keeps slides between C-1 and B-3 of each sample's own fine
  // tune; the range takes in every sample's, and any note played beyond.
  uint8_t lowest = kModLowestNote;
  uint8_t highest = kModHighestNote;
  for (const TrackerPattern& p : song.patterns) {
    for (const TrackerCell& x : p.cells) {
      if (x.note >= 1 && x.note <= kXmNotes) {
        lowest = std::min(lowest, x.note);
        highest = std::max(highest, x.note);
      }
    }
  }
  int32_t minPeriod = INT32_MAX;
  int32_t maxPeriod = INT32_MIN;
  for (const BuilderInstrument& inst : out.instruments) {
    for (const BuilderSample& s : inst.samples) {
      minPeriod = std::min(minPeriod, WideNotePeriod(highest, s.pitch));
      maxPeriod = std::max(maxPeriod, WideNotePeriod(lowest, s.pitch));
    }
  }
  if (minPeriod <= maxPeriod) {
    // Within what the mixer's 16-bit step and the 16-bit periods allow.
    out.minPeriod = std::max(minPeriod, kHighestSafePeriod);
    out.maxPeriod = std::min(maxPeriod, kLowestSafePeriod);
  }
}

}  // namespace tune::convert
