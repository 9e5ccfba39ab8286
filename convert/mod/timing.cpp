#include "convert/mod/timing.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "convert/mod/format.h"
#include "convert/walk.h"

namespace tune::convert {

namespace {

using namespace mod;

// The players' thresholds for VBlank timing: a song this long with the CIA
// timer (in seconds) whose tempo commands lie below kVBlankTempoBelow.
constexpr double kVBlankLeastSeconds = 480.0;
constexpr uint8_t kVBlankTempoBelow = 100;

// The engine's tick length at a tempo, in 1/256 frame (engine/: 56448000 /
// (2 x tempo)), and ProTracker's 50 Hz tick in the same unit (tempo 125).
constexpr uint32_t kTickUnits = 56448000u / 2u;
constexpr uint32_t EngineTickLength(uint32_t tempo) { return kTickUnits / tempo; }
constexpr uint32_t kVBlankTick = EngineTickLength(125);
constexpr uint8_t kVBlankTempo = 125;
constexpr uint8_t kEngineHighestSpeed = kSpeedLimit - 1;
constexpr uint8_t kEngineLowestTempo = kSpeedLimit;
constexpr uint8_t kEngineHighestTempo = 255;
constexpr uint32_t kHighestDelay = 15;  // EEx

// The speed a row sets, 0 for none: ProTracker reads the channels in order,
// and the last F that sets a speed wins.
uint8_t RowSpeed(const TrackerCell* row, uint32_t channels, ModTiming timing) {
  uint8_t speed = 0;
  for (uint32_t c = 0; c < channels; ++c) {
    const TrackerCell& x = row[c];
    if (x.effect != kSpeed || x.param == 0) continue;
    if (timing == ModTiming::VBlank || x.param < kSpeedLimit) speed = x.param;
  }
  return speed;
}

}  // namespace

double ModSongSeconds(const TrackerSong& song, ModTiming timing) {
  uint32_t speed = song.speed ? song.speed : 6;
  uint32_t tempo = song.bpm ? song.bpm : 125;
  double seconds = 0;
  for (const RowRead& read : WalkTrackerSong(song, kProTrackerRules).reads) {
    if (read.pattern < song.patterns.size() && read.row < song.patterns[read.pattern].rows) {
      const TrackerCell* row = song.patterns[read.pattern].cells.data() + size_t{read.row} * song.keptChannels;
      if (const uint8_t s = RowSpeed(row, song.keptChannels, timing)) speed = s;
      if (timing == ModTiming::Cia) {
        for (uint32_t c = 0; c < song.keptChannels; ++c) {
          if (row[c].effect == kSpeed && row[c].param >= kSpeedLimit) tempo = row[c].param;
        }
      }
    }
    // A tick lasts 2.5 / tempo seconds.
    seconds += read.rowTimes * speed * 2.5 / tempo;
  }
  return seconds;
}

ModTiming ChooseModTiming(const TrackerSong& song) {
  if (song.signature != "M.K." && song.signature != "M!K!") return ModTiming::Cia;
  bool slowTempo = false;
  for (const TrackerPattern& p : song.patterns) {
    for (uint32_t r = 0; r < p.rows; ++r) {
      bool speed = false, tempo = false;
      for (uint32_t c = 0; c < song.keptChannels; ++c) {
        const TrackerCell& x = p.cells[size_t{r} * song.keptChannels + c];
        if (x.effect != kSpeed) continue;
        // F00 counts as a speed here, as the players count it.
        if (x.param < kSpeedLimit) {
          speed = true;
        } else {
          tempo = true;
          slowTempo |= x.param < kVBlankTempoBelow;
        }
      }
      if (speed && tempo) return ModTiming::Cia;
    }
  }
  if (!slowTempo) return ModTiming::Cia;
  const double cia = ModSongSeconds(song, ModTiming::Cia);
  if (cia < kVBlankLeastSeconds) return ModTiming::Cia;
  return ModSongSeconds(song, ModTiming::VBlank) < cia ? ModTiming::VBlank : ModTiming::Cia;
}

EngineSpeed VBlankEngineSpeed(uint8_t speed, bool delay) {
  if (speed <= kEngineHighestSpeed) return {speed, 0, kVBlankTempo};
  const int64_t target = int64_t{speed} * kVBlankTick;
  EngineSpeed best{kEngineHighestSpeed, 0, kVBlankTempo};
  int64_t bestError = INT64_MAX;
  int64_t bestShort = INT64_MAX;  // ticks short of `speed`
  const uint32_t highestDelay = delay ? kHighestDelay : 0;
  for (uint32_t t = kVBlankTempo;;) {
    for (uint32_t d = 0; d <= highestDelay; ++d) {
      for (uint32_t s = 1; s <= kEngineHighestSpeed; ++s) {
        const int64_t ticks = int64_t{s} * (d + 1);
        const int64_t error = std::abs(ticks * EngineTickLength(t) - target);
        const int64_t shortBy = std::abs(speed - ticks);
        if (error < bestError || (error == bestError && shortBy < bestShort)) {
          bestError = error;
          bestShort = shortBy;
          best = {static_cast<uint8_t>(s), static_cast<uint8_t>(d), static_cast<uint8_t>(t)};
        }
      }
    }
    // Tempo 125 first: an exact row there needs no tempo commands.
    if (bestError == 0) break;
    t = t == kVBlankTempo ? kEngineLowestTempo : t + 1;
    if (t == kVBlankTempo) ++t;
    if (t > kEngineHighestTempo) break;
  }
  return best;
}

namespace {

// Whether a pattern delay may be added to a row: not beside a break, jump,
// loop or delay of its own, whose rules a delay changes.
bool RowTakesDelay(const TrackerCell* row, uint32_t channels) {
  for (uint32_t c = 0; c < channels; ++c) {
    const TrackerCell& x = row[c];
    if (x.effect == kPositionJump || x.effect == kPatternBreak) return false;
    if (x.effect == kExtended && ((x.param >> 4) == kPatternLoop || (x.param >> 4) == kPatternDelay)) return false;
  }
  return true;
}

TrackerCell* FreeCell(TrackerCell* row, uint32_t channels) {
  for (uint32_t c = 0; c < channels; ++c) {
    if (row[c].effect == 0 && row[c].param == 0) return &row[c];
  }
  return nullptr;
}

}  // namespace

void FitVBlankSpeeds(TrackerSong& song, ConversionReport& report) {
  const uint32_t n = song.keptChannels;
  auto rowAt = [&](uint32_t pattern, uint32_t row) { return song.patterns[pattern].cells.data() + size_t{row} * n; };
  // The speed each row plays at along ProTracker's walk (a row reached at
  // two speeds keeps the first), before any cell changes.
  std::map<std::pair<uint32_t, uint32_t>, uint8_t> rowSpeeds;
  uint64_t disputed = 0;
  uint8_t speed = static_cast<uint8_t>(song.speed ? song.speed : 6);
  ForPlayedRows(song, WalkTrackerSong(song, kProTrackerRules), [&](const RowRead& read) {
    if (const uint8_t s = RowSpeed(rowAt(read.pattern, read.row), n, ModTiming::VBlank)) speed = s;
    const auto [it, fresh] = rowSpeeds.try_emplace({read.pattern, read.row}, speed);
    if (!fresh && it->second != speed) ++disputed;
  });
  // Each speed the engine plays; a tempo is written only when some speed
  // needs one other than 125.
  bool tempos = false;
  uint64_t inexact = 0;
  std::map<uint8_t, EngineSpeed> plans;
  auto planFor = [&](uint8_t s) {
    auto [it, fresh] = plans.try_emplace(s, EngineSpeed{});
    if (fresh) {
      it->second = VBlankEngineSpeed(s, true);
      tempos |= it->second.tempo != kVBlankTempo;
    }
    return it->second;
  };
  // The delays first: they keep a whole row's ticks.
  uint64_t shortRows = 0;
  for (const auto& [key, s] : rowSpeeds) {
    const EngineSpeed e = planFor(s);
    if (e.delay == 0) continue;
    TrackerCell* row = rowAt(key.first, key.second);
    TrackerCell* cell = RowTakesDelay(row, n) ? FreeCell(row, n) : nullptr;
    if (cell == nullptr) {
      ++shortRows;
      continue;
    }
    cell->effect = kExtended;
    cell->param = static_cast<uint8_t>(kPatternDelay << 4 | e.delay);
  }
  // Then the speeds, and their tempos.
  uint64_t unplaced = 0;
  for (TrackerPattern& p : song.patterns) {
    for (uint32_t r = 0; r < p.rows; ++r) {
      TrackerCell* row = p.cells.data() + size_t{r} * n;
      const uint8_t s = RowSpeed(row, n, ModTiming::VBlank);
      if (s == 0) continue;
      const EngineSpeed e = planFor(s);
      if (int{e.speed} * (e.delay + 1) != s || e.tempo != kVBlankTempo) ++inexact;
      for (uint32_t c = 0; c < n; ++c) {
        if (row[c].effect == kSpeed && row[c].param != 0) row[c].param = e.speed;
      }
      if (!tempos) continue;
      TrackerCell* cell = FreeCell(row, n);
      if (cell == nullptr) {
        ++unplaced;
        continue;
      }
      cell->effect = kSpeed;
      cell->param = e.tempo;
    }
  }
  if (inexact) {
    report.Add("speeds of 32 and more without factors the engine has play at the nearest tempo", "row", inexact);
  }
  if (shortRows) {
    report.Add("rows at a speed of 32 or more that take no pattern delay (a break, jump, loop or no free column) "
               "play fewer ticks", "row", shortRows);
  }
  if (unplaced) report.Add("a speed whose row has no free effect column keeps the tempo before it", "row", unplaced);
  if (disputed) report.Add("rows reached at different VBlank speeds keep the timing of the first", "row", disputed);
}

std::string ModTimingLine(const TrackerSong& song, ModTiming timing) {
  const std::string file = song.signature.empty() ? "MOD file of 15 samples" : "MOD file \"" + song.signature + "\"";
  return file + (timing == ModTiming::VBlank ? ", VBlank timing (every F sets the speed, 50 ticks a second)"
                                             : ", CIA timing (F20 and up set the tempo)");
}

}  // namespace tune::convert
