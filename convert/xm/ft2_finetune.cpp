/*
 * Walks the rows FastTracker II plays and, per channel, notes each note started beside E5x with a
 * named instrument that has samples, as a decision for that cell. A later note on the same channel
 * with no instrument number, while that note still plays, adds a keep-as-written decision for the
 * E5x cell, which disagrees with the first. Cells whose decisions all agree on a fine tune then
 * get an instrument copy per (instrument, x), made once and shared, and name it in place of the
 * E5x.
 */
#include "convert/xm/ft2_finetune.h"

#include <map>
#include <utility>

#include "convert/trace.h"
#include "convert/walk.h"
#include "convert/xm/format.h"
#include "module/image.h"

namespace tune::convert {

namespace {

// An instrument played at a fine tune, as (instrument number, E5x's x).
using Tuned = std::pair<uint8_t, uint8_t>;

struct Decision {
  Tuned tuned{0, 0};  // {0, 0}: keep the cell as written
  bool operator==(const Decision&) const = default;
};

struct Channel {
  bool tuned = false;      // the note playing was started by a rewritten E5x cell ...
  CellKey cell{};          // ... this one
};


bool FineTuneCommand(const TrackerCell& c) { return c.effect == kXmEffectE && (c.param >> 4) == kExSetFinetune; }

bool TonePorta(const TrackerCell& c) {
  return c.effect == kFxTonePorta || c.effect == kFxTonePortaSlide || (c.volume >> 4) == kColTonePorta;
}

}  // namespace

void ApplyFt2FineTuneCommand(TrackerSong& song, std::vector<std::string>& adjustments) {
  CellDecisions<Decision> cells;
  std::vector<Channel> channels(song.keptChannels);
  ForPlayedRows(song, WalkTrackerSong(song, RulesFor(song)), [&](const RowRead& read) {
    const TrackerCell* row = song.patterns[read.pattern].cells.data() + size_t{read.row} * song.keptChannels;
    for (uint32_t c = 0; c < song.keptChannels; ++c) {
      const TrackerCell& cell = row[c];
      Channel& ch = channels[c];
      const CellKey key{read.pattern, read.row, c};
      // A tone portamento does not start a note, so it neither ends nor takes up a fine tune.
      const bool starts = IsNote(cell.note) && !TonePorta(cell);
      if (starts && ch.tuned && cell.instrument == 0) {
        // This note would play the copy: FastTracker II plays it at its
        // sample's fine tune. The E5x cell stays as written.
        cells.Add(ch.cell, Decision{});
        ch.tuned = false;
      }
      if (starts && FineTuneCommand(cell)) {
        // Instrument 0, one past the list, or one without samples has nothing to copy; the channel
        // is then not tuned.
        const bool named = cell.instrument >= 1 && cell.instrument <= song.instruments.size() &&
                           !song.instruments[cell.instrument - 1].samples.empty();
        ch.tuned = named;
        if (named) {
          cells.Add(key, Decision{{cell.instrument, static_cast<uint8_t>(cell.param & 15)}});
          ch.cell = key;
        }
      } else if (starts || cell.instrument != 0) {
        ch.tuned = false;
      }
    }
  });

  std::map<Tuned, uint8_t> copies;  // number of each copy
  uint64_t rewritten = 0;
  cells.ForAgreed([&](const CellKey& key, const Decision& d) {
    if (d.tuned.first == 0) return;
    auto it = copies.find(d.tuned);
    if (it == copies.end()) {
      // At the instrument limit no copy is made, and the cell stays as written.
      if (song.instruments.size() >= static_cast<size_t>(kMaxInstruments)) return;
      TrackerInstrument copy = song.instruments[d.tuned.first - 1];
      // x of 8 gives 8 * 16 - 128 = 0; x of 0 gives -128; x of 15 gives 112.
      for (TrackerSample& s : copy.samples) s.finetune = static_cast<int8_t>(d.tuned.second * 16 - 128);
      song.instruments.push_back(std::move(copy));
      // The copy's number is 1-based, so it is the list's size after the push.
      it = copies.emplace(d.tuned, static_cast<uint8_t>(song.instruments.size())).first;
    }
    const auto [p, row, channel] = key;
    TrackerCell& cell = song.patterns[p].cells[row * song.keptChannels + channel];
    cell.instrument = it->second;
    // The copy now carries the fine tune, so the E5x command is cleared.
    cell.effect = cell.param = 0;
    ++rewritten;
  });
  if (rewritten != 0)
    adjustments.push_back(std::to_string(rewritten) + " note" + (rewritten == 1 ? "" : "s") + " beside E5x given " +
                          std::to_string(copies.size()) + " instrument cop" + (copies.size() == 1 ? "y" : "ies") +
                          " at FastTracker II's fine tune");
}

}  // namespace tune::convert
