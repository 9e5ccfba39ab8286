// tune play through SDL's disk and dummy drivers (SDL's own environment
// variables pick them), which need no sound hardware.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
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

// ---- the command --------------------------------------------------------------

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Melody() {
  ModuleDescription d;
  d.channelCount = 2;
  d.instruments.push_back(test::SingleSampleInstrument(test::RampSample(100, kSampleForwardLoop, 20)));
  d.patterns.push_back(test::ParsePattern({"C-4 01 | E-5 01", "D-4 .. | ...", "E-4 .. | G-4 01 v20", "... | ==="}));
  d.orders = {0, 0};
  return BuildModuleImage(d);
}

// What the device must receive: the song rendered here in one call.
std::vector<uint8_t> RenderHere(std::vector<uint8_t> image, uint32_t frames, uint8_t volume) {
  auto state = std::make_unique<PlayerState>();
  EXPECT_EQ(LoadModule(*state, image.data()), 0u);
  TuneSetVolume(volume);
  TunePlay(0);
  std::vector<int32_t> mix(2 * size_t{frames});
  RenderAudio(frames, mix.data());
  std::vector<uint8_t> pcm(4 * size_t{frames});
  ClipToPcm16(mix.data(), pcm.data(), frames * 4);
  BindEngineState(nullptr);
  return pcm;
}


struct ToolRun {
  int exitCode = -1;
  std::string out, err;
};

class PlayCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tune_play_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs `tune play ARGS` with standard input from /dev/null (no terminal).
  ToolRun Play(const std::string& environment, const std::string& args) {
    const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
    const std::string command = "env " + environment + " timeout 60 " + TUNE_TOOL_PATH + " play " +
                                args + " </dev/null >" + out.string() + " 2>" + err.string();
    const int status = std::system(command.c_str());
    ToolRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::vector<uint8_t> o = ReadBytes(out), e = ReadBytes(err);
    run.out.assign(o.begin(), o.end());
    run.err.assign(e.begin(), e.end());
    return run;
  }

  std::string Song(const std::vector<uint8_t>& image) {
    const fs::path path = dir_ / "song.tkm";
    WriteBytes(path, image);
    return path.string();
  }

  fs::path dir_;
};

TEST_F(PlayCommand, DeviceThatCannotBeOpenedGivesOneLineAndExitCode1) {
  const ToolRun run = Play("SDL_AUDIODRIVER=no_such_driver", Song(Melody()) + " --seconds 1");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("tune play: cannot", 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

TEST_F(PlayCommand, BadInputIsRefusedBeforeTheDeviceOpens) {
  const fs::path junk = dir_ / "junk.bin";
  WriteBytes(junk, std::vector<uint8_t>(100, 7));
  ToolRun run = Play("SDL_AUDIODRIVER=dummy", junk.string());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find(junk.string()), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;

  run = Play("SDL_AUDIODRIVER=dummy", Song(Melody()) + " --order 2");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("order 2"), std::string::npos) << run.err;
}

TEST_F(PlayCommand, DiskDriverCapturesTheRenderedSongAfterOneBufferOfSilence) {
  const std::vector<uint8_t> image = Melody();
  const fs::path capture = dir_ / "capture.raw";
  const ToolRun run = Play("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + capture.string(),
                       Song(image) + " --seconds 2 --volume 50");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Half a second of music, which two seconds of playing cover with room to
  // spare on a busy machine.
  constexpr uint32_t kFrames = 22050;
  const std::vector<uint8_t> expected = RenderHere(image, kFrames, 32);
  const std::vector<uint8_t> bytes = ReadBytes(capture);
  ASSERT_GE(bytes.size(), 65536u + 4 * kFrames);
  // The buffer's first round is the silence TuneInit wrote. The music then
  // follows from its first frame, unless the streaming thread's first pass
  // came before the start of playback and rendered some steps of silence
  // (on a busy machine, many).
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 65536), std::vector<uint8_t>(65536, 0));
  bool found = false;
  for (size_t start = 65536; !found && start + expected.size() <= bytes.size(); start += 32) {
    const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(start);
    found = std::equal(expected.begin(), expected.end(), from);
    if (std::any_of(from, from + 32, [](uint8_t b) { return b != 0; })) break;
  }
  EXPECT_TRUE(found);
}

TEST_F(PlayCommand, WithoutATerminalPlaysUntilTheSongComesBack) {
  ModuleDescription d;
  d.initialSpeed = 1;
  d.initialTempo = 255;
  d.instruments.push_back(test::SingleSampleInstrument(test::RampSample(100, kSampleForwardLoop)));
  d.patterns.push_back(test::ParsePattern({"C-4 01", "", "E-4 01", ""}));
  d.orders = {0, 0};
  // Eight rows of about 10 ms: the song comes back well within a second.
  const ToolRun run = Play("SDL_AUDIODRIVER=dummy", Song(BuildModuleImage(d)));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

TEST_F(PlayCommand, FilesThatCannotBeReadAreSkippedAndTheExitCodeSaysSo) {
  const fs::path junk = dir_ / "junk.bin";
  WriteBytes(junk, std::vector<uint8_t>(100, 7));
  const fs::path missing = dir_ / "missing.xm";
  const fs::path capture = dir_ / "capture.raw";
  const ToolRun run = Play("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + capture.string(),
                           junk.string() + " " + Song(Melody()) + " " + missing.string() + " --seconds 1");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  // One line for each, in order, and the song between them played.
  const size_t first = run.err.find(junk.string() + ": ");
  const size_t second = run.err.find(missing.string() + ": cannot open file");
  EXPECT_NE(first, std::string::npos) << run.err;
  EXPECT_NE(second, std::string::npos) << run.err;
  EXPECT_LT(first, second);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
  const std::vector<uint8_t> bytes = ReadBytes(capture);
  EXPECT_TRUE(std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; }));
}

TEST_F(PlayCommand, LoopPlaysEachSongOnUntilItsSeconds) {
  ModuleDescription d;
  d.initialSpeed = 1;
  d.initialTempo = 255;
  d.instruments.push_back(test::SingleSampleInstrument(test::RampSample(100, kSampleForwardLoop)));
  d.patterns.push_back(test::ParsePattern({"C-4 01", "", "E-4 01", ""}));
  const std::string song = Song(BuildModuleImage(d));  // about 40 ms long
  const fs::path capture = dir_ / "capture.raw";
  const ToolRun run = Play("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + capture.string(),
                           song + " --loop --shuffle --seconds 1");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Played on well past the song's end: the buffer's first round of
  // silence, then most of a second.
  const std::vector<uint8_t> bytes = ReadBytes(capture);
  EXPECT_GE(bytes.size(), 65536u + 4u * 44100u * 8u / 10u);
  ASSERT_GE(bytes.size(), 65536u + 4u * 44100u * 6u / 10u + 4096u);
  const auto late = bytes.begin() + 65536 + 4 * 44100 * 6 / 10;  // at 0.6 s
  EXPECT_TRUE(std::any_of(late, late + 4096, [](uint8_t b) { return b != 0; }));
}

}  // namespace
}  // namespace tune
