#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tune {

// Packs any bytes (fewer than 4 GiB) into valid packed data: the header with
// the checksum, then the stream, ending with the end code. The parse is a
// shortest-path search over the exact bit costs of every code, block by
// block, with the distance width and the literal windows chosen per block.
//
// `progress`, when given, is called with `context` after each block with the
// bytes parsed so far and the whole size.
//
// `effort`: Thorough is the search above, under 1 MB a second; Quick parses
// greedily over hash chains (unpack/quick_parser.h), some four times faster
// and a few per cent larger; Auto is Thorough up to kThoroughLimit bytes,
// Quick above.
enum class PackEffort : uint8_t { Auto, Quick, Thorough };
inline constexpr size_t kThoroughLimit = size_t{1} << 20;
using PackProgress = void (*)(void* context, size_t done, size_t total);
std::vector<uint8_t> PackData(const uint8_t* data, size_t size, PackProgress progress = nullptr,
                              void* context = nullptr, PackEffort effort = PackEffort::Auto);

}  // namespace tune
