// The names a tracker file gives its song, instruments and samples, which a
// module image does not keep: the readers fill them as they read the file,
// for `tune info` and `tune play`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tune::convert {

struct SongNames {
  std::string title;
  std::string tracker;  // the program that wrote the file (XM files)
  // instruments[i]: name of instrument i + 1 and the names of its samples.
  struct Instrument {
    std::string name;
    std::vector<std::string> samples;
  };
  std::vector<Instrument> instruments;
};

// A name field of `length` bytes as the names are given: zero bytes are
// spaces, other characters outside printable ASCII '?', and the spaces at
// the end are removed.
std::string PrintableName(const uint8_t* field, size_t length);

}  // namespace tune::convert
