// The channels of a mapped song along its tracker's walk, for the
// converter's compensations: what every channel holds before each event of
// the rows the tracker plays, in the order it plays them (loops, breaks and
// jumps taken as it takes them). The compensations decide from it what a
// cell does; a cell reached with different histories is decided only when
// all of them agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <tuple>

#include "module/builder.h"
#include "module/effects.h"
#include "convert/walk.h"

namespace tune::convert {


// What a channel holds, as far as the compensations need it.
struct ChannelTrace {
  uint8_t instrument = 0;    // instrument number 1..instrumentCount, 0 none
  uint8_t note = 0;          // note 1..96 of the sample playing, 0 none
  int sample = -1;           // index of the playing sample in its instrument, -1 none
  bool keyOff = false;       // the key is released
  bool onNotePitch = false;  // the period is exactly the note's, no slide since
  uint8_t offsetMemory = 0;  // last sample-offset parameter of a started note
};

// One event of the walk, with its channel's state before the event.
struct TraceVisit {
  size_t pattern;
  size_t row;
  size_t index;  // position of the event in its row
  const BuilderEvent& event;
  const ChannelTrace& before;
};

// Where a cell is: pattern, row, position in the row.
using CellKey = std::tuple<size_t, size_t, size_t>;

// True when the event only sets a tone-portamento target with its note.
bool IsTonePortaEvent(const BuilderEvent& e);

// The sample index a note of an instrument starts, or -1 when it starts none.
int NoteSample(const ModuleDescription& d, uint8_t instrument, uint8_t note);

// Follows the channels of `d` along `walk`, the tracker's walk of the song
// that `d` was mapped from (before its path was fitted: the description's
// patterns are the song's, number for number), and calls `visit` for every
// event of each row read, in playing order. The walk is followed once
// through, as ForPlayedRows follows it; rows read past a pattern's end are
// empty and leave the channels as they are.
void TraceSong(const ModuleDescription& d, const TrackerWalk& walk,
               const std::function<void(const TraceVisit&)>& visit);

// Collects one decision per visit of each cell; a cell's decision stands when
// every visit made the same one.
template <typename Decision>
class CellDecisions {
 public:
  // Returns true on the cell's first visit.
  bool Add(const CellKey& key, const Decision& decision) {
    auto [it, fresh] = cells_.try_emplace(key, Entry{decision, true});
    if (!fresh && !(it->second.decision == decision)) it->second.agreed = false;
    return fresh;
  }
  template <typename Fn>
  void ForAgreed(Fn fn) const {
    for (const auto& [key, entry] : cells_)
      if (entry.agreed) fn(key, entry.decision);
  }
  template <typename Fn>
  void ForDisputed(Fn fn) const {
    for (const auto& [key, entry] : cells_)
      if (!entry.agreed) fn(key);
  }
  // Every cell visited, with its first visit's decision and whether the
  // others agreed with it.
  template <typename Fn>
  void ForEach(Fn fn) const {
    for (const auto& [key, entry] : cells_) fn(key, entry.decision, entry.agreed);
  }

 private:
  struct Entry {
    Decision decision;
    bool agreed;
  };
  std::map<CellKey, Entry> cells_;
};

inline BuilderEvent& EventOf(ModuleDescription& d, const CellKey& key) {
  return d.patterns[std::get<0>(key)].rows[std::get<1>(key)][std::get<2>(key)];
}

}  // namespace tune::convert
