#include "tools/song_start.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdlib>

#include "inspect/song_info.h"
#include "module/image.h"

namespace tune::tool {

bool ParseStartTime(const std::string& text, uint64_t& frames) {
  // Digits with at most one point, and no sign, space or exponent.
  auto number = [](const std::string& t, double& value) {
    if (t.empty() || t.size() > 12 || t.find_first_not_of("0123456789.") != std::string::npos ||
        t.find('.') != t.rfind('.') || t == ".")
      return false;
    value = std::strtod(t.c_str(), nullptr);
    return true;
  };
  const size_t colon = text.find(':');
  double minutes = 0;
  double seconds = 0;
  if (colon == std::string::npos) {
    if (!number(text, seconds)) return false;
  } else {
    const std::string m = text.substr(0, colon);
    const std::string s = text.substr(colon + 1);
    if (m.find('.') != std::string::npos || !number(m, minutes) || !number(s, seconds) || seconds >= 60 ||
        s.find('.') == 0 || s.size() < 2 || (s.size() > 2 && s[2] != '.'))
      return false;
  }
  frames = static_cast<uint64_t>(std::llround((minutes * 60 + seconds) * kOutputRate));
  return true;
}

std::string StartTimeText(uint64_t frames) { return inspect::FormatDuration(frames); }

std::string Counted(uint64_t n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

void AddStartOptions(CLI::App& command, StartRequest& request) {
  CLI::Option* order = command.add_option("--order", request.order,
                                          "start at this order position, with the song's state there");
  CLI::Option* start =
      command
          .add_option_function<std::string>(
              "--start",
              [&request](const std::string& text) {
                uint64_t frames = 0;
                ParseStartTime(text, frames);
                request.frame = frames;
              },
              "start at this time: seconds (83, 83.5) or minutes:seconds (1:23, 1:23.5)")
          ->check([](const std::string& text) {
            uint64_t frames = 0;
            return ParseStartTime(text, frames) ? std::string()
                                                : "'" + text + "' is not a time (83, 83.5, 1:23 or 1:23.5)";
          });
  order->excludes(start);
  command.add_option("--subsong", request.subsong, "play subsong N (from 1; tune info lists them)")
      ->check(CLI::Range(1u, static_cast<unsigned>(kMaxOrders)));
}

bool ResolveStart(const std::string& path, std::vector<uint8_t>& image, const StartRequest& request,
                  SongStart& start, std::string& error) {
  ModuleHeader h;
  ReadModuleHeader(image.data(), h);
  if (request.order && *request.order >= h.songLength) {
    error = path + ": order " + std::to_string(*request.order) + " is beyond the song's " +
            Counted(h.songLength, "order");
    return false;
  }
  start.subsongs = inspect::FindSubsongs(image);
  if (request.subsong && *request.subsong > start.subsongs.size()) {
    error = path + ": subsong " + std::to_string(*request.subsong) + " is beyond the song's " +
            Counted(start.subsongs.size(), "subsong");
    return false;
  }
  start.subsong = request.subsong ? *request.subsong - 1 : 0;
  if (request.order && !request.subsong) {
    const int holder = inspect::SubsongOfOrder(start.subsongs, *request.order);
    if (holder >= 0) start.subsong = static_cast<size_t>(holder);
  }
  const inspect::Subsong& subsong = start.subsongs[start.subsong];
  start.songFrames = subsong.timing.frames;
  start.songEnds = subsong.timing.ended;
  if (request.frame && *request.frame >= start.songFrames) {
    error = path + ": " + StartTimeText(*request.frame) + " is past the end of the song (" +
            StartTimeText(start.songFrames) + ")";
    return false;
  }
  return true;
}

SeekPlan PlanStart(const StartRequest& request, const SongStart& start) {
  const inspect::Subsong& subsong = start.subsongs[start.subsong];
  if (request.frame) return PlanSeekToFrame(*request.frame, subsong.startOrder, &subsong.before);
  return PlanSeekToOrder(request.order.value_or(subsong.startOrder), subsong.startOrder, &subsong.before);
}

SeekPlan PlanSubsong(const SongStart& start, size_t index) {
  const inspect::Subsong& subsong = start.subsongs[index];
  return PlanSeekToOrder(subsong.startOrder, subsong.startOrder, &subsong.before);
}

}  // namespace tune::tool
