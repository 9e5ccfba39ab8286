#include "convert/xm/ft2_rules.h"

#include <algorithm>

#include "convert/trace.h"
#include "convert/walk.h"

namespace tune::convert {

namespace {

// FastTracker II plays transposed notes C-0 to A#9 (counted from 0); B-(-1)
// keeps the channel's previous note.
constexpr int kHighestPlayedNote = 118;
constexpr int kNoteBelowRange = -1;

bool SetsVolume(uint8_t column) { return column >= kColSetVolumeFirst && column <= kColSetVolumeLast; }
bool EffectFree(const TrackerCell& c) { return c.effect == 0 && c.param == 0; }
uint8_t ExDigit(const TrackerCell& c) { return c.effect == kXmEffectE ? c.param >> 4 : 255; }

bool HasVolumeEnvelope(const TrackerInstrument& inst) { return (inst.volume.type & kEnvelopeOn) && inst.volume.count > 0; }

// What the channel holds in FastTracker II as the song reaches a cell.
struct Channel {
  uint8_t instrument = 0;      // number last named
  bool played = false;         // a sample has started
  bool silent = false;         // ... of a missing or empty instrument
  bool keyOn = false;
  bool envelopeLess = false;   // the playing instrument has no volume envelope
  uint8_t playing = 0;         // that instrument's number
  uint8_t note = 0;            // the cell note (as written) that last started
  int realNote = -1;           // that note transposed, from 0 (C-0)
  uint8_t sampleVolume = 0;    // defaults of the playing sample
  uint8_t samplePanning = 128;
  bool periodMoved = false;    // a slide or portamento since the note
  uint8_t pending = 0;         // instrument named on an idle channel
  int pendingVolume = -1;      // volume and panning set after it, -1: the sample's
  int pendingPanning = -1;
  uint8_t vibratoSpeed = 0;    // speed digit in FastTracker II's memory
  uint8_t ourVibratoSpeed = 0; // the same in the rewritten cells
};

// A cell as the rules rewrite it on one visit.
struct Rewritten {
  TrackerCell cell;
  bool operator==(const Rewritten& o) const {
    return cell.note == o.cell.note && cell.instrument == o.cell.instrument && cell.volume == o.cell.volume &&
           cell.effect == o.cell.effect && cell.param == o.cell.param;
  }
};

class Rules {
 public:
  Rules(TrackerSong& song, ConversionReport& report)
      : song_(song), report_(report), instrumentCount_(song.instruments.size()) {}

  // Returns the number of cells rewritten.
  uint64_t Run() {
    const uint64_t changed = RewriteCells(Visit());
    FillInstruments();
    return changed;
  }

 private:
  // Follows the channels along FastTracker II's walk of the song: each cell
  // is rewritten from the state it is played in, once per visit. Rows the
  // walk never reads do not touch the state.
  CellDecisions<Rewritten> Visit() {
    CellDecisions<Rewritten> cells;
    std::vector<Channel> channels(song_.keptChannels);
    ForPlayedRows(song_, WalkTrackerSong(song_, RulesFor(song_)), [&](const RowRead& read) {
      const TrackerCell* row = song_.patterns[read.pattern].cells.data() + size_t{read.row} * song_.keptChannels;
      for (uint32_t c = 0; c < song_.keptChannels; ++c)
        cells.Add({read.pattern, read.row, c}, Rewritten{Rewrite(row[c], channels[c])});
    });
    return cells;
  }

  // Writes the rewrites that every visit of their cell agrees on; cells
  // visited in states that rewrite them differently, and cells never
  // played, keep what the file says.
  uint64_t RewriteCells(const CellDecisions<Rewritten>& cells) {
    uint64_t changed = 0;
    cells.ForAgreed([&](const CellKey& key, const Rewritten& r) {
      const auto [p, row, channel] = key;
      TrackerCell& cell = song_.patterns[p].cells[row * song_.keptChannels + channel];
      if (!(Rewritten{cell} == r)) {
        cell = r.cell;
        ++changed;
      }
    });
    uint64_t kept = 0;
    cells.ForDisputed([&](const CellKey&) { ++kept; });
    if (kept) report_.Add("cells that FastTracker II plays differently on different visits are left as written", "cell", kept);
    return changed;
  }

  bool Valid(uint8_t instrument) const {
    return instrument >= 1 && instrument <= instrumentCount_ && !song_.instruments[instrument - 1].samples.empty();
  }

  // The fadeout of the instrument the channel plays.
  uint16_t FadeoutOf(const Channel& ch) const {
    return ch.playing >= 1 && ch.playing <= instrumentCount_ ? song_.instruments[ch.playing - 1].fadeout : 0;
  }

  const TrackerSample* SampleOf(uint8_t instrument, uint8_t note) const {
    if (!Valid(instrument) || note < 1 || note > kXmNotes) return nullptr;
    const TrackerInstrument& inst = song_.instruments[instrument - 1];
    const uint8_t s = inst.map[note - 1];
    return s < inst.samples.size() ? &inst.samples[s] : nullptr;
  }

  // Sets the volume and panning that FastTracker II gives the channel where
  // the cell does not set them itself (-1: leave).
  static void Place(TrackerCell& c, int volume, int panning) {
    if (volume >= 0 && !SetsVolume(c.volume) && c.effect != kFxSetVolume) {
      if (c.volume == 0) {
        c.volume = static_cast<uint8_t>(kColSetVolumeFirst + std::min(volume, 64));
      } else if (EffectFree(c)) {
        c.effect = kFxSetVolume;
        c.param = static_cast<uint8_t>(volume);
      }
    }
    const bool columnPans = (c.volume >> 4) == kColPanning;
    const bool effectPans = c.effect == kFxPanning || ExDigit(c) == kExCoarsePanning;
    if (panning >= 0 && !columnPans && !effectPans) {
      if (c.volume == 0 && panning % 17 == 0) {
        c.volume = static_cast<uint8_t>((kColPanning << 4) | (panning / 17));
      } else if (EffectFree(c)) {
        c.effect = kFxPanning;
        c.param = static_cast<uint8_t>(panning);
      }
    }
  }

  // The cell as FastTracker II plays it on a channel in state `ch`, which
  // moves on past the cell.
  TrackerCell Rewrite(const TrackerCell& in, Channel& ch) {
    TrackerCell out = in;
    const bool tonePorta =
        in.effect == kFxTonePorta || in.effect == kFxTonePortaSlide || (in.volume >> 4) == kColTonePorta;
    uint8_t named = in.instrument;
    NoteInRange(in, out, named, ch);
    KeyOff(in, out, named, ch);
    FirstTickCommands(in, out, tonePorta, ch);
    Vibrato(in, out, ch);
    PendingInstrument(out, named, ch);
    Advance(in, out, named, tonePorta, ch);
    return out;
  }

  // A transposed note outside FastTracker II's range is no note; B-(-1)
  // plays the channel's previous note with the new sample.
  void NoteInRange(const TrackerCell& in, TrackerCell& out, uint8_t named, const Channel& ch) const {
    const bool k00 = in.effect == kFxKeyOff && in.param == 0;
    if (k00 || in.note < 1 || in.note > kXmNotes) return;
    const TrackerSample* s = SampleOf(named ? named : ch.instrument, in.note);
    if (!s) return;
    const int real = in.note - 1 + s->relativeNote;
    if (real > kHighestPlayedNote || real < kNoteBelowRange) {
      out.note = 0;
    } else if (real == kNoteBelowRange) {
      const int again = ch.realNote - s->relativeNote + 1;
      out.note = (ch.realNote >= 0 && again >= 1 && again <= kXmNotes) ? static_cast<uint8_t>(again) : 0;
    }
  }

  // K00, the key-off note (at once or delayed) and the timed key-off; K00
  // leaves no instrument named.
  void KeyOff(const TrackerCell& in, TrackerCell& out, uint8_t& named, const Channel& ch) const {
    const bool k00 = in.effect == kFxKeyOff && in.param == 0;
    const uint8_t ey = in.param & 15;
    const bool delayed = ExDigit(in) == kExNoteDelay && ey != 0;
    if (k00) {
      // The note and the instrument beside it are ignored; the key is
      // released. Without a volume envelope the note falls silent, unless
      // the cell has an instrument or a volume-column command: then it fades.
      out.note = kXmKeyOff;
      out.instrument = 0;
      out.effect = out.param = 0;
      if (ch.envelopeLess && !named && in.volume == 0) Place(out, 0, -1);
      named = 0;
    } else if (in.note == kXmKeyOff && !delayed) {
      Place(out, named ? ch.sampleVolume : (ch.envelopeLess ? 0 : -1), named ? ch.samplePanning : -1);
    } else if (in.note == kXmKeyOff) {
      DelayedKeyOff(in, out, named, ch);
    } else if (in.effect == kFxKeyOff && in.param <= 15 && ch.envelopeLess) {
      // A timed key-off silences an instrument without volume envelope and
      // starts its fadeout: the note cut at that tick, and the key released
      // on the row's first tick where the cell has no note. A note beside it
      // keeps the key-off where the fadeout would bring a later volume down.
      if (in.note == 0 || FadeoutOf(ch) == 0) {
        if (in.note == 0) out.note = kXmKeyOff;
        out.effect = kXmEffectE;
        out.param = static_cast<uint8_t>((kExNoteCut << 4) | in.param);
      }
    }
  }

  // At the delay's tick: key off, then the envelopes restart with the key
  // held and the sample's volume and panning come back (with or without an
  // instrument number); the sample runs on.
  void DelayedKeyOff(const TrackerCell& in, TrackerCell& out, uint8_t named, const Channel& ch) const {
    if (named) {
      out.note = 0;
      out.effect = out.param = 0;
      Place(out, ch.sampleVolume, ch.samplePanning);
    } else if (ch.envelopeLess) {
      out.note = 0;
      if (SetsVolume(in.volume)) {
        out.effect = out.param = 0;
      } else {
        out.param = static_cast<uint8_t>((kExNoteCut << 4) | (in.param & 15));
      }
    } else if (ch.keyOn && Valid(ch.playing) && ch.playing == ch.instrument) {
      // The channel's instrument number alone does all of that.
      out.note = 0;
      out.instrument = ch.playing;
      out.effect = out.param = 0;
    } else if (ch.keyOn) {
      out.note = 0;
      out.effect = kFxEnvelopePos;
      out.param = 0;
    }
  }

  // Commands that act on the row's first tick in FastTracker II, and a
  // pair of portamentos.
  static void FirstTickCommands(const TrackerCell& in, TrackerCell& out, bool tonePorta, const Channel& ch) {
    const uint8_t ex = ExDigit(in);
    const uint8_t ey = in.param & 15;
    // E90 restarts the sample once, on the row's first tick.
    if (ex == kExRetrigger && ey == 0 && in.note == 0 && ch.played && !ch.periodMoved && !tonePorta) {
      out.note = ch.note;
      out.effect = out.param = 0;
    }
    // EC0 cuts the note on the row's first tick.
    if (ex == kExNoteCut && ey == 0) {
      out.effect = kFxSetVolume;
      out.param = 0;
    }
    // A volume-column portamento beside 3xx slides twice at the column's rate.
    if ((in.volume >> 4) == kColTonePorta && (in.volume & 15) != 0 && in.effect == kFxTonePorta) out.param = 0;
  }

  // An instrument number alone on an idle channel, or after a note of an
  // empty instrument, loads its sample's volume and panning for the notes
  // that follow.
  static void PendingInstrument(TrackerCell& out, uint8_t named, const Channel& ch) {
    if ((!ch.played || ch.silent) && ch.pending && out.note >= 1 && out.note <= kXmNotes && !named) {
      out.instrument = ch.pending;
      Place(out, ch.pendingVolume, ch.pendingPanning);
    }
  }

  // A column vibrato beside 4xy or 6xy advances the vibrato twice per tick
  // and applies one offset: one effect vibrato at twice the speed.
  void Vibrato(const TrackerCell& in, TrackerCell& out, Channel& ch) const {
    const bool column = (in.volume >> 4) == kColVibrato;
    const uint8_t depth = in.volume & 15;
    if ((in.volume >> 4) == kColVibratoSpeed && depth) ch.vibratoSpeed = depth;
    if (in.effect == kFxVibrato && (in.param >> 4)) ch.vibratoSpeed = in.param >> 4;
    const uint8_t speed = ch.vibratoSpeed;
    if (column && in.effect == kFxVibrato && speed && speed * 2 <= 15) {
      const uint8_t d = (in.param & 15) ? (in.param & 15) : depth;
      out.volume = 0;
      out.param = static_cast<uint8_t>((speed * 2) << 4 | d);
    } else if (column && in.effect == kFxVibratoSlide && speed && speed * 2 <= 15 && depth == 0) {
      out.volume = static_cast<uint8_t>((kColVibratoSpeed << 4) | (speed * 2));
    } else if (ch.ourVibratoSpeed != ch.vibratoSpeed && speed) {
      // The doubled speed stays in our memory: restore it where the song
      // relies on FastTracker II's.
      if (in.effect == kFxVibrato && (in.param >> 4) == 0) {
        out.param = static_cast<uint8_t>(speed << 4 | (in.param & 15));
      } else if (in.effect == kFxVibratoSlide && in.volume == 0) {
        out.volume = static_cast<uint8_t>((kColVibratoSpeed << 4) | speed);
      } else if (column && EffectFree(in)) {
        out.volume = 0;
        out.effect = kFxVibrato;
        out.param = static_cast<uint8_t>(speed << 4 | depth);
      }
    }
    if ((out.volume >> 4) == kColVibratoSpeed && (out.volume & 15)) ch.ourVibratoSpeed = out.volume & 15;
    if (out.effect == kFxVibrato && (out.param >> 4)) ch.ourVibratoSpeed = out.param >> 4;
  }

  // The channel after the cell.
  void Advance(const TrackerCell& in, const TrackerCell& out, uint8_t named, bool tonePorta, Channel& ch) const {
    if (named) ch.instrument = named;
    const bool starts = out.note >= 1 && out.note <= kXmNotes && !tonePorta && ch.instrument;
    if (starts) {
      const uint8_t inst = out.instrument ? out.instrument : ch.instrument;
      if (const TrackerSample* s = SampleOf(inst, out.note)) {
        ch.realNote = out.note - 1 + s->relativeNote;
        if (out.instrument) {
          ch.silent = false;
          ch.sampleVolume = std::min<uint8_t>(s->volume, 64);
          ch.samplePanning = s->panning;
          ch.envelopeLess = !HasVolumeEnvelope(song_.instruments[inst - 1]);
          ch.playing = inst;
        }
      } else if (out.instrument && !Valid(out.instrument)) {
        ch.silent = true;
        ch.pending = 0;
        ch.sampleVolume = 0;
        ch.samplePanning = 128;
        ch.envelopeLess = true;
        ch.playing = 0;
      }
      ch.played = true;
      ch.note = out.note;
      ch.periodMoved = false;
    }
    if (out.note >= 1 && out.note <= kXmNotes && out.instrument && ch.instrument) ch.keyOn = true;
    if (out.note == kXmKeyOff || (in.effect == kFxKeyOff && in.param == 0)) ch.keyOn = false;
    if (in.effect == kFxKeyOff && in.param != 0) ch.keyOn = false;
    const uint8_t ex = ExDigit(in);
    if (in.effect == kFxPortaUp || in.effect == kFxPortaDown || tonePorta || in.effect == kFxExtraFine ||
        ex == kExFinePortaUp || ex == kExFinePortaDown)
      ch.periodMoved = true;

    if (!ch.played || ch.silent) {
      if (named && in.note == 0 && Valid(named)) {
        ch.pending = named;
        ch.pendingVolume = ch.pendingPanning = -1;
      }
      if (ch.pending) {
        if (SetsVolume(in.volume)) ch.pendingVolume = std::min(in.volume - kColSetVolumeFirst, 64);
        if ((in.volume >> 4) == kColPanning) ch.pendingPanning = (in.volume & 15) * 16;  // FastTracker II: 16 x
        if (in.effect == kFxSetVolume) ch.pendingVolume = std::min<int>(in.param, 64);
        if (in.effect == kFxPanning) ch.pendingPanning = in.param;
        if (ex == kExCoarsePanning) ch.pendingPanning = (in.param & 15) * 17;
      }
    }
  }

  // Empty instruments up to the highest number the patterns name, a silent
  // sample for every instrument without samples (FastTracker II cuts the
  // voice on their notes), and a flat held volume envelope for instruments
  // without one: a key-off then releases the key and starts the fadeout, and
  // the volume 0 written beside it does the rest.
  void FillInstruments() {
    size_t highest = song_.instruments.size();
    bool keyOffs = false;
    for (const TrackerPattern& p : song_.patterns) {
      for (const TrackerCell& c : p.cells) {
        if (c.instrument <= kMaxInstruments) highest = std::max<size_t>(highest, c.instrument);
        keyOffs = keyOffs || c.note == kXmKeyOff || c.effect == kFxKeyOff;
      }
    }
    song_.instruments.resize(highest);
    for (TrackerInstrument& inst : song_.instruments) {
      if (inst.samples.empty()) {
        inst = TrackerInstrument{};
        TrackerSample silent;
        silent.length = 1;
        silent.panning = 128;
        silent.points = {0};
        inst.samples.push_back(silent);
      }
      if (keyOffs && !HasVolumeEnvelope(inst)) {
        inst.volume = TrackerEnvelope{};
        inst.volume.type = kEnvelopeOn;
        inst.volume.count = 1;
        inst.volume.points[0] = {0, 64};
      }
    }
  }

  TrackerSong& song_;
  ConversionReport& report_;
  size_t instrumentCount_;
};

}  // namespace

void ApplyFt2Rules(TrackerSong& song, ConversionReport& report, std::vector<std::string>& adjustments) {
  const uint64_t changed = Rules(song, report).Run();
  if (changed != 0)
    adjustments.push_back(std::to_string(changed) + " cell" + (changed == 1 ? "" : "s") +
                          " rewritten to play as FastTracker II plays them");
}

}  // namespace tune::convert
