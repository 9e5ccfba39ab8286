// TuneInit, TuneShutdown and the streaming thread on the simulated device:
// the script answers each position query, so the thread runs one pass per
// answer and the test reads the device buffer between passes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "audio/device.h"
#include "engine/engine.h"
#include "module/builder.h"
#include "module/module.h"
#include "tests/support/sim_sound_device.h"
#include "tests/support/song_text.h"

namespace tune {
namespace {

using sim::SimOp;

std::vector<uint8_t> SongImage() {
  ModuleDescription d;
  d.instruments.push_back(test::SingleSampleInstrument(test::RampSample(200, kSampleForwardLoop)));
  d.patterns.push_back(test::ParsePattern({"C-4 01 | ... .. | G-4 01", "", "E-4 01", "", "A-4 01 | C-5 01"}));
  d.orders = {0, 0};
  return BuildModuleImage(d);
}

// What the device must receive from the start of playback at order 0: the
// same song rendered in one call on an engine state of its own, as 16-bit
// bytes. Run it while the player is closed (LoadModule binds the engine).
std::vector<uint8_t> ReferenceBytes(uint32_t frames) {
  std::vector<uint8_t> image = SongImage();
  auto state = std::make_unique<PlayerState>();
  EXPECT_EQ(LoadModule(*state, image.data()), 0u);
  TunePlay(0);
  std::vector<int32_t> mix(2 * size_t{frames});
  RenderAudio(frames, mix.data());
  std::vector<uint8_t> bytes(4 * size_t{frames});
  ClipToPcm16(mix.data(), bytes.data(), static_cast<uint32_t>(bytes.size()));
  return bytes;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                              bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// Watches the streaming thread from a starter of our own.
struct ThreadProbe {
  std::atomic<int> starts{0};
  std::atomic<bool> ended{false};
  std::atomic<uint32_t> exitCode{99};
  std::atomic<size_t> callsWhenEnded{0};
  ThreadFunction body = nullptr;
};
ThreadProbe g_probe;

uint32_t ProbedBody(void* parameter) {
  const uint32_t code = g_probe.body(parameter);
  g_probe.callsWhenEnded = sim::Calls().size();
  g_probe.exitCode = code;
  g_probe.ended = true;
  return code;
}

ThreadHandle ProbedStarter(ThreadFunction body, void* parameter, uint32_t* threadId) {
  g_probe.starts++;
  g_probe.body = body;
  return StartThread(ProbedBody, parameter, threadId);
}

ThreadHandle FailingStarter(ThreadFunction, void*, uint32_t*) {
  g_probe.starts++;
  return nullptr;
}

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Reset();
    g_probe.starts = 0;
    g_probe.ended = false;
    g_probe.exitCode = 99;
    UseAudioPlatform(&sim::SimSoundBackend(), ProbedStarter);
    image_ = SongImage();
  }
  void TearDown() override {
    sim::FreeRun(position_);
    TuneShutdown();
    UseAudioPlatform(nullptr);
    EXPECT_EQ(sim::LiveObjects(), 0);
    EXPECT_EQ(sim::Misuse(), std::vector<std::string>{});
  }

  void Open() {
    ASSERT_EQ(TuneInit(&window_, image_.data()), 0);
    TunePlay(0);
  }

  // Answers the position queries in turn and waits until their passes are done.
  void Passes(std::initializer_list<uint32_t> positions) {
    for (uint32_t p : positions) {
      sim::QueuePosition(p);
      position_ = p;
    }
    ASSERT_TRUE(sim::WaitIdle());
  }

  // The calls after TuneInit's own.
  std::vector<sim::SimCall> ThreadCalls() {
    std::vector<sim::SimCall> calls = sim::Calls();
    size_t i = 0;
    while (i < calls.size() && calls[i].op != SimOp::Play) ++i;
    return std::vector<sim::SimCall>(calls.begin() + static_cast<std::ptrdiff_t>(i + 1), calls.end());
  }

  std::vector<sim::SimCall> Locks() {
    std::vector<sim::SimCall> locks;
    for (const sim::SimCall& c : ThreadCalls())
      if (c.op == SimOp::Lock) locks.push_back(c);
    return locks;
  }

  std::vector<uint8_t> image_;
  int window_ = 0;
  uint32_t position_ = 0;
};

TEST_F(StreamTest, InitOpensInOrderZeroesTheBufferAndStartsTheThread) {
  Open();
  ASSERT_TRUE(sim::WaitIdle());
  const std::vector<sim::SimCall> calls = sim::Calls();
  std::vector<SimOp> ops;
  for (const sim::SimCall& c : calls) ops.push_back(c.op);
  // The thread waits at its first position query.
  ASSERT_EQ(ops, (std::vector<SimOp>{SimOp::CreateDevice, SimOp::SetCooperativeLevel,
                                     SimOp::CreatePrimary, SimOp::CreateStream, SimOp::SetFormat,
                                     SimOp::LockEntire, SimOp::UnlockEntire, SimOp::Play}));
  EXPECT_EQ(calls[1].window, &window_);
  EXPECT_EQ(calls[3].bytes, 65536u);
  EXPECT_EQ(calls[4].offset, 44100u);  // the format handed to the primary buffer
  EXPECT_EQ(calls[4].bytes, 16u);
  EXPECT_EQ(calls[6].bytes, 65536u);  // both pieces of the whole buffer unlocked
  EXPECT_EQ(sim::Buffer(), std::vector<uint8_t>(65536, 0));
  EXPECT_EQ(g_probe.starts, 1);
  EXPECT_NE(TuneEngineBlock().device.thread, nullptr);
}

TEST_F(StreamTest, FirstPassFillsFromZeroToThePositionRoundedToThirtyTwoBytes) {
  const std::vector<uint8_t> reference = ReferenceBytes(24);
  Open();
  Passes({100});
  const std::vector<sim::SimCall> locks = Locks();
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(locks[0].offset, 0u);
  EXPECT_EQ(locks[0].bytes, 96u);
  const std::vector<uint8_t> buffer = sim::Buffer();
  EXPECT_EQ(Slice(buffer, 0, 96), reference);
  EXPECT_EQ(Slice(buffer, 96, 65536 - 96), std::vector<uint8_t>(65536 - 96, 0));
}

TEST_F(StreamTest, LargestCountThenWrapIntoTwoPieces) {
  // 65504 bytes from 0, then from 65504 round to 32: 32 bytes at the end and
  // 32 at the start, which take the next rendered frames in that order.
  const std::vector<uint8_t> reference = ReferenceBytes((65504 + 64) / 4);
  Open();
  Passes({65535, 40});
  const std::vector<sim::SimCall> locks = Locks();
  ASSERT_EQ(locks.size(), 2u);
  EXPECT_EQ(locks[0].offset, 0u);
  EXPECT_EQ(locks[0].bytes, 65504u);
  EXPECT_EQ(locks[1].offset, 65504u);
  EXPECT_EQ(locks[1].bytes, 64u);
  const std::vector<uint8_t> buffer = sim::Buffer();
  EXPECT_EQ(Slice(buffer, 32, 65504 - 32), Slice(reference, 32, 65504 - 32));
  EXPECT_EQ(Slice(buffer, 65504, 32), Slice(reference, 65504, 32));
  EXPECT_EQ(Slice(buffer, 0, 32), Slice(reference, 65536, 32));
}

TEST_F(StreamTest, PositionWithinTheSameStepRendersAndWritesNothing) {
  const std::vector<uint8_t> reference = ReferenceBytes(48);
  Open();
  Passes({100, 127, 200});
  const std::vector<sim::SimCall> locks = Locks();
  ASSERT_EQ(locks.size(), 3u);
  EXPECT_EQ(locks[1].offset, 96u);
  EXPECT_EQ(locks[1].bytes, 0u);
  EXPECT_EQ(locks[2].offset, 96u);
  EXPECT_EQ(locks[2].bytes, 96u);
  // The music went on without a gap: the empty pass rendered nothing.
  EXPECT_EQ(Slice(sim::Buffer(), 0, 192), reference);
}

TEST_F(StreamTest, LostBufferAtThePositionQueryIsRestoredAndAskedAgain) {
  const std::vector<uint8_t> reference = ReferenceBytes(24);
  sim::Fail(SimOp::Position, SoundResult::BufferLost);
  Open();
  Passes({100});
  std::vector<SimOp> ops;
  for (const sim::SimCall& c : ThreadCalls()) ops.push_back(c.op);
  ops.resize(std::min<size_t>(ops.size(), 5));
  EXPECT_EQ(ops, (std::vector<SimOp>{SimOp::Position, SimOp::Restore, SimOp::Position, SimOp::Lock,
                                     SimOp::Unlock}));
  EXPECT_EQ(Slice(sim::Buffer(), 0, 96), reference);
}

TEST_F(StreamTest, LostBufferAtTheLockSkipsThatStretch) {
  // The write cursor has moved past 0..95 before the Lock fails; after the
  // restore the pass fills 96..191 with the first frames of the music.
  const std::vector<uint8_t> reference = ReferenceBytes(24);
  sim::Fail(SimOp::Lock, SoundResult::BufferLost);
  Open();
  Passes({100, 200});
  std::vector<SimOp> ops;
  for (const sim::SimCall& c : ThreadCalls()) ops.push_back(c.op);
  ops.resize(std::min<size_t>(ops.size(), 6));
  EXPECT_EQ(ops, (std::vector<SimOp>{SimOp::Position, SimOp::Lock, SimOp::Restore, SimOp::Position,
                                     SimOp::Lock, SimOp::Unlock}));
  const std::vector<sim::SimCall> locks = Locks();
  ASSERT_EQ(locks.size(), 2u);
  EXPECT_EQ(locks[1].offset, 96u);
  EXPECT_EQ(locks[1].bytes, 96u);
  const std::vector<uint8_t> buffer = sim::Buffer();
  EXPECT_EQ(Slice(buffer, 0, 96), std::vector<uint8_t>(96, 0));
  EXPECT_EQ(Slice(buffer, 96, 96), reference);
}

TEST_F(StreamTest, FailedLockStillAdvancesTheMusic) {
  const std::vector<uint8_t> reference = ReferenceBytes(48);
  sim::Fail(SimOp::Lock, SoundResult::Failed);
  Open();
  Passes({100, 200});
  std::vector<SimOp> ops;
  for (const sim::SimCall& c : ThreadCalls()) ops.push_back(c.op);
  ops.resize(std::min<size_t>(ops.size(), 6));
  EXPECT_EQ(ops, (std::vector<SimOp>{SimOp::Position, SimOp::Lock, SimOp::Unlock, SimOp::Position,
                                     SimOp::Lock, SimOp::Unlock}));
  const std::vector<uint8_t> buffer = sim::Buffer();
  EXPECT_EQ(Slice(buffer, 0, 96), std::vector<uint8_t>(96, 0));
  EXPECT_EQ(Slice(buffer, 96, 96), Slice(reference, 96, 96));
}

struct InitFailure {
  SimOp failing;
  std::vector<SimOp> calls;
};

TEST_F(StreamTest, EachFailingStepOfInitReleasesInOrderAndStartsNoThread) {
  using enum SimOp;
  const std::vector<InitFailure> cases = {
      {CreateDevice, {CreateDevice}},
      {SetCooperativeLevel, {CreateDevice, SetCooperativeLevel, ReleaseDevice}},
      {CreatePrimary, {CreateDevice, SetCooperativeLevel, CreatePrimary, ReleaseDevice}},
      {CreateStream,
       {CreateDevice, SetCooperativeLevel, CreatePrimary, CreateStream, ReleasePrimary, ReleaseDevice}},
      {LockEntire,
       {CreateDevice, SetCooperativeLevel, CreatePrimary, CreateStream, SetFormat, LockEntire,
        ReleaseStream, ReleasePrimary, ReleaseDevice}},
      {UnlockEntire,
       {CreateDevice, SetCooperativeLevel, CreatePrimary, CreateStream, SetFormat, LockEntire,
        UnlockEntire, ReleaseStream, ReleasePrimary, ReleaseDevice}},
      {Play,
       {CreateDevice, SetCooperativeLevel, CreatePrimary, CreateStream, SetFormat, LockEntire,
        UnlockEntire, Play, ReleaseStream, ReleasePrimary, ReleaseDevice}},
  };
  for (const InitFailure& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.failing));
    sim::Reset();
    image_ = SongImage();
    sim::Fail(c.failing, SoundResult::Failed);
    EXPECT_EQ(TuneInit(&window_, image_.data()), -1);
    EXPECT_EQ(sim::Ops(), c.calls);
    EXPECT_EQ(sim::LiveObjects(), 0);
    EXPECT_STRNE(AudioDeviceError(), "");
    // The driver's MusicClose follows: nothing is released twice.
    TuneShutdown();
    EXPECT_EQ(sim::Ops(), c.calls);
  }
  EXPECT_EQ(g_probe.starts, 0);
  EXPECT_EQ(sim::Misuse(), std::vector<std::string>{});
}

TEST_F(StreamTest, RefusedFormatIsNoError) {
  sim::Fail(SimOp::SetFormat, SoundResult::Failed);
  Open();
  EXPECT_EQ(g_probe.starts, 1);
}

TEST_F(StreamTest, ModuleThatDoesNotLoadOpensNoDevice) {
  image_[0] ^= 0xFF;
  EXPECT_EQ(TuneInit(&window_, image_.data()), -1);
  EXPECT_EQ(sim::Ops(), std::vector<SimOp>{});
  EXPECT_EQ(g_probe.starts, 0);
  EXPECT_STREQ(AudioDeviceError(), "");
}

TEST_F(StreamTest, ThreadThatCannotBeCreatedLeavesTheBufferPlayingSilence) {
  UseAudioPlatform(&sim::SimSoundBackend(), FailingStarter);
  Open();
  EXPECT_EQ(g_probe.starts, 1);
  EXPECT_EQ(TuneEngineBlock().device.thread, nullptr);
  EXPECT_EQ(sim::Ops().back(), SimOp::Play);
  EXPECT_EQ(sim::Buffer(), std::vector<uint8_t>(65536, 0));
  TuneShutdown();
  EXPECT_EQ(ThreadCalls().size(), 3u);  // the three releases, nothing from a thread
}

TEST_F(StreamTest, ShutdownEndsTheThreadThenReleasesInOrderOnce) {
  Open();
  Passes({100});
  sim::FreeRun(position_);
  TuneShutdown();
  EXPECT_TRUE(g_probe.ended);
  EXPECT_EQ(g_probe.exitCode, 0u);
  const std::vector<SimOp> ops = sim::Ops();
  ASSERT_EQ(ops.size(), g_probe.callsWhenEnded + 3);
  EXPECT_EQ(std::vector<SimOp>(ops.end() - 3, ops.end()),
            (std::vector<SimOp>{SimOp::ReleaseStream, SimOp::ReleasePrimary, SimOp::ReleaseDevice}));
  EXPECT_EQ(TuneEngineBlock().device.thread, nullptr);
  TuneShutdown();
  EXPECT_EQ(sim::Ops(), ops);
}

TEST_F(StreamTest, BufferThatCannotBeRestoredStillLetsTheThreadQuit) {
  sim::Fail(SimOp::Position, SoundResult::BufferLost, sim::kForever);
  sim::Fail(SimOp::Restore, SoundResult::Failed, sim::kForever);
  Open();
  // Let a few passes give up.
  for (int i = 0; i < 100 && sim::Calls().size() < 40; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  TuneShutdown();
  EXPECT_TRUE(g_probe.ended);
  // Each pass asks five times and restores four times between, no more.
  const std::vector<SimOp> thread = [&] {
    std::vector<SimOp> ops;
    for (const sim::SimCall& c : ThreadCalls()) ops.push_back(c.op);
    return std::vector<SimOp>(ops.begin(), ops.end() - 3);
  }();
  ASSERT_GE(thread.size(), 9u);
  for (size_t i = 0; i < thread.size(); ++i)
    EXPECT_EQ(thread[i], i % 9 % 2 == 0 ? SimOp::Position : SimOp::Restore) << i;
}

TEST_F(StreamTest, SlowRestoresGiveWayToShutdown) {
  // Each restore takes longer than a third of shutdown's wait: four of them
  // in a row would outlast it, and the device would be released under the
  // thread.
  sim::Fail(SimOp::Position, SoundResult::BufferLost, sim::kForever);
  sim::SlowRestore(std::chrono::milliseconds(400));
  Open();
  auto threadAsked = [&] {
    for (const sim::SimCall& c : ThreadCalls())
      if (c.op == SimOp::Position) return true;
    return false;
  };
  for (int i = 0; i < 500 && !threadAsked(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(threadAsked());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the first restore is under way
  TuneShutdown();
  EXPECT_TRUE(g_probe.ended);
  // Nothing after the three releases: the thread had ended before them.
  const std::vector<SimOp> ops = sim::Ops();
  ASSERT_EQ(ops.size(), g_probe.callsWhenEnded + 3);
  EXPECT_EQ(ops.back(), SimOp::ReleaseDevice);
}

}  // namespace
}  // namespace tune
