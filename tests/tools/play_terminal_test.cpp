// tune play on a terminal: the program runs in a pseudo-terminal of the
// test's own, with SDL's dummy audio driver, and the test types keys and
// reads the screens it draws.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/convert/xm_writer.h"

namespace tune {
namespace {

namespace fs = std::filesystem;

constexpr char kLeaveScreen[] = "\033[?25h\033[?1049l";

// The text of a frame without its escape sequences, one string per line.
std::vector<std::string> FrameLines(const std::string& frame) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < frame.size(); ++i) {
    const char c = frame[i];
    if (c == '\033') {
      // ESC [ parameters, then one final letter.
      ++i;
      while (i + 1 < frame.size() && !std::isalpha(static_cast<unsigned char>(frame[i + 1]))) ++i;
      ++i;
    } else if (c == '\n') {
      lines.emplace_back();
    } else if (c != '\r') {
      lines.back() += c;
    }
  }
  return lines;
}

class PlayOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tune_play_pty_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    fs::remove_all(dir_);
  }

  std::string Song(const std::string& name, const test::XmTestSong& song) {
    const fs::path path = dir_ / name;
    const std::vector<uint8_t> bytes = test::WriteXm(song);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  void Start(const std::vector<std::string>& args, int columns, const char* command = "play") {
    winsize size{};
    size.ws_row = 40;
    size.ws_col = static_cast<unsigned short>(columns);
    child_ = forkpty(&master_, nullptr, nullptr, &size);
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      std::vector<char*> argv{const_cast<char*>(TUNE_TOOL_PATH), const_cast<char*>(command)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(TUNE_TOOL_PATH, argv.data());
      _exit(127);
    }
  }

  // Reads what the program has written, for at most `milliseconds`.
  void Read(int milliseconds) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, milliseconds) <= 0) return;
    char buffer[65536];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) output_.append(buffer, static_cast<size_t>(n));
  }

  // The last frame drawn in full.
  std::vector<std::string> LastFrame() const {
    const size_t end = output_.rfind("\033[J");
    if (end == std::string::npos) return {};
    const size_t start = output_.rfind("\033[H", end);
    if (start == std::string::npos) return {};
    return FrameLines(output_.substr(start, end - start));
  }

  static std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
  }

  // Waits until a frame satisfies `holds`; that frame, or the last one on
  // time-out (which fails the test).
  std::vector<std::string> WaitFor(const std::function<bool(const std::string&)>& holds, const char* what) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      Read(50);
      const std::vector<std::string> frame = LastFrame();
      if (!frame.empty() && holds(Joined(frame))) return frame;
    }
    ADD_FAILURE() << "no screen shows " << what << "; the last one:\n" << Joined(LastFrame());
    return LastFrame();
  }
  std::vector<std::string> WaitForText(const std::string& text) {
    return WaitFor([&](const std::string& s) { return s.find(text) != std::string::npos; }, text.c_str());
  }

  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Waits for the program to end; its exit code, -1 when it did not.
  int Finish() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      Read(50);
      usleep(10000);  // a closed terminal answers at once
      int status = 0;
      if (waitpid(child_, &status, WNOHANG) == child_) {
        child_ = -1;
        Read(50);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    return -1;
  }

  // The program gave the terminal back: keys are echoed and lines edited
  // again, the main screen and the cursor are back.
  void ExpectTerminalRestored() {
    termios t{};
    ASSERT_EQ(tcgetattr(master_, &t), 0);
    EXPECT_NE(t.c_lflag & ICANON, 0u);
    EXPECT_NE(t.c_lflag & ECHO, 0u);
    const size_t left = output_.rfind(kLeaveScreen);
    ASSERT_NE(left, std::string::npos);
    EXPECT_GT(left, output_.rfind("\033[J"));
  }

  fs::path dir_;
  pid_t child_ = -1;
  int master_ = -1;
  std::string output_;
};

// Four orders of 64 rows (about 30 seconds): channel 1 plays a loud sine,
// channel 2 a note at volume 0, the channels up to `playing` a sine each, and
// `channels` channels in all.
test::XmTestSong LongSong(const std::string& title, uint16_t channels = 2, uint16_t playing = 2) {
  std::vector<test::XmTestCell> row = {{49, 1}, {49, 1, 0x10}};
  row.resize(playing, test::XmTestCell{49, 1});
  test::XmTestSong song = test::OnePatternSong({row}, 64, channels);
  song.title = title;
  song.orders = {0, 0, 0, 0};
  song.instruments.push_back(test::OneSampleInstrument(test::SineSample(64, 120)));
  return song;
}

TEST_F(PlayOnTerminal, KeysChangeWhatIsShownAndPlayed) {
  const std::string first = Song("first.xm", LongSong("First song"));
  const std::string second = Song("second.xm", LongSong("Second song"));
  Start({first, second}, 80);
  std::vector<std::string> frame = WaitForText("\"First song\"");
  EXPECT_NE(Joined(frame).find("[1/2]"), std::string::npos);
  EXPECT_NE(Joined(frame).find("0:00.0 [...."), std::string::npos);  // elapsed and total with a bar

  // Channel 1 sounds, channel 2 plays at volume 0: its meter stays empty.
  WaitForText(" 1 ######");
  frame = WaitForText(" 2 ................");
  EXPECT_NE(Joined(frame).find(" 1 ######"), std::string::npos) << Joined(frame);

  Type("\033[C");  // the next order
  WaitForText("order   1/4");
  Type("\033[B");  // softer
  WaitForText("volume  95%");
  // Down to nothing: the engine mixes channel 1 at volume 0.
  for (int i = 0; i < 20; ++i) Type("\033[B");
  WaitForText("volume   0%");
  WaitForText(" 1 ................");
  Type("\033[A\033[A");
  WaitForText("volume  10%");

  Type(" ");
  WaitForText("paused");
  // Once what is heard has caught up, the position stands still.
  auto readFor = [&](int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < until) Read(20);
  };
  readFor(600);
  const std::string order = LastFrame()[2];
  readFor(500);
  EXPECT_EQ(LastFrame()[2], order);
  WaitForText(" 1 ................");
  Type(" ");
  WaitFor([](const std::string& s) { return s.find("paused") == std::string::npos; }, "playing again");

  Type("l");
  WaitForText("loop");

  Type("n");
  frame = WaitForText("\"Second song\"");
  EXPECT_NE(Joined(frame).find("[2/2]"), std::string::npos);
  EXPECT_NE(Joined(frame).find("volume  10%"), std::string::npos);  // the volume stays
  Type("p");
  WaitForText("\"First song\"");

  Type("q");
  EXPECT_EQ(Finish(), 0);
  ExpectTerminalRestored();
}

// Three subsongs of one 64-row pattern each (about 7.7 seconds): orders 0,
// 1 and 2 each loop on themselves.
test::XmTestSong SubsongSong() {
  test::XmTestSong song = LongSong("Three songs");
  song.orders = {0, 1, 2};
  for (uint8_t order = 0; order < 3; ++order) {
    test::XmTestPattern p;
    p.cells.resize(64);
    p.cells[0] = {{static_cast<uint8_t>(49 + 4 * order), 1}};
    p.cells[63] = {{0, 0, 0, 0x0B, order}};
    if (order == 0) song.patterns[0] = p;
    else song.patterns.push_back(p);
  }
  return song;
}

TEST_F(PlayOnTerminal, SeekMuteSoloHelpAndEscape) {
  const std::string song = Song("keys.xm", LongSong("Keys", 4, 3));
  Start({"--patterns", song}, 80);
  WaitForText("\"Keys\"");
  auto clockAt = [](int low, int high) {
    return [=](const std::string& s) {
      std::smatch m;
      if (!std::regex_search(s, m, std::regex("(\\d+):(\\d\\d)\\.\\d \\["))) return false;
      const int seconds = std::stoi(m[1]) * 60 + std::stoi(m[2]);
      return seconds >= low && seconds <= high;
    };
  };
  // Ten seconds on, then back.
  Type("]");
  WaitFor(clockAt(10, 12), "ten seconds on");
  Type("[");
  WaitFor(clockAt(0, 2), "ten seconds back");

  // Orders: on to the last; quick presses back stop at the first.
  Type("\033[C\033[C\033[C");
  WaitForText("order   3/4");
  Type("\033[D\033[D\033[D\033[D\033[D");
  WaitForText("order   0/4");
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  while (std::chrono::steady_clock::now() < until) Read(20);
  EXPECT_NE(Joined(LastFrame()).find("order   0/4"), std::string::npos) << Joined(LastFrame());

  // Mute channel 1, then solo channel 3, then all back.
  Type("1");
  std::vector<std::string> frame = WaitForText(" 1 ---- muted -----");
  EXPECT_NE(Joined(frame).find("channel 1 (m)"), std::string::npos);
  Type("s3");
  frame = WaitFor([](const std::string& s) {
    return s.find(" 1 ---- muted") != std::string::npos && s.find(" 2 ---- muted") != std::string::npos &&
           s.find(" 3 ---- muted") == std::string::npos;
  }, "channel 3 alone");
  WaitForText(" 3 ######");
  Type("!");
  WaitFor([](const std::string& s) { return s.find("muted") == std::string::npos; }, "no channel muted");
  WaitForText(" 1 ######");

  // The pattern view one channel to the right, then back.
  Type(">");
  frame = WaitFor([](const std::string& s) { return s.find("    channel 2") != std::string::npos; },
                  "the view from channel 2");
  Type("<");
  WaitForText("    channel 1");

  // The keys' list, and away again.
  Type("?");
  WaitForText("q, Esc      quit");
  Type("?");
  WaitFor([](const std::string& s) { return s.find("q, Esc") == std::string::npos; }, "the meters again");

  // Esc alone quits.
  Type("\033");
  EXPECT_EQ(Finish(), 0);
  ExpectTerminalRestored();
}

TEST_F(PlayOnTerminal, SubsongsThenFilesAndTheNameCutFromTheLeft) {
  const std::string first =
      Song("a_rather_long_name_of_a_song_file_that_holds_three_subsongs_behind_one_order_list.xm", SubsongSong());
  const std::string second = Song("second.xm", LongSong("Second"));
  Start({first, second}, 80);
  std::vector<std::string> frame = WaitForText("subsong 1/3");
  // The end of the name, where the files differ.
  EXPECT_EQ(frame[0].substr(frame[0].size() - 17), "one_order_list.xm") << frame[0];
  EXPECT_EQ(frame[0].size(), 80u);
  Type("n");
  WaitForText("subsong 2/3");
  WaitForText("order   1/3");
  Type("n");
  WaitForText("subsong 3/3");
  Type("n");
  WaitForText("\"Second\"");
  Type("p");
  WaitForText("subsong 1/3");
  Type("q");
  EXPECT_EQ(Finish(), 0);
}

TEST_F(PlayOnTerminal, LoopingTheClockGoesBackWithTheSong) {
  // 16 rows at speed 6: about 1.9 seconds.
  test::XmTestSong short_song = test::OnePatternSong({{{49, 1}}}, 16, 2);
  short_song.title = "Short";
  short_song.instruments.push_back(test::OneSampleInstrument(test::SineSample(64, 120)));
  const std::string song = Song("short.xm", short_song);
  Start({"--loop", song}, 80);
  auto clockAt = [](const std::string& text) {
    return [=](const std::string& s) { return s.find(text + " [") != std::string::npos; };
  };
  WaitFor(clockAt("0:01.5"), "late in the first pass");
  WaitFor(clockAt("0:00.5"), "early in the second pass");
  WaitFor(clockAt("0:01.5"), "late in the second pass");
  WaitFor(clockAt("0:00.5"), "early in the third pass");
  // Not looping any more: the song ends and so does the program.
  Type("l");
  EXPECT_EQ(Finish(), 0);
}

TEST_F(PlayOnTerminal, FitsTheWidthAndFollowsAResize) {
  const std::string song = Song("wide.xm", LongSong("Wide", 16, 15));
  Start({"--patterns", song}, 200);
  auto widest = [](const std::vector<std::string>& lines) {
    size_t w = 0;
    for (const std::string& line : lines) w = std::max(w, line.size());
    return w;
  };
  // As many channels as fit: 14 of the 15 that play notes.
  std::vector<std::string> frame = WaitForText("channel 14");
  EXPECT_LE(widest(frame), 200u);
  EXPECT_EQ(Joined(frame).find("channel 15"), std::string::npos);
  // A meter for each, but none for a channel without notes.
  frame = WaitForText("15 ####");
  EXPECT_EQ(Joined(frame).find("16 ................"), std::string::npos);
  EXPECT_EQ(Joined(frame).find("16 #"), std::string::npos);
  // The current row: the first cells of the pattern, channel 1 playing C-4.
  frame = WaitForText("  0 C-4 01 .. ...");

  winsize size{};
  size.ws_row = 40;
  size.ws_col = 80;
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
  frame = WaitFor([](const std::string& s) { return s.find("channel 6") == std::string::npos; }, "80 columns");
  EXPECT_LE(widest(frame), 80u);
  EXPECT_NE(Joined(frame).find("channel 5"), std::string::npos);

  Type("q");
  EXPECT_EQ(Finish(), 0);
  ExpectTerminalRestored();
}

TEST_F(PlayOnTerminal, CtrlCGivesTheTerminalBack) {
  Start({Song("song.xm", LongSong("Song"))}, 80);
  WaitForText("\"Song\"");
  Type("\003");
  EXPECT_EQ(Finish(), 0);
  ExpectTerminalRestored();
}

// Ctrl-Z gives the terminal back before the process stops and takes it again
// when it continues. (Started by the test, the program is in a process group
// without a shell, which the system does not stop: it continues at once.)
TEST_F(PlayOnTerminal, SuspendGivesTheTerminalBackAndTakesItAgain) {
  Start({Song("song.xm", LongSong("Song"))}, 80);
  WaitForText("\"Song\"");
  const size_t before = output_.size();
  Type("\032");
  WaitFor([&](const std::string&) { return output_.find(kLeaveScreen, before) != std::string::npos; },
          "the terminal given back");
  const size_t left = output_.find(kLeaveScreen, before);
  WaitFor([&](const std::string&) { return output_.find("\033[?1049h", left) != std::string::npos; },
          "the screen taken again");
  const size_t again = output_.find("\033[?1049h", left);
  WaitFor([&](const std::string&) { return output_.rfind("\033[J") > again; }, "a screen drawn again");
  termios t{};
  ASSERT_EQ(tcgetattr(master_, &t), 0);
  EXPECT_EQ(t.c_lflag & ICANON, 0u);  // keys one by one again
  Type("q");
  EXPECT_EQ(Finish(), 0);
  ExpectTerminalRestored();
}

TEST_F(PlayOnTerminal, QuietDrawsNothingButTakesKeys) {
  Start({"--quiet", Song("song.xm", LongSong("Song"))}, 80);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < until) Read(50);
  Type("q");
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(output_, "");
}

// Not play, but the same terminal: the bar of a render measures against the
// song's own length.
TEST_F(PlayOnTerminal, RenderBarMeasuresAgainstTheSongsLength) {
  test::XmTestSong song = LongSong("Song");
  song.orders = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // 64 rows of 6 ticks, ten times
  const std::string path = Song("song.xm", song);
  Start({path, "-o", (dir_ / "song.wav").string(), "--pass-frames", "1000"}, 80, "render");
  EXPECT_EQ(Finish(), 0);
  // 3840 ticks of 882 frames: 76.8 seconds.
  EXPECT_NE(output_.find("rendering [" + std::string(30, '.') + "] 0.0 of 76.8 s"), std::string::npos) << output_;
  EXPECT_EQ(output_.find("30 min"), std::string::npos) << output_;
  // Cleared away at the end, for the line that says what was written.
  EXPECT_NE(output_.find("\r\033[K" + path + ": wrote "), std::string::npos) << output_;
}

}  // namespace
}  // namespace tune
