// tune pack and tune unpack, run as the built program on real files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/unpack/packer_inputs.h"
#include "unpack/pack.h"
#include "unpack/unpack.h"

namespace tune {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Each test gets its own empty directory under the test temp dir, named after the process id and
// the test name, so concurrent test processes do not share files; TearDown deletes it again.
class PackCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("pack_cli_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left there by an earlier run before the directory is made anew.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  static void Write(const std::string& path, const Bytes& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the tool is run on the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  static Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as no bytes, so a missing stdout or stderr gives an empty
    // string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Runs `tune ARGS`; returns the exit code, with standard output and
  // standard error in out_ and err_.
  int Tune(const std::string& args) {
    // The tool path and both redirect targets are single-quoted so the shell takes each as one
    // word; the program's output goes to files in dir_ and is read back after it ends.
    const std::string command = std::string("'") + TUNE_TOOL_PATH + "' " + args + " >'" + Path("stdout") +
                                "' 2>'" + Path("stderr") + "'";
    const int status = std::system(command.c_str());
    const Bytes out = Read(Path("stdout"));
    const Bytes err = Read(Path("stderr"));
    out_.assign(out.begin(), out.end());
    err_.assign(err.begin(), err.end());
    // A run that did not end with a normal exit, such as one killed by a signal, reports -1, which
    // no test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir_;
  std::string out_;
  std::string err_;
};

// Every file passes through the same names, in, in.qv and out, each overwritten on the next round.
TEST_F(PackCommand, PackAndUnpackRoundTripAnyFile) {
  const struct {
    const char* name;
    Bytes data;
  } kFiles[] = {
      {"empty", {}},
      {"two bytes", {0xFF, 0x00}},
      {"module image", test::SmallModuleImage(1)},
      {"noise", test::NoiseBytes(100000, 2)},
      {"text", test::TextBytes(30000, 3)},
  };
  for (const auto& file : kFiles) {
    SCOPED_TRACE(file.name);
    Write(Path("in"), file.data);
    ASSERT_EQ(Tune("pack '" + Path("in") + "' '" + Path("in.qv") + "'"), 0) << err_;
    EXPECT_EQ(err_, "");
    const Bytes packed = Read(Path("in.qv"));
    // The tool's file must equal the library's PackData output byte for byte, so the command adds
    // nothing around the packed data.
    EXPECT_EQ(packed, PackData(file.data.data(), file.data.size()));
    ASSERT_EQ(Tune("unpack '" + Path("in.qv") + "' '" + Path("out") + "'"), 0) << err_;
    EXPECT_EQ(err_, "");
    EXPECT_TRUE(Read(Path("out")) == file.data);
  }
}

TEST_F(PackCommand, EachSubcommandHasHelp) {
  for (const char* command : {"pack", "unpack"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Tune(std::string(command) + " --help"), 0);
    EXPECT_NE(out_.find(std::string(command) == "pack" ? "FILE" : "PACKED"), std::string::npos) << out_;
    EXPECT_NE(out_.find("OUTPUT"), std::string::npos) << out_;
  }
}

TEST_F(PackCommand, UnpackRefusesBadInputWithOneLineAndNoOutput) {
  const Bytes image = test::SmallModuleImage(1);
  const Bytes good = PackData(image.data(), image.size());
  auto changed = [&good](size_t at, uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  Bytes huge = {0x51, 0x56, 0x01, 0x00, 0x00, 0x04, 0, 0, 0, 0};  // 64 MiB + 1
  // Pads the header to 64 bytes so the file is long enough to reach the size check rather than
  // ending early.
  huge.resize(64, 0);
  Bytes cut = good;
  // Dropping the last four bytes leaves a well-formed start whose stream runs out.
  cut.resize(good.size() - 4);
  const struct {
    const char* name;
    std::optional<Bytes> file;  // none: the file is missing
    const char* problem;
  } kCases[] = {
      {"missing file", std::nullopt, "cannot open"},
      {"wrong magic", changed(0, 'q'), "not packed data"},
      {"checksum mismatch", changed(6, static_cast<uint8_t>(good[6] ^ 1)), "checksum mismatch"},
      {"stream cut short", cut, "ends early"},
      {"stream damaged", changed(12, static_cast<uint8_t>(good[12] ^ 0x40)), ""},
      {"unpacked size above 64 MiB", huge, "above the limit"},
      {"empty file", Bytes{}, "not packed data"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string in = Path("bad.qv");
    // Removes the previous case's input, so the missing-file case really finds none.
    fs::remove(in);
    if (c.file) Write(in, *c.file);
    EXPECT_EQ(Tune("unpack '" + in + "' '" + Path("out") + "'"), 1);
    // The one error line starts with the input's path followed by a colon and a space.
    EXPECT_EQ(err_.find(in + ": "), 0u) << err_;
    EXPECT_NE(err_.find(c.problem), std::string::npos) << err_;
    // The only newline is the last character, so the message is exactly one line.
    EXPECT_EQ(err_.find('\n'), err_.size() - 1) << err_;
    EXPECT_FALSE(fs::exists(Path("out")));
    // Neither the output nor a .part file beside it may remain after a refusal.
    EXPECT_FALSE(fs::exists(Path("out.part")));
  }
}

TEST_F(PackCommand, PackAndUnpackRefuseWhatCannotBeRead) {
  fs::create_directories(Path("folder"));
  for (const char* command : {"pack", "unpack"}) {
    // A device that never ends is refused once it passes the size limit.
    for (const std::string& name : {Path("nothing"), Path("folder"), std::string("/dev/zero")}) {
      SCOPED_TRACE(std::string(command) + " " + name);
      // A missing path, a directory and /dev/zero each end with exit code 1 for both commands.
      EXPECT_EQ(Tune(std::string(command) + " '" + name + "' '" + Path("out") + "'"), 1);
      EXPECT_EQ(err_.find(name + ": "), 0u) << err_;
      EXPECT_EQ(err_.find('\n'), err_.size() - 1) << err_;
      EXPECT_FALSE(fs::exists(Path("out")));
    }
  }
}

}  // namespace
}  // namespace tune
