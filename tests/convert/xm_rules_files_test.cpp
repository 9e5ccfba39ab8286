// The behaviour files of FastTracker II's panning, portamento, arpeggio,
// period range and vibrato/tremolo rules: each converts, and where the
// engine can express the rule, the image plays it as FastTracker II does,
// tick by tick.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/convert/xm_converted.h"
#include "tests/convert/xm_rules_files.h"
#include "tests/support/engine_run.h"

namespace tune {
namespace {

using test::Values;

constexpr int kSpeed = 6;  // every file but the arpeggio's at other speeds
constexpr int64_t kSemitone = 256;

// Channel 0 after each tick of the first `ticks`.
std::vector<ChannelState> Play(const test::BehaviourFile& file, int ticks) {
  ModuleDescription d;
  std::vector<std::string> warnings;
  std::string error;
  EXPECT_TRUE(test::ConvertXmParts(file.bytes.data(), file.bytes.size(), d, warnings, error)) << error;
  test::EngineRun run(d);
  return run.Trace(0, ticks);
}

// Field values on the ticks listed.
template <typename T>
Values At(const std::vector<ChannelState>& trace, T ChannelState::*member, const std::vector<int>& ticks) {
  Values values;
  for (int t : ticks) values.push_back(static_cast<int64_t>(trace.at(t).*member));
  return values;
}

// Periods relative to the first listed tick's, in semitones (pitch up positive).
Values Semitones(const std::vector<ChannelState>& trace, const std::vector<int>& ticks) {
  Values values;
  for (int t : ticks) values.push_back((trace.at(ticks[0]).tickPeriod - trace.at(t).tickPeriod) / kSemitone);
  return values;
}

int Row(int row, int tick = 0) { return row * kSpeed + tick; }

struct Check {
  int ticks;  // to play
  std::function<void(const std::vector<ChannelState>&)> expect;
};

// What FastTracker II plays in the files whose rule the converter writes into
// the image, by file name.
const std::map<std::string, Check>& Checks() {
  static const std::map<std::string, Check> checks = {
      {"pan_column_16x.xm",
       {Row(28), [](const auto& t) {
          // P0, P4, P8, PC, PF, 8F0, 8FF
          EXPECT_EQ(At(t, &ChannelState::mixPanning, {Row(0, 1), Row(4, 1), Row(8, 1), Row(12, 1), Row(16, 1),
                                                      Row(20, 1), Row(24, 1)}),
                    (Values{0, 64, 128, 192, 240, 240, 255}));
        }}},
      {"pan_memory.xm",
       {Row(28), [](const auto& t) {
          EXPECT_EQ(At(t, &ChannelState::mixPanning, {Row(4, 1), Row(8, 1), Row(12, 1), Row(16, 1), Row(20, 1),
                                                      Row(24, 1)}),
                    (Values{255, 48, 255, 48, 240, 240}));
        }}},
      {"pan_keyoff_delay_column.xm",
       {Row(24), [](const auto& t) {
          // PF and P0 beside the delayed key-offs are ignored; P0 alone is not.
          EXPECT_EQ(At(t, &ChannelState::mixPanning, {Row(4, 5), Row(8, 1), Row(12, 1), Row(16, 5)}),
                    (Values{128, 0, 128, 128}));
        }}},
      {"pan_envelope_sustain_keyoff.xm",
       {Row(32), [](const auto& t) {
          // Instrument 1 holds at the sustain point (64: hard right) after its
          // key-off at row 8; instrument 2, released at row 17 before it got
          // there, goes on to the last point (0: hard left).
          EXPECT_EQ(At(t, &ChannelState::mixPanning, {Row(7), Row(12), Row(15)}), (Values{255, 255, 255}));
          EXPECT_LE(t.at(Row(28)).mixPanning, 1);
        }}},
      {"porta_reset_direction.xm",
       {Row(36), [](const auto& t) {
          // Up from C-4 onto E-4, then 2xx down: 3xx lands on E-4 on its first
          // tick. Down onto C-4 then 1xx up, or up onto the note it had: 3xx
          // slides.
          EXPECT_EQ(Semitones(t, {0, Row(6), Row(8), Row(8, 1)}).back(), 4);
          EXPECT_NE(t.at(Row(20, 1)).tickPeriod, t.at(Row(14, 5)).tickPeriod);
          EXPECT_NE(t.at(Row(34, 1)).tickPeriod, t.at(Row(28)).tickPeriod);
        }}},
      {"arp_top_of_range.xm",
       {Row(12), [](const auto& t) {
          // A-7 015: A#7 and C-8 (not D-8); B-7 03C: C-8 on both.
          EXPECT_EQ(Semitones(t, {Row(0), Row(0, 1), Row(0, 2)}), (Values{0, 3, 1}));
          EXPECT_EQ(Semitones(t, {Row(4), Row(4, 1), Row(4, 2)}), (Values{0, 1, 1}));
        }}},
      {"porta_tone_memory.xm",
       {Row(24), [](const auto& t) {
          // M1 beside 3FF leaves twice M1 for the 3 00 of row 18: two semitones a tick.
          EXPECT_EQ(Semitones(t, {Row(18), Row(18, 1), Row(18, 2)}), (Values{0, 2, 4}));
        }}},
      {"arp_speed6.xm",
       {Row(8), [](const auto& t) {
          // 0, y, x on every row: C-4 047, then E-4 037.
          EXPECT_EQ(Semitones(t, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
                    (Values{0, 7, 4, 0, 7, 4, 0, 7, 4, 0, 7, 4}));
          EXPECT_EQ(Semitones(t, {Row(4), Row(4, 1), Row(4, 2), Row(5), Row(5, 1), Row(5, 2)}),
                    (Values{0, 7, 3, 0, 7, 3}));
        }}},
  };
  return checks;
}

TEST(XmRulesFiles, EveryFileConvertsAndLaysOut) {
  std::set<std::string> names;
  for (const test::BehaviourFile& file : test::XmRulesFiles()) {
    SCOPED_TRACE(file.name);
    EXPECT_TRUE(names.insert(file.name).second) << "two files of one name";
    EXPECT_FALSE(file.description.empty());
    std::vector<uint8_t> image;
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_TRUE(test::ConvertToImage(true, file.bytes.data(), file.bytes.size(), image, warnings, error)) << error;
  }
}

TEST(XmRulesFiles, ToneportaLandingGivesTheSpeedBackAfterwards) {
  // Up onto E-4, 2xx down, 3 00 lands at once (3 FF); the next 3 00 slides
  // at the song's speed again (3 10).
  constexpr uint8_t kC4 = 49, kE4 = 53, kTonePorta = 3, kPortaDown = 2;
  test::XmTestSong song = test::OnePatternSong(
      {{{kC4, 1}}, {}, {{kE4, 0, 0, kTonePorta, 0x10}}, {}, {}, {}, {{0, 0, 0, kPortaDown, 0x08}}, {},
       {{0, 0, 0, kTonePorta, 0x00}}, {}, {{kC4, 0, 0, kTonePorta, 0x00}}},
      16, 1);
  song.instruments.push_back(test::OneSampleInstrument(test::SineSample()));
  const test::ConvertedXm c = test::ConvertXmSong(song);
  const auto param = [&](size_t row) { return c.d.patterns.at(0).rows.at(row).at(0).param; };
  EXPECT_EQ(param(2), 0x10);
  EXPECT_EQ(param(8), 0xFF);
  EXPECT_EQ(param(10), 0x10);
}

TEST(XmRulesFiles, ImagesPlayFastTrackersRules) {
  size_t checked = 0;
  for (const test::BehaviourFile& file : test::XmRulesFiles()) {
    const auto it = Checks().find(file.name);
    if (it == Checks().end()) continue;
    SCOPED_TRACE(file.name);
    it->second.expect(Play(file, it->second.ticks));
    ++checked;
  }
  EXPECT_EQ(checked, Checks().size()) << "a check names no file of the table";
}

}  // namespace
}  // namespace tune
