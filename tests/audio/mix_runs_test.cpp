// The vector inner loops against the scalar ones: same samples to the last
// bit and the same end position, over random runs in both directions with
// 8-bit and 16-bit points. The points fill a page between two inaccessible
// pages, so a read outside the sample (which no sanitizer sees in a gather)
// stops the test.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "audio/mix_runs.h"

namespace tune {
namespace {

class GuardedPage {
 public:
  GuardedPage() {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* p = mmap(nullptr, 3 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    base_ = static_cast<uint8_t*>(p);
    mprotect(base_, page_, PROT_NONE);
    mprotect(base_ + 2 * page_, page_, PROT_NONE);
  }
  ~GuardedPage() {
    if (base_ != nullptr) munmap(base_, 3 * page_);
  }
  uint8_t* data() const { return base_ + page_; }
  size_t size() const { return page_; }
  bool ok() const { return base_ != nullptr; }

 private:
  uint8_t* base_ = nullptr;
  size_t page_ = 0;
};

struct RunCase {
  int64_t position;
  int64_t delta;
  uint32_t n;
};

// A run that stays inside points 0..end: forward below `end`, backward from
// at most `end` down to 0.
// Most runs lie on the 1/1024-point grid with an even step, as the mixer's
// do (steps up to 3 points a frame, and beyond, where the 16-bit loads give
// way to gathers); the others anywhere.
RunCase RandomRun(std::mt19937_64& random, int64_t end, bool backward) {
  const int64_t top = end << 32;
  const bool grid = random() % 4 != 0;
  const int64_t delta = grid ? static_cast<int64_t>(2 + 2 * (random() % (random() % 8 == 0 ? 4000 : 1600))) << 22
                             : static_cast<int64_t>(random() % (static_cast<uint64_t>(3) << 32)) + 1;
  int64_t position;
  uint64_t fit;
  const uint32_t pick = static_cast<uint32_t>(random() % 4);
  if (!backward) {
    // Near the start (the 8-bit form handles points 0 and 1 alone), near
    // the end, or anywhere.
    position = pick == 0   ? static_cast<int64_t>(random() % (static_cast<uint64_t>(3) << 32))
               : pick == 1 ? top - 1 - static_cast<int64_t>(random() % (static_cast<uint64_t>(40) << 32))
                           : static_cast<int64_t>(random() % static_cast<uint64_t>(top));
    fit = static_cast<uint64_t>((top - 1 - position) / delta) + 1;
  } else {
    // Exactly on the end point (after a turn there), near it, or anywhere.
    position = pick == 0   ? top
               : pick == 1 ? top - static_cast<int64_t>(random() % (static_cast<uint64_t>(40) << 32))
                           : static_cast<int64_t>(random() % static_cast<uint64_t>(top + 1));
    fit = static_cast<uint64_t>(position / delta) + 1;
  }
  if (grid) position &= ~((int64_t{1} << 22) - 1);
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(fit, 1 + random() % 300));
  return {position, backward ? -delta : delta, n};
}

TEST(MixRuns, VectorFormsMatchTheScalarOnesToTheLastBit) {
  if (BestMixLevel() == MixLevel::kScalar) GTEST_SKIP() << "no vector form runs on this processor";
  GuardedPage page;
  ASSERT_TRUE(page.ok());
  std::mt19937_64 random(20261213);
  for (uint8_t* p = page.data(); p != page.data() + page.size(); ++p) *p = static_cast<uint8_t>(random());
  // Full-scale extremes next to each other, where the products are largest.
  for (size_t i = 100; i < 140; ++i) page.data()[i] = (i & 2) != 0 ? 0x80 : 0x7F;

  for (int level = static_cast<int>(MixLevel::kAvx2); level <= static_cast<int>(BestMixLevel()); ++level) {
    // Kinds 0..3 add (8- or 16-bit points, forward or backward), 4..7 store
    // (against the scalar loop adding into cleared frames).
    for (int kind = 0; kind < 8; ++kind) {
      const bool wide = (kind & 2) != 0;
      const bool backward = (kind & 1) != 0;
      const bool store = kind >= 4;
      const MixRunFunction scalar = MixRunTable(MixLevel::kScalar)[kind & 3];
      const MixRunFunction vector = (store ? MixStoreTable : MixRunTable)(static_cast<MixLevel>(level))[kind & 3];
      ASSERT_NE(scalar, vector);
      const int64_t end = static_cast<int64_t>(page.size() / (wide ? 2 : 1)) - 1;
      for (int trial = 0; trial < 4000; ++trial) {
        const RunCase run = RandomRun(random, end, backward);
        const int32_t gains[][2] = {{64 * 255, 0}, {32 * 128, 32 * 127}, {0, 64 * 255},
                                    {static_cast<int32_t>(random() % (64 * 255 + 1)),
                                     static_cast<int32_t>(random() % (64 * 255 + 1))}};
        const auto& gain = gains[trial % 4];
        // Sixteen frames more than the run: they must stay as they are.
        std::vector<int32_t> expected(2 * (run.n + 16)), actual;
        for (int32_t& v : expected) v = static_cast<int32_t>(random() % 200000) - 100000;
        actual = expected;
        if (store) std::fill(expected.begin(), expected.begin() + 2 * run.n, 0);
        const int64_t expectedEnd =
            scalar(page.data(), run.position, run.delta, run.n, expected.data(), gain[0], gain[1], end);
        const int64_t actualEnd =
            vector(page.data(), run.position, run.delta, run.n, actual.data(), gain[0], gain[1], end);
        const auto where = [&] {
          return "level " + std::to_string(level) + " kind " + std::to_string(kind) + " trial " +
                 std::to_string(trial) + " position " + std::to_string(run.position) + " delta " +
                 std::to_string(run.delta) + " n " + std::to_string(run.n);
        };
        ASSERT_EQ(actualEnd, expectedEnd) << where();
        ASSERT_EQ(actual, expected) << where();
      }
    }
  }
}

TEST(MixRuns, AStepOfZeroHoldsThePointEvenOnTheEndPoint) {
  GuardedPage page;
  ASSERT_TRUE(page.ok());
  const int64_t end = static_cast<int64_t>(page.size()) - 1;
  page.data()[end] = 10;
  std::vector<int32_t> out(2 * 40, 0);
  const int64_t after = SelectMixRun(false, true, BestMixLevel())(page.data(), end << 32, 0, 40, out.data(), 256, 512, end);
  EXPECT_EQ(after, end << 32);
  for (size_t i = 0; i < out.size(); i += 2) {
    EXPECT_EQ(out[i], 10 * 256 >> 8);
    EXPECT_EQ(out[i + 1], 10 * 512 >> 8);
  }
}

}  // namespace
}  // namespace tune
