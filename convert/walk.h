// The song's path: which rows the tracker reads, in which order, and for how
// long each, following the order list, pattern breaks and jumps, pattern
// loops and pattern delays by its rules (FastTracker II's for XM files,
// ProTracker's for MOD files); and the same for a module image by the
// engine's rules, so that the two can be compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/builder.h"
#include "convert/song.h"

namespace tune::convert {

// One row read. `row` may lie past the pattern's last row: FastTracker II
// then reads an empty row there.
struct RowRead {
  uint32_t order = 0;     // order position, 0..255
  uint32_t pattern = 0;   // pattern number, 0..255
  uint32_t row = 0;       // 0..255
  uint32_t rowTimes = 1;  // 1 + the rows of pattern delay spent on it
  bool operator==(const RowRead&) const = default;
};

// A walk up to the first row read in a state already met: after the last
// read the song goes on as from reads[loopStart].
struct TrackerWalk {
  std::vector<RowRead> reads;
  size_t loopStart = 0;
  // Per read: the running pattern loops as the row is read, a hash of each
  // channel's loop counter that is not 0 and its channel; 0 where none runs.
  std::vector<uint64_t> loopCounts;
};

// Where a song ends when it ends at the first row it plays again: before
// read `end` of the walk (counted on round its loop), which reads a place
// (order position and row) that read `back` read first with the same
// pattern-loop counters. A running loop's repeats are no return: a row
// played again counts only with every channel's loop counter as it was
// then. Rows past a pattern's end never count.
struct PlayedAgain {
  size_t end = 0;   // reads before the song ends, 1..
  size_t back = 0;  // the read it would go on from, below end
};

// The first row the walk plays again, looked for through the walk and once
// round its loop; with none there, the walk's own end: its last read and
// its loop start.
PlayedAgain FirstRowPlayedAgain(const TrackerSong& song, const TrackerWalk& walk);

// Reads at most this many rows; a song that has not come back by then is
// taken to start over from its first row.
inline constexpr size_t kMaxWalkRows = 1u << 18;

// Where the trackers' walks differ. Both keep each channel's loop start and
// loop counter over breaks, jumps and order changes, take a break above row
// 63 as a break to row 0, send a jump past the song's end to the restart
// position, and skip a break's (or a loop's) target row when the row that
// leads there has a pattern delay.
struct WalkRules {
  const char* tracker;  // for messages: "FastTracker II", "ProTracker"
  // FastTracker II: a loop's jump leaves its target as the row the next
  // pattern starts at, unless a break or jump follows.
  bool loopTargetStartsNextPattern;
  // ProTracker, as openmpt123 plays it: a loop that jumps back on a row with
  // a break or jump wins over them. FastTracker II takes the break (or jump)
  // to whichever target row the last channel wrote.
  bool loopJumpBeatsBreak;
  // Scream Tracker 3: one loop start and counter for all channels; every
  // new pattern starts it afresh, and a loop that is done starts the next
  // one on the row after its end.
  bool oneLoopPerPattern = false;
  // Scream Tracker 3: of the row's pattern delays the first counts, not the last.
  bool firstPatternDelayCounts = false;
  // The song ends at the first row it plays again (FirstRowPlayedAgain), as
  // the players that measure a song's length end it, rather than where the
  // tracker's position state comes round again.
  bool endsAtRowPlayedAgain = false;
};

inline constexpr WalkRules kFastTrackerIIRules = {"FastTracker II", true, false, false, false, true};
inline constexpr WalkRules kProTrackerRules = {"ProTracker", false, true};
inline constexpr WalkRules kScreamTracker3Rules = {"Scream Tracker 3", false, false, true, true};

// The rules a song read from an XM file (FastTracker II) or a MOD file
// (ProTracker) is walked by.
inline const WalkRules& RulesFor(const TrackerSong& song) { return song.amiga ? kProTrackerRules : kFastTrackerIIRules; }

// The tracker's walk of the song.
TrackerWalk WalkTrackerSong(const TrackerSong& song, const WalkRules& rules);

// FastTracker II's walk of the song.
inline TrackerWalk WalkXmSong(const TrackerSong& song) { return WalkTrackerSong(song, kFastTrackerIIRules); }

// Calls `visit(read)` for each read of the walk that reads a row the song's
// patterns hold, in playing order: the rows whose cells a pass over the song
// plays, and the order its channels' state goes through them in (a row that
// a loop repeats or that is reached from two places comes once per read).
// Rows past a pattern's end (empty) and order positions without a pattern
// are skipped. The walk is followed once through, not round its loop again:
// a cell that the song's start reaches with fresh channels is decided for
// that first time through, as it is heard first.
template <typename Visit>
void ForPlayedRows(const TrackerSong& song, const TrackerWalk& walk, Visit visit) {
  for (const RowRead& read : walk.reads) {
    if (read.pattern < song.patterns.size() && read.row < song.patterns[read.pattern].rows) visit(read);
  }
}

// The speed (ticks a row) a walk starts at: the song's, 6 where it gives none.
inline uint32_t StartSpeed(const TrackerSong& song) { return song.speed ? song.speed : 6; }

// The speed a row is played at, in XM's numbers: `speed` as the row's F
// commands below the first tempo set it.
uint32_t RowSpeed(const TrackerCell* row, uint32_t channels, uint32_t speed);

// The engine's walk of an image description, `count` rows read from order
// 0 (orders played as the engine plays them, loops and all). With `songEnd`,
// also the read at which the engine's end-of-song watch (audio/song_end.h)
// ends the song: the first row that comes back to a place played, but for
// a running loop's repeats, or the step past the order list's end; `count`
// when none of the reads does.
std::vector<RowRead> WalkImage(const ModuleDescription& image, size_t count, size_t* songEnd = nullptr);

}  // namespace tune::convert
