/*
 * Turns a start request into a checked subsong choice and a seek plan. ResolveStart checks the
 * order, subsong and time against the song and picks the subsong that plays. PlanStart builds the
 * seek from that choice. SeekSongRender runs both, applies the seek and reports how much of the
 * song is left from there.
 */
#include "render/song_start.h"

#include <algorithm>
#include <utility>

#include "inspect/song_info.h"
#include "module/image.h"

namespace tune::render {

std::string StartTimeText(uint64_t frames) { return inspect::FormatDuration(frames); }

std::string Counted(uint64_t n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

bool ResolveStart(const std::string& path, std::vector<uint8_t>& image, const StartRequest& request,
                  SongStart& start, std::string& error) {
  ModuleHeader h;
  ReadModuleHeader(image.data(), h);
  // The order must be below the song's length; for a song of 10 orders, order 10 is rejected.
  if (request.order && *request.order >= h.songLength) {
    error = path + ": order " + std::to_string(*request.order) + " is beyond the song's " +
            Counted(h.songLength, "order");
    return false;
  }
  start.subsongs = inspect::FindSubsongs(image);
  // Subsongs count from 1, so a request equal to the number of subsongs names the last one.
  if (request.subsong && *request.subsong > start.subsongs.size()) {
    error = path + ": subsong " + std::to_string(*request.subsong) + " is beyond the song's " +
            Counted(start.subsongs.size(), "subsong");
    return false;
  }
  start.subsong = request.subsong ? *request.subsong - 1 : 0;
  // With only an order, the subsong that holds it is chosen, so the length and end come from that
  // subsong. The first subsong stays when no subsong holds the order.
  if (request.order && !request.subsong) {
    const int holder = inspect::SubsongOfOrder(start.subsongs, *request.order);
    if (holder >= 0) start.subsong = static_cast<size_t>(holder);
  }
  const inspect::Subsong& subsong = start.subsongs[start.subsong];
  start.songFrames = subsong.timing.frames;
  start.songEnds = subsong.timing.ended;
  // The time counts from the chosen subsong's start and must lie before its end.
  if (request.frame && *request.frame >= start.songFrames) {
    error = path + ": " + StartTimeText(*request.frame) + " is past the end of the song (" +
            StartTimeText(start.songFrames) + ")";
    return false;
  }
  return true;
}

SeekPlan PlanStart(const StartRequest& request, const SongStart& start) {
  const inspect::Subsong& subsong = start.subsongs[start.subsong];
  // A time takes precedence over an order; with neither, the seek goes to the subsong's first
  // order.
  if (request.frame) return PlanSeekToFrame(*request.frame, subsong.startOrder, &subsong.before);
  return PlanSeekToOrder(request.order.value_or(subsong.startOrder), subsong.startOrder, &subsong.before);
}

SeekPlan PlanSubsong(const SongStart& start, size_t index) {
  const inspect::Subsong& subsong = start.subsongs[index];
  return PlanSeekToOrder(subsong.startOrder, subsong.startOrder, &subsong.before);
}

bool SeekSongRender(SongRender& render, const std::string& path, std::vector<uint8_t>& image,
                    const StartRequest& request, StartedRender& started, std::string& error) {
  SongStart start;
  if (!ResolveStart(path, image, request, start, error)) return false;
  SeekPlan seek = PlanStart(request, start);
  if (!ApplySeek(seek)) {
    error = path + ": the song cannot start there";
    return false;
  }
  started.unreached = seek.outcome == SeekOutcome::kUnreached;
  // The result is floored at 0. For example, a song of 441000 frames with the seek landing at
  // 88200 leaves 352800.
  started.frames = start.songFrames - std::min(start.songFrames, seek.frame);
  // The seek's watch replaces the render's only when rendering once through.
  if (render.watch) render.watch = std::move(seek.watch);
  return true;
}

}  // namespace tune::render
