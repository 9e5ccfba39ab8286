#include "tools/terminal.h"

#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace tune::tool {

namespace {

constexpr char kEnterScreen[] = "\033[?1049h\033[?25l\033[2J";  // alternate screen, cursor hidden
constexpr char kLeaveScreen[] = "\033[0m\033[?25h\033[?1049l";   // cursor shown, main screen back
constexpr char kHome[] = "\033[H";
constexpr char kClearLine[] = "\033[K";
constexpr char kClearBelow[] = "\033[J";
constexpr char kClearAll[] = "\033[2J";
constexpr char kHighlight[] = "\033[7m";
constexpr char kPlain[] = "\033[0m";
// How long an Esc at the end of what was read waits for the rest of a key's
// sequence (a terminal sends a sequence at once; a person types slower).
constexpr int kEscapeWaitMilliseconds = 30;

// What the signal handlers need to give the terminal back: plain data set
// before they are installed.
volatile std::sig_atomic_t g_interrupted = 0;
volatile std::sig_atomic_t g_repaint = 0;
termios g_saved{};
volatile std::sig_atomic_t g_rawActive = 0;
volatile std::sig_atomic_t g_screenActive = 0;

void WriteAll(const char* text, size_t size) {
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= static_cast<size_t>(n);
  }
}

void EnterRaw() {
  termios raw = g_saved;
  // Keys arrive one by one and are not echoed; Ctrl-C and Ctrl-Z keep
  // sending their signals.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

// Both are async-signal-safe: tcsetattr and write only.
void GiveBack() {
  if (g_screenActive) WriteAll(kLeaveScreen, sizeof kLeaveScreen - 1);
  if (g_rawActive) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
}

void TakeAgain() {
  if (g_rawActive) EnterRaw();
  if (g_screenActive) WriteAll(kEnterScreen, sizeof kEnterScreen - 1);
}

void OnQuitSignal(int) { g_interrupted = 1; }
void OnResize(int) { g_repaint = 1; }

// Ctrl-Z: the terminal goes back to the shell while the process is stopped
// and is taken again when it continues.
void OnSuspend(int) {
  const int saved = errno;
  GiveBack();
  std::signal(SIGTSTP, SIG_DFL);
  // The signal is blocked while its handler runs: let it through to stop.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  std::raise(SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  // Continued.
  struct sigaction action {};
  action.sa_handler = OnSuspend;
  sigaction(SIGTSTP, &action, nullptr);
  TakeAgain();
  g_repaint = 1;
  errno = saved;
}

void Install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

}  // namespace

int ChannelKeyIndex(Key key) {
  const int k = static_cast<int>(key) - static_cast<int>(Key::Channel1);
  return k >= 0 && k < 10 ? k : -1;
}

std::vector<Key> ParseKeys(const std::string& bytes) {
  std::vector<Key> keys;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == 0x1b && i + 2 < bytes.size() && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
      switch (bytes[i + 2]) {
        case 'A': keys.push_back(Key::Louder); break;
        case 'B': keys.push_back(Key::Softer); break;
        case 'C': keys.push_back(Key::OrderForward); break;
        case 'D': keys.push_back(Key::OrderBack); break;
        default: break;
      }
      i += 2;
      // The rest of a longer sequence (ESC [ 1 ; 5 C): its parameters and
      // its final letter.
      if (bytes[i] >= '0' && bytes[i] <= '9') {
        while (i + 1 < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[i]))) ++i;
      }
      continue;
    }
    if (c == 0x1b) {
      // Esc alone (or an incomplete sequence, ESC [ at the very end).
      if (i + 1 < bytes.size() && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) break;
      keys.push_back(Key::Quit);
      continue;
    }
    if (c >= '1' && c <= '9') {
      keys.push_back(static_cast<Key>(static_cast<int>(Key::Channel1) + (c - '1')));
      continue;
    }
    switch (c) {
      case 'q': case 'Q': keys.push_back(Key::Quit); break;
      case 'n': case 'N': keys.push_back(Key::NextFile); break;
      case 'p': case 'P': keys.push_back(Key::PreviousFile); break;
      case ' ': keys.push_back(Key::Pause); break;
      case 'l': case 'L': keys.push_back(Key::Loop); break;
      case '[': keys.push_back(Key::TimeBack); break;
      case ']': keys.push_back(Key::TimeForward); break;
      case '?': case 'h': case 'H': keys.push_back(Key::Help); break;
      case 's': case 'S': keys.push_back(Key::Solo); break;
      case '!': keys.push_back(Key::UnmuteAll); break;
      case '<': case ',': keys.push_back(Key::ScrollLeft); break;
      case '>': case '.': keys.push_back(Key::ScrollRight); break;
      case '0': keys.push_back(Key::Channel10); break;
      default: break;
    }
  }
  return keys;
}

void CatchSignals() {
  g_interrupted = 0;
  Install(SIGINT, OnQuitSignal);
  Install(SIGTERM, OnQuitSignal);
  Install(SIGHUP, OnQuitSignal);
  Install(SIGPIPE, SIG_IGN);
}

void ReleaseSignals() {
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(s, SIG_DFL);
}

bool Interrupted() { return g_interrupted != 0; }

Terminal::Terminal(bool keys, bool screen) : keys_(false), screen_(false) {
  if (keys && tcgetattr(STDIN_FILENO, &g_saved) == 0) {
    keys_ = true;
    g_rawActive = 1;
    EnterRaw();
  }
  if (screen) {
    screen_ = true;
    g_screenActive = 1;
    WriteAll(kEnterScreen, sizeof kEnterScreen - 1);
    Install(SIGWINCH, OnResize);
  }
  if (keys_ || screen_) Install(SIGTSTP, OnSuspend);
}

Terminal::~Terminal() {
  std::signal(SIGTSTP, SIG_DFL);
  std::signal(SIGWINCH, SIG_DFL);
  GiveBack();
  g_rawActive = 0;
  g_screenActive = 0;
}

int Terminal::width() const {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

int Terminal::height() const {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  return 24;
}

std::vector<Key> Terminal::ReadKeys(int milliseconds) {
  if (!keys_) {
    poll(nullptr, 0, milliseconds);
    return {};
  }
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, milliseconds) <= 0) return {};
  char bytes[64];
  const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
  if (n <= 0) return {};
  std::string typed(bytes, static_cast<size_t>(n));
  // An Esc that ends what was read may begin an arrow's sequence whose rest
  // is still on its way: a moment for it before Esc counts alone.
  for (int more = 0; more < 2 && !typed.empty() && (typed.back() == 0x1b || typed.ends_with("\x1b[") ||
                                                   typed.ends_with("\x1bO"));
       ++more) {
    if (poll(&input, 1, kEscapeWaitMilliseconds) <= 0) break;
    const ssize_t m = read(STDIN_FILENO, bytes, sizeof bytes);
    if (m <= 0) break;
    typed.append(bytes, static_cast<size_t>(m));
  }
  return ParseKeys(typed);
}

bool Terminal::Draw(const std::vector<std::string>& lines, const std::vector<bool>& highlighted) {
  if (!screen_) return true;
  const size_t columns = static_cast<size_t>(width());
  const size_t rows = static_cast<size_t>(height());
  std::string frame;
  if (g_repaint) {
    g_repaint = 0;
    frame += kClearAll;
  }
  frame += kHome;
  for (size_t i = 0; i < lines.size() && i < rows; ++i) {
    const bool mark = i < highlighted.size() && highlighted[i];
    if (mark) frame += kHighlight;
    frame += lines[i].substr(0, columns);
    if (mark) frame += kPlain;
    frame += kClearLine;
    // No line feed after the screen's last line: it would scroll.
    if (i + 1 < lines.size() && i + 1 < rows) frame += "\r\n";
  }
  frame += kClearBelow;
  const char* text = frame.data();
  size_t size = frame.size();
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace tune::tool
