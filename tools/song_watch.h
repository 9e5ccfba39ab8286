// Tells when a song that plays on the streaming thread has first come back to
// a place it has already played (the end of the order list, or a jump back),
// from the positions seen now and then; the repeats of a pattern loop do not
// count.
#pragma once

#include <bitset>
#include <cstdint>

namespace tune::tool {

struct SongWatch {
  std::bitset<256 * 256> seen;  // (order, row) pairs, order in the high byte
  uint32_t last = 0xFFFFFFFFu;  // the pair seen last
};

// One look at the engine: its order and row, and whether a pattern loop is
// repeating (some channel's loop counter is running). Only a move to another
// place counts, as a row is seen many times over. True when the song has come
// back to a place already seen.
bool SongCameBack(SongWatch& watch, uint32_t order, uint32_t row, bool loopRepeating);

}  // namespace tune::tool
