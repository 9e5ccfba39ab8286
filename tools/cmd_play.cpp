// tune play: plays a module through the sound device and the streaming
// thread, with a live status line and keys on a terminal.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "audio/device.h"
#include "engine/engine.h"
#include "module/image.h"
#include "platform/thread.h"
#include "tools/commands.h"
#include "tools/module_file.h"
#include "tools/song_watch.h"

namespace tune::tool {

bool SongCameBack(SongWatch& watch, uint32_t order, uint32_t row, bool loopRepeating) {
  const uint32_t key = (order & 255u) << 8 | (row & 255u);
  if (key == watch.last) return false;
  watch.last = key;
  const bool known = watch.seen.test(key);
  watch.seen.set(key);
  return known && !loopRepeating;
}

bool EngineCameBack(SongWatch& watch) {
  PlayerState* s = EngineState();
  if (s == nullptr) return false;
  LockRender();
  const uint32_t order = LoadShared(s->order);
  const uint32_t row = LoadShared(s->row);
  bool loopRepeating = false;
  for (const ChannelState& c : s->channels) loopRepeating = loopRepeating || c.loopCount != 0;
  UnlockRender();
  return SongCameBack(watch, order, row, loopRepeating);
}

namespace {

struct PlayOptions {
  std::string input;
  uint32_t order = 0;
  int volume = 100;
  double seconds = 0;  // 0: no limit
};

// What is still in the device's buffer when rendering stops: one buffer
// length, and a device period on top.
constexpr uint32_t kDrainMilliseconds = 420;
constexpr uint32_t kLookMilliseconds = 5;
constexpr int kStatusMilliseconds = 100;
constexpr int kVolumeStep = 5;

volatile std::sig_atomic_t g_interrupted = 0;
void OnSignal(int) { g_interrupted = 1; }

uint8_t VolumeByte(int percent) { return static_cast<uint8_t>(static_cast<double>(percent) / 1.5625); }

enum class Key { None, Quit, Next, Previous, Louder, Softer };

// Reads what the terminal has typed and returns the last key that means
// something.
Key ReadKeys() {
  char bytes[64];
  const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
  Key key = Key::None;
  for (ssize_t i = 0; i < n; ++i) {
    const char c = bytes[i];
    if (c == 'q' || c == 'Q' || c == '\n' || c == '\r') return Key::Quit;
    // Arrows: ESC [ A..D, or ESC O A..D in application mode.
    if (c == 0x1b && i + 2 < n && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
      switch (bytes[i + 2]) {
        case 'A': key = Key::Louder; break;
        case 'B': key = Key::Softer; break;
        case 'C': key = Key::Next; break;
        case 'D': key = Key::Previous; break;
        default: break;
      }
      i += 2;
    }
  }
  return key;
}

class RawTerminal {
 public:
  RawTerminal() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~RawTerminal() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

void PrintStatus(const ModuleHeader& h, double elapsed, int volume) {
  const uint32_t position = TuneGetPosition();
  const uint32_t order = position >> 8;
  const uint32_t row = position & 255u;
  const unsigned minutes = static_cast<unsigned>(elapsed / 60);
  const double secs = elapsed - minutes * 60.0;
  std::printf("\rorder %3u/%u  pattern %3u  row %3u  %u:%04.1f  volume %3d%%\033[K", order,
              h.songLength, static_cast<unsigned>(h.orderTable[order & 255u]), row, minutes, secs,
              volume);
  std::fflush(stdout);
}

int Play(const PlayOptions& o) {
  ModuleFile file;
  std::string error;
  if (!ReadModuleFile(o.input, file, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  ModuleHeader h;
  ReadModuleHeader(file.image.data(), h);
  if (o.order >= h.songLength) {
    std::fprintf(stderr, "%s: order %u is beyond the song's %u orders\n", o.input.c_str(), o.order,
                 h.songLength);
    return 1;
  }
  for (const std::string& warning : file.warnings)
    std::fprintf(stderr, "%s: %s\n", o.input.c_str(), warning.c_str());

  // The image stays in `file` until TuneShutdown has returned.
  if (TuneInit(nullptr, file.image.data()) != 0) {
    const std::string reason = AudioDeviceError();
    if (reason.empty())
      std::fprintf(stderr, "%s: the module does not load\n", o.input.c_str());
    else
      std::fprintf(stderr, "tune play: %s\n", reason.c_str());
    return 1;
  }

  g_interrupted = 0;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  const bool keys = isatty(STDIN_FILENO) != 0;
  const bool status = isatty(STDOUT_FILENO) != 0;
  int volume = o.volume;
  TuneSetVolume(VolumeByte(volume));
  TunePlay(o.order);

  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point lastStatus = start - std::chrono::seconds(1);
  SongWatch watch;
  bool drain = true;  // let the buffer play out: not after a quit
  {
    RawTerminal terminal;
    for (;;) {
      if (g_interrupted) {
        drain = false;
        break;
      }
      const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      if (o.seconds > 0 && elapsed >= o.seconds) break;
      if (!keys && o.seconds == 0 && EngineCameBack(watch)) break;
      if (status && Clock::now() - lastStatus >= std::chrono::milliseconds(kStatusMilliseconds)) {
        PrintStatus(h, elapsed, volume);
        lastStatus = Clock::now();
      }
      if (!keys) {
        SleepMilliseconds(kLookMilliseconds);
        continue;
      }
      pollfd input{STDIN_FILENO, POLLIN, 0};
      if (poll(&input, 1, static_cast<int>(kLookMilliseconds)) <= 0) continue;
      const Key key = ReadKeys();
      if (key == Key::Quit) {
        drain = false;
        break;
      }
      if (key == Key::Next || key == Key::Previous) {
        const uint32_t order = TuneGetPosition() >> 8;
        const uint32_t next = key == Key::Next ? (order + 1) % h.songLength
                                               : (order + h.songLength - 1) % h.songLength;
        TuneStop();
        TunePlay(next);
      } else if (key == Key::Louder || key == Key::Softer) {
        volume += key == Key::Louder ? kVolumeStep : -kVolumeStep;
        volume = volume < 0 ? 0 : volume > 100 ? 100 : volume;
        TuneSetVolume(VolumeByte(volume));
      }
      lastStatus = Clock::time_point{};  // show the change at once
    }
  }
  TuneStop();
  if (drain) SleepMilliseconds(kDrainMilliseconds);
  TuneShutdown();
  if (status) std::printf("\n");
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  return 0;
}

}  // namespace

void AddPlayCommand(CLI::App& app, int& exitCode) {
  auto options = std::make_shared<PlayOptions>();
  CLI::App* play = app.add_subcommand(
      "play",
      "Play a module (packed, module image, XM or MOD) on the sound device. On a terminal: q or Enter "
      "quits, left/right restart at the previous/next order, up/down change the volume. Without "
      "a terminal it plays the song once (or for --seconds).");
  play->add_option("input", options->input, "the module file")->required();
  play->add_option("--order", options->order, "order position to start at")->default_val(0);
  play->add_option("--volume", options->volume, "master volume, 0..100")
      ->check(CLI::Range(0, 100))
      ->default_val(100);
  play->add_option("--seconds", options->seconds, "stop after this many seconds")
      ->check(CLI::PositiveNumber);
  play->callback([options, &exitCode] { exitCode = Play(*options); });
}

}  // namespace tune::tool
