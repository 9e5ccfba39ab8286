// The patterns of a module image in tracker notation, and what the song's
// channels play: for the pattern view of `tune play` and for `tune info`.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "module/image.h"

namespace tune::inspect {

// One channel's event in a row, as the image stores it (all zero: empty).
struct PatternCell {
  bool present = false;
  uint8_t note = 0;        // 1..96, kKeyOffNote, 0 none
  uint8_t instrument = 0;  // 1..128, 0 none
  bool hasVolume = false;
  uint8_t volume = 0;      // the volume-column byte
  bool hasEffect = false;
  uint8_t effect = 0;      // effect number 0..51
  uint8_t param = 0;
};

// Characters a cell takes in FormatCell: "C-4 01 40 A0F".
inline constexpr int kCellWidth = 13;

// The cells of one row of pattern `pattern` (channelCount of them), read from
// a validated image. An empty vector when the row does not exist.
std::vector<PatternCell> ReadPatternRow(const uint8_t* image, const ModuleHeader& header, uint32_t pattern,
                                        uint32_t row);

// A cell in tracker notation: note ("C#4", "===" for key off, "..." none),
// instrument (two digits), volume column (two characters: a volume 00..40
// in hex, or the command's sign and its value in hex, as FastTracker II
// shows them), effect (letter or E and subcommand digit, then the parameter
// in hex).
std::string FormatCell(const PatternCell& cell);

// What each channel plays in the patterns of the order list (each pattern
// counted once per position).
struct ChannelUse {
  uint32_t notes = 0;    // notes started (key-offs not counted)
  uint32_t events = 0;   // cells with anything in them
  std::array<bool, kMaxInstruments + 1> instruments{};  // instrument numbers named
};
std::vector<ChannelUse> CountChannelUse(const uint8_t* image, const ModuleHeader& header);

}  // namespace tune::inspect
