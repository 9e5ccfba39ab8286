// The song's path: which rows FastTracker II reads, in which order, and for
// how long each, following the order list, pattern breaks and jumps, pattern
// loops and pattern delays by its rules; and the same for a module image by
// the engine's rules, so that the two can be compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/builder.h"
#include "tools/xm_song.h"

namespace tune::tool {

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
struct SongWalk {
  std::vector<RowRead> reads;
  size_t loopStart = 0;
};

// Reads at most this many rows; a song that has not come back by then is
// taken to start over from its first row.
inline constexpr size_t kMaxWalkRows = 1u << 18;

// FastTracker II's walk of the song.
SongWalk WalkXmSong(const XmSong& song);

// The engine's walk of an image description, `count` rows read from order
// 0 (orders played as the engine plays them, loops and all).
std::vector<RowRead> WalkImage(const ModuleDescription& image, size_t count);

}  // namespace tune::tool
