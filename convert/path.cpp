#include "convert/path.h"

#include <map>
#include <tuple>
#include <utility>

#include "module/effects.h"
#include "convert/walk.h"

namespace tune::convert {

namespace {

// Engine effects that move the position; the rewritten order list does
// their work.
bool MovesPosition(const BuilderEvent& e) {
  return e.hasEffect &&
         (e.effect == kEffectPositionJump || e.effect == kEffectPatternBreak || e.effect == kEffectPatternLoop);
}

// Where a row of an image pattern comes from.
struct RowSource {
  uint32_t pattern = 0;
  uint32_t firstRow = 0;
};

// The rows a song plays, in order, and the read it goes on from after the
// last: a tracker's walk, or the part of it before the song ends.
struct SongPath {
  std::vector<RowRead> reads;
  size_t restart = 0;  // below reads.size()
};

// The path's reads, and then its loop once more.
RowRead Expected(const SongPath& path, size_t i) {
  const size_t n = path.reads.size();
  if (i < n) return path.reads[i];
  return path.reads[path.restart + (i - n) % (n - path.restart)];
}

// The index of the first read where the engine's walk of `image` leaves the
// path, or -1 when it follows it through the loop and once round.
// With `songEnd`, also the read at which the engine ends the song (WalkImage).
ptrdiff_t FirstDifference(const SongPath& path, const ModuleDescription& image, const std::vector<RowSource>& sources,
                          size_t* songEnd = nullptr) {
  const size_t count = 2 * path.reads.size() - path.restart;
  const std::vector<RowRead> reads = WalkImage(image, count, songEnd);
  for (size_t i = 0; i < count; ++i) {
    const RowRead want = Expected(path, i);
    if (i >= reads.size()) return static_cast<ptrdiff_t>(i);
    const RowSource& from = sources[reads[i].pattern];
    if (from.pattern != want.pattern || from.firstRow + reads[i].row != want.row ||
        reads[i].rowTimes != want.rowTimes)
      return static_cast<ptrdiff_t>(i);
  }
  return -1;
}

// The image pattern holding rows first..last of `pattern`, without the
// effects that move the position; rows past the pattern's end are empty.
BuilderPattern Slice(const BuilderPattern& pattern, uint32_t first, uint32_t last) {
  BuilderPattern out;
  for (uint32_t r = first; r <= last; ++r) {
    std::vector<BuilderEvent> row;
    if (r < pattern.rows.size()) {
      for (BuilderEvent e : pattern.rows[r]) {
        if (MovesPosition(e)) {
          e.hasEffect = false;
          e.effect = e.param = 0;
          if (!e.hasNote && !e.hasVolume) continue;
        }
        row.push_back(e);
      }
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

// An image that plays the walk straight through: one order position per run
// of consecutive rows of one pattern, identical runs sharing a pattern.
bool Straighten(const SongPath& walk, const ModuleDescription& mapped, ModuleDescription& out,
                std::vector<RowSource>& sources) {
  out = mapped;
  out.patterns.clear();
  out.orders.clear();
  sources.clear();
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, uint32_t> index;
  const std::vector<RowRead>& reads = walk.reads;
  size_t start = 0;
  for (size_t i = 1; i <= reads.size(); ++i) {
    const bool cut = i == reads.size() || i == walk.restart || reads[i].pattern != reads[i - 1].pattern ||
                     reads[i].row != reads[i - 1].row + 1;
    if (!cut) continue;
    if (start == walk.restart) out.restartPosition = static_cast<uint32_t>(out.orders.size());
    const auto key = std::make_tuple(reads[start].pattern, reads[start].row, reads[i - 1].row);
    auto [it, fresh] = index.try_emplace(key, static_cast<uint32_t>(out.patterns.size()));
    if (fresh) {
      if (out.patterns.size() == static_cast<size_t>(kMaxPatterns)) return false;
      out.patterns.push_back(Slice(mapped.patterns[reads[start].pattern], reads[start].row, reads[i - 1].row));
      sources.push_back({reads[start].pattern, reads[start].row});
    }
    if (out.orders.size() == static_cast<size_t>(kMaxOrders)) return false;
    out.orders.push_back(static_cast<uint8_t>(it->second));
    start = i;
  }
  out.patternCount = static_cast<uint32_t>(out.patterns.size());
  return true;
}

std::string Describe(const RowRead& r) {
  return "order " + std::to_string(r.order) + ", pattern " + std::to_string(r.pattern) + ", row " +
         std::to_string(r.row);
}

}  // namespace

bool FitSongPath(const TrackerSong& song, const WalkRules& rules, ModuleDescription& image,
                 std::vector<std::string>& rewrites, std::string& error) {
  const TrackerWalk walk = WalkTrackerSong(song, rules);
  if (walk.reads.empty()) return true;
  std::vector<RowSource> identity(image.patterns.size());
  for (size_t p = 0; p < identity.size(); ++p) identity[p] = {static_cast<uint32_t>(p), 0};
  const SongPath full = {walk.reads, walk.loopStart};
  SongPath cut;
  const SongPath* path = &full;
  // Where the song ends: where the tracker's position state comes round, or
  // at the first row played again where the rules say so.
  size_t end = walk.reads.size();
  std::string ends;
  if (rules.endsAtRowPlayedAgain) {
    const PlayedAgain again = FirstRowPlayedAgain(song, walk);
    end = again.end;
    if (again.end != walk.reads.size() || again.back != walk.loopStart) {
      for (size_t i = 0; i < again.end; ++i) cut.reads.push_back(Expected(full, i));
      cut.restart = again.back;
      ends = ", ending at the first row played again (" + Describe(Expected(full, again.end)) + ")";
      path = &cut;
    }
  }
  size_t imageEnd = 0;
  const ptrdiff_t differs = FirstDifference(full, image, identity, rules.endsAtRowPlayedAgain ? &imageEnd : nullptr);
  const bool endsElsewhere = rules.endsAtRowPlayedAgain && imageEnd != end;
  if (differs < 0 && !endsElsewhere) return true;

  // An image that walks the path but ends the song elsewhere keeps its own
  // layout where the straight one would not fit or not hold.
  ModuleDescription straight;
  std::vector<RowSource> sources;
  if (!Straighten(*path, image, straight, sources)) {
    if (differs < 0) return true;
    error = "the song's path (" + std::to_string(path->reads.size()) +
            " rows) does not fit into 256 order positions and patterns";
    return false;
  }
  const ptrdiff_t left = FirstDifference(*path, straight, sources);
  if (left >= 0) {
    if (differs < 0) return true;
    error = std::string("the converted song would leave ") + rules.tracker + "'s path at " +
            Describe(Expected(*path, left));
    return false;
  }
  // The engine leaves the path after the last read the two walks share.
  const std::string where =
      differs < 0  ? "ends the song after " + std::to_string(imageEnd) + " rows"
      : differs == 0 ? "would leave it at the start"
                     : "would leave it after " + Describe(Expected(full, static_cast<size_t>(differs) - 1));
  rewrites.push_back(std::string("the order list is rewritten to play ") + rules.tracker +
                     "'s path (the engine " + where + "): " +
                     std::to_string(straight.orders.size()) + " order positions of " +
                     std::to_string(straight.patterns.size()) + " patterns, restart at " +
                     std::to_string(straight.restartPosition) + ends);
  image = std::move(straight);
  return true;
}

}  // namespace tune::convert
