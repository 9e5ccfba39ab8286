// The names an XM file gives its song, instruments and samples, which a
// module image does not keep. Read on their own, for `tune info` and `tune
// play`, from a file that the converter has accepted; where the file is cut
// short the names end there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tune::convert {

struct SongNames {
  std::string title;
  std::string tracker;  // the program that wrote the file
  // instruments[i]: name of instrument i + 1 and the names of its samples.
  struct Instrument {
    std::string name;
    std::vector<std::string> samples;
  };
  std::vector<Instrument> instruments;
};

// The names in an XM file (empty for anything else). Characters outside
// printable ASCII become '?'; padding at the end is removed.
SongNames ReadXmNames(const uint8_t* data, size_t size);

// A name field of `length` bytes as the name readers give it: zero bytes
// are spaces, other characters outside printable ASCII '?', and the spaces
// at the end are removed.
std::string PrintableName(const uint8_t* field, size_t length);

}  // namespace tune::convert
