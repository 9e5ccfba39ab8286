// A dense song for benchmarks and the render path's checks: all 32 channels
// play looping samples (8- and 16-bit, forward and ping-pong) from the first
// row on, with notes renewed every few rows, envelopes, auto-vibrato and a
// few per-tick effects. With `all16Bit`, every sample has 16-bit points.
#pragma once

#include "module/builder.h"

namespace tune::test {

ModuleDescription DenseSong(bool all16Bit = false);

}  // namespace tune::test
