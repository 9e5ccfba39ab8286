#include "inspect/subsongs.h"

#include <memory>

#include "engine/engine.h"
#include "module/module.h"

namespace tune::inspect {

std::vector<Subsong> FindSubsongs(std::vector<uint8_t>& image) {
  std::vector<Subsong> subsongs;
  ModuleHeader header;
  ReadModuleHeader(image.data(), header);
  const uint32_t songLength = std::min<uint32_t>(header.songLength, kMaxOrders);
  SongWatch all;  // every place played so far; sized by the first walk
  uint32_t start = 0;
  while (start < songLength) {
    Subsong subsong;
    subsong.startOrder = start;
    if (!subsongs.empty()) subsong.before = all;
    SongWatch played;
    subsong.timing = WalkSong(image, start, kSongLimitFrames, subsongs.empty() ? nullptr : &all, &played);
    if (subsongs.empty()) all = played;
    else AddPlayed(all, played);
    subsongs.push_back(std::move(subsong));
    // A walk that found no end leaves no order for another subsong to start
    // at with certainty: the rest belongs to it.
    if (!subsongs.back().timing.ended || all.played.empty()) break;
    while (start < songLength && OrderPlayed(all, start)) ++start;
  }
  return subsongs;
}

int SubsongOfOrder(const std::vector<Subsong>& subsongs, uint32_t order) {
  if (order >= kMaxOrders) return -1;
  for (size_t i = 0; i < subsongs.size(); ++i)
    if (subsongs[i].timing.orderStart[order] != kNeverReached) return static_cast<int>(i);
  return -1;
}

}  // namespace tune::inspect
