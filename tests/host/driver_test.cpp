/*
 * Runs ProgramMain against fake host services that record each call in `calls`. Each test compares
 * the order of those calls. The normal path unpacks the packed image into block 0 and opens the
 * player on it. It then plays, stops and changes the volume around three message boxes, and
 * finishes with stop and shutdown while block 0 still holds the image. An unpack that returns 0, a
 * missing block 0 or a failed init skips straight to stop and shutdown. Other tests cover block
 * 0's size taken from the packed header, the real unpacking of carried images, and
 * MusicSetVolume's scale.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets/demo_image.h"
#include "host/blocks.h"
#include "host/host.h"
#include "module/image.h"
#include "unpack/pack.h"

namespace tune {
namespace {

// What the fakes saw, in order.
std::vector<std::string> calls;
// FakeInit returns this value; a negative value makes ProgramMain treat the open as failed.
int32_t initResult = 0;
uint8_t* openedImage = nullptr;
bool imageAliveAtShutdown = false;
uint32_t unpackedLength = 0;

// A packed header whose unpacked size (9) is far below block 0's least size.
constexpr uint8_t kFakePacked[] = {'Q', 'V', 9, 0, 0, 0, 1, 2, 3, 4};
// The nine bytes that FakeUnpack writes into block 0 for kFakePacked.
constexpr uint8_t kFakeImage[] = {'f', 'a', 'k', 'e', 'i', 'm', 'a', 'g', 'e'};

// Records the title, the text and the box type. It returns kBoxOk every time, so each box counts
// as dismissed.
int32_t FakeBox(WindowHandle, const char* title, const char* text, uint32_t type) {
  calls.push_back("box " + std::string(title) + ": " + text + " " + std::to_string(type));
  return kBoxOk;
}

// A null destination means block 0 could not be allocated, and it is recorded apart from a real
// unpack. Any source other than kFakePacked returns 0, which ProgramMain treats as a failed
// unpack.
uint32_t FakeUnpack(const uint8_t* source, uint8_t* destination) {
  if (destination == nullptr) {
    calls.push_back("unpack into nothing");
    return 0;
  }
  calls.push_back("unpack");
  if (source != kFakePacked) return 0;
  std::memcpy(destination, kFakeImage, sizeof kFakeImage);
  return sizeof kFakeImage;
}

int32_t FakeInit(void*, uint8_t* image) {
  calls.push_back("init");
  openedImage = image;
  return initResult;
}

void FakeShutdown() {
  calls.push_back("shutdown");
  // Block 0 must still hold the image while the player shuts down (the
  // sanitizer build reports a read of a freed block).
  imageAliveAtShutdown = openedImage != nullptr && blockTable[0] == openedImage &&
                         std::memcmp(openedImage, kFakeImage, sizeof kFakeImage) == 0;
}

void FakePlay(uint32_t order) { calls.push_back("play " + std::to_string(order)); }
void FakeStop() { calls.push_back("stop"); }
void FakeVolume(uint8_t volume) { calls.push_back("volume " + std::to_string(volume)); }

// Fills every service with a recording fake, so no engine code runs unless a test swaps a service
// back.
HostServices FakeServices() {
  HostServices s;
  s.packedImage = kFakePacked;
  s.showMessageBox = FakeBox;
  s.unpackData = FakeUnpack;
  s.tuneInit = FakeInit;
  s.tuneShutdown = FakeShutdown;
  s.tunePlay = FakePlay;
  s.tuneStop = FakeStop;
  s.tuneSetVolume = FakeVolume;
  return s;
}

class Driver : public ::testing::Test {
 protected:
  // The recording globals outlive each test, so they are reset here before the fakes are
  // installed.
  void SetUp() override {
    calls.clear();
    initResult = 0;
    openedImage = nullptr;
    imageAliveAtShutdown = false;
    hostServices = FakeServices();
  }
  // Resets the services and the block heap maximum so that later tests, including MusicSetVolume,
  // inherit neither.
  void TearDown() override {
    hostServices = HostServices{};
    blockHeapMaximum = 0;
  }
  static int32_t Run() { return ProgramMain(nullptr, nullptr, "", 1); }
};

TEST_F(Driver, WalksTheThreeBoxesAndShutsDownBeforeReleasingTheImage) {
  EXPECT_EQ(Run(), 0);
  const std::vector<std::string> expected = {
      "unpack",
      "init",
      "play 0",
      "box Info: Click to change the position 64",
      "stop",
      "play 1",
      "box Info: Click to change the volume 64",
      "volume 32",
      "box Info: Click to quit 64",
      "stop",
      "shutdown",
  };
  EXPECT_EQ(calls, expected);
  EXPECT_TRUE(imageAliveAtShutdown);
  // After ProgramMain returns, the runtime heap has been destroyed and the pointer cleared.
  EXPECT_EQ(runtimeHeap, nullptr);
}

TEST_F(Driver, FailedUnpackShutsDownSilently) {
  hostServices.packedImage = kFakeImage;  // not what the fake unpacker accepts
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"unpack", "stop", "shutdown"}));
}

TEST_F(Driver, MissingBlockZeroEndsLikeAFailedUnpack) {
  // One byte below block 0's least size of 20000, so block 0 cannot be made and the unpacker
  // receives null.
  blockHeapMaximum = 19999;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"unpack into nothing", "stop", "shutdown"}));
}

TEST_F(Driver, FailedOpenShutsDownSilently) {
  // When init fails, no play and no box follow, only stop and shutdown.
  initResult = -1;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"unpack", "init", "stop", "shutdown"}));
}

TEST_F(Driver, PlayerThatNeverOpenedClosesHarmlessly) {
  // The engine's own operations behind the binding: an image the player
  // refuses, so it never opens, and a damaged packed image.
  HostServices s;
  s.showMessageBox = FakeBox;
  s.unpackData = FakeUnpack;
  s.packedImage = kFakePacked;
  hostServices = s;
  // The engine's player refuses the 9-byte fake image, so no box is shown after the recorded
  // unpack.
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(calls, std::vector<std::string>{"unpack"});

  calls.clear();
  std::vector<uint8_t> damaged(kDemoPackedImage, kDemoPackedImage + kDemoPackedImageSize);
  if (damaged.size() >= kPackedHeaderSize) {
    // A checksum that no longer matches (0 would mean "no check").
    damaged[6] ^= 0x01;
    if (ReadU32(&damaged[6]) == 0) damaged[7] ^= 0x01;
  } else {
    // The demo image is too short to hold a packed header, so a wrong magic is used to make the
    // damage instead.
    damaged = {'Q', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // a wrong magic
  }
  hostServices = HostServices{};
  hostServices.showMessageBox = FakeBox;
  hostServices.packedImage = damaged.data();
  EXPECT_EQ(Run(), 0);
  // The real unpacker refuses the damaged image, so even the fake message box is never reached.
  EXPECT_TRUE(calls.empty());
}

// Runs the real UnpackData and keeps the length it returns, for comparison with the packed header.
uint32_t RecordingUnpack(const uint8_t* source, uint8_t* destination) {
  unpackedLength = UnpackData(source, destination);
  return unpackedLength;
}

// Checks that init receives block 0 and that the block starts with the module magic. It then fails
// on purpose, so the run ends with stop and shutdown.
int32_t CheckingInit(void*, uint8_t* image) {
  EXPECT_EQ(image, blockTable[0]);
  EXPECT_EQ(ReadU32(image + header_offset::magic), kModuleMagic);
  calls.push_back("init");
  return -1;
}

TEST_F(Driver, CarriedImageUnpacksIntoBlockZeroAsAModuleImage) {
  EXPECT_LE(PackedSize(kDemoPackedImage), static_cast<uint32_t>(kModuleBlockSize));
  hostServices.packedImage = kDemoPackedImage;
  hostServices.unpackData = RecordingUnpack;
  hostServices.tuneInit = CheckingInit;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(unpackedLength, PackedSize(kDemoPackedImage));
  EXPECT_EQ(calls, (std::vector<std::string>{"init", "stop", "shutdown"}));
}

// Block 0 takes the unpacked size from the packed header, never less than
// 20000 bytes; the unpacker writes that much without a bound.
size_t blockZeroBytes = 0;

// Bytes in use in the block heap at the time of unpacking equal block 0's size. Returning 0 ends
// the run there.
uint32_t MeasuringUnpack(const uint8_t*, uint8_t* destination) {
  blockZeroBytes = destination == nullptr ? 0 : HeapBytesInUse(blockHeap);
  return 0;
}

TEST_F(Driver, BlockZeroHoldsWhatThePackedHeaderSays) {
  // Sizes below 20000, such as 9 and 19999, are raised to 20000. Sizes from 0x80000000 up get no
  // block, and the unpacker sees null.
  const struct {
    uint32_t unpackedSize;
    size_t blockBytes;  // 0: no block
  } cases[] = {
      {9, 20000},       {19999, 20000}, {20000, 20000},
      {20001, 20001},   {300000, 300000},
      {0x80000000u, 0}, {0xFFFFFFFFu, 0},  // beyond a block's size
  };
  for (const auto& c : cases) {
    // Apart from the magic and the size written next, the header is zero.
    uint8_t packed[kPackedHeaderSize] = {'Q', 'V'};
    WriteU32(packed + 2, c.unpackedSize);
    hostServices.packedImage = packed;
    hostServices.unpackData = MeasuringUnpack;
    // A value no case expects, so a run that never called the unpacker cannot pass.
    blockZeroBytes = 12345;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(blockZeroBytes, c.blockBytes) << "unpacked size " << c.unpackedSize;
  }
}

TEST_F(Driver, CarriedImageLargerThanTheUsualBlockUnpacksWhole) {
  // A real packed image of 30000 bytes, every byte checked by the checksum.
  std::vector<uint8_t> image(30000);
  // Varies the bytes, i * 7 + i / 251 taken mod 256, so the image is not a single repeated byte.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + i / 251);
  const std::vector<uint8_t> packed = PackData(image.data(), image.size());
  hostServices.packedImage = packed.data();
  hostServices.unpackData = RecordingUnpack;
  // The init fails so the run ends right after the unpack has been measured.
  initResult = -1;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(unpackedLength, image.size());
  EXPECT_EQ(calls, (std::vector<std::string>{"init", "stop", "shutdown"}));
}

TEST(MusicSetVolume, MapsAHundredToTheEnginesFullScaleAndClamps) {
  // Static, so the captureless lambda can use it and still convert to the service's function
  // pointer.
  static int32_t seen = -1;
  hostServices.tuneSetVolume = [](uint8_t v) { seen = v; };
  // The results match volume * 64 / 100 rounded down: 99 gives 63 and 64 gives 40. Values above
  // 100, even INT32_MAX, give 64, and negative values give 0.
  const int32_t cases[][2] = {
      {50, 32}, {100, 64}, {99, 63}, {1, 0},   {0, 0},   {64, 40},
      {200, 64}, {101, 64}, {-5, 0},  {INT32_MAX, 64}, {INT32_MIN, 0},
  };
  for (const auto& c : cases) {
    seen = -1;
    MusicSetVolume(c[0]);
    EXPECT_EQ(seen, c[1]) << "volume " << c[0];
  }
  hostServices = HostServices{};
}

}  // namespace
}  // namespace tune
