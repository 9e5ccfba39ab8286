// The tune command as a user meets it: one table of command lines, each with
// the exit status it ends with and what it leaves in the output folder
// (nothing half-written, ever), and the line it says.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "module/image.h"
#include "tests/convert/xm_writer.h"
#include "tests/tools/program_maker.h"
#include "tests/unpack/packer_inputs.h"
#include "unpack/pack.h"

extern char** environ;

namespace tune::tool {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

struct ToolRun {
  int status = -1;  // exit status; -1 when the process did not exit
  std::string err;
};

// Whether process `pid` has a handler of its own for `signal` (Linux: the
// SigCgt mask of /proc/PID/status).
bool Catches(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return ((mask >> (signal - 1)) & 1u) != 0;
  }
  return false;
}

// Runs the built tune in `dir` with `args`; standard output goes to the
// file `out` there, or to a terminal when `terminal`. With `signal`, the
// signal is sent once a file whose name starts with `waitFor` appears in
// `dir` (or, when `waitFor` is empty, once tune handles the signal and a fifth of a
// second has passed).
ToolRun RunTune(const fs::path& dir, const std::vector<std::string>& args, bool terminal = false, int signal = 0,
            const std::string& waitFor = "") {
  std::vector<std::string> words = {TUNE_TOOL_PATH};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string errPath = (dir / ".." / "stderr").string();
  const std::string outPath = (dir / ".." / "stdout").string();
  int master = -1;
  int slave = -1;
  if (terminal && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) ADD_FAILURE() << "no terminal";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (terminal) {
    posix_spawn_file_actions_adddup2(&actions, slave, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (slave >= 0) close(slave);
  ToolRun run;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    return run;
  }
  if (signal != 0) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const auto waited = std::chrono::steady_clock::now() - start;
      // Without a file to wait for: once the handler is set (however slow
      // the start, as under a sanitizer), and a while into the work.
      bool ready = waitFor.empty() && Catches(pid, signal) && waited > std::chrono::milliseconds(200);
      for (const std::string& name : Listing(dir)) ready = ready || (!waitFor.empty() && name.rfind(waitFor, 0) == 0);
      if (ready || waited > std::chrono::seconds(30)) break;
    }
    kill(pid, signal);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (master >= 0) close(master);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const Bytes err = ReadFile(errPath);
  run.err.assign(err.begin(), err.end());
  return run;
}

// The songs the cases use.
test::XmTestSong Song(bool amiga) {
  test::XmTestSong song = test::OnePatternSong({{{49, 1}}, {{0, 0, 0, 0xA, 0x02}}});
  song.instruments.push_back(test::OneSampleInstrument(test::SineSample(64)));
  if (amiga) song.flags = 0;  // the Amiga frequency table: converted with a warning
  return song;
}

// A program made here with one header field changed.
Bytes ProgramWith(size_t offset, uint32_t value) {
  Bytes program = MakeProgram(Bytes(100, 1), false);
  WriteU32(&program[offset], value);
  return program;
}

constexpr size_t kSection0 = kMadeTable;
constexpr size_t kSection3 = kMadeTable + 3 * pe::kSectionRecord;

class CommandCases : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / ("command_cases_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "in");
    WriteFile(root_ / "in" / "song.xm", test::WriteXm(Song(false)));
    WriteFile(root_ / "in" / "amiga.xm", test::WriteXm(Song(true)));
    const Bytes xm = test::WriteXm(Song(false));
    WriteFile(root_ / "in" / "xm.qv", PackData(xm.data(), xm.size()));
    const Bytes text = test::TextBytes(3000, 1);
    WriteFile(root_ / "in" / "text.qv", PackData(text.data(), text.size()));
    // Seconds of packing at the thorough effort.
    WriteFile(root_ / "in" / "big.bin", test::TextBytes(1500000, 2));
    WriteFile(root_ / "in" / "start.exe", MakeProgram(Bytes(100, 1), false));
    Bytes songFirst = MakeProgram(Bytes(100, 1), false);
    std::swap_ranges(songFirst.begin() + kSection0, songFirst.begin() + kSection0 + pe::kSectionRecord,
                     songFirst.begin() + kSection3);
    const struct {
      const char* name;
      Bytes program;
    } programs[] = {
        {"file_align_2g.exe", ProgramWith(kMadeOptional + pe::kOptFileAlignment, 0x80000000)},
        {"file_align_1.exe", ProgramWith(kMadeOptional + pe::kOptFileAlignment, 1)},
        {"file_align_3.exe", ProgramWith(kMadeOptional + pe::kOptFileAlignment, 3)},
        {"section_align_2g.exe", ProgramWith(kMadeOptional + pe::kOptSectionAlignment, 0x80000000)},
        {"text_over_song.exe", ProgramWith(kSection0 + pe::kSecVirtualSize, 0x200000)},
        {"song_first.exe", songFirst},
        {"directories.exe", ProgramWith(kMadeOptional + pe::kOptDirectoryCount, 0xFFFFFFFF)},
        {"image_size.exe", ProgramWith(kMadeOptional + pe::kOptImageSize, 0x1000)},
    };
    for (const auto& p : programs) WriteFile(root_ / "in" / p.name, p.program);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

TEST_F(CommandCases, EachCommandLineEndsAsItShouldAndLeavesOnlyWhatItSays) {
  const std::string in = (root_ / "in").string() + "/";
  const struct {
    const char* name;
    std::vector<std::string> args;  // run in the empty folder out/
    int status;
    std::set<std::string> left;  // what out/ holds afterwards
    std::string said;            // in what the command says on standard error
    int signal = 0;              // sent while it works
    std::string waitFor = "";    // ... once a file so named appears in out/
    bool terminal = false;       // standard output a terminal
  } cases[] = {
      // Interrupted work removes what it started.
      {"render interrupted", {"render", in + "song.xm", "--frames", "100000000", "-o", "long.raw"}, 130, {}, "", SIGINT,
       "long.raw."},
      {"render terminated", {"render", in + "song.xm", "--frames", "100000000", "-o", "long.raw"}, 143, {}, "", SIGTERM,
       "long.raw."},
      {"pack interrupted", {"pack", "--effort", "thorough", in + "big.bin", "big.qv"}, 130, {}, "", SIGINT},
      // convert: never over its input; the output's kind by its name.
      {"convert onto its input", {"convert", in + "song.xm", "-o", in + "song.xm"}, 1, {}, "the output is the input"},
      {"convert onto its input by another path", {"convert", in + "song.xm", "-o", in + "../in/./song.xm"}, 1, {},
       "the output is the input"},
      {"convert to a WAVE name", {"convert", in + "song.xm", "-o", "song.wav"}, 1, {}, "unknown output type"},
      {"convert --pack to an image name", {"convert", in + "song.xm", "--pack", "-o", "song.tkz"}, 1, {}, "name the output .qv"},
      {"convert to an image", {"convert", in + "song.xm", "-o", "song.tkz"}, 0, {"song.tkz"}, "bytes to song.tkz (module image, "},
      {"convert to packed data", {"convert", in + "song.xm", "-o", "song.qv"}, 0, {"song.qv"}, "(packed module image, 0:0"},
      {"convert, binary to a terminal", {"convert", in + "song.xm", "-o", "-"}, 1, {}, "standard output is a terminal",
       0, "", true},
      // program: the headers checked before anything is converted.
      {"program, FileAlignment 2 GiB", {"program", in + "song.xm", "--program", in + "file_align_2g.exe", "-o", "a.exe"},
       1, {}, "file alignment 2147483648"},
      {"program, FileAlignment 1", {"program", in + "song.xm", "--program", in + "file_align_1.exe", "-o", "a.exe"}, 1,
       {}, "file alignment 1 "},
      {"program, FileAlignment 3", {"program", in + "song.xm", "--program", in + "file_align_3.exe", "-o", "a.exe"}, 1,
       {}, "file alignment 3 "},
      {"program, SectionAlignment 2 GiB",
       {"program", in + "song.xm", "--program", in + "section_align_2g.exe", "-o", "a.exe"}, 1, {}, "section alignment"},
      {"program, .text over .song", {"program", in + "song.xm", "--program", in + "text_over_song.exe", "-o", "a.exe"},
       1, {}, "overlaps"},
      {"program, .song first", {"program", in + "song.xm", "--program", in + "song_first.exe", "-o", "a.exe"}, 1, {},
       "is not the last"},
      {"program, NumberOfRvaAndSizes", {"program", in + "song.xm", "--program", in + "directories.exe", "-o", "a.exe"},
       1, {}, "4294967295 data directories"},
      {"program, SizeOfImage", {"program", in + "song.xm", "--program", in + "image_size.exe", "-o", "a.exe"}, 1, {},
       "image size 4096"},
      {"program from no program, song with warnings", {"program", in + "amiga.xm", "--program", "/etc/passwd", "-o", "a.exe"},
       1, {}, "/etc/passwd: not a Windows program"},
      {"program", {"program", in + "amiga.xm", "--program", in + "start.exe", "-o", "a.exe"}, 0, {"a.exe"},
       "bytes to a.exe (Windows program, song "},
      {"render", {"render", in + "song.xm", "-o", "song.wav"}, 0, {"song.wav"}, "bytes to song.wav (WAVE, 16-bit stereo 44100 Hz, "},
      {"render, samples to a terminal", {"render", in + "song.xm", "-o", "-"}, 1, {}, "standard output is a terminal", 0,
       "", true},
      // Packed data that holds something other than a module image.
      {"info on a packed XM file", {"info", in + "xm.qv"}, 1, {}, "packed data that holds no module image but an XM file"},
      {"play on packed text", {"play", "--quiet", in + "text.qv"}, 1, {}, "packed data that holds no module image"},
      // The command line itself.
      {"unknown command", {"bogus", "x"}, 2, {}, "unknown command 'bogus'"},
      {"missing argument", {"render"}, 2, {}, "SONG is required"},
      {"unknown option", {"render", in + "song.xm", "--bogus"}, 2, {}, "--bogus"},
      {"version", {"--version"}, 0, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = root_ / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    const Bytes input = ReadFile(root_ / "in" / "song.xm");
    const ToolRun run = RunTune(out, c.args, c.terminal, c.signal, c.waitFor);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(Listing(out), c.left) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    if (c.status == 1) {
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_EQ(ReadFile(root_ / "in" / "song.xm"), input);
  }
}

// Each command's --help ends with its examples, and the manual page gives
// the same ones.
TEST_F(CommandCases, EachHelpEndsWithExamplesThatTheManualPageGives) {
  const Bytes page = ReadFile(fs::path(TUNE_SOURCE_DIR) / "tools" / "tune.1");
  std::string manual(page.begin(), page.end());
  for (size_t at; (at = manual.find("\\-")) != std::string::npos;) manual.replace(at, 2, "-");
  const fs::path out = root_ / "out";
  fs::create_directories(out);
  for (const char* command : {"convert", "render", "play", "info", "pack", "unpack", "demo", "program"}) {
    SCOPED_TRACE(command);
    const std::string stdoutPath = (root_ / "stdout").string();
    ASSERT_EQ(RunTune(out, {command, "--help"}).status, 0);
    const Bytes help = ReadFile(stdoutPath);
    const std::string text(help.begin(), help.end());
    const size_t examples = text.find("Examples:\n");
    ASSERT_NE(examples, std::string::npos) << text;
    size_t lines = 0;
    for (size_t at = examples + 10; at < text.size();) {
      const size_t end = text.find('\n', at);
      if (end == std::string::npos) break;
      const std::string line = end - at > 2 ? text.substr(at + 2, end - at - 2) : "";
      if (!line.empty()) {
        EXPECT_EQ(line.rfind("tune ", 0), 0u) << line;
        EXPECT_NE(manual.find(line), std::string::npos) << line;
        ++lines;
      }
      at = end + 1;
    }
    EXPECT_GE(lines, 2u);
  }
}

}  // namespace
}  // namespace tune::tool
