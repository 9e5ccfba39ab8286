#include "convert/xm/ft2_modulation.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "convert/trace.h"
#include "convert/walk.h"
#include "convert/xm/format.h"

namespace tune::convert {

namespace {

uint8_t ExDigit(const TrackerCell& c) { return c.effect == kXmEffectE ? c.param >> 4 : 255; }
bool ColumnPans(const TrackerCell& c) { return (c.volume >> 4) == kColPanning; }
bool Delayed(const TrackerCell& c) { return ExDigit(c) == kExNoteDelay && (c.param & 15) != 0; }
bool TonePorta(const TrackerCell& c) {
  return c.effect == kFxTonePorta || c.effect == kFxTonePortaSlide || (c.volume >> 4) == kColTonePorta;
}

std::string Cells(uint64_t n) { return std::to_string(n) + " cell" + (n == 1 ? "" : "s"); }

// ---- the volume column's panning ---------------------------------------------------------

// Returns true when it rewrote the cell.
bool RewritePanningColumn(TrackerCell& c) {
  if (!ColumnPans(c)) return false;
  if (c.note == kXmKeyOff && Delayed(c)) {
    // FastTracker II ignores it.
    c.volume = 0;
    return true;
  }
  // Px sets 16 x in FastTracker II, 17 x in the engine: P0 is the same in
  // both; the others move to the effect column where it is free (where it is
  // not, the engine is at most 15 of 255 further right).
  const uint8_t x = c.volume & 15;
  if (x == 0 || c.effect != 0 || c.param != 0) return false;
  c.volume = 0;
  c.effect = kFxPanning;
  c.param = static_cast<uint8_t>(x << 4);
  return true;
}

// ---- arpeggio and panning envelope ---------------------------------------------------------

// FastTracker II's arpeggio offset on tick `tick` of a row of `speed` ticks:
// 0 for the note itself, 1 for the first digit, 2 for the second. Its step
// table is read by the ticks left in the row, and past its 16 entries it
// reads the vibrato table behind it, whose entries all pick the second digit.
int Ft2ArpeggioStep(uint32_t speed, uint32_t tick) {
  if (tick == 0) return 0;
  const uint32_t left = speed - tick;
  if (left > 16) return 2;
  if (left == 16) return 0;
  return static_cast<int>(left % 3);
}

// How many ticks of a row of `speed` ticks the engine's arpeggio with
// parameter `ours`, at step `engineStep` on the row's first tick and going
// on one step a tick, plays FastTracker II's offset of parameter `theirs` on.
uint32_t TicksAlike(uint8_t ours, uint8_t theirs, uint32_t speed, uint32_t engineStep) {
  const auto offset = [](uint8_t param, int step) { return step == 0 ? 0 : step == 1 ? param >> 4 : param & 15; };
  uint32_t alike = 0;
  for (uint32_t t = 0; t < speed; ++t)
    alike += offset(ours, static_cast<int>((engineStep + t) % 3)) == offset(theirs, Ft2ArpeggioStep(speed, t));
  return alike;
}

// The parameter that makes the engine's arpeggio play FastTracker II's of
// parameter `param`: one that plays every tick alike where there is one,
// else the digits as written or swapped, whichever plays more ticks alike
// (so that no offset is lost).
uint8_t EngineArpeggio(uint8_t param, uint32_t speed, uint32_t engineStep) {
  const std::array<uint8_t, 3> offsets = {0, static_cast<uint8_t>(param >> 4), static_cast<uint8_t>(param & 15)};
  // votes[engine step][offset]: how many ticks want that offset at that step.
  std::array<std::array<uint32_t, 16>, 3> votes{};
  for (uint32_t t = 0; t < speed; ++t) ++votes[(engineStep + t) % 3][offsets[Ft2ArpeggioStep(speed, t)]];
  std::array<uint8_t, 3> chosen = offsets;
  for (int step = 1; step < 3; ++step) {
    for (uint8_t value = 0; value < 16; ++value)
      if (votes[step][value] > votes[step][chosen[step]]) chosen[step] = value;
  }
  const uint8_t voted = static_cast<uint8_t>(chosen[1] << 4 | chosen[2]);
  if (TicksAlike(voted, param, speed, engineStep) == speed) return voted;
  const uint8_t swapped = static_cast<uint8_t>((param & 15) << 4 | param >> 4);
  return TicksAlike(swapped, param, speed, engineStep) > TicksAlike(param, param, speed, engineStep) ? swapped : param;
}

// FastTracker II's arpeggio stops at note 96 counted from C-0 (C-8): an
// offset that would take `realNote`, the playing note transposed, past it
// takes it there (-1: the note is not known, or a slide moved its pitch).
uint8_t ClampArpeggio(uint8_t param, int realNote) {
  constexpr int kHighestArpeggioNote = 96;
  if (realNote < 0 || realNote > kHighestArpeggioNote) return param;
  const auto clamp = [&](int offset) { return std::min(offset, kHighestArpeggioNote - realNote); };
  return static_cast<uint8_t>(clamp(param >> 4) << 4 | clamp(param & 15));
}

bool MovesPitch(const TrackerCell& c) {
  const uint8_t ex = ExDigit(c);
  return c.effect == kFxPortaUp || c.effect == kFxPortaDown || TonePorta(c) || c.effect == kFxExtraFine ||
         ex == kExFinePortaUp || ex == kExFinePortaDown;
}

struct Channel {
  uint32_t engineArpStep = 0;  // the engine's arpeggio step, 0..2
  int realNote = -1;           // the playing note transposed, from C-0; -1 not known or slid
  uint8_t instrument = 0;      // number last named
  uint8_t enveloped = 0;       // instrument whose envelopes run, 0 none
  uint64_t envelopeStart = 0;  // song tick at which they started
  bool keyOn = false;
};

class ArpeggioAndPanEnvelope {
 public:
  explicit ArpeggioAndPanEnvelope(TrackerSong& song) : song_(song), earlyRelease_(song.instruments.size(), false) {}

  void Run(std::vector<std::string>& adjustments) {
    CellDecisions<uint8_t> arpeggios;
    std::vector<Channel> channels(song_.keptChannels);
    uint32_t speed = StartSpeed(song_);
    uint64_t tick = 0;
    ForPlayedRows(song_, WalkTrackerSong(song_, RulesFor(song_)), [&](const RowRead& read) {
      const TrackerCell* row = song_.patterns[read.pattern].cells.data() + size_t{read.row} * song_.keptChannels;
      speed = RowSpeed(row, song_.keptChannels, speed);
      for (uint32_t c = 0; c < song_.keptChannels; ++c) {
        Channel& ch = channels[c];
        const TrackerCell& cell = row[c];
        Envelopes(cell, speed, tick, ch);
        if (IsNote(cell.note) && !TonePorta(cell) && (ch.instrument || cell.instrument)) {
          ch.engineArpStep = 0;
          ch.realNote = RealNote(cell.instrument ? cell.instrument : ch.instrument, cell.note);
        }
        if (MovesPitch(cell)) ch.realNote = -1;
        if (cell.effect == kFxArpeggio && cell.param != 0) {
          uint8_t param = ClampArpeggio(cell.param, ch.realNote);
          if (read.rowTimes == 1) param = EngineArpeggio(param, speed, ch.engineArpStep);
          arpeggios.Add({read.pattern, read.row, c}, param);
          if (param != 0) ch.engineArpStep = (ch.engineArpStep + speed * read.rowTimes) % 3;
        }
        if (cell.instrument) ch.instrument = cell.instrument;
      }
      tick += uint64_t{speed} * read.rowTimes;
    });
    uint64_t changed = 0;
    arpeggios.ForAgreed([&](const CellKey& key, uint8_t param) {
      const auto [p, row, channel] = key;
      uint8_t& written = song_.patterns[p].cells[row * song_.keptChannels + channel].param;
      if (written != param) {
        written = param;
        ++changed;
      }
    });
    if (changed) adjustments.push_back(Cells(changed) + " of arpeggio rewritten to play FastTracker II's steps");
    EndPanEnvelopesAtSustain(adjustments);
  }

 private:
  // The note transposed by its sample's relative note, from C-0; -1 when
  // the instrument plays no sample there.
  int RealNote(uint8_t instrument, uint8_t note) const {
    if (instrument < 1 || instrument > song_.instruments.size()) return -1;
    const TrackerInstrument& inst = song_.instruments[instrument - 1];
    const uint8_t s = inst.map[note - 1];
    return s < inst.samples.size() ? note - 1 + inst.samples[s].relativeNote : -1;
  }

  bool HeldPanEnvelope(uint8_t instrument) const {
    if (instrument < 1 || instrument > song_.instruments.size()) return false;
    const TrackerEnvelope& e = song_.instruments[instrument - 1].panning;
    return (e.type & kEnvelopeOn) && (e.type & kEnvelopeSustain) && !(e.type & kEnvelopeLoop) && e.sustain < e.count &&
           e.count <= kEnvelopePoints;
  }

  // Notes whose key is released before (or on the tick) their panning
  // envelope reaches its sustain point go on past it.
  void Envelopes(const TrackerCell& cell, uint32_t speed, uint64_t rowTick, Channel& ch) {
    const uint32_t delay = Delayed(cell) ? (cell.param & 15) : 0;
    if (delay >= speed) return;
    int64_t releaseTick = -1;
    if (cell.note == kXmKeyOff) releaseTick = delay;
    if (cell.effect == kFxKeyOff && cell.param < speed) releaseTick = cell.param;
    if (releaseTick >= 0 && ch.keyOn && ch.enveloped && HeldPanEnvelope(ch.enveloped)) {
      const TrackerEnvelope& e = song_.instruments[ch.enveloped - 1].panning;
      if (rowTick + static_cast<uint64_t>(releaseTick) - ch.envelopeStart <= e.points[e.sustain][0])
        earlyRelease_[ch.enveloped - 1] = true;
    }
    if (releaseTick >= 0) {
      ch.keyOn = false;
      return;
    }
    const uint8_t named = cell.instrument;
    if (named && (IsNote(cell.note) || ch.keyOn)) {
      // The key is held again, and the envelopes start over.
      ch.keyOn = true;
      ch.enveloped = named;
      ch.envelopeStart = rowTick + delay;
    }
  }

  void EndPanEnvelopesAtSustain(std::vector<std::string>& adjustments) {
    uint64_t ended = 0;
    for (size_t i = 0; i < song_.instruments.size(); ++i) {
      if (earlyRelease_[i] || !HeldPanEnvelope(static_cast<uint8_t>(i + 1))) continue;
      TrackerEnvelope& e = song_.instruments[i].panning;
      if (e.sustain + 1u == e.count) continue;
      e.count = static_cast<uint8_t>(e.sustain + 1);
      ++ended;
    }
    if (ended)
      adjustments.push_back(std::to_string(ended) + " panning envelope" + (ended == 1 ? "" : "s") +
                            " ended at the sustain point, which FastTracker II does not leave once there");
  }

  TrackerSong& song_;
  std::vector<bool> earlyRelease_;  // by instrument index
};

}  // namespace

void ApplyFt2PanningColumnRules(TrackerSong& song, std::vector<std::string>& adjustments) {
  uint64_t changed = 0;
  for (TrackerPattern& p : song.patterns)
    for (TrackerCell& c : p.cells) changed += RewritePanningColumn(c) ? 1 : 0;
  if (changed) adjustments.push_back(Cells(changed) + " of volume-column panning rewritten as FastTracker II sets it");
}

void ApplyFt2ArpeggioAndPanEnvelopeRules(TrackerSong& song, std::vector<std::string>& adjustments) {
  ArpeggioAndPanEnvelope(song).Run(adjustments);
}

}  // namespace tune::convert
