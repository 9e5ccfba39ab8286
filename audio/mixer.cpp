// The channel mixer: every active channel resampled by linear interpolation
// at its step, scaled by its volume, spread by its panning and added into the
// 32-bit stereo MixBuffer. The frames up to the next sample end or loop turn
// are counted once per run, so the per-frame loops test nothing but their
// counter.
#include <atomic>
#include <cstring>

#include "audio/audio.h"
#include "audio/mix_runs.h"

namespace tune {

namespace {

constexpr uint32_t kGridShift = 22;  // positions lie on a 1/1024-point grid

// `runs` and `stores`: the inner loops for this processor, chosen once per
// mixing call (not per run, and not by a static constructor: the Windows
// program has no runtime to run one). `stores` may be null.
// `cleared` tells whether the call's stretch of the MixBuffer holds frames
// yet: the first run that writes either covers the whole stretch and stores
// its frames, or clears the stretch first. A `silent` channel is played as
// if at volume 0: its position moves on exactly as when it is heard, and
// nothing is written.
void MixChannel(PlayerState& state, ChannelState& c, uint32_t count, int32_t* const start, bool& cleared,
                const MixRunFunction* runs, const MixRunFunction* stores, bool silent) {
  if (c.mixActive == 0) return;
  if (c.startPosition != -1) {
    c.positionInt = c.startPosition;
    c.positionFrac = 0;
    c.startPosition = -1;
  }

  int64_t position = static_cast<int64_t>(
      (static_cast<uint64_t>(static_cast<uint32_t>(c.positionInt)) << 32) | c.positionFrac);
  const uint32_t step = c.step;
  const bool wide = (c.sampleFlags & kSample16Bit) != 0;
  uint32_t remaining = count;
  int32_t* out = start;

  while (remaining > 0) {
    const bool backward = (c.sampleFlags & kSampleBackwards) != 0;
    const int64_t p = position >> kGridShift;
    const int64_t bound = static_cast<int64_t>(c.boundary) * 1024;

    // Frames until the position is at or past the boundary (forward), or
    // below it (backward). A step of 0 never gets there: the channel holds
    // its point for the rest of the call.
    uint64_t n = 0;
    if (!backward) {
      if (p < bound) n = step != 0 ? static_cast<uint64_t>((bound - p + step - 1) / step) : remaining;
    } else {
      if (p >= bound) n = step != 0 ? static_cast<uint64_t>((p - bound) / step + 1) : remaining;
    }
    const uint32_t run = n < remaining ? static_cast<uint32_t>(n) : remaining;
    remaining -= run;

    if (run != 0) {
      state.rightGain = static_cast<uint32_t>(c.mixVolume) * c.mixPanning;
      state.leftGain = static_cast<uint32_t>(c.mixVolume) * (255u - c.mixPanning);
      state.mixFramesLeft = run;
      const int64_t delta = static_cast<int64_t>(step) << kGridShift;
      const int32_t lg = static_cast<int32_t>(state.leftGain);
      const int32_t rg = static_cast<int32_t>(state.rightGain);
      const int64_t signedDelta = backward ? -delta : delta;
      if (silent || (lg | rg) == 0) {
        // Silent: nothing to add, only the position moves on.
        position = static_cast<int64_t>(static_cast<uint64_t>(position) +
                                        static_cast<uint64_t>(signedDelta) * run);
      } else {
        const int kind = (wide ? 2 : 0) + (backward ? 1 : 0);
        MixRunFunction mixRun = runs[kind];
        if (!cleared) {
          if (stores != nullptr && run == count) mixRun = stores[kind];
          else std::memset(start, 0, static_cast<size_t>(count) * 2 * sizeof(int32_t));
          cleared = true;
        }
        // Moving forward the end point is `boundary`, moving backward (in a
        // ping-pong loop) `otherBoundary`.
        position = mixRun(c.sampleData, position, signedDelta, run, out, lg, rg,
                          backward ? c.otherBoundary : c.boundary);
      }
      if (!silent) out += 2 * static_cast<size_t>(run);
    }

    // The boundary test looks at the integer part only.
    const int64_t whole = position >> 32;
    if (!backward ? whole < c.boundary : whole >= c.boundary) continue;

    // The end of a sample without loop. A loop without length (loop start
    // at or past the end, which no valid image has) would never bring the
    // position back inside: such a sample ends as well.
    const int64_t length = static_cast<int64_t>(!backward ? c.boundary : c.otherBoundary) -
                           (!backward ? c.otherBoundary : c.boundary);
    if ((c.sampleFlags & (kSampleForwardLoop | kSamplePingPong)) == 0 || length <= 0) {
      c.mixActive = 0;
      break;
    }
    if (c.sampleFlags & kSamplePingPong) {
      // Reflect about the boundary on the whole 64-bit position.
      const uint64_t twice = static_cast<uint64_t>(static_cast<int64_t>(c.boundary)) << 33;
      position = static_cast<int64_t>(twice - static_cast<uint64_t>(position));
      c.sampleFlags = static_cast<uint8_t>(c.sampleFlags ^ kSampleBackwards);
      const int32_t other = c.otherBoundary;
      c.otherBoundary = c.boundary;
      c.boundary = other;
    } else {
      // Back by the loop length, as many times as it takes to come below the
      // loop end (more than once only when the step exceeds the loop).
      const int64_t jumps = (whole - c.boundary) / length + 1;
      position = static_cast<int64_t>(static_cast<uint64_t>(position) -
                                      (static_cast<uint64_t>(jumps * length) << 32));
    }
  }

  c.positionInt = static_cast<int32_t>(position >> 32);
  c.positionFrac = static_cast<uint32_t>(position);
}

// The channels left out of the mix, bit c for channel c.
std::atomic<uint32_t> g_muted{0};

}  // namespace

void SetMutedChannels(uint32_t mask) { g_muted.store(mask, std::memory_order_relaxed); }

uint32_t MutedChannels() { return g_muted.load(std::memory_order_relaxed); }

int32_t* MixChannels(PlayerState& state, uint32_t count, int32_t* output) {
  state.mixFrames = count;
  state.mixOutput = output;
  bool cleared = false;
  const MixLevel level = BestMixLevel();
  const MixRunFunction* runs = MixRunTable(level);
  const MixRunFunction* stores = MixStoreTable(level);
  const uint32_t muted = g_muted.load(std::memory_order_relaxed);
  for (uint32_t c = 0; c < kMaxChannels; ++c)
    MixChannel(state, state.channels[c], count, output, cleared, runs, stores, ((muted >> c) & 1) != 0);
  if (!cleared) std::memset(output, 0, static_cast<size_t>(count) * 2 * sizeof(int32_t));
  return output + 2 * static_cast<size_t>(count);
}

void AdvanceChannels(PlayerState& state, uint32_t count) {
  bool cleared = true;
  for (ChannelState& channel : state.channels)
    MixChannel(state, channel, count, nullptr, cleared, nullptr, nullptr, true);
}

}  // namespace tune
