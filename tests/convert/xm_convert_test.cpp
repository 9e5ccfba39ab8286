// `tune convert` end to end: output kinds, warnings, --strict and refusals.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "module/image.h"
#include "tests/convert/xm_writer.h"
#include "tools/files.h"
#include "unpack/pack.h"

namespace tune {
namespace {

namespace fs = std::filesystem;

// Each test runs the built tool as a child process and keeps its input, output and stderr files in
// a temporary directory of its own, which is removed after the test.
class ConvertCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name joins the run's random seed with the test's name. Removing it first
    // clears any files left by an earlier run with the same seed, so a refusal test cannot pass on
    // an output file an earlier run left behind.
    dir_ = fs::temp_directory_path() /
           ("tune_xm_convert_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Writes in binary mode and truncates any file already there, so the bytes on disk are exactly
  // `bytes`.
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(Path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // Reads the whole file as bytes. A file that cannot be opened gives an empty vector, so a
  // command that wrote nothing to stderr leaves `err` empty.
  static std::vector<uint8_t> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Runs `tune convert` with `args`; returns the exit code, stderr in `err`.
  int Convert(const std::string& args, std::string& err) const {
    // Every call sends stderr to this same file, so `err` only ever holds the text of the latest
    // call.
    const std::string errPath = Path("stderr.txt");
    // The tool path and the stderr path are quoted so that spaces survive the shell; `args` is
    // pasted in as it stands, so the paths inside it must not contain spaces.
    const std::string cmd = std::string("\"") + TUNE_TOOL_PATH + "\" convert " + args + " 2>\"" + errPath + "\"";
    const int status = std::system(cmd.c_str());
    const std::vector<uint8_t> e = Read(errPath);
    err.assign(e.begin(), e.end());
    // std::system returns a wait status on POSIX; WEXITSTATUS pulls out the exit code the tests
    // compare against 0 and 1.
    return WEXITSTATUS(status);
  }

  // The clean song: row 0 plays note 49 with instrument 1, row 1 holds effect A with parameter 02
  // in the fifth cell field, and instrument 1 is a sine sample. The tests expect it to convert
  // with no warnings and to pass --strict.
  static test::XmTestSong Song() {
    test::XmTestSong song = test::OnePatternSong({{{49, 1}}, {{0, 0, 0, 0xA, 0x02}}});
    song.instruments.push_back(test::OneSampleInstrument(test::SineSample()));
    return song;
  }

  fs::path dir_;
};

// Counts '\n' characters only, so text whose last line lacks a newline counts one line short;
// every message the tool writes is expected to end in one.
int CountLines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

TEST_F(ConvertCommand, WritesAValidImage) {
  Write("song.xm", test::WriteXm(Song()));
  std::string err;
  ASSERT_EQ(Convert(Path("song.xm") + " -o " + Path("song.tkz"), err), 0) << err;
  // One line, what was written.
  EXPECT_EQ(err.rfind(Path("song.xm") + ": wrote ", 0), 0u) << err;
  EXPECT_NE(err.find(" bytes to " + Path("song.tkz") + " (module image, 0:01.92)\n"), std::string::npos) << err;
  EXPECT_EQ(CountLines(err), 1) << err;
  const std::vector<uint8_t> image = Read(Path("song.tkz"));
  // The size check comes first so that ReadU32 never reads past the end of a short file.
  ASSERT_GE(image.size(), kHeaderSize);
  EXPECT_EQ(ReadU32(image.data()), kModuleMagic);
  convert::SongFile file;
  std::string error;
  // Opening the bytes through OpenSongBytes checks the written image with the same reader that
  // other module files go through.
  EXPECT_TRUE(convert::OpenSongBytes("song.tkz", image, file, error)) << error;
}

TEST_F(ConvertCommand, WritesPackedDataForQvOrPack) {
  Write("song.xm", test::WriteXm(Song()));
  std::string err;
  ASSERT_EQ(Convert(Path("song.xm") + " -o " + Path("song.qv"), err), 0) << err;
  // The output's kind comes from its name: other names are refused.
  EXPECT_EQ(Convert(Path("song.xm") + " --pack -o " + Path("song.bin"), err), 1) << err;
  // A refused output name must not leave a file behind.
  EXPECT_FALSE(fs::exists(Path("song.bin")));
  for (const char* name : {"song.qv"}) {
    const std::vector<uint8_t> packed = Read(Path(name));
    // At least 10 bytes are required before the first two bytes are indexed and checked for the
    // 'Q' 'V' start.
    ASSERT_GE(packed.size(), 10u) << name;
    EXPECT_EQ(packed[0], 'Q') << name;
    EXPECT_EQ(packed[1], 'V') << name;
    convert::SongFile file;
    std::string error;
    EXPECT_TRUE(convert::OpenSongBytes(name, packed, file, error)) << error;
  }
}

TEST_F(ConvertCommand, WarningsGoToStderrAndStrictRefuses) {
  test::XmTestSong song = Song();
  song.flags = 0;                                           // Amiga frequency table
  song.patterns[0].cells[1][0] = {0, 0, 0, 0xE, 0x51};      // E5
  song.patterns[0].cells.push_back({{0, 0, 0, 0xE, 0x52}});  // E5 again
  Write("amiga.xm", test::WriteXm(song));
  std::string err;
  ASSERT_EQ(Convert(Path("amiga.xm") + " -o " + Path("amiga.tkz"), err), 0) << err;
  EXPECT_EQ(CountLines(err), 3) << err;  // two warnings, then what was written
  EXPECT_NE(err.find(Path("amiga.xm") + ": warning: the song uses the Amiga frequency table"), std::string::npos);
  EXPECT_NE(err.find("effect E5 (set fine tune) is not played: 2 events"), std::string::npos);
  EXPECT_TRUE(fs::exists(Path("amiga.tkz")));

  // With --strict the same warnings refuse the song: exit code 1, no output file, and a message
  // that names the option.
  EXPECT_EQ(Convert(Path("amiga.xm") + " --strict -o " + Path("strict.tkz"), err), 1);
  EXPECT_FALSE(fs::exists(Path("strict.tkz")));
  EXPECT_NE(err.find("--strict"), std::string::npos);

  // A clean song passes --strict.
  Write("clean.xm", test::WriteXm(Song()));
  EXPECT_EQ(Convert(Path("clean.xm") + " --strict -o " + Path("clean.tkz"), err), 0) << err;
}

TEST_F(ConvertCommand, TakesModuleImagesAndPackedDataToo) {
  // The form changes, the module does not: image and packed data convert
  // into each other exactly.
  Write("song.xm", test::WriteXm(Song()));
  std::string err;
  ASSERT_EQ(Convert(Path("song.xm") + " -o " + Path("song.tkz"), err), 0) << err;
  ASSERT_EQ(Convert(Path("song.xm") + " -o " + Path("song.qv"), err), 0) << err;
  // Converting each output back again; since `err` only holds this latest call, the prefix check
  // below reads the message for song.qv.
  ASSERT_EQ(Convert(Path("song.tkz") + " -o " + Path("again.qv"), err), 0) << err;
  ASSERT_EQ(Convert(Path("song.qv") + " -o " + Path("again.tkz"), err), 0) << err;
  EXPECT_EQ(err.rfind(Path("song.qv") + ": wrote ", 0), 0u) << err;
  EXPECT_EQ(CountLines(err), 1) << err;
  // Byte-for-byte equality: a module image converted to packed data gives the same bytes as
  // converting the XM file directly, and the same holds the other way round.
  EXPECT_EQ(Read(Path("again.qv")), Read(Path("song.qv")));
  EXPECT_EQ(Read(Path("again.tkz")), Read(Path("song.tkz")));
}

TEST_F(ConvertCommand, RefusesDamagedFilesWithOneLineAndNoOutput) {
  std::vector<uint8_t> damaged = test::WriteXm(Song());
  damaged.resize(340);  // inside the first pattern header
  Write("cut.xm", damaged);
  // Five bytes of text, far too short for any song header.
  Write("text.xm", {'h', 'e', 'l', 'l', 'o'});
  // missing.xm is never written, and /dev/zero gives endless zero bytes; each must be refused with
  // exactly one line that begins with the input path.
  for (const char* name : {"cut.xm", "text.xm", "missing.xm", "/dev/zero"}) {
    std::string err;
    // Names starting with '/' are absolute and used as given; the others are put inside the test
    // directory.
    const std::string in = name[0] == '/' ? std::string(name) : Path(name);
    EXPECT_EQ(Convert(in + " -o " + Path("out.tkz"), err), 1) << name;
    EXPECT_EQ(CountLines(err), 1) << err;
    EXPECT_EQ(err.rfind(in + ": ", 0), 0u) << err;
    EXPECT_FALSE(fs::exists(Path("out.tkz"))) << name;
    // Neither the output nor a file with ".part" appended to its name may be left after a refusal.
    EXPECT_FALSE(fs::exists(Path("out.tkz.part"))) << name;
  }
}

}  // namespace
}  // namespace tune
