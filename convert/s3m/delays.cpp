#include "convert/s3m/delays.h"

#include <map>
#include <set>
#include <utility>

#include "convert/s3m/format.h"
#include "convert/walk.h"
#include "convert/xm/format.h"

namespace tune::convert {

namespace {

using namespace s3m;

// Rows an image pattern holds at most (the walk keeps rows in 8 bits).
constexpr uint32_t kMostRows = 256;
// EEx: a row played up to 16 times.
constexpr uint32_t kMostRepetitions = 16;

bool MovesPosition(const TrackerCell& x) {
  return x.effect == kB || x.effect == kC || (x.effect == kS && (x.param >> 4) == kSLoop);
}

// What a repetition of the row runs again: the commands with a slide, a
// wave or a count that goes on; their parameters as written, so that the
// shared memory stays as the row left it.
bool RunsAgain(const TrackerCell& x) {
  switch (x.effect) {
    case kD: case kE: case kF: case kG: case kH: case kI: case kJ: case kK: case kL:
    case kQ: case kR: case kU:
      return true;
    default:
      return false;
  }
}

// For each pattern, the row each original row starts at once its delayed
// rows are written out; empty for a pattern left as it is.
std::vector<uint32_t> RowMap(const TrackerPattern& p, uint32_t channels) {
  std::vector<uint32_t> map(p.rows + 1);
  uint32_t at = 0;
  bool any = false;
  for (uint32_t r = 0; r < p.rows; ++r) {
    map[r] = at;
    const TrackerCell* row = p.cells.data() + static_cast<size_t>(r) * channels;
    uint32_t delay = S3mRowDelay(row, channels);
    for (uint32_t c = 0; c < channels && delay != 0; ++c) {
      if (MovesPosition(row[c])) delay = 0;
    }
    any = any || delay != 0;
    at += 1 + delay;
  }
  map[p.rows] = at;
  if (!any || at > kMostRows) return {};
  return map;
}

// The patterns the order after each position of each pattern plays.
std::vector<std::set<uint32_t>> FollowingPatterns(const TrackerSong& song) {
  std::vector<std::set<uint32_t>> out(song.patterns.size());
  for (uint32_t o = 0; o < song.songLength; ++o) {
    const uint32_t p = song.orders[o];
    uint32_t next = o + 1;
    if (next >= song.songLength) next = song.restart < song.songLength ? song.restart : 0;
    if (p < out.size()) out[p].insert(song.orders[next]);
  }
  return out;
}

// Leaves as they are the patterns into which a break would have to lead
// past row 63 or to two rows at once; the breaks of the others are aimed
// at the rows their targets move to.
void AimBreaks(TrackerSong& song, RowMaps& maps) {
  const uint32_t n = song.keptChannels;
  const std::vector<std::set<uint32_t>> following = FollowingPatterns(song);
  // The song's breaks by the patterns they lead into and the row.
  std::map<std::pair<std::set<uint32_t>, uint32_t>, std::vector<TrackerCell*>> breaks;
  for (uint32_t p = 0; p < song.patterns.size(); ++p) {
    TrackerPattern& pattern = song.patterns[p];
    for (uint32_t r = 0; r < pattern.rows; ++r) {
      TrackerCell* row = pattern.cells.data() + static_cast<size_t>(r) * n;
      int jump = -1;
      for (uint32_t c = 0; c < n; ++c) {
        if (row[c].effect == kB) jump = row[c].param;
      }
      for (uint32_t c = 0; c < n; ++c) {
        if (row[c].effect != kC || BreakRow(row[c].param) > kXmHighestBreakRow) continue;
        std::set<uint32_t> targets = following[p];
        if (jump >= 0) {
          uint32_t next = static_cast<uint32_t>(jump);
          if (next >= song.songLength) next = song.restart < song.songLength ? song.restart : 0;
          targets = {song.orders[next]};
        }
        breaks[{std::move(targets), BreakRow(row[c].param)}].push_back(&row[c]);
      }
    }
  }
  auto mapped = [&](uint32_t q, uint32_t row) {
    return q < maps.size() && !maps[q].empty() && row < maps[q].size() ? maps[q][row] : row;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& [key, cells] : breaks) {
      const auto& [targets, row] = key;
      std::set<uint32_t> rows;
      for (uint32_t q : targets) rows.insert(mapped(q, row));
      if (rows.size() <= 1 && (rows.empty() || *rows.begin() <= kXmHighestBreakRow)) continue;
      for (uint32_t q : targets) {
        if (q < maps.size() && !maps[q].empty()) maps[q].clear(), changed = true;
      }
    }
  }
  for (const auto& [key, cells] : breaks) {
    const auto& [targets, row] = key;
    if (targets.empty()) continue;
    const uint32_t to = mapped(*targets.begin(), row);
    if (to == row) continue;
    for (TrackerCell* x : cells) x->param = static_cast<uint8_t>((to / 10) << 4 | to % 10);
  }
}

// A row's pattern delay, in XM's numbers.
bool RowHasDelay(const TrackerSong& song, uint32_t p, uint32_t r) {
  const uint32_t n = song.keptChannels;
  const TrackerCell* row = song.patterns[p].cells.data() + static_cast<size_t>(r) * n;
  for (uint32_t c = 0; c < n; ++c) {
    if (row[c].effect == kXmEffectE && (row[c].param >> 4) == kExPatternDelay) return true;
  }
  return false;
}

// A cell of the row whose effect column is free, other than `taken`.
TrackerCell* FreeCell(TrackerSong& song, uint32_t p, uint32_t r, const TrackerCell* taken) {
  const uint32_t n = song.keptChannels;
  TrackerCell* row = song.patterns[p].cells.data() + static_cast<size_t>(r) * n;
  for (uint32_t c = 0; c < n; ++c) {
    if (&row[c] != taken && row[c].effect == 0 && row[c].param == 0) return &row[c];
  }
  return nullptr;
}

}  // namespace

uint32_t S3mRowDelay(const TrackerCell* row, uint32_t channels) {
  for (uint32_t c = 0; c < channels; ++c) {
    if (row[c].effect == kS && (row[c].param >> 4) == kSPatternDelay && (row[c].param & 15) != 0) {
      return row[c].param & 15u;
    }
  }
  return 0;
}

RowMaps WriteOutDelayedRows(TrackerSong& song, ConversionReport& report, std::vector<std::string>& adjustments) {
  const uint32_t n = song.keptChannels;
  RowMaps maps(song.patterns.size());
  for (size_t p = 0; p < song.patterns.size(); ++p) maps[p] = RowMap(song.patterns[p], n);
  AimBreaks(song, maps);
  uint64_t written = 0;
  uint64_t kept = 0;
  for (size_t p = 0; p < song.patterns.size(); ++p) {
    TrackerPattern& pattern = song.patterns[p];
    if (maps[p].empty()) {
      for (uint32_t r = 0; r < pattern.rows; ++r) {
        if (S3mRowDelay(pattern.cells.data() + static_cast<size_t>(r) * n, n) != 0) ++kept;
      }
      continue;
    }
    TrackerPattern out;
    out.rows = maps[p][pattern.rows];
    out.cells.assign(static_cast<size_t>(out.rows) * n, TrackerCell{});
    for (uint32_t r = 0; r < pattern.rows; ++r) {
      const TrackerCell* row = pattern.cells.data() + static_cast<size_t>(r) * n;
      const uint32_t first = maps[p][r];
      const uint32_t times = maps[p][r + 1] - first;
      for (uint32_t c = 0; c < n; ++c) {
        TrackerCell x = row[c];
        // The written-out rows are the delay; the parameter stays, as
        // every nonzero parameter is the memory of most commands.
        if (times > 1 && x.effect == kS && (x.param >> 4) == kSPatternDelay) x.effect = 0;
        out.cells[static_cast<size_t>(first) * n + c] = x;
        if (!RunsAgain(x)) continue;
        for (uint32_t k = 1; k < times; ++k) {
          out.cells[static_cast<size_t>(first + k) * n + c] = TrackerCell{0, 0, 0, x.effect, x.param};
        }
      }
      if (times > 1) ++written;
      else if (S3mRowDelay(row, n) != 0) ++kept;
    }
    pattern = std::move(out);
  }
  if (written) {
    adjustments.push_back(std::to_string(written) +
                          " rows with a pattern delay are written out as one row per repetition, each starting as "
                          "Scream Tracker 3 starts a repetition");
  }
  if (kept) report.Add("a delayed row's repetitions do not run its first-tick commands again (a break or jump on it, a break into it, or over 256 rows)", "row", kept);
  return maps;
}

std::vector<TickDelay> TakeTickDelays(TrackerSong& song) {
  const uint32_t n = song.keptChannels;
  std::vector<TickDelay> out;
  for (uint32_t p = 0; p < song.patterns.size(); ++p) {
    TrackerPattern& pattern = song.patterns[p];
    for (uint32_t r = 0; r < pattern.rows; ++r) {
      TrackerCell* row = pattern.cells.data() + static_cast<size_t>(r) * n;
      uint32_t ticks = 0;
      for (uint32_t c = 0; c < n; ++c) {
        if (row[c].effect != kS || (row[c].param >> 4) != kSTickDelay) continue;
        ticks += row[c].param & 15u;
        row[c].effect = 0;
      }
      if (ticks) out.push_back({p, r, ticks});
    }
  }
  return out;
}

void PlayTickDelays(TrackerSong& song, const std::vector<TickDelay>& delays, const RowMaps& maps,
                    ConversionReport& report, std::vector<std::string>& adjustments) {
  if (delays.empty()) return;
  const uint32_t n = song.keptChannels;
  const TrackerWalk walk = WalkTrackerSong(song, kScreamTracker3Rules);
  // The speed each read is played at, the row's own speed commands done.
  std::vector<uint32_t> speeds(walk.reads.size());
  uint32_t speed = song.speed;
  for (size_t i = 0; i < walk.reads.size(); ++i) {
    const RowRead& read = walk.reads[i];
    if (read.pattern < song.patterns.size() && read.row < song.patterns[read.pattern].rows) {
      speed = RowSpeed(song.patterns[read.pattern].cells.data() + static_cast<size_t>(read.row) * n, n, speed);
    }
    speeds[i] = speed;
  }
  auto isRead = [&](size_t i, uint32_t p, uint32_t r) {
    const RowRead& x = walk.reads[i < walk.reads.size() ? i : walk.loopStart];
    return x.pattern == p && x.row == r;
  };
  // Where the walk reads each row.
  std::map<std::pair<uint32_t, uint32_t>, std::vector<size_t>> readsOf;
  for (size_t i = 0; i < walk.reads.size(); ++i) readsOf[{walk.reads[i].pattern, walk.reads[i].row}].push_back(i);
  const std::vector<size_t> none;
  auto readsOfRow = [&](uint32_t p, uint32_t r) -> const std::vector<size_t>& {
    const auto it = readsOf.find({p, r});
    return it == readsOf.end() ? none : it->second;
  };
  // A cell whose effect column is free, or the row's speed command.
  auto speedCell = [&](uint32_t p, uint32_t r) -> TrackerCell* {
    TrackerCell* row = song.patterns[p].cells.data() + static_cast<size_t>(r) * n;
    TrackerCell* free = nullptr;
    for (uint32_t c = 0; c < n; ++c) {
      if (row[c].effect == kFxSpeedTempo && row[c].param != 0 && row[c].param < kFxFirstTempo) return &row[c];
    }
    for (uint32_t c = 0; c < n && !free; ++c) {
      if (row[c].effect == 0 && row[c].param == 0) free = &row[c];
    }
    return free;
  };
  uint64_t played = 0;
  uint64_t lost = 0;
  for (const TickDelay& d : delays) {
    const bool moved = d.pattern < maps.size() && !maps[d.pattern].empty();
    const uint32_t first = moved ? maps[d.pattern][d.row] : d.row;
    const uint32_t last = moved ? maps[d.pattern][d.row + 1] - 1 : d.row;
    const uint32_t after = last + 1;
    bool seen = false;
    bool fits = after < song.patterns[d.pattern].rows;
    uint32_t rowSpeed = 0;
    for (size_t i : readsOfRow(d.pattern, first)) {
      fits = fits && (!seen || speeds[i] == rowSpeed);
      rowSpeed = speeds[i], seen = true;
    }
    // The row after is reached from the delayed row alone, and always.
    for (size_t i : readsOfRow(d.pattern, last)) fits = fits && isRead(i + 1, d.pattern, after);
    for (size_t i : readsOfRow(d.pattern, after)) fits = fits && i != 0 && isRead(i - 1, d.pattern, last);
    if (!seen) continue;
    TrackerCell* raise = speedCell(d.pattern, first);
    TrackerCell* restore = speedCell(d.pattern, after);
    // Past the highest speed, a row the engine repeats by a pattern delay
    // lasts as long: its slides run on every tick after the first, the
    // repetitions' first ticks included.
    const uint32_t total = rowSpeed + d.ticks;
    uint32_t times = 1;
    TrackerCell* delay = nullptr;
    if (total >= kFxFirstTempo && first == last && !RowHasDelay(song, d.pattern, first)) {
      for (times = 2; times <= kMostRepetitions && (total % times != 0 || total / times >= kFxFirstTempo);) ++times;
      delay = FreeCell(song, d.pattern, first, raise);
    }
    if (!fits || total / times >= kFxFirstTempo || times > kMostRepetitions || !raise || !restore ||
        (times > 1 && !delay)) {
      ++lost;
      continue;
    }
    raise->effect = kFxSpeedTempo, raise->param = static_cast<uint8_t>(total / times);
    if (delay) delay->effect = kXmEffectE, delay->param = static_cast<uint8_t>(kExPatternDelay << 4 | (times - 1));
    if (restore->effect != kFxSpeedTempo) restore->effect = kFxSpeedTempo, restore->param = static_cast<uint8_t>(rowSpeed);
    ++played;
  }
  if (played) {
    adjustments.push_back(std::to_string(played) + " rows with tick delays (S6x) are played at their speed raised by the delay");
  }
  if (lost) report.Add("tick delays (S6x) are not played where the row's speed cannot be raised", "row", lost);
}

}  // namespace tune::convert
