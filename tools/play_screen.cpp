/*
 * Builds the text of the `tune play` screen from a ScreenModel and an EngineSnapshot. TakeSnapshot
 * copies the engine's state while holding the render lock, then works out each channel's level
 * from that copy after releasing the lock. ComposeScreen stacks these lines in order: the file
 * line, the title, the position line, the progress bar, then either the key list or the level
 * meters, an optional pattern view sized to the height left over, and the key footer. It then cuts
 * every line to the width and the whole screen to the height. `highlighted` runs parallel to
 * `lines` and marks only the current pattern row.
 */
#include "tools/play_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/engine.h"
#include "inspect/pattern_text.h"
#include "tools/progress.h"
#include "inspect/song_info.h"

namespace tune::tool {

namespace {

// The meters show 36 dB below a channel's full level up to it.
constexpr double kMeterRangeDb = 36.0;
constexpr int kMeterWidth = 16;
// One meter item is the two-digit channel number and a space (3), the meter, and a trailing space;
// the muted text is also 16 characters, so every item has the same width.
constexpr int kLeastMeterItem = 3 + kMeterWidth + 1;
constexpr int kRowNumberWidth = 4;

// Fills a 256-character buffer, so any longer output is cut short rather than overflowing.
std::string Format(const char* format, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// A level as filled cells of a meter, on a decibel scale.
std::string Meter(uint32_t level, int width) {
  int filled = 0;
  if (level > 0) {
    // Example: at half of kFullLevel, db is about -6.0, which gives (1 - 6.0/36) * 16 = 13.3, so
    // 13 of 16 cells are filled; at -36 dB or below the sum is 0 or less.
    const double db = 20.0 * std::log10(static_cast<double>(level) / inspect::kFullLevel);
    filled = static_cast<int>(std::lround((1.0 + db / kMeterRangeDb) * width));
    // Any level above zero keeps at least one cell, so a quiet channel still shows as sounding;
    // only level 0 leaves the meter all dots.
    filled = std::clamp(filled, 1, width);
  }
  std::string meter(static_cast<size_t>(filled), '#');
  meter.resize(static_cast<size_t>(width), '.');
  return meter;
}

void AddMeters(Screen& screen, const ScreenModel& model, const EngineSnapshot& snapshot, int width) {
  // Example: a width of 80 fits 4 items per line; a width below 20 still gets one item per line.
  const int perLine = std::max(1, width / kLeastMeterItem);
  std::string line;
  int onLine = 0;
  for (uint32_t c : model.channels) {
    // A listed channel at or beyond the snapshot's channel count shows an empty meter rather than
    // reading past the copied levels.
    const uint32_t level = c < snapshot.channelCount ? snapshot.level[c] : 0;
    const bool muted = ((model.muted >> c) & 1) != 0;
    line += Format("%2u %s ", c + 1, muted ? "---- muted -----" : Meter(level, kMeterWidth).c_str());
    if (++onLine == perLine) {
      screen.lines.push_back(line);
      line.clear();
      onLine = 0;
    }
  }
  if (!line.empty()) screen.lines.push_back(line);
}

void AddPatternRows(Screen& screen, const ScreenModel& model, const EngineSnapshot& snapshot, int width,
                    int rowsLeft) {
  // At least two rows are needed, one for the heading and one for a pattern row, and the order
  // must lie within the song for the order table lookup below.
  if (rowsLeft < 2 || model.image == nullptr || snapshot.order >= model.header->songLength) return;
  // Each cell takes kCellWidth plus a space after the 4-character row number; a width too small
  // for one cell gives 0.
  const size_t fit = static_cast<size_t>(std::max(0, (width - kRowNumberWidth) / (inspect::kCellWidth + 1)));
  // Scrolled sideways: from the channel chosen, as many as fit.
  const size_t first = std::min(model.firstShown, model.channels.empty() ? 0 : model.channels.size() - 1);
  // With no channels, `first` is 0 and `shown` is 0, so the view is skipped.
  const size_t shown = std::min(fit, model.channels.size() - first);
  if (shown == 0) return;
  std::string heading(kRowNumberWidth, ' ');
  for (size_t i = first; i < first + shown; ++i) {
    const uint32_t c = model.channels[i];
    std::string label = Format("channel %u", c + 1) + (((model.muted >> c) & 1) != 0 ? " (m)" : "");
    // Pads a short label to the cell's width and cuts a long one, so the headings line up over the
    // cells.
    label.resize(inspect::kCellWidth + 1, ' ');
    heading += label;
  }
  screen.lines.push_back(heading);
  // Every line pushed here also pushes a flag, so `highlighted` stays the same length as `lines`.
  screen.highlighted.push_back(false);

  const uint32_t pattern = model.header->orderTable[snapshot.order];
  const int lines = rowsLeft - 1;
  // Centres the current row: with 11 lines, 5 rows show above it and 5 below; with an even count
  // such as 10, the one extra row goes below (4 above, 5 below).
  const int above = (lines - 1) / 2;
  for (int k = 0; k < lines; ++k) {
    const int64_t row = static_cast<int64_t>(snapshot.row) - above + k;
    std::string text;
    const std::vector<inspect::PatternCell> cells =
        row < 0 ? std::vector<inspect::PatternCell>() : inspect::ReadPatternRow(model.image, *model.header, pattern, static_cast<uint32_t>(row));
    // A row before 0, or any row for which ReadPatternRow returns no cells, leaves a blank line,
    // so the current row keeps its place on the screen.
    if (!cells.empty()) {
      text = Format("%3lld ", static_cast<long long>(row));
      // The cells are indexed by channel number, not by position in `channels`.
      for (size_t i = first; i < first + shown; ++i) text += inspect::FormatCell(cells[model.channels[i]]) + " ";
    }
    screen.lines.push_back(text);
    screen.highlighted.push_back(row == static_cast<int64_t>(snapshot.row));
  }
}

// The first line: the file's number and name, the name cut from the left
// where the width is short (its end tells files apart).
std::string FileLine(const ScreenModel& model, int width) {
  const std::string head = Format("tune play  [%zu/%zu]  ", model.fileNumber, model.fileCount);
  // The room left for the name never goes below zero, even when the head alone is wider than the
  // screen.
  const size_t room = static_cast<size_t>(std::max(0, width)) - std::min<size_t>(head.size(), std::max(0, width));
  if (model.path.size() <= room) return head + model.path;
  if (room <= 3) return head + model.path.substr(model.path.size() - room);
  // Example: a width of 40 with an 18-character head leaves 22 cells, so a 30-character path shows
  // as "..." and its last 19 characters.
  return head + "..." + model.path.substr(model.path.size() - (room - 3));
}

}  // namespace

const std::vector<std::string>& PlayKeyLines() {
  // Built once, on the first call, and shared by every caller after that.
  static const std::vector<std::string> lines = {
      "space       pause / play",
      "left/right  previous / next order (with the song's state there)",
      "[ / ]       10 seconds back / forward",
      "n / p       next / previous subsong, then file",
      "up/down     volume",
      "l           loop the song",
      "1-9, 0      mute / unmute channel 1-10 (from the pattern view's first channel)",
      "s then 1-0  solo that channel (again: all channels back)",
      "!           unmute all channels",
      "< / >       pattern view: channels to the left / right (also , and .)",
      "?           these keys (again: back)",
      "q, Esc      quit",
  };
  return lines;
}

EngineSnapshot TakeSnapshot(uint32_t levelFrames) {
  EngineSnapshot snap;
  const PlayerState* s = EngineState();
  // With no bound engine, the snapshot stays marked as invalid and all its values are zero.
  if (s == nullptr) return snap;
  std::array<ChannelState, kMaxChannels> channels;
  // The lock covers only the copying; the level work below uses the copy, so the renderer waits no
  // longer than the copy takes.
  LockRender();
  snap.valid = true;
  snap.playing = LoadShared(s->playing) != 0;
  snap.order = LoadShared(s->order);
  snap.row = LoadShared(s->row);
  snap.speed = s->speed;
  // A tick length of 0 gives a tempo of 0 instead of dividing by zero.
  snap.tempo = s->tickLength != 0 ? 56448000u / (2u * s->tickLength) : 0;
  // Clamped so that `level` and `channels` are never indexed past kMaxChannels.
  snap.channelCount = std::min<uint32_t>(s->header.channelCount, kMaxChannels);
  std::copy(std::begin(s->channels), std::end(s->channels), channels.begin());
  UnlockRender();
  for (uint32_t c = 0; c < snap.channelCount; ++c) {
    // A stopped engine mixes nothing.
    if (snap.playing) snap.level[c] = static_cast<uint16_t>(inspect::ChannelLevel(channels[c], levelFrames));
  }
  return snap;
}

Screen ComposeScreen(const ScreenModel& model, const EngineSnapshot& snapshot, int width, int height) {
  Screen screen;
  const ModuleHeader* h = model.header;
  screen.lines.push_back(FileLine(model, width));
  screen.lines.push_back(model.title.empty() ? std::string("(no title)") : "\"" + model.title + "\"");
  if (h != nullptr && snapshot.valid) {
    // Clamps the order so the order table is read within its bounds, even when the engine reports
    // a position past the last order.
    const uint32_t order = std::min<uint32_t>(snapshot.order, kMaxOrders - 1);
    const uint32_t pattern = h->orderTable[order];
    // The pattern's row count is read from the image at the pattern's offset; without an image, it
    // shows as 0.
    const uint32_t rows = model.image ? ReadU32(model.image + h->patternTable[pattern]) : 0;
    screen.lines.push_back(Format("order %3u/%u  pattern %3u  row %3u/%u  speed %u  tempo %u", snapshot.order,
                                  h->songLength, pattern, snapshot.row, rows, snapshot.speed, snapshot.tempo) +
                           (model.subsongCount > 1 ? Format("  subsong %zu/%zu", model.subsong, model.subsongCount)
                                                   : std::string()));
  } else {
    screen.lines.push_back("");
  }
  const std::string elapsed = inspect::FormatDuration(model.elapsedFrames);
  // "+" marks a length that is only a lower bound, because the walk found no end.
  const std::string total = inspect::FormatDuration(model.totalFrames) + (model.songEnds ? "" : "+");
  const std::string state = std::string(model.paused ? "  paused" : "") + (model.looping ? "  loop" : "");
  const std::string volume = Format("  volume %3d%%", model.volume);
  // The bar takes what the width leaves, at least 10 cells.
  const int rest = width - static_cast<int>(elapsed.size() + total.size() + volume.size() + state.size()) - 4;
  // The 4 cells account for " [" and "] "; the bar's minimum of 10 cells can make the line wider
  // than the screen, and the cut at the end trims it.
  const int barWidth = std::max(10, rest);
  screen.lines.push_back(elapsed + " [" + BarText(model.elapsedFrames, model.totalFrames, barWidth) + "] " + total +
                         volume + state);
  screen.lines.push_back("");
  if (model.help) {
    for (const std::string& line : PlayKeyLines()) screen.lines.push_back(line);
  } else {
    AddMeters(screen, model, snapshot, width);
  }
  // Set only now because the meters and key lines above push no flags of their own.
  screen.highlighted.assign(screen.lines.size(), false);

  const std::string keys = model.soloNext ? "solo: press the channel's key (1-9, 0)"
                                          : "space pause  n/p next/previous  left/right order  [/] 10 s  "
                                            "up/down volume  l loop  1-0 mute  ? keys  q quit";
  // The footer is a blank line and the keys, plus one line when there is a message.
  const int footer = model.message.empty() ? 2 : 3;
  if (model.patterns && !model.help) {
    screen.lines.push_back("");
    screen.highlighted.push_back(false);
    // The pattern view gets only the lines left after those above and the footer, so the keys and
    // message still fit.
    AddPatternRows(screen, model, snapshot, width, height - static_cast<int>(screen.lines.size()) - footer);
  }
  screen.lines.push_back("");
  screen.lines.push_back(keys);
  if (!model.message.empty()) screen.lines.push_back(model.message);
  screen.highlighted.resize(screen.lines.size(), false);

  // Fit the terminal: lines cut to the width, the lines below its height
  // left out (the key help first).
  for (std::string& line : screen.lines)
    if (line.size() > static_cast<size_t>(width)) line.resize(static_cast<size_t>(std::max(width, 0)));
  // Dropping lines from the end removes the message and key help first, as the comment above says.
  if (screen.lines.size() > static_cast<size_t>(height)) {
    screen.lines.resize(static_cast<size_t>(std::max(height, 0)));
    screen.highlighted.resize(screen.lines.size());
  }
  return screen;
}

}  // namespace tune::tool
