// The render path allocates nothing. This test program counts every call of
// the global operator new, so that a render between two readings of the
// counter shows any allocation made under it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "audio/audio.h"
#include "engine/engine.h"
#include "module/module.h"
#include "tests/support/dense_song.h"

// GCC sees the replaced operators inlined into the library's allocators and
// takes malloc/free for a mismatched pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
std::atomic<uint64_t> g_allocations{0};

void* CountedAllocation(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = CountedAllocation(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = CountedAllocation(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace tune {
namespace {

TEST(RenderPath, AllocatesNothing) {
  std::vector<uint8_t> image = BuildModuleImage(test::DenseSong());
  auto state = std::make_unique<PlayerState>();
  ASSERT_EQ(LoadModule(*state, image.data()), 0u);
  constexpr uint32_t kPass = 65504 / 4;
  std::vector<int32_t> mix(2 * kPass);
  std::vector<uint8_t> pcm(4 * kPass);
  TunePlay(0);
  // Channels started by hand as well, so that the mixer's loops run whatever
  // the song starts.
  for (int c = 0; c < kMaxChannels; c += 5) {
    ChannelState& ch = state->channels[c];
    ch.mixActive = 1;
    ch.sampleData = state->sampleTable[c % 4];
    ch.boundary = 900;
    ch.otherBoundary = 300;
    ch.sampleFlags = static_cast<uint8_t>(c % 2 ? kSamplePingPong : kSampleForwardLoop);
    ch.step = static_cast<uint16_t>(100 + 40 * c);
    ch.mixVolume = 100;
    ch.mixPanning = 90;
  }

  const uint64_t before = g_allocations.load();
  for (int pass = 0; pass < 40; ++pass) {  // about 15 s of music
    RenderAudio(kPass - static_cast<uint32_t>(pass), mix.data());
    ClipToPcm16(mix.data(), pcm.data(), 4 * kPass);
    for (ChannelState& ch : state->channels) UpdateChannel(*state, ch);
    if (pass == 20) {
      TuneSetVolume(32);
      TuneStop();
      TunePlay(1);
    }
  }
  const uint64_t during = g_allocations.load() - before;
  BindEngineState(nullptr);

  EXPECT_EQ(during, 0u);
  // The counter does see allocations.
  auto probe = std::make_unique<int>(1);
  EXPECT_GT(g_allocations.load(), before);
}

}  // namespace
}  // namespace tune
