// The pitch model: note and pitch word to period, period to frequency word
// and step.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "module/pitch.h"

namespace tune {
namespace {

// ---- NotePeriod -----------------------------------------------------------------

TEST(NotePeriod, IsComputedIn16Bits) {
  // The period is (49 - note) * 256 - pitch, kept to 16 signed bits: note 52 with pitch 4608 gives
  // -768 - 4608 = -5376.
  EXPECT_EQ(NotePeriod(49, 0), 0);
  EXPECT_EQ(NotePeriod(1, 0), 12288);
  EXPECT_EQ(NotePeriod(96, 0), -12032);
  EXPECT_EQ(NotePeriod(52, 4608), -21 * 256);
  // 48 * 256 + 97 * 256 = 37120, which wraps to 37120 - 65536 = -28416.
  EXPECT_EQ(NotePeriod(1, -97 * 256), -111 * 256);  // 145 x 256 wraps
  EXPECT_EQ(NotePeriod(96, 32767), 20737);           // -44799 wraps
  // The wide form keeps the full value without wrapping.
  EXPECT_EQ(WideNotePeriod(96, 32767), -44799);
  EXPECT_EQ(WideNotePeriod(1, -32768), 45056);
}

// ---- PeriodToFrequency ------------------------------------------------------

std::vector<uint64_t> FormulaTable(double base, double exponentScale, double offset) {
  std::vector<uint64_t> t;
  // Entry i is base * 2^((offset - i) * exponentScale), rounded to the nearest integer.
  for (int i = 0; i < 16; ++i) t.push_back(static_cast<uint64_t>(std::llround(base * std::exp2((offset - i) * exponentScale))));
  return t;
}

TEST(PeriodToFrequency, FollowsTheFourTablesOfTheFormulasForEveryPeriod) {
  const auto coarse = FormulaTable(6848, 4.0 / 3.0, 8);  // 6848 * 2^((32 - 4i) / 3)
  const auto semitone = FormulaTable(32768, 1.0 / 12, 0);
  const auto fine = FormulaTable(32768, 1.0 / 192, 0);
  const auto finest = FormulaTable(32768, 1.0 / 3072, 0);
  // The rows given for checking.
  const int rows[] = {0, 1, 8, 15};
  const uint64_t expected[4][4] = {{11131415, 32768, 32768, 32768},
                                   {4417505, 30929, 32650, 32761},
                                   {6848, 20643, 31835, 32709},
                                   {11, 13777, 31041, 32657}};
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(coarse[rows[r]], expected[r][0]);
    EXPECT_EQ(semitone[rows[r]], expected[r][1]);
    EXPECT_EQ(fine[rows[r]], expected[r][2]);
    EXPECT_EQ(finest[rows[r]], expected[r][3]);
  }
  // Every 16-bit period: x is the period plus 32768, and each of its four nibbles picks a factor
  // from one table. Each factor after the first is a fraction of 32768, and dividing after each
  // multiply truncates in the same order the check expects.
  for (uint32_t x = 0; x < 65536; ++x) {
    uint64_t f = coarse[x >> 12];
    f = f * semitone[(x >> 8) & 15] / 32768;
    f = f * fine[(x >> 4) & 15] / 32768;
    f = f * finest[x & 15] / 32768;
    ASSERT_EQ(PeriodToFrequency(static_cast<int32_t>(x) - 32768), f) << "x = " << x;
  }
}

TEST(PeriodToFrequency, WorkedValuesAndSixteenBitWrap) {
  // Period 0 is x = 0x8000, which picks coarse[8] = 6848 and index 0 of the other three tables,
  // where each factor is 32768, i.e. one.
  EXPECT_EQ(PeriodToFrequency(0), 6848u);
  EXPECT_EQ(PeriodToFrequency(-3072), 2u * 6848);
  EXPECT_EQ(PeriodToFrequency(3072), 6848u / 2);
  EXPECT_EQ(PeriodToFrequency(12288), 428u);
  EXPECT_EQ(PeriodToFrequency(24576), 27u);
  // Only the low 16 bits of the period count.
  EXPECT_EQ(PeriodToFrequency(65536), PeriodToFrequency(0));
  EXPECT_EQ(PeriodToFrequency(-65536 - 3072), PeriodToFrequency(-3072));
}

// ---- PeriodStep -----------------------------------------------------------------

TEST(PeriodStep, FitsSixteenBitsUpToTheHighestSafePeriod) {
  EXPECT_LE(PeriodStep(kHighestSafePeriod), 65535u);
  // A lower period gives a larger step, so -25804 is the first period whose step passes 16 bits.
  EXPECT_LE(PeriodStep(-25803), 65535u);  // the exact edge
  EXPECT_GT(PeriodStep(-25804), 65535u);
}

}  // namespace
}  // namespace tune
