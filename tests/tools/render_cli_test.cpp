/*
 * Tests `tune render` by running the built tool in a fresh temporary directory for each test and
 * comparing its files, standard output and standard error with samples rendered in this process
 * through the same engine calls. Songs are module images built from pattern text with the module
 * builder. RenderCommand creates and removes the directory and runs the tool there with both
 * streams captured to files. SongOnce gets the length of one play-through from the size of a raw
 * output. The cases cover the WAV header, independence from the pass size, output to standard
 * output, length options, the volume map, failures that leave no file, and where a song ends.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "engine/engine.h"
#include "module/builder.h"
#include "module/module.h"
#include "tests/support/song_text.h"

namespace tune {
namespace {

namespace fs = std::filesystem;

// 44100 Hz × 2.5 / 125 = 882; the same rule at tempo 120 gives the 918.75 frames used elsewhere.
constexpr uint32_t kTick125 = 882;  // frames per tick at tempo 125

// Reads the whole file; a file that cannot be opened reads as an empty vector, which the tests
// compare against as well.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A two-channel song of `orders` with looping 8- and 16-bit samples, speed 2.
std::vector<uint8_t> Song(std::vector<BuilderPattern> patterns, std::vector<uint8_t> orders = {0}) {
  // Instruments are numbered 01 and 02 in the pattern text in the order they are pushed here: the
  // 8-bit forward loop first, then the 16-bit ping-pong one.
  ModuleDescription d;
  d.channelCount = 2;
  d.initialSpeed = 2;
  d.orders = std::move(orders);
  d.instruments.push_back(test::SingleSampleInstrument(test::RampSample(100, kSampleForwardLoop, 20)));
  d.instruments.push_back(
      test::SingleSampleInstrument(test::RampSample(90, kSample16Bit | kSamplePingPong, 30)));
  d.patterns = std::move(patterns);
  return BuildModuleImage(d);
}

std::vector<uint8_t> Melody() {
  // Orders 0 and 1 play these two patterns of 4 rows each at speed 2, so one play-through is 2 × 4
  // × 2 × 882 = 14112 frames.
  return Song({test::ParsePattern({"C-4 01 | E-5 02", "D-4 .. | ...", "E-4 .. | G-4 02 v20", "... | ..."}),
               test::ParsePattern({"G-3 02 | C-5 01", "... | A-4 ..", "=== | ...", "C-4 01 | ..."})},
              {0, 1});
}

// Renders `image` in this process the way the streaming thread would, in
// one call: load, volume, play, RenderAudio, ClipToPcm16.
std::vector<uint8_t> RenderHere(std::vector<uint8_t> image, uint32_t frames, uint8_t volume = 64) {
  // The state is bound to the engine by LoadModule, which must return 0; the free Tune* calls then
  // act on it.
  auto state = std::make_unique<PlayerState>();
  EXPECT_EQ(LoadModule(*state, image.data()), 0u);
  TuneSetVolume(volume);
  TunePlay(0);
  // Mix buffer of two 32-bit values per frame, left and right; ClipToPcm16 is given the byte count
  // of the 16-bit stereo output, 4 per frame.
  std::vector<int32_t> mix(2 * static_cast<size_t>(frames));
  RenderAudio(frames, mix.data());
  std::vector<uint8_t> pcm(4 * static_cast<size_t>(frames));
  ClipToPcm16(mix.data(), pcm.data(), frames * 4);
  // Clears the engine's binding before `state` is freed on return.
  BindEngineState(nullptr);
  return pcm;
}


class RenderCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent runs apart; anything left by an earlier run is
    // removed first.
    dir_ = fs::temp_directory_path() /
           ("tune_render_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Input(const std::vector<uint8_t>& image, const std::string& name = "song.tkz") {
    WriteBytes(dir_ / name, image);
    return dir_ / name;
  }

  // Runs `tune render ARGS` in the test's directory; returns the exit code.
  int Run(const std::string& args) {
    // Running inside the directory lets arguments use bare names, and the default output name
    // lands there too; a status not from a normal exit becomes -1.
    const std::string command = "cd '" + dir_.string() + "' && '" TUNE_TOOL_PATH "' render " + args +
                                " > stdout.bin 2> stderr.txt";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::vector<uint8_t> Out(const std::string& name) { return ReadBytes(dir_ / name); }
  std::string Err() {
    const auto bytes = Out("stderr.txt");
    return {bytes.begin(), bytes.end()};
  }
  // The files in the directory other than the input and the captured streams.
  std::vector<std::string> Outputs() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      // Anything listed here was written by the tool, so an empty list proves a failed run wrote
      // nothing.
      if (name != "song.tkz" && name != "stdout.bin" && name != "stderr.txt") names.push_back(name);
    }
    return names;
  }

  fs::path dir_;
};

TEST_F(RenderCommand, WavHeaderAndSamplesAreWhatTheStreamingThreadWouldSend) {
  Input(Melody());
  ASSERT_EQ(Run("song.tkz -o out.wav --frames 5000"), 0) << Err();
  const auto wav = Out("out.wav");
  // A 44-byte header followed by 4 bytes per frame.
  ASSERT_EQ(wav.size(), 44u + 5000 * 4);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  // RIFF size counts everything after its first 8 bytes: 36 header bytes plus the data.
  EXPECT_EQ(ReadU32(wav.data() + 4), 36u + 5000 * 4);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(ReadU32(wav.data() + 16), 16u);
  EXPECT_EQ(ReadU16(wav.data() + 20), 1);  // PCM
  EXPECT_EQ(ReadU16(wav.data() + 22), 2);
  EXPECT_EQ(ReadU32(wav.data() + 24), 44100u);
  // Byte rate is 44100 frames × 4 bytes, and block align at offset 32 is 4 bytes per frame.
  EXPECT_EQ(ReadU32(wav.data() + 28), 44100u * 4);
  EXPECT_EQ(ReadU16(wav.data() + 32), 4);
  EXPECT_EQ(ReadU16(wav.data() + 34), 16);
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  EXPECT_EQ(ReadU32(wav.data() + 40), 5000u * 4);
  EXPECT_EQ(std::vector<uint8_t>(wav.begin() + 44, wav.end()), RenderHere(Melody(), 5000));
  EXPECT_TRUE(Out("stdout.bin").empty());
  // No progress bar when stderr is not a terminal: only the closing line.
  EXPECT_EQ(Err(), "song.tkz: wrote 20044 bytes to out.wav (WAVE, 16-bit stereo 44100 Hz, 0:00.11)\n");
}

TEST_F(RenderCommand, BytesDoNotDependOnThePassSize) {
  Input(Melody());
  ASSERT_EQ(Run("song.tkz -o whole.raw --frames 40000"), 0) << Err();
  const auto whole = Out("whole.raw");
  ASSERT_EQ(whole.size(), 40000u * 4);
  // Pass sizes of one frame, a few frames, just under and just over one 882-frame tick, and a
  // large size that divides neither.
  for (const char* pass : {"1", "7", "881", "883", "16375"}) {
    ASSERT_EQ(Run(std::string("song.tkz -o part.raw --frames 40000 --pass-frames ") + pass), 0) << Err();
    EXPECT_EQ(Out("part.raw"), whole) << "pass " << pass;
  }
  EXPECT_NE(whole, std::vector<uint8_t>(whole.size(), 0));
  // The song-once length is found without changing a sample either.
  ASSERT_EQ(Run("song.tkz -o once.raw"), 0) << Err();
  ASSERT_EQ(Run("song.tkz -o once7.raw --pass-frames 7"), 0) << Err();
  EXPECT_EQ(Out("once7.raw"), Out("once.raw"));
  const auto once = Out("once.raw");
  ASSERT_LE(once.size(), whole.size());
  EXPECT_TRUE(std::equal(once.begin(), once.end(), whole.begin()));
}

TEST_F(RenderCommand, StandardOutputCarriesOnlyTheSamples) {
  Input(Melody());
  ASSERT_EQ(Run("song.tkz -o - --frames 3000"), 0) << Err();
  EXPECT_EQ(Out("stdout.bin"), RenderHere(Melody(), 3000));
  EXPECT_TRUE(Outputs().empty());
}

TEST_F(RenderCommand, LengthFromFramesOrRoundedSecondsAndTheDefaultName) {
  Input(Melody());
  // 0.5 s × 44100 = 22050 frames; with no -o the output is named after the input with a .wav
  // extension.
  ASSERT_EQ(Run("song.tkz --seconds 0.5"), 0) << Err();
  EXPECT_EQ(Out("song.wav").size(), 44u + 22050 * 4);
  ASSERT_EQ(Run("song.tkz -o a.raw --seconds 0.0000114"), 0) << Err();  // 0.503 frames
  EXPECT_EQ(Out("a.raw").size(), 4u);
  ASSERT_EQ(Run("song.tkz -o b.raw --seconds 0.0000113"), 0) << Err();  // 0.498 frames
  EXPECT_EQ(Out("b.raw").size(), 0u);
  // The upper-case extension still writes raw samples: zero frames give zero bytes and no 44-byte
  // header.
  ASSERT_EQ(Run("song.tkz -o c.RAW --frames 0"), 0) << Err();
  EXPECT_EQ(Out("c.RAW").size(), 0u);
}

// The 0–100 volume is divided by 1.5625 (100 / 64) and truncated: 100 → 64, 50 → 32, 99 → 63.
TEST_F(RenderCommand, VolumeIsMappedAsTheHostMapsIt) {
  Input(Melody());
  ASSERT_EQ(Run("song.tkz -o full.raw --frames 4000 --volume 100"), 0) << Err();
  EXPECT_EQ(Out("full.raw"), RenderHere(Melody(), 4000, 64));
  ASSERT_EQ(Run("song.tkz -o half.raw --frames 4000 --volume 50"), 0) << Err();
  EXPECT_EQ(Out("half.raw"), RenderHere(Melody(), 4000, 32));
  ASSERT_EQ(Run("song.tkz -o most.raw --frames 4000 --volume 99"), 0) << Err();
  EXPECT_EQ(Out("most.raw"), RenderHere(Melody(), 4000, 63));  // 99 / 1.5625 = 63.36
  EXPECT_NE(Out("half.raw"), Out("full.raw"));
}

TEST_F(RenderCommand, BadInputAndOptionsFailCleanlyWithoutOutput) {
  Input(Melody());
  // Volume out of range, both length options at once, or an unknown extension each give a nonzero
  // status.
  EXPECT_NE(Run("song.tkz -o x.wav --volume 101"), 0);
  EXPECT_NE(Run("song.tkz -o x.wav --volume -1"), 0);
  EXPECT_NE(Run("song.tkz -o x.wav --frames 10 --seconds 1"), 0);
  EXPECT_NE(Run("song.tkz -o x.mp3 --frames 10"), 0);
  EXPECT_NE(Err().find("x.mp3"), std::string::npos);
  EXPECT_TRUE(Outputs().empty());

  // A truncated image fails with status 1 and a single error line that begins with the input's
  // name.
  std::vector<uint8_t> broken = Melody();
  broken.resize(5000);
  WriteBytes(dir_ / "song.tkz", broken);
  EXPECT_EQ(Run("song.tkz -o x.wav --frames 10"), 1);
  const std::string err = Err();
  EXPECT_EQ(err.rfind("song.tkz", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_TRUE(Outputs().empty());

  Input(Melody());
  // An output path whose directory does not exist fails with status 1 and names that path.
  EXPECT_EQ(Run("song.tkz -o missing/dir/x.wav --frames 10"), 1);
  EXPECT_NE(Err().find("missing/dir/x.wav"), std::string::npos);
  EXPECT_TRUE(Outputs().empty());
}

// Frames of one rendering of the song, read from the raw output.
class SongOnce : public RenderCommand {
 protected:
  void SetUp() override {
    RenderCommand::SetUp();
  }
  // Writes `image` as song.tkz and renders it once with no length option; 4 bytes per frame.
  size_t Frames(const std::vector<uint8_t>& image, const std::string& extra = "") {
    Input(image);
    EXPECT_EQ(Run("song.tkz -o once.raw " + extra), 0) << Err();
    return Out("once.raw").size() / 4;
  }
};

TEST_F(SongOnce, EndsAtTheEndOfTheOrderList) {
  // 2 orders of 4 rows at speed 2.
  EXPECT_EQ(Frames(Melody()), 2u * 4 * 2 * kTick125);
  // Started at order 1, the song ends where the order list does.
  EXPECT_EQ(Frames(Melody(), "--order 1"), 1u * 4 * 2 * kTick125);
}

TEST_F(SongOnce, EndsAtAJumpBackButNotAtThePatternLoopRepeats) {
  const auto jump = Song({test::ParsePattern({"C-4 01", "...", "...", "..."}),
                          test::ParsePattern({"...", "... .. ... B00", "...", "..."})},
                         {0, 1});
  // B00 on row 1 of order 1 jumps back to order 0, which ends the play-through there: 4 + 2 = 6
  // rows.
  EXPECT_EQ(Frames(jump), 6u * 2 * kTick125);  // order 0 rows 0..3, order 1 rows 0..1

  // Rows 0, 1, 2, 1, 2, 1, 2, 3, then the end of the order list.
  const auto loop = Song({test::ParsePattern({"C-4 01", "... .. ... E60", "... .. ... E62", "..."})});
  EXPECT_EQ(Frames(loop), 8u * 2 * kTick125);

  // A break into the middle of the next order: rows 0, 1 of order 0, then
  // rows 2, 3 of order 1.
  const auto brk = Song({test::ParsePattern({"C-4 01", "... .. ... D02", "...", "..."}),
                         test::ParsePattern({"...", "...", "...", "..."})},
                        {0, 1});
  // D02 on row 1 ends order 0 after rows 0 and 1 and starts order 1 at row 2: 2 + 2 = 4 rows.
  EXPECT_EQ(Frames(brk), 4u * 2 * kTick125);
}

}  // namespace
}  // namespace tune
