#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "engine/engine.h"
#include "module/builder.h"
#include "module/module.h"
#include "tests/support/song_text.h"

namespace tune {
namespace {

// A loaded two-order song with distinct channel panning, speed 5, tempo 150.
class Control : public ::testing::Test {
 protected:
  void SetUp() override { Load(Song()); }

  static ModuleDescription Song() {
    ModuleDescription d;
    d.orders = {0, 1};
    d.restartPosition = 1;
    d.initialSpeed = 5;
    d.initialTempo = 150;
    for (int i = 0; i < kMaxChannels; ++i) d.channelPanning[i] = static_cast<uint8_t>(7 * i + 3);
    d.patterns.push_back(test::ParsePattern({"C-4 01", ""}));
    d.patterns.push_back(test::ParsePattern({"", "C-5 01"}));
    d.instruments.push_back(test::SingleSampleInstrument(test::RampSample(16)));
    return d;
  }

  void Load(const ModuleDescription& d) {
    image_ = BuildModuleImage(d);
    state_ = std::make_unique<PlayerState>();
    ASSERT_EQ(LoadModule(*state_, image_.data()), 0u);
  }

  // Fills every channel record and the play position with junk, as a
  // running song would leave them.
  void Scribble() {
    std::memset(static_cast<void*>(s().channels), 0x5A, sizeof s().channels);
    s().order = 1;
    s().row = 9;
    s().nextOrder = -1;
    s().nextRow = 4;
    s().globalVolume = 12;
    s().syncValue = 0x77;
    s().speed = 3;
    s().tick = 1;
    s().tickLength = 1234;
  }

  PlayerState& s() { return *state_; }

  std::vector<uint8_t> image_;
  std::unique_ptr<PlayerState> state_;
};

void RecordSync(uint32_t value) { (void)value; }

TEST_F(Control, TunePlayResetsWhatItListsAndKeepsTheRest) {
  Scribble();
  TuneSetVolume(20);
  TuneSetSyncCallback(RecordSync);
  s().patternDelay = 3;  // a pending pattern delay survives a restart
  s().tickPhase = 777;
  s().framesLeft = 55;

  TunePlay(1);
  EXPECT_EQ(s().playing, 1);
  EXPECT_EQ(s().nextOrder, 1);
  EXPECT_EQ(s().order, 1u);
  EXPECT_EQ(s().row, 0u);
  EXPECT_EQ(s().nextRow, 0u);
  EXPECT_EQ(s().globalVolume, 64);
  EXPECT_EQ(s().syncValue, 0);
  EXPECT_EQ(s().speed, 5);
  EXPECT_EQ(s().tick, 4);  // one short of speed: the first tick reads a row
  EXPECT_EQ(s().tickLength, 56448000u / 300u);
  for (int i = 0; i < kMaxChannels; ++i) {
    ChannelState expected;
    std::memset(static_cast<void*>(&expected), 0, sizeof expected);
    expected.panning = static_cast<uint8_t>(7 * i + 3);
    EXPECT_EQ(std::memcmp(&s().channels[i], &expected, sizeof expected), 0) << "channel " << i;
  }
  EXPECT_EQ(s().masterVolume, 20);
  EXPECT_EQ(s().syncCallback, &RecordSync);
  EXPECT_EQ(s().patternDelay, 3);
  EXPECT_EQ(s().tickPhase, 777u);
  EXPECT_EQ(s().framesLeft, 55u);
}

TEST_F(Control, TunePlayWhilePlayingChangesNothing) {
  TunePlay(0);
  Scribble();
  std::vector<uint8_t> before(sizeof(PlayerState));
  std::memcpy(before.data(), &s(), sizeof(PlayerState));
  TunePlay(1);
  EXPECT_EQ(std::memcmp(before.data(), &s(), sizeof(PlayerState)), 0);
  EXPECT_EQ(s().playing, 1);
}

TEST_F(Control, StopNeverTakesTheCounterBelowZero) {
  TuneStop();  // not playing: nothing
  EXPECT_EQ(s().playing, 0);
  TunePlay(0);
  TuneStop();
  TuneStop();
  EXPECT_EQ(s().playing, 0);
  TunePlay(1);
  EXPECT_EQ(s().playing, 1);
  EXPECT_EQ(TuneGetPosition(), 1u << 8);
}

TEST_F(Control, OrderAtOrBeyondTheSongIsPassedOnAsGiven) {
  // The first tick turns it into restartPosition; until then the position
  // reports the order as passed.
  TunePlay(7);
  EXPECT_EQ(s().nextOrder, 7);
  EXPECT_EQ(TuneGetPosition(), 7u << 8);
  TuneStop();
  TunePlay(300);
  EXPECT_EQ(s().nextOrder, 300);
  EXPECT_EQ(TuneGetPosition(), 44u << 8);  // 300 & 255 in bits 8..15, row 0
}

TEST_F(Control, AllBitsSetIsRefused) {
  TunePlay(kNoOrder);
  EXPECT_EQ(s().playing, 0);
  TunePlay(0xFFFFFFFEu);
  EXPECT_EQ(s().playing, 1);
}

TEST_F(Control, PositionKeepsTheLowEightBitsOfOrderAndRow) {
  s().order = 0x1234;
  s().row = 0xABCD;
  EXPECT_EQ(TuneGetPosition(), 0x34CDu);
  s().order = 0xFFFFFFFF;
  s().row = 0xFFFFFFFF;
  EXPECT_EQ(TuneGetPosition(), 0xFFFFu);
}

TEST(SetTempo, TickLengthIsTheIntegerQuotient) {
  auto state = std::make_unique<PlayerState>();
  const struct {
    uint8_t tempo;
    uint32_t tickLength;
  } cases[] = {
      {125, 882 * 256},  // exactly 882 frames
      {255, 110682},     // 432 frames and 90/256
      {32, 882000},     {1, 28224000}, {150, 188160},
  };
  for (const auto& c : cases) {
    SetTempo(*state, c.tempo);
    EXPECT_EQ(state->tickLength, c.tickLength) << int{c.tempo};
  }
}

TEST_F(Control, TunePlayTakesTheHeaderTempoAndSpeedUnchanged) {
  ModuleDescription d = Song();
  d.initialTempo = 255;  // the set-tempo command's lower bound of 32 plays no part
  d.initialSpeed = 0;
  Load(d);
  TunePlay(0);
  EXPECT_EQ(s().tickLength, 110682u);
  EXPECT_EQ(s().speed, 0);
  EXPECT_EQ(s().tick, 255);

  TuneStop();
  d.initialTempo = 1;
  Load(d);
  TunePlay(0);
  EXPECT_EQ(s().tickLength, 28224000u);
}

TEST_F(Control, VolumeIsStoredUnclamped) {
  TuneSetVolume(0);
  EXPECT_EQ(s().masterVolume, 0);
  TuneSetVolume(200);
  EXPECT_EQ(s().masterVolume, 200);
  TunePlay(0);
  EXPECT_EQ(s().masterVolume, 200);
}

TEST_F(Control, SyncValueAndCallback) {
  s().syncValue = 0xC3;
  EXPECT_EQ(TuneGetSyncValue(), 0xC3u);
  TuneSetSyncCallback(RecordSync);
  EXPECT_EQ(s().syncCallback, &RecordSync);
  TunePlay(0);
  EXPECT_EQ(TuneGetSyncValue(), 0u);
  EXPECT_EQ(s().syncCallback, &RecordSync);
  TuneSetSyncCallback(nullptr);
  EXPECT_EQ(s().syncCallback, nullptr);
}

TEST_F(Control, FromInsideARenderCallNothingDeadlocksAndRestartWaitsForTheTick) {
  // A sync callback runs while its thread holds the render lock.
  TunePlay(0);
  s().row = 3;
  LockRender();
  TuneSetVolume(10);
  const uint32_t position = TuneGetPosition();
  const uint32_t sync = TuneGetSyncValue();
  TuneSetSyncCallback(RecordSync);
  TuneStop();
  TunePlay(1);  // would rewrite the state under the running tick
  const uint8_t playing = s().playing;
  RunDeferredPlay(s());  // where RenderAudio ends the tick
  UnlockRender();
  EXPECT_EQ(position, 3u);
  EXPECT_EQ(sync, 0u);
  EXPECT_EQ(s().masterVolume, 10);
  EXPECT_EQ(playing, 0);
  EXPECT_EQ(s().playing, 1);
  EXPECT_EQ(s().order, 1u);
  EXPECT_EQ(s().row, 0u);
}

// A host that jumps at a sync mark: the callback stops and restarts at
// order 2, and the song goes on from there at the next tick.
uint32_t g_jumpOrder = 0;
void JumpAtSync(uint32_t) {
  TuneStop();
  TunePlay(g_jumpOrder);
}

TEST_F(Control, StopAndPlayFromTheSyncCallbackJumpsAtTheEndOfTheTick) {
  ModuleDescription d;
  d.orders = {0, 1, 2};
  d.initialSpeed = 3;
  d.initialTempo = 125;  // 882 frames a tick
  d.patterns.push_back(test::ParsePattern({"C-4 01", "... .. ... S01", "", "", "", ""}));
  d.patterns.push_back(test::ParsePattern({"C-5 01", "", "", ""}));
  d.patterns.push_back(test::ParsePattern({"E-4 01", "", "", "", "", "", "", ""}));
  d.instruments.push_back(test::SingleSampleInstrument(test::RampSample(64, kSampleForwardLoop)));
  Load(d);
  g_jumpOrder = 2;
  TuneSetSyncCallback(JumpAtSync);
  TunePlay(0);
  std::vector<int32_t> out(2 * 882);
  // Row 0 takes three ticks; the fourth reads row 1 with its sync command.
  for (int tick = 0; tick < 4; ++tick) RenderAudio(882, out.data());
  EXPECT_EQ(s().playing, 1);
  EXPECT_EQ(TuneGetPosition(), 2u << 8);  // order 2, row 0, not yet entered
  EXPECT_EQ(TuneGetSyncValue(), 0u);      // reset by the restart
  // The rest of the jumping tick is silent (the restart cleared the
  // channels); the next tick enters order 2 at row 0.
  RenderAudio(882, out.data());
  EXPECT_EQ(s().order, 2u);
  EXPECT_EQ(s().row, 0u);
  EXPECT_EQ(s().channels[0].note, 53);  // E-4
  TuneSetSyncCallback(nullptr);
}

TEST_F(Control, TunePlayWaitsForTheRenderCallInProgress) {
  LockRender();  // a render call in progress on this thread
  std::atomic<bool> returned{false};
  std::thread host([&] {
    TunePlay(1);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const bool returnedDuringRender = returned;
  const uint8_t playingDuringRender = LoadShared(s().playing);
  UnlockRender();
  host.join();
  EXPECT_FALSE(returnedDuringRender);
  EXPECT_EQ(playingDuringRender, 0);
  EXPECT_EQ(s().playing, 1);
  EXPECT_EQ(s().order, 1u);
}

}  // namespace
}  // namespace tune
