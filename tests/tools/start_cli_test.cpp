// Where `tune render`, `tune play` and `tune info` start a song: --order,
// --start and --subsong, as commands with their exit status, what they say
// and what they leave on disk; and the frames a started song renders, which
// are those of the song played through from its start.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "module/builder.h"
#include "tests/support/song_text.h"

namespace tune {
namespace {

namespace fs = std::filesystem;

constexpr int kUsage = -2;  // any status of a usage error: neither 0 nor 1

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

ModuleDescription Song(std::vector<BuilderPattern> patterns, std::vector<uint8_t> orders) {
  ModuleDescription d;
  d.channelCount = 2;
  d.orders = std::move(orders);
  d.instruments.push_back(test::SingleSampleInstrument(test::RampSample(5000)));
  d.instruments.push_back(test::SingleSampleInstrument(test::RampSample(100, kSampleForwardLoop, 20)));
  d.patterns = std::move(patterns);
  return d;
}

// Speed 3 and tempo 120 set in the first row; later orders play notes that
// take their instrument from earlier ones.
std::vector<uint8_t> StatefulSong() {
  return BuildModuleImage(Song({test::ParsePattern({"C-4 01 ... F03 | E-4 02 ... F78", "", "D-4 .. | ...", ""}),
                                test::ParsePattern({"E-4 .. | C-4 ..", "", "", "... .. ... A02"}),
                                test::ParsePattern({"G-4 .. | ...", "", "", ""})},
                               {0, 1, 2}));
}

// Three songs behind one order list, as game modules have them: order 0
// loops on itself; orders 1 and 2 loop back to 1; order 3 loops on itself.
std::vector<uint8_t> ThreeSubsongs() {
  return BuildModuleImage(Song({test::ParsePattern({"C-4 01 ... F03", "", "", "... .. ... B00"}),
                                test::ParsePattern({"E-4 02 ... F04", "", "", ""}),
                                test::ParsePattern({"G-4 01", "", "", "... .. ... B01"}),
                                test::ParsePattern({"C-5 02", "... .. ... B03"})},
                               {0, 1, 2, 3}));
}

// One pattern of 64 rows at speed 6: 7.68 seconds.
std::vector<uint8_t> LongSong() {
  std::vector<std::string_view> rows(64, "");
  rows[0] = "C-4 01";
  return BuildModuleImage(Song({test::ParsePattern(rows)}, {0}));
}

std::vector<uint8_t> OneOrder() {
  return BuildModuleImage(Song({test::ParsePattern({"C-4 01", ""})}, {0}));
}

class StartCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tune_start_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WriteBytes(dir_ / "state.tkz", StatefulSong());
    WriteBytes(dir_ / "three.tkz", ThreeSubsongs());
    WriteBytes(dir_ / "one.tkz", OneOrder());
    WriteBytes(dir_ / "long.tkz", LongSong());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs `tune ARGS` in the test's directory (no sound device: SDL's dummy
  // driver); returns the exit status.
  int Run(const std::string& args) {
    const std::string command = "cd '" + dir_.string() + "' && SDL_AUDIODRIVER=dummy '" TUNE_TOOL_PATH "' " +
                                args + " > stdout.txt 2> stderr.txt < /dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Text(const std::string& name) {
    const std::vector<uint8_t> bytes = ReadBytes(dir_ / name);
    return {bytes.begin(), bytes.end()};
  }
  // The files beside the songs and the captured streams.
  std::set<std::string> Left() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.find(".tkz") == std::string::npos && name != "stdout.txt" && name != "stderr.txt")
        names.insert(name);
    }
    return names;
  }
  std::vector<uint8_t> Frames(const std::string& name) { return ReadBytes(dir_ / name); }

  fs::path dir_;
};

TEST_F(StartCommands, CaseTable) {
  const struct {
    std::string command;
    int status;
    std::set<std::string> left;
    std::string said;  // in what the command writes to standard error, "" nothing asked
  } cases[] = {
      {"render state.tkz --order 3 -o x.wav", 1, {}, "state.tkz: order 3 is beyond the song's 3 orders"},
      {"render one.tkz --order 1 -o x.wav", 1, {}, "one.tkz: order 1 is beyond the song's 1 order\n"},
      {"play one.tkz --order 1", 1, {}, "one.tkz: order 1 is beyond the song's 1 order\n"},
      {"render state.tkz --order 2 -o x.wav", 0, {"x.wav"}, ""},
      {"render long.tkz --start 7 -o x.raw", 0, {"x.raw"}, ""},
      {"render long.tkz --start 0:07.5 -o x.raw", 0, {"x.raw"}, ""},
      {"render long.tkz --start 7.25 -o x.raw", 0, {"x.raw"}, ""},
      {"render long.tkz --start 0:08 -o x.raw", 1, {}, "long.tkz: 0:08.0 is past the end of the song (0:07.6)\n"},
      {"play long.tkz --start 1:00", 1, {}, "past the end of the song"},
      {"render long.tkz --start 1:5 -o x.raw", kUsage, {}, "is not a time"},
      {"render long.tkz --start -3 -o x.raw", kUsage, {}, ""},
      {"render long.tkz --start 1:60 -o x.raw", kUsage, {}, "is not a time"},
      {"render long.tkz --start 1 --order 0 -o x.raw", kUsage, {}, ""},
      {"render three.tkz --subsong 3 -o x.raw", 0, {"x.raw"}, ""},
      {"render three.tkz --subsong 4 -o x.raw", 1, {}, "three.tkz: subsong 4 is beyond the song's 3 subsongs"},
      {"render one.tkz --subsong 2 -o x.raw", 1, {}, "one.tkz: subsong 2 is beyond the song's 1 subsong\n"},
      {"play three.tkz --subsong 4", 1, {}, "beyond the song's 3 subsongs"},
      {"render three.tkz --subsong 0 -o x.raw", kUsage, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    for (const std::string& name : Left()) fs::remove(dir_ / name);
    const int status = Run(c.command);
    if (c.status == kUsage) {
      EXPECT_TRUE(status != 0 && status != 1) << status;
    } else {
      EXPECT_EQ(status, c.status) << Text("stderr.txt");
    }
    EXPECT_EQ(Left(), c.left);
    if (!c.said.empty()) {
      EXPECT_NE(Text("stderr.txt").find(c.said), std::string::npos) << Text("stderr.txt");
    }
  }
}

TEST_F(StartCommands, AStartedSongRendersTheFramesOfTheSongPlayedThrough) {
  ASSERT_EQ(Run("render state.tkz -o all.raw"), 0);
  const std::vector<uint8_t> all = Frames("all.raw");
  // From order 2 (at speed 3, tempo 120: 8 rows of 3 ticks of 918.75 frames)
  // to the end, as played through, not at the header's speed 6 and tempo 125.
  ASSERT_EQ(Run("render state.tkz --order 2 -o order.raw"), 0);
  const std::vector<uint8_t> order = Frames("order.raw");
  EXPECT_EQ(order.size() / 4, all.size() / 4 - 22050);
  EXPECT_TRUE(std::equal(order.begin(), order.end(), all.end() - static_cast<std::ptrdiff_t>(order.size())));
  ASSERT_EQ(Run("render state.tkz --start 0.25 -o time.raw"), 0);
  EXPECT_TRUE(std::vector<uint8_t>(all.begin() + 4 * 11025, all.end()) == Frames("time.raw"));
  ASSERT_EQ(Run("render long.tkz -o all.raw"), 0);
  ASSERT_EQ(Run("render long.tkz --start 0:07.25 -o time.raw"), 0);
  const std::vector<uint8_t> longAll = Frames("all.raw");
  EXPECT_TRUE(std::vector<uint8_t>(longAll.begin() + 4 * 319725, longAll.end()) == Frames("time.raw"));

  // A subsong is the song from its first order; the same with --order there.
  ASSERT_EQ(Run("render three.tkz --subsong 2 -o two.raw"), 0);
  ASSERT_EQ(Run("render three.tkz --order 1 -o one.raw"), 0);
  EXPECT_EQ(Frames("two.raw"), Frames("one.raw"));
  // Orders 1 and 2 at speed 4: 8 rows of 4 ticks of 882 frames.
  EXPECT_EQ(Frames("two.raw").size() / 4, 8u * 4 * 882);
}

TEST_F(StartCommands, InfoListsTheSubsongs) {
  ASSERT_EQ(Run("info three.tkz"), 0);
  const std::string text = Text("stdout.txt");
  EXPECT_NE(text.find("subsongs: 3\n"
                      "  subsong 1: order 0, 0:00.2\n"
                      "  subsong 2: order 1, 0:00.6\n"
                      "  subsong 3: order 3, 0:00.2\n"),
            std::string::npos)
      << text;
  ASSERT_EQ(Run("info three.tkz --json"), 0);
  EXPECT_NE(Text("stdout.txt").find("\"subsongs\":[{\"startOrder\":0,"), std::string::npos);
  ASSERT_EQ(Run("info one.tkz"), 0);
  EXPECT_NE(Text("stdout.txt").find("subsongs: 1\n"), std::string::npos);
}

}  // namespace
}  // namespace tune
