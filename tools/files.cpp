/*
 * Reads the files the tune command is given, capped at a size limit, and writes its outputs
 * through a temporary file beside the target that is renamed over it once complete.
 * CreateTempBeside creates the temporary file and records its path in a static buffer while SIGINT
 * and SIGTERM are blocked. CommitTemp or DiscardTemp then renames or removes that file and clears
 * the record under the same block. The handler installed by RemoveTempOnInterrupt therefore
 * unlinks only a file that was made but not yet finished. The other helpers check output names,
 * format lengths and print the closing line on standard error.
 */
#include "tools/files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <csignal>

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "inspect/song_walk.h"

namespace tune::tool {

namespace {

// Reads at most `limit` bytes; a longer file is refused rather than read on
// (a device such as /dev/zero never ends). The bytes end where the file
// ends, with no spare capacity behind them, so that a read past the end of
// the input is a read past the end of its allocation (which AddressSanitizer
// reports).
bool ReadFileUpTo(const std::string& path, size_t limit, std::vector<uint8_t>& bytes,
                  std::string& error) {
  // Cleared first, and again on every failure below, so a caller that gets false always sees an
  // empty vector.
  bytes.clear();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = path + ": cannot open file (" + std::strerror(errno) + ")";
    return false;
  }
  // Room for the whole file at once: growing by doubling would touch about
  // three times its size in fresh pages, and copy it on every step.
  struct stat status;
  // Only a regular file with a positive size gets a reservation, since pipes and devices report no
  // usable size and simply grow as they are read. The reservation is capped at limit.
  if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
    bytes.reserve(std::min(static_cast<size_t>(status.st_size), limit));
  uint8_t chunk[65536];
  bool ok = true;
  for (;;) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, file);
    // Compared against the room left, not bytes.size() + n against limit, so the SIZE_MAX limit
    // that ReadWholeFile passes cannot overflow. A file of exactly limit bytes still passes,
    // because the next fread returns 0.
    if (n > limit - bytes.size()) {
      // limit >> 20 rounds down to whole MiB, so a limit of 1.5 MiB is reported as 1 MiB.
      error = path + ": file is larger than " + std::to_string(limit >> 20) + " MiB";
      ok = false;
      break;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
    // A short read means either end of file or an error, and ferror tells the two apart.
    if (n < sizeof chunk) {
      if (std::ferror(file)) {
        error = path + ": cannot read file (" + std::strerror(errno) + ")";
        ok = false;
      }
      break;
    }
  }
  std::fclose(file);
  if (!ok) bytes.clear();
  // Asks the vector to drop the capacity left over from the reservation or from growth, so the
  // data can end where the allocation ends.
  bytes.shrink_to_fit();
  return ok;
}

// The temporary file being written, for the interrupt handler: the path is
// copied in while the signals are blocked, then armed.
char gTempPath[PATH_MAX];
// Set only after gTempPath holds a complete, terminated path, so the handler never unlinks a
// half-copied name.
volatile sig_atomic_t gTempArmed = 0;

extern "C" void OnInterrupt(int signal) {
  if (gTempArmed != 0) unlink(gTempPath);
  // 128 + signal gives 130 for SIGINT and 143 for SIGTERM. _exit skips the stdio flushing and
  // atexit handlers that exit would run.
  _exit(128 + signal);
}

// Blocks SIGINT and SIGTERM for its lifetime.
class InterruptsHeld {
 public:
  InterruptsHeld() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // The previous mask is saved and restored exactly, so nesting works and signals that were
    // already blocked stay blocked.
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~InterruptsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t old_;
};

void ArmTemp(const std::string& temp) {
  // A path too long for the buffer, terminator included, is left unarmed, and an interruption then
  // leaves that file in place.
  if (temp.size() >= sizeof gTempPath) return;
  std::memcpy(gTempPath, temp.c_str(), temp.size() + 1);
  gTempArmed = 1;
}

void DisarmTemp(const std::string& temp) {
  // Clears the record only when it names this temp file, so finishing an older temp file cannot
  // disarm a newer one.
  if (gTempArmed != 0 && temp == gTempPath) gTempArmed = 0;
}

}  // namespace

void RemoveTempOnInterrupt() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Both signals stay masked while the handler runs, so a second signal cannot enter it again.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool CommitTemp(const std::string& temp, const std::string& path) {
  // Signals stay blocked from the rename until the disarm. A SIGINT that arrives in between is
  // delivered when held is destroyed, finds gTempArmed at 0 and exits with 130 without unlinking
  // anything.
  InterruptsHeld held;
  const bool renamed = std::rename(temp.c_str(), path.c_str()) == 0;
  DisarmTemp(temp);
  return renamed;
}

void DiscardTemp(const std::string& temp) {
  InterruptsHeld held;
  std::remove(temp.c_str());
  DisarmTemp(temp);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first;
  struct stat second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

bool CheckOutputName(const std::string& input, const std::string& output, std::string& error) {
  if (output == "-") {
    if (isatty(STDOUT_FILENO) != 0) {
      error = "-: standard output is a terminal; redirect it, or name an output file";
      return false;
    }
    return true;
  }
  // The string comparison catches an input named twice. SameFile catches other names for the same
  // file, but only when the output already exists.
  if (output == input || SameFile(input, output)) {
    error = output + ": the output is the input file; name another";
    return false;
  }
  return true;
}

void AddEffortOption(CLI::App& command, PackEffort& effort) {
  command
      .add_option_function<std::string>(
          "--effort",
          [&effort](const std::string& word) {
            // Any word other than quick or thorough becomes Auto.
            effort = word == "quick" ? PackEffort::Quick : word == "thorough" ? PackEffort::Thorough : PackEffort::Auto;
          },
          "how hard to pack: thorough (smallest, under 1 MB a second), quick (greedy, some 3 MB a second, "
          "a few per cent larger), auto (thorough up to 1 MiB, quick above; the default)")
      ->check(CLI::IsMember({"auto", "quick", "thorough"}))
      ->type_name("auto|quick|thorough");
}

std::string SongLengthText(std::vector<uint8_t> image) {
  const inspect::SongTiming timing = inspect::WalkSong(image);
  return LengthText(timing.frames) + (timing.ended ? "" : " and on");
}

std::string LengthText(uint64_t frames) {
  // Adding half of 44100 rounds to the nearest hundredth. For example, 8257725 frames give
  // 825794550 / 44100 = 18725 hundredths, which prints as 3:07.25.
  const uint64_t hundredths = (frames * 100 + 22050) / 44100;
  char text[40];
  std::snprintf(text, sizeof text, "%llu:%02llu.%02llu", static_cast<unsigned long long>(hundredths / 6000),
                static_cast<unsigned long long>(hundredths / 100 % 60),
                static_cast<unsigned long long>(hundredths % 100));
  return text;
}

void SayWritten(const std::string& input, const std::string& output, uint64_t bytes, const std::string& what) {
  std::fprintf(stderr, "%s: wrote %llu bytes to %s (%s)\n", input.c_str(), static_cast<unsigned long long>(bytes),
               output == "-" ? "standard output" : output.c_str(), what.c_str());
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  return ReadFileUpTo(path, SIZE_MAX, bytes, error);
}

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  // Both ranges are compared from their last characters; the size check above ensures text is at
  // least as long as suffix.
  return std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(), [](char a, char b) {
    // The casts keep bytes above 127 within the range tolower accepts.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

bool ReadInputFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                   size_t limit) {
  return ReadFileUpTo(path, limit, bytes, error);
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes,
                    std::string& error) {
  if (path == "-") {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
      error = "-: cannot write to standard output";
      return false;
    }
    // The flush result is returned, so an error held in stdio's buffer shows up here.
    return std::fflush(stdout) == 0;
  }
  std::string temp;
  std::FILE* out = CreateTempBeside(path, temp);
  bool written = out != nullptr;
  if (out != nullptr) {
    written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose is checked even after a failed write and combined with the write's result, because
    // buffered bytes can fail only at close.
    written = std::fclose(out) == 0 && written;
  }
  if (!written || !CommitTemp(temp, path)) {
    // temp is empty when creation failed, so nothing is removed then; after a failed rename the
    // temp file is removed here.
    if (!temp.empty()) DiscardTemp(temp);
    error = path + ": cannot write file";
    return false;
  }
  return true;
}

std::FILE* CreateTempBeside(const std::string& path, std::string& temp) {
  std::vector<char> name(path.begin(), path.end());
  // mkstemp needs the name to end in six X characters, which it replaces in place, giving for
  // example song.wav.XXXXXX with each X filled in.
  for (const char c : std::string(".XXXXXX")) name.push_back(c);
  name.push_back('\0');
  int fd = -1;
  {
    // Made and armed at once: an interruption between would leave it.
    InterruptsHeld held;
    fd = mkstemp(name.data());
    if (fd >= 0) ArmTemp(name.data());
  }
  if (fd < 0) {
    temp.clear();
    return nullptr;
  }
  temp = name.data();
  // mkstemp makes the file private; give it what a new file gets.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  std::FILE* file = fdopen(fd, "wb");
  // On failure the descriptor is closed and the file removed here, so a nullptr return leaves no
  // file behind and temp empty.
  if (file == nullptr) {
    close(fd);
    DiscardTemp(temp);
    temp.clear();
  }
  return file;
}

bool ReadSongFile(const std::string& path, convert::SongFile& out, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadInputFile(path, bytes, error, kLargestInput)) return false;
  return convert::OpenSongBytes(path, bytes, out, error);
}

}  // namespace tune::tool
