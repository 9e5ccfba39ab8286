#include "convert/xm/ft2_note_delay.h"

#include <algorithm>

#include "convert/trace.h"
#include "convert/walk.h"
#include "convert/xm/format.h"

namespace tune::convert {

namespace {

struct Channel {
  uint8_t instrument = 0;  // number last named
  uint8_t note = 0;        // cell note (1..96) last read: what a delay without a note starts again
};

struct Rewritten {
  TrackerCell cell;
  bool operator==(const Rewritten& o) const {
    return cell.note == o.cell.note && cell.instrument == o.cell.instrument && cell.volume == o.cell.volume &&
           cell.effect == o.cell.effect && cell.param == o.cell.param;
  }
};


// The delay's tick, 0 where the cell has no note delay that falls within
// the row (FastTracker II compares it with the speed alone).
uint8_t DelayTick(const TrackerCell& c, uint32_t speed) {
  if (c.effect != kXmEffectE || (c.param >> 4) != kExNoteDelay) return 0;
  const uint8_t x = c.param & 15;
  return x < speed ? x : 0;
}

// The default volume of the sample `instrument` plays for `note`, -1 where
// there is none or it does not matter.
int SampleVolume(const TrackerSong& song, uint8_t instrument, uint8_t note) {
  if (instrument < 1 || instrument > song.instruments.size() || !IsNote(note)) return -1;
  const TrackerInstrument& inst = song.instruments[instrument - 1];
  const uint8_t s = inst.map[note - 1];
  if (s >= inst.samples.size()) return -1;
  const TrackerSample& sample = inst.samples[s];
  // A silent sample (an empty instrument's) sounds the same at any volume.
  const bool silent = std::all_of(sample.points.begin(), sample.points.end(), [](int16_t p) { return p == 0; });
  return silent ? -1 : std::min<int>(sample.volume, 64);
}

TrackerCell Rewrite(const TrackerSong& song, const TrackerCell& in, uint8_t writtenNote, uint32_t speed, Channel& ch) {
  TrackerCell out = in;
  const uint8_t column = in.volume >> 4;
  const bool tonePorta = column == kColTonePorta || in.effect == kFxTonePorta || in.effect == kFxTonePortaSlide;
  if (DelayTick(in, speed) != 0 && in.note != kXmKeyOff && !tonePorta) {
    // Fine slides run on the row's first tick only, which the delay passes.
    if (column == kColFineDown || column == kColFineUp) out.volume = 0;
    if (in.instrument != 0) {
      // Without a note the delay starts the last one again: named, it waits
      // for the delay's tick with the instrument's restart. A note out of
      // range, which the cell no longer has, is not a missing note.
      if (in.note == 0 && writtenNote == 0 && ch.note != 0) out.note = ch.note;
      int volume = SampleVolume(song, in.instrument, out.note);
      const uint8_t slide = out.volume >> 4;
      if (volume >= 0 && (slide == kColSlideDown || slide == kColSlideUp)) {
        // The slide runs on the ticks after the delay's, from the sample's
        // volume: the engine gets the volume the row ends on.
        const int step = (out.volume & 15) * static_cast<int>(speed - 1 - DelayTick(in, speed));
        volume = std::clamp(slide == kColSlideDown ? volume - step : volume + step, 0, 64);
        out.volume = 0;
      }
      if (volume >= 0 && out.volume == 0) out.volume = static_cast<uint8_t>(kColSetVolumeFirst + volume);
    }
  }
  if (in.instrument != 0) ch.instrument = in.instrument;
  // A note out of range leaves none to start again.
  if ((IsNote(in.note) || IsNote(writtenNote)) && ch.instrument != 0) ch.note = IsNote(in.note) ? in.note : 0;
  return out;
}

}  // namespace

void ApplyFt2NoteDelays(TrackerSong& song, const std::vector<TrackerPattern>& asRead,
                        std::vector<std::string>& adjustments) {
  CellDecisions<Rewritten> cells;
  std::vector<Channel> channels(song.keptChannels);
  uint32_t speed = StartSpeed(song);
  ForPlayedRows(song, WalkTrackerSong(song, RulesFor(song)), [&](const RowRead& read) {
    const TrackerCell* row = song.patterns[read.pattern].cells.data() + size_t{read.row} * song.keptChannels;
    speed = RowSpeed(row, song.keptChannels, speed);
    const TrackerCell* written = asRead[read.pattern].cells.data() + size_t{read.row} * song.keptChannels;
    for (uint32_t c = 0; c < song.keptChannels; ++c)
      cells.Add({read.pattern, read.row, c},
                Rewritten{Rewrite(song, row[c], written[c].note, speed, channels[c])});
  });
  uint64_t changed = 0;
  cells.ForAgreed([&](const CellKey& key, const Rewritten& r) {
    const auto [p, row, channel] = key;
    TrackerCell& cell = song.patterns[p].cells[row * song.keptChannels + channel];
    if (!(Rewritten{cell} == r)) {
      cell = r.cell;
      ++changed;
    }
  });
  if (changed != 0)
    adjustments.push_back(std::to_string(changed) + " note-delay cell" + (changed == 1 ? "" : "s") +
                          " rewritten to start as FastTracker II starts them");
}

}  // namespace tune::convert
