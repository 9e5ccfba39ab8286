// The packed song that a program carries: what `tune program` puts into the
// program's ".song" section and what the web page's program carries, made
// the same way for both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/song_file.h"
#include "unpack/pack.h"

namespace tune::exe {

// The packed song for `file`, opened from `bytes`: packed data goes in as it
// came (it unpacked and validated when opened), anything else is packed from
// its module image. `progress` as for PackData.
std::vector<uint8_t> ProgramSong(const convert::SongFile& file, const std::vector<uint8_t>& bytes,
                                 PackProgress progress = nullptr, void* context = nullptr);

}  // namespace tune::exe
