/*
 * Checks UpdateChannel, the per-tick step that turns a channel's tick volume, tick panning and
 * tick period into mixVolume, mixPanning and step, and that moves its envelope, fadeout and
 * auto-vibrato positions. The fixture builds a one-channel module from a description, loads it
 * into a fresh PlayerState and puts channel 0 in a playing state. Tick then seeds the tick values
 * from the kept ones before each update, as the sequencer would. Each test varies one instrument
 * or state field and compares the per-tick results with values worked out by hand, and
 * TuneSetVolume changes the master volume of the state just loaded.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/engine.h"
#include "module/builder.h"
#include "module/module.h"
#include "tests/support/song_text.h"

namespace tune {
namespace {

// ---- UpdateChannel ------------------------------------------------------------

// An engine state loaded with one instrument, and a channel that plays it
// with the key held at full volume and centre panning.
class ChannelUpdate : public ::testing::Test {
 protected:
  // Builds a fresh module and state on every call, so a test may call it again after changing the
  // instrument. The instrument's samples are replaced by one 16-point ramp, so only its envelopes,
  // fadeout and vibrato fields differ between tests.
  void Load(const BuilderInstrument& instrument) {
    ModuleDescription d;
    d.channelCount = 1;
    d.instruments.push_back(instrument);
    d.instruments.back().samples = {test::RampSample(16)};
    d.patterns.push_back(test::ParsePattern({"C-4 01"}));
    image_ = BuildModuleImage(d);
    state_ = std::make_unique<PlayerState>();
    // ASSERT_EQ here only returns from Load, so a failed load still lets the calling test run on;
    // a result of 0 is a successful load.
    ASSERT_EQ(LoadModule(*state_, image_.data()), 0u);
    state_->globalVolume = 64;
    ChannelState& c = channel();
    // Starts from a value-initialized record so only the fields set below matter. Fadeout 32768 is
    // the full level, as the fadeout test shows, and keyOn 1 holds envelopes at their sustain
    // point and keeps the fadeout from running.
    c = ChannelState{};
    c.instrument = state_->instrumentTable[0];
    c.keyOn = 1;
    c.fadeout = 32768;
    c.volume = 64;
    c.panning = 128;
  }

  ChannelState& channel() { return state_->channels[0]; }

  // One tick as the sequencer starts it: the tick values from the kept ones,
  // then the update.
  void Tick() {
    // Reseeding the tick values from volume, panning and period on every call keeps one tick's
    // vibrato offset from adding to the next: the vibrato test gets -10, 0, 32 from period 0, not
    // a running sum.
    ChannelState& c = channel();
    c.tickVolume = c.volume;
    c.tickPanning = c.panning;
    c.tickPeriod = c.period;
    UpdateChannel(*state_, c);
  }

  // Ticks `ticks` times and records mixVolume after each; the first entry comes from the first
  // update after Load, before any envelope has moved.
  std::vector<int> MixVolumes(int ticks) {
    std::vector<int> v;
    for (int i = 0; i < ticks; ++i) {
      Tick();
      v.push_back(channel().mixVolume);
    }
    return v;
  }

  std::vector<uint8_t> image_;
  std::unique_ptr<PlayerState> state_;
};

// Builds an envelope from (ticks to the next point, value) pairs; e.g. {3, 64}, {1, 0} falls from
// 64 to 0 over 3 ticks. With the defaults of 255 for sustain and loop end, no envelope in these
// tests sustains or loops.
BuilderEnvelope Envelope(std::initializer_list<std::array<uint16_t, 2>> points, uint8_t sustain = 255,
                         uint8_t loopStart = 0, uint8_t loopEnd = 255) {
  BuilderEnvelope e;
  e.lastPoint = static_cast<uint8_t>(points.size() - 1);
  e.sustainPoint = sustain;
  e.loopStartPoint = loopStart;
  e.loopEndPoint = loopEnd;
  size_t i = 0;
  for (const auto& p : points) e.points[i++] = p;
  return e;
}

TEST_F(ChannelUpdate, VolumeChainAtFullScaleAndAtMasterVolume32) {
  Load(BuilderInstrument{});
  Tick();
  // 64 * 64 / 64 = 64, * global 64 = 4096, * fadeout 32768 >> 20 = 128; master volume 32 halves
  // the first product to 32 and the result to 64.
  EXPECT_EQ(channel().mixVolume, 128);
  EXPECT_EQ(channel().mixPanning, 128);
  EXPECT_EQ(channel().step, 194);  // period 0
  TuneSetVolume(32);
  Tick();
  EXPECT_EQ(channel().mixVolume, 64);
  // The intermediate widths: 40 * 50 / 64 = 31 (kept), * 33 = 1023, * 32768 >> 20 = 31.
  TuneSetVolume(50);
  state_->globalVolume = 33;
  channel().volume = 40;
  Tick();
  EXPECT_EQ(channel().mixVolume, 31);
  // A master volume above 64 is not clamped: 64 * 100 >> 6 = 100, kept to 8 bits.
  TuneSetVolume(100);
  state_->globalVolume = 64;
  channel().volume = 64;
  Tick();
  EXPECT_EQ(channel().mixVolume, 100 * 64 * 32768 >> 20);
}

TEST_F(ChannelUpdate, ChannelWithoutInstrumentPassesTickValuesUnscaledAndUnclamped) {
  Load(BuilderInstrument{});
  ChannelState& c = channel();
  c.instrument = nullptr;
  c.volume = 50;
  c.panning = 10;
  c.period = 30000;  // above maxPeriod 24576
  // A master volume of 0 would zero any scaled value, so mixVolume 50 shows the volume passed
  // through unscaled.
  TuneSetVolume(0);
  Tick();
  EXPECT_EQ(c.mixVolume, 50);
  EXPECT_EQ(c.mixPanning, 10);
  EXPECT_EQ(c.tickPeriod, 30000);
}

TEST_F(ChannelUpdate, StepFromPeriodWithBitZeroCleared) {
  Load(BuilderInstrument{});
  channel().instrument = nullptr;
  // Each 3072 of period roughly halves the step: 194 at 0, 388 at -3072, 97 at 3072 (96 once bit 0
  // is cleared), 12 four octaves up and 0 at maxPeriod.
  const struct {
    int32_t period;
    uint16_t step;
  } cases[] = {{0, 194}, {-3072, 388}, {3072, 96 /* 97 before bit 0 is cleared */}, {12288, 12}, {24576, 0},
               {-18432, 12420}};
  for (const auto& k : cases) {
    channel().period = k.period;
    Tick();
    EXPECT_EQ(channel().step, k.step) << k.period;
    EXPECT_EQ(channel().step, PeriodStep(k.period)) << "the converters aim at the pitch model's step";
  }
}

TEST_F(ChannelUpdate, EnvelopeFrom64To0Over3TicksTruncatesTowardZero) {
  BuilderInstrument inst;
  inst.volumeEnvelope = Envelope({{3, 64}, {1, 0}});
  Load(inst);
  // Envelope values 64, 43, 22, 0 scale the full-scale 128.
  EXPECT_EQ(MixVolumes(6), (std::vector<int>{128, 86, 44, 0, 0, 0}));
  // Past the last segment the envelope rests on point 1 with its tick counter back at 0, so later
  // ticks keep the value 0.
  EXPECT_EQ(channel().volEnvPoint, 1u);
  EXPECT_EQ(channel().volEnvTick, 0u);
}

TEST_F(ChannelUpdate, EnvelopeWaitsOnSustainWhileKeyHeldThenMovesOnFromKeyOffTick) {
  BuilderInstrument inst;
  inst.volumeEnvelope = Envelope({{2, 64}, {2, 32}, {1, 0}}, /*sustain=*/1);
  Load(inst);
  EXPECT_EQ(MixVolumes(5), (std::vector<int>{128, 96, 64, 64, 64}));
  channel().keyOn = 0;  // fadeoutStep 0: only the envelope moves
  // The key-off tick still shows point 1's 32 (mix 64); the 2-tick segment to 0 then gives 16 and
  // 0, mix 32 and 0.
  EXPECT_EQ(MixVolumes(4), (std::vector<int>{64, 32, 0, 0}));
}

TEST_F(ChannelUpdate, EnvelopeLoopReturnsOneTickAfterArrivingWithItsTickCount) {
  BuilderInstrument inst;
  // The loop runs from point 0 to point 2, so point 3 is never reached.
  inst.volumeEnvelope = Envelope({{2, 0}, {2, 64}, {2, 0}, {1, 0}}, 255, /*loopStart=*/0, /*loopEnd=*/2);
  Load(inst);
  // Values 0, 32, 64, 32, 0, then from point 0 at tick 1: 32, 64, 32, 0, ...
  EXPECT_EQ(MixVolumes(10), (std::vector<int>{0, 64, 128, 64, 0, 64, 128, 64, 0, 64}));
}

TEST_F(ChannelUpdate, LoopEndOnTheLastPointDoesNotLoop) {
  BuilderInstrument inst;
  inst.volumeEnvelope = Envelope({{1, 64}, {1, 0}}, 255, 0, /*loopEnd=*/1);
  Load(inst);
  // Point 1 is reached on the second tick, and the envelope stays at 0 there rather than going
  // back to point 0.
  EXPECT_EQ(MixVolumes(4), (std::vector<int>{128, 0, 0, 0}));
}

TEST_F(ChannelUpdate, FadeoutAfterKeyOffStartsNextTickAndStopsAtZero) {
  BuilderInstrument inst;
  inst.fadeoutStep = 10000;
  Load(inst);
  // Key off comes before the first tick: that tick still mixes at the full level 32768, and the
  // level falls from the next one on.
  channel().keyOn = 0;
  // Levels 32768, 22768, 12768, 2768, 0: 4096 * level >> 20.
  EXPECT_EQ(MixVolumes(6), (std::vector<int>{128, 88, 49, 10, 0, 0}));
  EXPECT_EQ(channel().fadeout, 0);
  // A step of 65535 is larger than the whole level, so one tick takes it from 32768 to 0, where it
  // stays.
  inst.fadeoutStep = 65535;
  Load(inst);
  channel().keyOn = 0;
  EXPECT_EQ(MixVolumes(3), (std::vector<int>{128, 0, 0}));
}

// Value 32 is the centre: the offset value - 32 scales the distance to the nearer edge,
// min(panning, 255 - panning), over 32 and is floored; e.g. 128 and 64 give 128 + 32 * 127 / 32 =
// 255, and 0 or 255 cannot move.
TEST_F(ChannelUpdate, PanningEnvelopeMovesTowardTheNearerEdgeDistance) {
  const struct {
    uint8_t panning;
    uint16_t value;
    uint8_t expected;
  } cases[] = {
      {128, 64, 255}, {128, 0, 1},   {0, 64, 0},     {255, 0, 255},  {128, 32, 128},
      {64, 48, 96},   {200, 16, 172}, /* 200 + floor(-16 * 55 / 32) = 200 - 28 */
      {1, 0, 0},      {254, 64, 255},
  };
  for (const auto& k : cases) {
    BuilderInstrument inst;
    inst.panningEnvelope = BuilderEnvelope::Flat(k.value);
    Load(inst);
    // Set after Load, because Load resets channel 0's panning to 128.
    channel().panning = k.panning;
    Tick();
    EXPECT_EQ(channel().mixPanning, k.expected) << int(k.panning) << " " << k.value;
  }
}

TEST_F(ChannelUpdate, AutoVibratoFloorsDepthSweepsAndClampsEveryTick) {
  BuilderInstrument inst;
  inst.vibratoType = 0;  // sine: entry 64 is 64, entry 255 is -2
  inst.vibratoDepth = 3;
  // Rate 255 moves the position from 0 to 255 in one tick; the offset is taken off the period, so
  // -1 gives tickPeriod 1.
  inst.vibratoRate = 255;
  Load(inst);
  std::vector<int32_t> periods;
  for (int i = 0; i < 2; ++i) {
    Tick();
    periods.push_back(channel().tickPeriod);
  }
  // Position 0: 0; position 255: floor(-2 * 3 / 16) = -1 lowers the pitch by 1.
  EXPECT_EQ(periods, (std::vector<int32_t>{0, 1}));

  inst.vibratoDepth = 8;
  inst.vibratoRate = 64;
  inst.vibratoSweep = 3;
  Load(inst);
  periods.clear();
  for (int i = 0; i < 5; ++i) {
    Tick();
    periods.push_back(channel().tickPeriod);
  }
  // Positions 0, 64, 128, 192, 0 give 0, 32, 0, -32, 0 at full depth; the
  // sweep scales tick 2 to 32 * 1 / 3 = 10 and is done from tick 4 on.
  EXPECT_EQ(periods, (std::vector<int32_t>{0, -10, 0, 32, 0}));
  // The sweep counter stops at vibratoSweep instead of counting on.
  EXPECT_EQ(channel().autoVibratoSweep, 3);

  // Depth 0 still clamps to the module's period range.
  Load(BuilderInstrument{});
  channel().period = 30000;
  Tick();
  EXPECT_EQ(channel().tickPeriod, 24576);
  channel().period = -30000;
  Tick();
  // -18432 and 24576 are the lower and upper period bounds of the module as built by default.
  EXPECT_EQ(channel().tickPeriod, -18432);
}

TEST_F(ChannelUpdate, SweepTruncatesTowardZero) {
  BuilderInstrument inst;
  inst.vibratoDepth = 8;
  inst.vibratoRate = 0;
  inst.vibratoSweep = 3;
  Load(inst);
  channel().autoVibratoPos = 192;  // sine -64: o = -32
  // Counter 1 of sweep 3 scales the offset by 1/3; rate 0 keeps the position at 192 for this tick.
  channel().autoVibratoSweep = 1;
  Tick();
  EXPECT_EQ(channel().tickPeriod, 10);  // -32 * 1 / 3 = -10 (not -11)
}

}  // namespace
}  // namespace tune
