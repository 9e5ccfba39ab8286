#include "convert/xm/ft2_counters.h"

#include "convert/trace.h"
#include "convert/walk.h"
#include "convert/xm/format.h"

namespace tune::convert {

namespace {

constexpr uint8_t kRetrigKeepVolume = 8;  // a volume change that changes nothing, as 0 does

// The counters' parameters as FastTracker II remembers them and as the
// rewritten cells have left them in the engine.
struct Counters {
  uint8_t instrument = 0;      // instrument number last named
  uint8_t retrigInterval = 0;  // FastTracker II: retrigger every this many ticks (0 as 1)
  uint8_t retrigVolume = 0;    // FastTracker II: volume change 0..15
  bool engineRetrig = false;   // the engine holds a multi retrigger's parameter...
  uint8_t engineRetrigParam = 0;  // ... this one
  uint8_t tremor = 0;          // FastTracker II: on and off digits
  uint8_t engineTremor = 0;    // the engine's, 0 none yet
};

struct Rewritten {
  uint8_t param = 0;
  bool operator==(const Rewritten&) const = default;
};

bool TonePorta(const TrackerCell& c) {
  return c.effect == kFxTonePorta || c.effect == kFxTonePortaSlide || (c.volume >> 4) == kColTonePorta;
}

bool NoteDelayed(const TrackerCell& c) { return c.effect == kXmEffectE && (c.param >> 4) == kExNoteDelay && (c.param & 15); }

// FastTracker II restarts both counters where an instrument number comes
// with a note or alone (not beside a key-off or a note delay).
bool Ft2Restarts(const TrackerCell& c) { return c.instrument != 0 && c.note != kXmKeyOff && !NoteDelayed(c); }

// The engine restarts both counters with every note it starts.
bool EngineRestarts(const TrackerCell& c, const Counters& ch) {
  return c.note >= 1 && c.note <= kXmNotes && (c.instrument || ch.instrument) && !TonePorta(c) && !NoteDelayed(c);
}

// The multi retrigger's parameter for the engine. FastTracker II counts the
// row's first tick too, unless the cell has a volume-column byte: then the
// engine's first retrigger, y ticks after the row's start, falls where
// FastTracker II's does; otherwise the interval less one (the engine waits
// one tick more between retriggers) does. A volume set in the column stands
// after each retrigger, which no volume change then shows.
uint8_t EngineRetrigParam(const TrackerCell& c, uint8_t interval, uint8_t volume) {
  const uint8_t y = interval > 0 && c.volume == 0 ? interval - 1 : interval;
  const bool columnVolume = c.volume >= kColSetVolumeFirst && c.volume <= kColSetVolumeLast;
  const uint8_t x = columnVolume || (volume == 0 && y == 0) ? kRetrigKeepVolume : volume;
  return static_cast<uint8_t>(x << 4 | y);
}

// The parameter the cell gets: 0 where FastTracker II's counter runs on
// and the engine holds the same parameter, so that its counter runs on too.
uint8_t Continue(bool restarts, bool engineHolds, uint8_t want) { return !restarts && engineHolds ? 0 : want; }

Rewritten Rewrite(const TrackerCell& c, Counters& ch) {
  Rewritten out{c.param};
  const bool restarts = Ft2Restarts(c) || EngineRestarts(c, ch);
  if (c.effect == kFxMultiRetrig) {
    if (c.param & 15) ch.retrigInterval = c.param & 15;
    if (c.param >> 4) ch.retrigVolume = c.param >> 4;
    const uint8_t want = EngineRetrigParam(c, ch.retrigInterval, ch.retrigVolume);
    out.param = Continue(restarts, ch.engineRetrig && ch.engineRetrigParam == want, want);
    ch.engineRetrig = true;
    ch.engineRetrigParam = want;
  } else if (c.effect == kFxTremor) {
    if (c.param != 0) ch.tremor = c.param;
    if (ch.tremor != 0) {
      out.param = Continue(restarts, ch.engineTremor == ch.tremor, ch.tremor);
      ch.engineTremor = ch.tremor;
    }
  }
  if (c.instrument != 0) ch.instrument = c.instrument;
  return out;
}

}  // namespace

void ApplyFt2Counters(TrackerSong& song, std::vector<std::string>& adjustments) {
  CellDecisions<Rewritten> cells;
  std::vector<Counters> channels(song.keptChannels);
  ForPlayedRows(song, WalkTrackerSong(song, RulesFor(song)), [&](const RowRead& read) {
    const TrackerCell* row = song.patterns[read.pattern].cells.data() + size_t{read.row} * song.keptChannels;
    for (uint32_t c = 0; c < song.keptChannels; ++c) {
      if (row[c].effect == kFxMultiRetrig || row[c].effect == kFxTremor || row[c].instrument || row[c].note)
        cells.Add({read.pattern, read.row, c}, Rewrite(row[c], channels[c]));
    }
  });
  uint64_t changed = 0;
  cells.ForAgreed([&](const CellKey& key, const Rewritten& r) {
    const auto [p, row, channel] = key;
    TrackerCell& cell = song.patterns[p].cells[row * song.keptChannels + channel];
    if ((cell.effect == kFxMultiRetrig || cell.effect == kFxTremor) && cell.param != r.param) {
      cell.param = r.param;
      ++changed;
    }
  });
  if (changed != 0)
    adjustments.push_back(std::to_string(changed) + " multi-retrigger and tremor cell" + (changed == 1 ? "" : "s") +
                          " rewritten to count as FastTracker II counts");
}

}  // namespace tune::convert
