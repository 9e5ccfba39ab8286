// What the XM converter adds so that the engine sounds as FastTracker II:
// resampled low samples, silenced offsets past a loop end, keys restarted by
// instrument numbers after a key off.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "engine/engine.h"
#include "tests/support/engine_run.h"
#include "tests/convert/xm_converted.h"
#include "tests/convert/xm_writer.h"
#include "convert/compensate.h"
#include "convert/xm/import.h"

namespace tune {
namespace {

using test::OnePatternSong;
using test::OneSampleInstrument;
using test::XmTestCell;
using test::XmTestSample;
using test::XmTestSong;

constexpr uint8_t kC4 = 49;
constexpr uint8_t kKeyOff = 97;

using Converted = test::ConvertedXm;
constexpr auto Convert = test::ConvertXmSong;

bool Mentions(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

const BuilderEvent& Event(const ModuleDescription& d, size_t row, uint8_t channel = 0) {
  for (const BuilderEvent& e : d.patterns.at(0).rows.at(row))
    if (e.channel == channel) return e;
  ADD_FAILURE() << "no event in row " << row;
  static const BuilderEvent none;
  return none;
}

XmTestSample Ramp(uint32_t points, uint8_t loopKind) {
  XmTestSample s;
  for (uint32_t i = 0; i < points; ++i) s.points.push_back(static_cast<int16_t>(static_cast<int>(i * 7 % 200) - 100));
  s.loopKind = loopKind;
  s.loopLength = loopKind ? points : 0;
  return s;
}

// Per tick, whether channel 0 is heard: the mixer keeps it and it has volume.
std::vector<bool> Audible(const ModuleDescription& d, int ticks) {
  test::EngineRun run(d);
  std::vector<int32_t> mix(2 * 64);
  std::vector<bool> heard;
  for (int t = 0; t < ticks; ++t) {
    ProcessTick(run.state());
    MixChannels(run.state(), 64, mix.data());
    heard.push_back(run.channel(0).mixActive != 0 && run.channel(0).mixVolume != 0);
  }
  return heard;
}

// ---- pitch -------------------------------------------------------------------------

TEST(XmCompensate, PitchErrorIsMeasuredAgainstFastTrackersFrequencies) {
  // C-4 at 8363 points a second plays at step 194 (8354.9), A-4 at 14064.8
  // at step 326 (14039.6), C-3 at 4181.5 at step 96 (4134.4); C-3 on its
  // sample resampled by 2 plays an octave up, at C-4's step.
  const struct {
    const char* what;
    int32_t period, original;
    uint32_t factor;
    double cents;
  } cases[] = {
      {"C-4", 0, 0, 1, -1.68},
      {"A-4", -2304, -2304, 1, -3.10},
      {"C-3", 3072, 3072, 1, -19.62},
      {"C-3 resampled by 2", 0, 3072, 2, -1.68},
  };
  for (const auto& k : cases) {
    EXPECT_NEAR(convert::PitchErrorCents(k.period, k.original, k.factor), k.cents, 0.01) << k.what;
  }
}

TEST(XmCompensate, LowNotesGetTheirSampleResampledOnTheEnginesLines) {
  // C-1 of a sample without transposition plays at step 24: far too coarse.
  XmTestSample s = Ramp(400, 1);
  s.loopStart = 8;
  s.loopLength = 392;
  XmTestSong song = OnePatternSong({{{13, 1, 0, 9, 0x01}}}, 4);
  song.instruments.push_back(OneSampleInstrument(s));
  const Converted c = Convert(song);
  const BuilderSample& out = c.d.instruments.at(0).samples.at(0);
  const uint32_t k = out.endPoint / 400;
  ASSERT_GT(k, 1u);
  EXPECT_EQ(out.endPoint, 400 * k);
  EXPECT_EQ(out.loopStart, 8 * k);
  EXPECT_EQ(out.points.size(), out.endPoint + 1u);
  // The old points stay, and the new ones lie on the lines between them.
  for (uint32_t i = 0; i + 1 < 400; ++i) {
    EXPECT_EQ(out.points[i * k], s.points[i]);
    const int a = s.points[i], b = s.points[i + 1];
    for (uint32_t m = 1; m < k; ++m) {
      const int v = out.points[i * k + m];
      EXPECT_LE(std::min(a, b), v);
      EXPECT_GE(std::max(a, b), v);
    }
  }
  EXPECT_EQ(out.points.back(), out.points[out.loopStart]);  // forward loop: guard is the loop start
  // Pitch word up by 12 log2(k) semitones; the offset scaled with the points.
  const int32_t original = NotePeriod(13, 0);
  const int32_t period = NotePeriod(13, out.pitch);
  EXPECT_LE(std::abs(convert::PitchErrorCents(period, original, k)), convert::kTolerableCents);
  EXPECT_GT(std::abs(convert::PitchErrorCents(original, original, 1)), convert::kTolerableCents);
  EXPECT_EQ(Event(c.d, 0).param, k);
  EXPECT_TRUE(Mentions(c.adjustments, "resampled 1 sample"));
  EXPECT_TRUE(Mentions(c.adjustments, "worst pitch error"));
  EXPECT_LE(c.d.minPeriod, NotePeriod(96, out.pitch));
}

TEST(XmCompensate, ResamplingStaysWithinItsLimits) {
  struct Case {
    const char* name;
    uint8_t note;
    uint8_t offset;  // 9xx parameter on the note, 0 none
    bool resampled;
  };
  const Case cases[] = {
      {"a note at an ordinary pitch is left alone", kC4 + 12, 0, false},
      {"a low note is resampled", 13, 0, true},
      {"an offset of 0xC0 has no room to be doubled", 13, 0xC0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    XmTestSong song = OnePatternSong({{{k.note, 1, 0, k.offset ? uint8_t{9} : uint8_t{0}, k.offset}}}, 4);
    song.instruments.push_back(OneSampleInstrument(Ramp(64, 1)));
    const Converted c = Convert(song);
    EXPECT_EQ(c.d.instruments[0].samples[0].endPoint != 64, k.resampled);
    if (k.offset) {
      EXPECT_EQ(Event(c.d, 0).param, k.offset);
    }
  }
}

TEST(XmCompensate, SamplesAreTunedAgainstTheStepsRounding) {
  // C-4 of a sample at +28 semitones and fine tune 96: the engine's step
  // plays it 3.4 cents flat, which a recording of a few seconds shows as
  // drift. A few 1/256 semitones on the pitch word take most of it out.
  const int32_t original = NotePeriod(kC4, 7360);
  XmTestSample s = Ramp(50000, 0);
  s.relativeNote = 28;
  s.finetune = 96;
  XmTestSong song = OnePatternSong({{{kC4, 1}}}, 4);
  song.instruments.push_back(OneSampleInstrument(s));
  const Converted c = Convert(song);
  const BuilderSample& out = c.d.instruments.at(0).samples.at(0);
  EXPECT_EQ(out.endPoint, 50000u);  // no points added
  EXPECT_NE(out.pitch, 7360);
  EXPECT_LE(std::abs(out.pitch - 7360), 12);
  EXPECT_GT(std::abs(convert::PitchErrorCents(original, original, 1)), 3.0);
  EXPECT_LT(std::abs(convert::PitchErrorCents(NotePeriod(kC4, out.pitch), original, 1)), 1.0);
  EXPECT_TRUE(Mentions(c.adjustments, "tuned 1 sample"));
}

// ---- sample offsets past the loop end --------------------------------------------

TEST(XmCompensate, OffsetPastTheLoopEndSilencesUntilTheNextNote) {
  // A looping sample of 300 points: 902 starts at 512, past its end.
  XmTestSong song = OnePatternSong({{{kC4, 1, 0, 9, 0x02}},
                                    {},
                                    {{kC4 + 2, 0, 0, 3, 0x10}},  // tone portamento: still silent
                                    {{0, 1}},                    // instrument alone: still silent
                                    {{kC4, 0, 0, 9, 0x01}},      // 256: inside, plays
                                    {},
                                    {{kC4, 0, 0, 9, 0x00}},      // the memory: 256 again, plays
                                    {}},
                                   8);
  XmTestSample s = Ramp(300, 1);
  s.volume = 40;
  song.instruments.push_back(OneSampleInstrument(s));
  const Converted c = Convert(song);
  const BuilderInstrument& inst = c.d.instruments.at(0);
  const BuilderEvent& silenced = Event(c.d, 0);
  ASSERT_NE(silenced.note, kC4);
  const BuilderSample& stop = inst.samples.at(inst.noteSampleMap[silenced.note - 1]);
  EXPECT_EQ(stop.typeFlags & (kSampleForwardLoop | kSamplePingPong), 0);
  EXPECT_LT(stop.endPoint, 256u);
  EXPECT_EQ(stop.defaultVolume, 40);
  EXPECT_EQ(stop.pitch, inst.samples[0].pitch);
  EXPECT_EQ(Event(c.d, 4).note, kC4);
  EXPECT_EQ(Event(c.d, 6).note, kC4);
  EXPECT_TRUE(Mentions(c.adjustments, "sample offsets past the loop end silence the note: 1 event"));

  const std::vector<bool> heard = Audible(c.d, 8 * 6);
  for (int t = 0; t < 8 * 6; ++t) EXPECT_EQ(heard[t], t >= 4 * 6) << "tick " << t;
}

TEST(XmCompensate, OffsetsInsideTheSampleOrOnOneShotsStayAsTheyAre) {
  XmTestSong song = OnePatternSong({{{kC4, 1, 0, 9, 0x01}, {kC4, 2, 0, 9, 0x08}}}, 4);
  song.instruments.push_back(OneSampleInstrument(Ramp(300, 1)));
  song.instruments.push_back(OneSampleInstrument(Ramp(300, 0)));  // the engine stops a one-shot itself
  const Converted c = Convert(song);
  EXPECT_EQ(Event(c.d, 0, 0).note, kC4);
  EXPECT_EQ(Event(c.d, 0, 1).note, kC4);
  EXPECT_FALSE(Mentions(c.adjustments, "sample offsets"));
}

// ---- instrument numbers after a key off ----------------------------------------------

XmTestSong KeyOffSong(XmTestCell between) {
  XmTestSong song = OnePatternSong({{{kC4, 1}}, {between}, {{kKeyOff}}, {}, {{0, 1, 0, 0xA, 0x01}}, {}}, 6);
  test::XmTestInstrument inst = OneSampleInstrument(Ramp(64, 1));
  inst.volume.points = {{0, 64}, {10, 32}, {20, 0}};
  inst.volume.sustain = 0;
  inst.volume.type = 3;  // on, sustain
  inst.fadeout = 2000;
  song.instruments.push_back(inst);
  return song;
}

TEST(XmCompensate, InstrumentAfterKeyOffRestartsTheKeyWithoutANewStart) {
  const Converted c = Convert(KeyOffSong({}));
  const BuilderEvent& e = Event(c.d, 4);
  EXPECT_EQ(e.note, kC4);
  EXPECT_EQ(e.instrument, 1);
  EXPECT_EQ(e.effect, 5);  // tone portamento with the row's volume slide
  EXPECT_EQ(e.param, 0x01);
  EXPECT_TRUE(Mentions(c.adjustments, "instrument numbers after a key off restart the key: 1 event"));

  test::EngineRun run(c.d);
  const std::vector<ChannelState> trace = run.Trace(0, 6 * 6);
  EXPECT_EQ(test::StartTicks(trace), (test::Values{0}));
  EXPECT_EQ(trace[4 * 6 - 1].keyOn, 0);
  EXPECT_LT(trace[4 * 6 - 1].fadeout, 32768);
  EXPECT_EQ(trace[4 * 6].keyOn, 1);
  EXPECT_EQ(trace[4 * 6].fadeout, 32768);
  EXPECT_EQ(trace[4 * 6].volEnvPoint, 0u);
  for (int t = 4 * 6; t < 6 * 6; ++t) EXPECT_EQ(trace[t].period, NotePeriod(kC4, 0)) << "tick " << t;
}

TEST(XmCompensate, InstrumentAfterKeyOffIsLeftWhereThePitchHasMoved) {
  const Converted c = Convert(KeyOffSong({0, 0, 0, 1, 0x04}));  // a portamento after the note
  EXPECT_EQ(Event(c.d, 4).note, 0);
  EXPECT_TRUE(Mentions(c.warnings, "instrument numbers after a key off that cannot restart the key: 1 event"));
}

// Whether the key is released when an instrument number comes depends on
// the rows the tracker plays before it: the key-off that it reaches, the note
// on a row that it skips.
TEST(XmCompensate, InstrumentAfterKeyOffIsFoundAlongTheTrackersPath) {
  using Rows = std::vector<std::vector<XmTestCell>>;
  const XmTestCell note{kC4, 1};
  const XmTestCell off{kKeyOff};
  const XmTestCell alone{0, 1};
  struct Case {
    const char* name;
    std::vector<Rows> patterns;  // each as many rows as given
    std::vector<uint8_t> orders;
    uint16_t restart;
    bool restarts;   // the number gets the note: every visit finds the key released
    int rowsBefore;  // rows played before the number's, pattern delays included
  };
  const Case cases[] = {
      {"a loop's target row is where the next pattern starts",
       {{{note}, {{0, 0, 0, 0xE, 0x60}}, {{0, 0, 0, 0xE, 0x61}}, {off}}, {{note}, {alone}}},
       {0, 1}, 0, true, 6},
      {"a break past the next pattern's end reads an empty row there",
       {{{note}, {{kKeyOff, 0, 0, 0xD, 0x08}}}, {{note}, {}, {}, {}}, {{alone}, {}}}, {0, 1, 2}, 0, true, 3},
      {"a break on a row with a pattern delay skips its target row",
       {{{note}, {{kKeyOff, 0, 0, 0xD, 0x01}, {0, 0, 0, 0xE, 0xE1}}}, {{}, {note}, {alone}}}, {0, 1}, 0, true, 3},
      {"a jump past the song's end goes to the restart position",
       {{{note}, {{0, 0, 0, 0xB, 0x05}}}, {{off}, {alone}}}, {0, 1}, 1, true, 3},
      {"a loop plays the number again after the key-off: the visits disagree",
       {{{note}, {{0, 0, 0, 0xE, 0x60}}, {alone}, {{kKeyOff, 0, 0, 0xE, 0x61}}, {}}}, {0}, 0, false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    XmTestSong song = KeyOffSong({});
    song.patterns.clear();
    for (const Rows& rows : k.patterns) {
      test::XmTestPattern p;
      p.rows = static_cast<uint32_t>(rows.size());
      p.cells = rows;
      song.patterns.push_back(p);
    }
    song.orders = k.orders;
    song.restart = k.restart;
    const Converted c = Convert(song);
    EXPECT_EQ(Mentions(c.adjustments, "instrument numbers after a key off restart the key: 1 event"), k.restarts);
    EXPECT_EQ(Mentions(c.warnings, "instrument numbers after a key off that cannot restart the key: 1 event"),
              !k.restarts);
    if (!k.restarts) continue;
    // The key is held again from the number's row on, as in FastTracker II,
    // and the notes on rows the tracker skips do not play.
    const int speed = song.speed;
    test::EngineRun run(c.d);
    const std::vector<ChannelState> trace = run.Trace(0, (k.rowsBefore + 1) * speed);
    EXPECT_EQ(trace[k.rowsBefore * speed - 1].keyOn, 0);
    EXPECT_EQ(trace[k.rowsBefore * speed].keyOn, 1);
    EXPECT_EQ(test::StartTicks(trace), (test::Values{0}));  // the one note, not restarted
  }
}

TEST(XmCompensate, InstrumentWhileTheKeyIsHeldNeedsNothing) {
  XmTestSong song = OnePatternSong({{{kC4, 1}}, {}, {{0, 1}}, {}}, 4);
  song.instruments.push_back(OneSampleInstrument(Ramp(64, 1)));
  const Converted c = Convert(song);
  EXPECT_EQ(Event(c.d, 2).note, 0);
  EXPECT_FALSE(Event(c.d, 2).hasEffect);
}

}  // namespace
}  // namespace tune
