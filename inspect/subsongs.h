// The songs behind one order list. Many game modules hold several: parts
// reached only by jumps, each ending where it stops or loops. The first
// subsong is the song played from order 0; each next one starts at the
// first order position none of the earlier ones has played a row of, and
// ends (as a song ends, song_end.h) at a place it has played or one an
// earlier subsong played. The rule of the common players (libopenmpt's),
// so that counts agree with theirs.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "audio/song_end.h"
#include "inspect/song_walk.h"

namespace tune::inspect {

struct Subsong {
  uint32_t startOrder = 0;  // order position it starts at, with the header's state
  SongTiming timing;        // its walk from there (frames: its length)
  SongWatch before;         // the places the earlier subsongs played
};

// The subsongs of a validated module image, at least one (at most one per
// order position). Binds the engine for a while, as WalkSong does.
std::vector<Subsong> FindSubsongs(std::vector<uint8_t>& image);

// The subsong (index into `subsongs`) that plays order position `order`
// first; -1 when none plays it.
int SubsongOfOrder(const std::vector<Subsong>& subsongs, uint32_t order);

}  // namespace tune::inspect
