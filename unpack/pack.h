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
using PackProgress = void (*)(void* context, size_t done, size_t total);
std::vector<uint8_t> PackData(const uint8_t* data, size_t size, PackProgress progress = nullptr,
                              void* context = nullptr);

}  // namespace tune
