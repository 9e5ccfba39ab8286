#include "convert/walk.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "convert/xm/format.h"
#include "module/effects.h"

namespace tune::convert {

namespace {

// The tracker's position state between rows.
struct XmPosition {
  uint32_t order = 0;
  uint32_t pattern = 0;
  uint32_t rows = 0;
  uint32_t row = 0;
  uint32_t breakRow = 0;      // where a break, a loop or the pattern's end leads
  bool loopJump = false;      // a loop goes back within the pattern
  uint32_t loopTarget = 0;    // where the row's last loop jump leads
  bool orderChange = false;   // a break or jump leaves the pattern
  bool jumpToStart = false;   // a jump to order 0 or past the song's end
  uint32_t delay = 0;         // pattern delay set by the row
  uint32_t delayLeft = 0;     // rows of pattern delay still to come
  std::vector<uint8_t> loopRow;    // per channel
  std::vector<uint8_t> loopCount;  // per channel, counting down
};

// What lies ahead of each row of a pattern, for telling which parts of the
// position state can still matter.
struct RowsAhead {
  std::vector<uint32_t> firstMove;      // first row from here with B, D or a loop end
  std::vector<bool> breakAhead;         // a row from here on has B or D
  std::vector<std::vector<uint32_t>> firstLoopStart;  // per channel: first row with E60
};

RowsAhead LookAhead(const TrackerPattern& p, uint32_t channels) {
  const uint32_t none = p.rows;
  RowsAhead a;
  a.firstMove.assign(p.rows + 1, none);
  a.breakAhead.assign(p.rows + 1, false);
  a.firstLoopStart.assign(channels, std::vector<uint32_t>(p.rows + 1, none));
  for (uint32_t r = p.rows; r-- > 0;) {
    bool moves = false;
    bool breaks = false;
    for (uint32_t c = 0; c < channels; ++c) {
      const TrackerCell& x = p.cells[static_cast<size_t>(r) * channels + c];
      const bool loop = x.effect == kXmEffectE && (x.param >> 4) == kExPatternLoop;
      breaks = breaks || x.effect == kFxPositionJump || x.effect == kFxPatternBreak;
      moves = moves || (loop && (x.param & 15) != 0);
      a.firstLoopStart[c][r] = (loop && (x.param & 15) == 0) ? r : a.firstLoopStart[c][r + 1];
    }
    a.firstMove[r] = (moves || breaks) ? r : a.firstMove[r + 1];
    a.breakAhead[r] = breaks || a.breakAhead[r + 1];
  }
  return a;
}

class XmWalker {
 public:
  XmWalker(const TrackerSong& song, const WalkRules& rules) : song_(song), rules_(rules) {
    pos_.loopRow.assign(song.keptChannels, 0);
    pos_.loopCount.assign(song.keptChannels, 0);
    restart_ = song.restart < song.songLength ? song.restart : 0;
    Enter(0);
  }

  TrackerWalk Run() {
    TrackerWalk walk;
    std::unordered_map<uint64_t, size_t> seen;  // by the state's hash
    while (walk.reads.size() < kMaxWalkRows) {
      if (pos_.delayLeft == 0) {
        auto [it, fresh] = seen.try_emplace(Key(), walk.reads.size());
        if (!fresh) {
          walk.loopStart = it->second;
          return walk;
        }
        walk.reads.push_back({pos_.order, pos_.pattern, pos_.row, 1});
        walk.loopCounts.push_back(LoopCounts());
        ReadRow();
      } else {
        ++walk.reads.back().rowTimes;
      }
      NextPosition();
    }
    walk.loopStart = 0;
    return walk;
  }

 private:
  // The position state as far as it can still change the path: a loop start
  // that the channel sets again before any jump can use it, and a break row
  // that a break or jump of this pattern replaces, do not count.
  uint64_t Key() {
    constexpr uint32_t kUnused = 0xFFFFFFFFu;
    const uint32_t channels = song_.keptChannels;
    std::vector<uint32_t> key = {pos_.order, pos_.row, pos_.breakRow};
    key.insert(key.end(), pos_.loopCount.begin(), pos_.loopCount.end());
    key.insert(key.end(), pos_.loopRow.begin(), pos_.loopRow.end());
    if (pos_.pattern >= song_.patterns.size() || pos_.row >= pos_.rows) return Hash(key);
    auto [it, fresh] = ahead_.try_emplace(pos_.pattern);
    if (fresh) it->second = LookAhead(song_.patterns[pos_.pattern], channels);
    const RowsAhead& a = it->second;
    if (a.breakAhead[pos_.row]) key[2] = kUnused;
    for (uint32_t c = 0; c < channels; ++c) {
      const uint32_t start = a.firstLoopStart[c][pos_.row];
      if (start < pos_.rows && start <= a.firstMove[pos_.row]) key[3 + channels + c] = kUnused;
    }
    return Hash(key);
  }

  // The running loops' counters by channel, hashed; 0 when none runs.
  uint64_t LoopCounts() const {
    std::vector<uint32_t> words;
    for (uint32_t c = 0; c < pos_.loopCount.size(); ++c) {
      if (pos_.loopCount[c] != 0) words.insert(words.end(), {c, pos_.loopCount[c]});
    }
    return words.empty() ? 0 : Hash(words);
  }

  // FNV-1a over the words: 64 bits keep the walk's states apart.
  static uint64_t Hash(const std::vector<uint32_t>& words) {
    uint64_t h = 14695981039346656037ull;
    for (uint32_t w : words) {
      for (int b = 0; b < 4; ++b) {
        h ^= (w >> (8 * b)) & 0xFFu;
        h *= 1099511628211ull;
      }
    }
    return h;
  }

  void Enter(uint32_t order) {
    if (rules_.oneLoopPerPattern) {
      std::fill(pos_.loopRow.begin(), pos_.loopRow.end(), uint8_t{0});
      std::fill(pos_.loopCount.begin(), pos_.loopCount.end(), uint8_t{0});
    }
    pos_.order = order;
    pos_.pattern = song_.orders[order];
    pos_.rows = pos_.pattern < song_.patterns.size() ? song_.patterns[pos_.pattern].rows : kXmDefaultRows;
  }

  // The row's flow effects, channel by channel.
  void ReadRow() {
    if (pos_.pattern >= song_.patterns.size() || pos_.row >= pos_.rows) return;
    const TrackerPattern& p = song_.patterns[pos_.pattern];
    for (uint32_t c = 0; c < song_.keptChannels; ++c) {
      const TrackerCell& cell = p.cells[static_cast<size_t>(pos_.row) * song_.keptChannels + c];
      const uint8_t x = cell.param >> 4;
      const uint8_t y = cell.param & 15;
      const uint32_t loop = rules_.oneLoopPerPattern ? 0 : c;  // whose loop state
      if (cell.effect == kFxPositionJump) {
        // The order before the target, as the move to the next order adds one.
        jumpOrder_ = cell.param;
        pos_.jumpToStart = true;
        pos_.breakRow = 0;
        pos_.orderChange = true;
      } else if (cell.effect == kFxPatternBreak) {
        const uint32_t row = BreakRow(cell.param);
        pos_.breakRow = row <= kXmHighestBreakRow ? row : 0;
        pos_.orderChange = true;
      } else if (cell.effect == kXmEffectE && x == kExPatternLoop) {
        if (y == 0) {
          pos_.loopRow[loop] = static_cast<uint8_t>(pos_.row);
        } else if (pos_.loopCount[loop] == 0 || --pos_.loopCount[loop] > 0) {
          if (pos_.loopCount[loop] == 0) pos_.loopCount[loop] = y;
          pos_.breakRow = pos_.loopTarget = pos_.loopRow[loop];
          pos_.loopJump = true;
        } else if (rules_.oneLoopPerPattern) {
          pos_.loopRow[loop] = static_cast<uint8_t>(pos_.row + 1);
        }
      } else if (cell.effect == kXmEffectE && x == kExPatternDelay) {
        if (pos_.delayLeft == 0 && !(rules_.firstPatternDelayCounts && pos_.delay != 0)) pos_.delay = y + 1u;
      }
    }
    if (rules_.loopJumpBeatsBreak && pos_.loopJump && pos_.orderChange) {
      pos_.orderChange = pos_.jumpToStart = false;
      pos_.breakRow = pos_.loopTarget;
    }
  }

  // What the tracker does after the last tick of a row.
  void NextPosition() {
    ++pos_.row;
    if (pos_.delay > 0) {
      pos_.delayLeft = pos_.delay;
      pos_.delay = 0;
    }
    if (pos_.delayLeft > 0 && --pos_.delayLeft > 0) --pos_.row;
    if (pos_.loopJump) {
      pos_.loopJump = false;
      pos_.row = pos_.breakRow;
      if (!rules_.loopTargetStartsNextPattern) pos_.breakRow = 0;
    }
    if (pos_.row >= pos_.rows || pos_.orderChange) {
      pos_.row = pos_.breakRow;
      pos_.breakRow = 0;
      pos_.orderChange = false;
      uint32_t next = pos_.order + 1;
      if (pos_.jumpToStart) {
        pos_.jumpToStart = false;
        next = jumpOrder_;
      }
      Enter(next < song_.songLength ? next : restart_);
    }
  }

  const TrackerSong& song_;
  const WalkRules& rules_;
  XmPosition pos_;
  std::map<uint32_t, RowsAhead> ahead_;
  uint32_t restart_ = 0;
  uint32_t jumpOrder_ = 0;
};

struct EngineChannel {
  uint8_t loopRow = 0;
  uint8_t loopCount = 0;
};

}  // namespace

uint32_t RowSpeed(const TrackerCell* row, uint32_t channels, uint32_t speed) {
  for (uint32_t c = 0; c < channels; ++c) {
    if (row[c].effect == kFxSpeedTempo && row[c].param >= 1 && row[c].param < kFxFirstTempo) speed = row[c].param;
  }
  return speed;
}

TrackerWalk WalkTrackerSong(const TrackerSong& song, const WalkRules& rules) { return XmWalker(song, rules).Run(); }

PlayedAgain FirstRowPlayedAgain(const TrackerSong& song, const TrackerWalk& walk) {
  const size_t n = walk.reads.size();
  const PlayedAgain own = {n, walk.loopStart};
  if (n == 0 || walk.loopStart >= n || walk.loopCounts.size() != n) return own;
  // Each place played with each set of loop counters, and the read that
  // first played it so.
  std::map<std::tuple<uint32_t, uint32_t, uint64_t>, size_t> played;
  const size_t limit = 2 * n - walk.loopStart;
  for (size_t i = 0; i < limit; ++i) {
    const size_t k = i < n ? i : walk.loopStart + (i - n) % (n - walk.loopStart);
    const RowRead& r = walk.reads[k];
    if (r.pattern >= song.patterns.size() || r.row >= song.patterns[r.pattern].rows) continue;
    auto [it, fresh] = played.try_emplace({r.order, r.row, walk.loopCounts[k]}, i);
    // Past the walk's end the song would go on as from the walk's read k,
    // which plays the place too; before it, from where it was first played.
    if (!fresh) return {i, i >= n ? k : it->second};
  }
  return own;
}

std::vector<RowRead> WalkImage(const ModuleDescription& image, size_t count, size_t* songEnd) {
  std::vector<RowRead> reads;
  if (songEnd != nullptr) *songEnd = count;
  if (image.orders.empty()) return reads;
  const uint32_t songLength = static_cast<uint32_t>(image.orders.size());
  const uint32_t restart = image.restartPosition < songLength ? image.restartPosition : 0;
  std::vector<EngineChannel> channels(kMaxChannels);
  std::set<std::pair<uint32_t, uint32_t>> played;  // places, for the song's end
  bool ended = false;
  uint32_t order = 0;
  uint32_t row = 0;
  uint32_t rows = 0;
  int32_t nextOrder = 0;
  uint32_t nextRow = 0;
  uint32_t delay = 0;
  bool started = false;
  for (;;) {
    if (delay != 0) {
      --delay;
      ++reads.back().rowTimes;
      continue;
    }
    if (reads.size() == count) break;
    // Where the sequencer stood after the last row, as the watch sees it.
    const uint32_t lastOrder = order;
    const bool switched = nextOrder != -1 || row + 1 >= rows;
    const uint32_t target = nextOrder != -1 ? static_cast<uint32_t>(nextOrder) : order + 1;
    const bool looping = std::any_of(channels.begin(), channels.end(), [](const EngineChannel& c) { return c.loopCount != 0; });
    ++row;
    if (nextOrder == -1 && row >= rows) {
      nextOrder = static_cast<int32_t>(order + 1);
      nextRow = 0;
    }
    if (nextOrder != -1) {
      if (!started || static_cast<uint32_t>(nextOrder) != order) {
        for (EngineChannel& c : channels) c = EngineChannel{};
      }
      order = static_cast<uint32_t>(nextOrder) < songLength ? static_cast<uint32_t>(nextOrder) : restart;
      nextOrder = -1;
      const BuilderPattern& p = image.patterns[image.orders[order]];
      rows = static_cast<uint32_t>(p.rows.size());
      row = std::min(nextRow, rows != 0 ? rows - 1 : 0);
      nextRow = 0;
    }
    if (songEnd != nullptr && !ended) {
      const bool known = !played.insert({order, row}).second;
      const bool pastEnd = started && switched && target >= songLength;
      const bool loopRepeat = looping && !(switched && target != lastOrder);
      if (started && (pastEnd || (known && !loopRepeat))) {
        *songEnd = reads.size();
        ended = true;
      }
    }
    started = true;
    reads.push_back({order, image.orders[order], row, 1});
    const BuilderPattern& p = image.patterns[image.orders[order]];
    if (row >= p.rows.size()) continue;
    for (const BuilderEvent& e : p.rows[row]) {
      if (!e.hasEffect) continue;
      EngineChannel& c = channels[e.channel];
      switch (e.effect) {
        case kEffectPositionJump:
          nextOrder = e.param;
          nextRow = 0;
          break;
        case kEffectPatternBreak:
          if (nextOrder == -1) nextOrder = static_cast<int32_t>(order + 1);
          nextRow = BreakRow(e.param);
          break;
        case kEffectPatternLoop:
          if (e.param == 0) {
            c.loopRow = static_cast<uint8_t>(row);
          } else if (++c.loopCount <= e.param) {
            nextRow = c.loopRow;
            nextOrder = static_cast<int32_t>(order);
          } else {
            c.loopCount = 0;
            c.loopRow = static_cast<uint8_t>(row + 1);
          }
          break;
        case kEffectPatternDelay:
          delay = e.param;
          break;
        default:
          break;
      }
    }
  }
  return reads;
}

}  // namespace tune::convert
