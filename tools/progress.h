// A progress bar for long work, drawn on standard error while that is a
// terminal (nothing when it is piped or redirected), at most ten times a
// second, and cleared away when the work is done.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tune::tool {

class ProgressBar {
 public:
  // `label` leads the line ("rendering", "packing"); `unit` says how Show's
  // counts are shown: as seconds of 44100 Hz frames, or as bytes.
  enum class Unit { Frames, Bytes };
  ProgressBar(std::string label, uint64_t total, Unit unit);
  ~ProgressBar() { Done(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Show(uint64_t done);
  void Done();

  // For PackData's progress callback; `context` is the ProgressBar.
  static void OnPackProgress(void* context, size_t done, size_t total);

 private:
  std::string label_;
  uint64_t total_;
  Unit unit_;
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_;
};

// The bar itself: `width` cells, `done` of `total` filled with '#', the rest '.'.
std::string BarText(uint64_t done, uint64_t total, int width);

}  // namespace tune::tool
