// A small XM file that shows one of FastTracker II's behaviours: its name,
// what it shows in one line, and its bytes. Tables of them are the test
// tables of the converter's tracker rules, and write_behaviour_files writes
// them out so that bench/fidelity can measure them against the peers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tune::test {

struct BehaviourFile {
  std::string name;         // "pan_column_16x.xm"
  std::string description;  // one line: what FastTracker II does there
  std::vector<uint8_t> bytes;
};

}  // namespace tune::test
