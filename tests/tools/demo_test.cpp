// The demonstration song: the bytes every image of it must hold, the packed
// image tunedemo carries, how it sounds, `tune demo`, and the song-sheet
// compiler's messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "assets/demo_image.h"
#include "audio/audio.h"
#include "engine/engine.h"
#include "module/module.h"
#include "assets/bake/song_sheet.h"
#include "tools/files.h"
#include "unpack/unpack.h"

namespace tune {
namespace {

// The song's source directory, beside the test data in the source tree.
const std::string kSongDir =
    (std::filesystem::path(TUNE_TEST_DATA_DIR).parent_path().parent_path() / "assets" / "demo").string();

// Compiles the song directory into an image. A failed build only records a test failure and does
// not abort, so callers check the size of what comes back.
std::vector<uint8_t> SheetImage() {
  std::vector<uint8_t> image;
  std::string error;
  EXPECT_TRUE(song::BuildSongImage(kSongDir, image, error)) << error;
  return image;
}

// Sizes the buffer from the packed header's unpacked size. An empty vector stands for failure:
// either a zero size or an UnpackData count that differs from that size.
std::vector<uint8_t> CarriedImage() {
  const uint32_t size = PackedSize(kDemoPackedImage);
  std::vector<uint8_t> image(size);
  if (size == 0 || UnpackData(kDemoPackedImage, image.data()) != size) image.clear();
  return image;
}

// Offset just past the `rowCount` rows of the pattern at `at`.
size_t PatternEnd(const std::vector<uint8_t>& image, size_t at) {
  // Each row is a run of events ending in a zero byte. An event is a nonzero mask byte followed by
  // EventFieldBytes(mask) field bytes. The ++p below steps over the terminating zero, so p lands
  // on the next row's first byte.
  const uint32_t rows = ReadU32(image.data() + at);
  size_t p = at + 4;
  for (uint32_t r = 0; r < rows && p < image.size(); ++r) {
    while (p < image.size() && image[p] != 0) p += 1 + EventFieldBytes(image[p]);
    ++p;
  }
  return p;
}

TEST(DemoSong, HoldsTheFixedBytesOfTheDemonstrationImage) {
  const std::vector<uint8_t> image = SheetImage();
  ASSERT_GE(image.size(), kHeaderSize);
  EXPECT_LE(image.size(), 20000u);  // memory block 0
  ModuleHeader h;
  ReadModuleHeader(image.data(), h);

  EXPECT_EQ(h.magic, kModuleMagic);
  EXPECT_EQ(h.songLength, 2u);
  EXPECT_EQ(h.restartPosition, 0u);
  EXPECT_EQ(h.channelCount, 6u);
  EXPECT_EQ(h.patternCount, 2u);
  EXPECT_EQ(h.instrumentCount, 5u);
  EXPECT_EQ(h.initialSpeed, 9);
  EXPECT_EQ(h.initialTempo, 125);
  EXPECT_EQ(h.flags, 0x0005);
  EXPECT_EQ(h.data8Points, 1808u);
  EXPECT_EQ(h.data16Points, 88u);
  EXPECT_EQ(h.minPeriod, -18432);
  EXPECT_EQ(h.maxPeriod, 24576);
  // Every channel, used or not, starts centred at 128.
  for (int c = 0; c < kMaxChannels; ++c) EXPECT_EQ(h.channelPanning[c], 128) << "channel " << c;
  // Only order 1 names pattern 1; order 0 and every unused slot hold 0.
  for (int o = 0; o < kMaxOrders; ++o) EXPECT_EQ(h.orderTable[o], o == 1 ? 1 : 0) << "order " << o;

  // Offset tables: instruments of 272 bytes from 0x2750, pattern 0 after
  // them, pattern 1 right after pattern 0, the sample area right after it:
  // samples 1 to 4 in the 8-bit block, sample 0 as the 16-bit block.
  const uint32_t instruments[] = {0x2750, 0x2860, 0x2970, 0x2A80, 0x2B90};
  // Slots past the fifth instrument must be zero.
  for (int i = 0; i < kMaxInstruments; ++i)
    EXPECT_EQ(h.instrumentTable[i], i < 5 ? instruments[i] : 0u) << "instrument " << i + 1;
  EXPECT_EQ(h.patternTable[0], 0x2CA0u);
  // Chaining through PatternEnd means any gap or padding between the patterns and the sample area
  // fails these checks.
  EXPECT_EQ(h.patternTable[1], PatternEnd(image, h.patternTable[0]));
  EXPECT_EQ(h.sampleDataOffset, PatternEnd(image, h.patternTable[1]));
  for (int p = 2; p < kMaxPatterns; ++p) EXPECT_EQ(h.patternTable[p], 0u) << "pattern " << p;
  const uint32_t s = h.sampleDataOffset;
  // Each 8-bit sample takes endPoint + 1 bytes from the table below: 84+1, 521+1 and 534+1 place
  // sample 4 at s+1142. Its 661 points plus five zeros end at s+1808, where the 16-bit sample 0
  // begins.
  const uint32_t samples[] = {s + 1808, s, s + 85, s + 85 + 522, s + 85 + 522 + 535};
  for (int i = 0; i < kMaxSamples; ++i)
    EXPECT_EQ(h.sampleTable[i], i < 5 ? samples[i] : 0u) << "sample " << i;
  // The 1808 8-bit bytes are followed by 88 16-bit points of 2 bytes each, and nothing follows
  // them.
  EXPECT_EQ(image.size(), s + 1808 + 2 * 88);

  // Pattern 0: 64 rows, row 0 as given.
  const uint8_t row0[] = {0x40, 0x00, 0x00, 0x00, 0xA0, 0x34, 0x01, 0x04, 0x81, 0xA1, 0x18,
                          0x01, 0x0F, 0x09, 0x22, 0x40, 0x01, 0xE3, 0x37, 0x01, 0x30, 0x00,
                          0x57, 0x24, 0x3C, 0x04, 0x65, 0x40, 0x01, 0x30, 0x00};
  // This guard keeps the comparison below inside the image.
  ASSERT_LT(h.patternTable[0] + sizeof row0, image.size());
  EXPECT_TRUE(std::equal(std::begin(row0), std::end(row0), image.begin() + h.patternTable[0]));
  // Pattern 1 starts with its own row count.
  EXPECT_EQ(ReadU32(image.data() + h.patternTable[1]), 64u);

  // Instruments: one sample each, no note map, fadeout 65535, no
  // auto-vibrato, flat envelopes; the sample records of the table.
  struct Sample {
    uint32_t loopStart, endPoint;
    uint8_t typeFlags, defaultVolume;
    int16_t pitch;
    uint16_t sampleNumber;
  };
  // Rows are in instrument order. Instrument 1 plays sample number 0, the 16-bit one, whose 85
  // points plus three zeros make the header's 88.
  const Sample table[] = {{0, 84, 0x0C, 54, 4608, 0},
                          {0, 84, 0x08, 15, 4608, 1},
                          {0, 521, 0x00, 48, -128, 2},
                          {0, 534, 0x00, 64, -68, 3},
                          {203, 660, 0x08, 64, -58, 4}};
  const uint8_t volumeEnvelope[] = {0, 255, 0, 255, 1, 0, 64, 0, 1, 0, 64, 0};
  const uint8_t panningEnvelope[] = {0, 255, 0, 255, 1, 0, 32, 0, 1, 0, 32, 0};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE("instrument " + std::to_string(i + 1));
    const uint8_t* inst = image.data() + instruments[i];
    EXPECT_EQ(InstrumentSampleCount(inst), 1u);
    // Every note maps to the instrument's only sample, index 0.
    for (uint32_t n = 1; n <= kNotesInMap; ++n) EXPECT_EQ(InstrumentNoteSample(inst, n), 0) << "note " << n;
    EXPECT_EQ(InstrumentFadeoutStep(inst), 65535);
    EXPECT_EQ(ReadU32(inst + instrument_offset::vibratoType), 0u);
    EXPECT_TRUE(std::equal(std::begin(volumeEnvelope), std::end(volumeEnvelope), InstrumentVolumeEnvelope(inst)));
    EXPECT_TRUE(std::equal(std::begin(panningEnvelope), std::end(panningEnvelope), InstrumentPanningEnvelope(inst)));
    // Past the twelve bytes listed above, the volume envelope record must be zero up to
    // kEnvelopeRecordSize.
    const uint8_t* restOfEnvelopes = InstrumentVolumeEnvelope(inst) + sizeof volumeEnvelope;
    EXPECT_TRUE(std::all_of(restOfEnvelopes, restOfEnvelopes + kEnvelopeRecordSize - sizeof volumeEnvelope,
                            [](uint8_t b) { return b == 0; }));
    const SampleRecord r = ReadSampleRecord(InstrumentSampleRecord(inst, 0));
    EXPECT_EQ(r.loopStart, table[i].loopStart);
    EXPECT_EQ(r.endPoint, table[i].endPoint);
    EXPECT_EQ(r.typeFlags, table[i].typeFlags);
    EXPECT_EQ(r.defaultVolume, table[i].defaultVolume);
    EXPECT_EQ(r.defaultPanning, 128);
    EXPECT_EQ(r.pitch, table[i].pitch);
    EXPECT_EQ(r.sampleNumber, table[i].sampleNumber);
    EXPECT_EQ(r.reserved, 0x20);
  }

  // The 8-bit block as stored begins with the differences 93 05 05 05.
  const uint8_t firstStored[] = {0x93, 0x05, 0x05, 0x05};
  EXPECT_TRUE(std::equal(std::begin(firstStored), std::end(firstStored), image.begin() + s));

  // Guard points, once decoded: a loop's start repeated at endPoint, a
  // one-shot's last point repeated, and the unplayed zeros after them.
  std::vector<uint8_t> decoded = image;
  // The points are read from the copy after LoadModule, which turns the stored differences into
  // points there. The header read earlier still gives the offsets.
  auto state = std::make_unique<PlayerState>();
  ASSERT_EQ(LoadModule(*state, decoded.data()), 0u);
  auto point8 = [&](int sample, uint32_t i) { return static_cast<int8_t>(decoded[h.sampleTable[sample] + i]); };
  auto point16 = [&](uint32_t i) { return ReadI16(decoded.data() + h.sampleTable[0] + 2 * i); };
  EXPECT_EQ(point16(84), point16(0));
  for (uint32_t i = 85; i < 88; ++i) EXPECT_EQ(point16(i), 0) << i;
  // Sample 1 loops from 0, so its guard at endPoint 84 repeats point 0.
  EXPECT_EQ(point8(1, 84), point8(1, 0));
  // One-shot samples repeat their last played point at endPoint.
  EXPECT_EQ(point8(2, 521), point8(2, 520));
  EXPECT_EQ(point8(3, 534), point8(3, 533));
  // Sample 4 loops from 203, so its guard at 660 repeats point 203.
  EXPECT_EQ(point8(4, 660), point8(4, 203));
  for (uint32_t i = 661; i < 666; ++i) EXPECT_EQ(point8(4, i), 0) << i;
  const int8_t firstPoints[] = {-109, -104, -99, -94};
  // 0x93 read as signed is -109. Adding each stored difference of 5 gives -104, -99 and -94.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(point8(1, i), firstPoints[i]);
}

TEST(DemoSong, CarriedImageUnpacksToTheSheetAndIsValid) {
  ASSERT_GE(kDemoPackedImageSize, kPackedHeaderSize) << "tunedemo carries no packed image";
  // Bytes 6 to 9 of the packed header hold the checksum. If it were zero, the check of the
  // unpacked data could not be told apart from a skipped check.
  EXPECT_NE(ReadU32(kDemoPackedImage + 6), 0u) << "the checksum must be checked";
  const std::vector<uint8_t> image = CarriedImage();
  ASSERT_FALSE(image.empty()) << "the carried image does not unpack";
  EXPECT_EQ(image, SheetImage());

  convert::SongFile file;
  std::string error;
  const std::vector<uint8_t> packed(kDemoPackedImage, kDemoPackedImage + kDemoPackedImageSize);
  // Opening the raw packed bytes as a song must recognise the packed image and yield the same
  // unpacked image.
  EXPECT_TRUE(convert::OpenSongBytes("demo", packed, file, error)) << error;
  EXPECT_EQ(file.image, image);
}

// Renders `frames` frames of the module playing from `order` into one
// interleaved buffer.
std::vector<int32_t> Render(std::vector<uint8_t> image, uint32_t order, uint32_t frames) {
  // TunePlay, RenderAudio and TuneStop take no state, so they act on the state handed to
  // LoadModule. The binding is cleared before that state is freed at return.
  auto state = std::make_unique<PlayerState>();
  EXPECT_EQ(LoadModule(*state, image.data()), 0u);
  TunePlay(order);
  std::vector<int32_t> out(2 * static_cast<size_t>(frames));
  for (uint32_t done = 0; done < frames;) {
    // Renders in chunks of at most 4096 frames. Each frame is two interleaved samples, so `done`
    // frames sit at index 2 * done.
    const uint32_t n = std::min<uint32_t>(4096, frames - done);
    RenderAudio(n, out.data() + 2 * static_cast<size_t>(done));
    done += n;
  }
  TuneStop();
  BindEngineState(nullptr);
  return out;
}

TEST(DemoSong, BothOrdersSoundWellClearOfTheClamp) {
  const std::vector<uint8_t> image = SheetImage();
  // 64 rows of 9 ticks of 882 frames (tempo 125) per order.
  constexpr uint32_t kOrderFrames = 64 * 9 * 882;
  // Both orders in one pass: 2 × 508032 frames, because kOrderFrames is 64 × 9 × 882.
  const std::vector<int32_t> pass = Render(image, 0, 2 * kOrderFrames);
  for (int order = 0; order < 2; ++order) {
    SCOPED_TRACE("order " + std::to_string(order));
    const auto begin = pass.begin() + 2 * order * static_cast<ptrdiff_t>(kOrderFrames);
    const auto end = begin + 2 * kOrderFrames;
    int32_t peak = 0;
    double energy = 0;
    for (auto it = begin; it != end; ++it) {
      peak = std::max(peak, std::abs(*it));
      energy += static_cast<double>(*it) * *it;
    }
    // The RMS is taken over every left and right value of the order, 2 × 508032 of them.
    const double rms = std::sqrt(energy / (2.0 * kOrderFrames));
    EXPECT_LT(peak, 30000) << "too close to the clamp at 32500";
    EXPECT_GT(rms, 1500) << "too quiet";
  }

  // tunedemo restarts at order 1: from its second beat on, order 1 started on
  // its own sounds exactly as it does within the pass.
  const std::vector<int32_t> alone = Render(image, 1, kOrderFrames);
  // One beat of 4 rows is 4 × 9 × 882 = 31752 frames. The first beat is skipped because, within
  // the pass, sounds started in order 0 may still ring there.
  constexpr size_t kBeat = 4 * 9 * 882;
  // Indices are doubled for the interleaved stereo. Order 1's second beat starts at frame
  // kOrderFrames + kBeat in the pass and at kBeat when order 1 is played alone.
  EXPECT_TRUE(std::equal(alone.begin() + 2 * kBeat, alone.end(), pass.begin() + 2 * (kOrderFrames + kBeat)));
}

std::string TempPath(const char* name) {
  // The process id in the name keeps concurrent test processes from sharing files.
  return (std::filesystem::temp_directory_path() / (std::string("tune_demo_test_") + std::to_string(::getpid()) + "_" + name)).string();
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int RunTune(const std::string& arguments) {
  // The command goes through the shell with standard error discarded. The raw status from system
  // is returned, so callers only compare it with zero.
  return std::system((std::string(TUNE_TOOL_PATH) + " " + arguments + " 2>/dev/null").c_str());
}

TEST(TuneDemo, WritesTheCarriedBytes) {
  const std::string out = TempPath("carried.qv");
  std::remove(out.c_str());
  ASSERT_EQ(RunTune("demo -o " + out), 0);
  // The file written by `tune demo` must be byte for byte the packed image tunedemo carries.
  EXPECT_EQ(ReadFile(out), std::vector<uint8_t>(kDemoPackedImage, kDemoPackedImage + kDemoPackedImageSize));
  std::remove(out.c_str());
}

TEST(TuneDemo, CompilesASongDirectory) {
  const std::string out = TempPath("sheet.img");
  std::remove(out.c_str());
  ASSERT_EQ(RunTune("demo --song " + kSongDir + " --image -o " + out), 0);
  EXPECT_EQ(ReadFile(out), SheetImage());
  std::remove(out.c_str());

  // A directory without a sheet: an error, and no file.
  EXPECT_NE(RunTune("demo --song " + TempPath("no_such_dir") + " --image -o " + out), 0);
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(SongSheet, ReportsTheLineAndTheProblem) {
  const std::string ok =
      "song\n  channels 2\n  orders 0\n"
      "sample 0\n  bits 8\n  length 4\n  loop 0\n  lines 0 0 4 40\n"
      "instrument 1\n  plays sample 0\n  volume 40\n"
      "pattern 0 rows 4\n  00  C-4 01 .. ... | --- .. 30 A02\n";
  ModuleDescription d;
  std::string error;
  ASSERT_TRUE(song::CompileSongSheet(ok, "ok.txt", d, error)) << error;
  ASSERT_EQ(d.patterns.size(), 1u);
  ASSERT_EQ(d.patterns[0].rows.size(), 4u);
  ASSERT_EQ(d.patterns[0].rows[0].size(), 2u);
  const BuilderEvent& e = d.patterns[0].rows[0][1];
  // The second cell has no note, volume-column byte 0x30, and effect A02, read as effect 10 with
  // parameter 2.
  EXPECT_TRUE(e.hasVolume && e.hasEffect && !e.hasNote);
  EXPECT_EQ(e.volume, 0x30);
  EXPECT_EQ(e.effect, 10);
  EXPECT_EQ(e.param, 2);
  EXPECT_EQ(d.patterns[0].rows[0][0].note, 49);
  // A length of 4 gives four points. The fifth is the guard, which for a loop from 0 repeats point
  // 0.
  EXPECT_EQ(d.instruments[0].samples[0].points, (std::vector<int16_t>{0, 10, 20, 30, 0}));

  struct Case {
    std::string from, to, message;
  };
  const Case cases[] = {
      {"C-4 01 .. ...", "C-4 01 .. 4G1", "sample.txt:13: bad effect parameter 'G1' (two hex digits)"},
      {"C-4 01 .. ...", "H-4 01 .. ...", "sample.txt:13: bad note 'H-4' (C-4, C#4, === or ---)"},
      {"C-4 01", "C-4 02", "sample.txt: pattern 0 names instrument 2, which is not defined"},
      {"  00 ", "  04 ", "sample.txt:13: row 04 is outside 0..3"},
      {"--- .. 30 A02", "--- .. 30 A02 | --- .. .. A01", "sample.txt:13: more cells than the song's 2 channels"},
      {"plays sample 0", "plays sample 1",
       "sample.txt: instrument 1 needs a defined sample (plays sample NUMBER)"},
      {"  loop 0\n", "  loop 4\n", "sample.txt:7: the loop must start before the length"},
      {"orders 0", "orders 0 1", "sample.txt: order list names pattern 1, which is not defined"},
  };
  for (const Case& c : cases) {
    std::string text = ok;
    // Only the first occurrence of `from` is replaced, and each `from` is chosen so that it first
    // appears on the line meant.
    text.replace(text.find(c.from), c.from.size(), c.to);
    // The same error string and description are reused, so the error is cleared before each case
    // and then compared whole.
    error.clear();
    EXPECT_FALSE(song::CompileSongSheet(text, "sample.txt", d, error)) << c.to;
    EXPECT_EQ(error, c.message);
  }
}

}  // namespace
}  // namespace tune
