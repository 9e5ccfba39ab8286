// The small Windows program (tunedemo.exe of the `windows` preset) that
// `tune program` starts from, when this build of tune carries it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tune::tool {
extern const uint8_t kSmallProgram[];
extern const size_t kSmallProgramSize;  // 0: built without it
}  // namespace tune::tool
