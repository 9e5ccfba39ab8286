#include "audio/song_end.h"

#include <algorithm>

namespace tune {

namespace {

SongPlace PlaceOf(const PlayerState& state) {
  SongPlace place;
  place.order = LoadShared(state.order);
  place.row = LoadShared(state.row);
  place.patternRows = state.patternRows;
  place.nextOrder = state.nextOrder;
  place.looping = LoopRepeating(state);
  return place;
}

// Records the place; true when it had been played before. A place outside
// the song (which a validated image never reaches) is never known.
bool Known(SongWatch& watch, uint32_t order, uint32_t row) {
  if (order >= watch.songLength || row >= watch.firstPlace[order + 1] - watch.firstPlace[order]) return false;
  const uint64_t bit = watch.firstPlace[order] + row;
  uint64_t& word = watch.played[static_cast<size_t>(bit / 64)];
  const uint64_t mask = uint64_t{1} << (bit % 64);
  const bool known = (word & mask) != 0;
  word |= mask;
  return known;
}

}  // namespace

bool LoopRepeating(const PlayerState& state) {
  const uint32_t channels = std::min<uint32_t>(state.header.channelCount, kMaxChannels);
  for (uint32_t c = 0; c < channels; ++c)
    if (state.channels[c].loopCount != 0) return true;
  return false;
}

SongWatch MakeSongWatch(const PlayerState& state) {
  SongWatch watch;
  watch.songLength = std::min<uint32_t>(state.header.songLength, kMaxOrders);
  for (uint32_t o = 0; o < watch.songLength; ++o) {
    const uint8_t* pattern = state.patternTable[state.header.orderTable[o]];
    watch.firstPlace[o + 1] = watch.firstPlace[o] + (pattern != nullptr ? ReadU32(pattern) : 0);
  }
  watch.played.assign(static_cast<size_t>((watch.firstPlace[watch.songLength] + 63) / 64), 0);
  return watch;
}

void AddPlayed(SongWatch& watch, const SongWatch& other) {
  const size_t n = std::min(watch.played.size(), other.played.size());
  for (size_t i = 0; i < n; ++i) watch.played[i] |= other.played[i];
}

bool OrderPlayed(const SongWatch& watch, uint32_t order) {
  if (order >= watch.songLength) return false;
  for (uint64_t bit = watch.firstPlace[order]; bit < watch.firstPlace[order + 1]; ++bit)
    if ((watch.played[static_cast<size_t>(bit / 64)] >> (bit % 64)) & 1) return true;
  return false;
}

void StartSong(SongWatch& watch) {
  std::fill(watch.played.begin(), watch.played.end(), 0);
  watch.last = SongPlace{};
  watch.started = false;
}

bool TickEndsSong(SongWatch& watch, const PlayerState& state) {
  const SongPlace before = watch.last;
  watch.last = PlaceOf(state);
  if (state.rowTick == 0) return false;
  // The sequencer's choice, made from where it stood before the tick: the
  // next row of the pattern, or a change of order position.
  const bool switched = before.nextOrder != -1 || before.row + 1 >= before.patternRows;
  const uint32_t target = before.nextOrder != -1 ? static_cast<uint32_t>(before.nextOrder) : before.order + 1;
  if (switched && watch.started && target >= state.header.songLength) return true;
  watch.started = true;
  // A loop jump stays in the order position and keeps the loop counters;
  // rows played again under a running loop are repeats, not a return.
  const bool loopRepeat = before.looping && !(switched && target != before.order);
  return Known(watch, watch.last.order, watch.last.row) && !loopRepeat;
}

void BeginRound(SongWatch& watch, const PlayerState& state) {
  StartSong(watch);
  watch.last = PlaceOf(state);
  watch.started = true;
  Known(watch, watch.last.order, watch.last.row);
}

}  // namespace tune
