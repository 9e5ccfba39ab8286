/*
 * Draws a one-line progress bar on stderr, only when stderr is a terminal, and redraws it at most
 * every 100 ms. Call Show as the work advances, then Done to erase the line. BarText also draws
 * the play screen's bar.
 */
#include "tools/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "module/pitch.h"

namespace tune::tool {

namespace {
constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
}  // namespace

std::string BarText(uint64_t done, uint64_t total, int width) {
  // A total of 0 fills the whole bar; otherwise done is capped at total, and integer division
  // rounds down: 50 of 200 across 30 cells gives 7.
  const uint64_t filled = total == 0 ? static_cast<uint64_t>(width)
                                     : std::min<uint64_t>(done, total) * static_cast<uint64_t>(width) / total;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(static_cast<size_t>(width), '.');
  return bar;
}

ProgressBar::ProgressBar(std::string label, uint64_t total, Unit unit)
    : label_(std::move(label)), total_(total), unit_(unit), enabled_(isatty(fileno(stderr)) != 0) {}

void ProgressBar::Show(uint64_t done) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first call always draws; calls within the interval after a draw are skipped, so the last
  // value passed may not appear.
  if (shown_ && now - last_ < kRedrawInterval) return;
  shown_ = true;
  last_ = now;
  const std::string bar = BarText(done, total_, kBarWidth);
  // "\r" returns to the line's start and "\033[K" clears the rest of it, so a shorter line leaves
  // no text from a longer one behind.
  if (unit_ == Unit::Frames)
    std::fprintf(stderr, "\r%s [%s] %.1f of %.1f s\033[K", label_.c_str(), bar.c_str(),
                 static_cast<double>(done) / kOutputRate, static_cast<double>(total_) / kOutputRate);
  else
    std::fprintf(stderr, "\r%s [%s] %llu of %llu bytes\033[K", label_.c_str(), bar.c_str(),
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_));
  std::fflush(stderr);
}

void ProgressBar::Done() {
  // Erases the line only if something was drawn, so an unused or disabled bar leaves no output.
  if (!shown_) return;
  shown_ = false;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
}

// `context` must point to a ProgressBar; the total passed in is ignored in favour of the bar's
// own.
void ProgressBar::OnPackProgress(void* context, size_t done, size_t) {
  static_cast<ProgressBar*>(context)->Show(done);
}

}  // namespace tune::tool
