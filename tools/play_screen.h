// What `tune play` shows: a copy of the engine's position and per-channel
// mix values taken under the render lock, the level each channel
// contributes, and the screen's lines composed to fit a width and height.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/state.h"
#include "module/image.h"
#include "inspect/channel_level.h"

namespace tune::tool {

// What the screen needs of the engine at one moment.
struct EngineSnapshot {
  bool valid = false;
  bool playing = false;
  uint32_t order = 0;
  uint32_t row = 0;
  uint32_t speed = 0;
  uint32_t tempo = 0;
  uint32_t channelCount = 0;
  std::array<uint16_t, kMaxChannels> level{};  // ChannelLevel of each channel
};

// Copies the bound engine's state under the render lock and works out the
// levels from the copy (the sample data it points into does not change).
EngineSnapshot TakeSnapshot(uint32_t levelFrames);

// Everything on the screen besides the snapshot.
struct ScreenModel {
  size_t fileNumber = 0;  // from 1
  size_t fileCount = 0;
  std::string path;
  std::string title;
  const uint8_t* image = nullptr;  // the playing module
  const ModuleHeader* header = nullptr;
  uint64_t elapsedFrames = 0;
  uint64_t totalFrames = 0;
  bool songEnds = true;  // false: the walk found no end within 30 minutes
  int volume = 100;      // percent
  bool paused = false;
  bool looping = false;
  bool patterns = false;  // show the pattern rows
  std::vector<uint32_t> channels;  // the channels shown (from 0): those the song uses
  std::string message;             // the latest thing to tell, or empty
  size_t subsong = 1;              // from 1
  size_t subsongCount = 1;
  uint32_t muted = 0;              // bit c: channel c is left out of the mix
  size_t firstShown = 0;           // the pattern view's first channel: an index into `channels`
  bool soloNext = false;           // the next channel key solos
  bool help = false;               // the keys' list instead of meters and patterns
};

// The keys of `tune play`, one line each, for the help screen and the
// command's help.
const std::vector<std::string>& PlayKeyLines();

struct Screen {
  std::vector<std::string> lines;
  std::vector<bool> highlighted;
};

// The screen for `width` columns and `height` lines: no line is wider, and
// there are no more lines.
Screen ComposeScreen(const ScreenModel& model, const EngineSnapshot& snapshot, int width, int height);

}  // namespace tune::tool
