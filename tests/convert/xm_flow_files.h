// Small XM files, one behaviour of FastTracker II's song flow each: how F00
// ends the song, pattern loops, pattern delays beside note delays and other
// row commands, retriggers, key-off variants, tremor with an instrument and
// the envelope position command. The converter tests check them; written to
// a folder named `features`, bench/fidelity measures them against its peers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/convert/behaviour_file.h"
#include "tests/convert/xm_writer.h"

namespace tune::test {

// A cell in tracker notation, tokens separated by spaces, any of them
// optional: note (C-4, C#4, === for key-off), instrument (two decimal
// digits), volume-column byte (v40, hex), effect (three characters: the
// command 0-9 or A-Z and a hex parameter, E61, F00). "." placeholders are
// ignored.
XmTestCell ParseXmCell(const std::string& text);

// A pattern of `rows` rows; `text` gives rows by number, cells separated by
// '|', channel 0 first.
XmTestPattern XmPattern(uint32_t rows, const std::vector<std::pair<uint32_t, std::string>>& text);

// The behaviour files of the song flow, as songs (to convert in a test) and
// as file bytes (to write out).
struct BehaviourSong {
  std::string name;
  std::string description;
  XmTestSong song;
};
std::vector<BehaviourSong> XmFlowSongs();
std::vector<BehaviourFile> XmFlowFiles();

}  // namespace tune::test
