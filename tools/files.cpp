#include "tools/files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tune::tool {

namespace {

// Reads at most `limit` bytes; a longer file is refused rather than read on
// (a device such as /dev/zero never ends). The bytes end where the file
// ends, with no spare capacity behind them, so that a read past the end of
// the input is a read past the end of its allocation (which AddressSanitizer
// reports).
bool ReadFileUpTo(const std::string& path, size_t limit, std::vector<uint8_t>& bytes,
                  std::string& error) {
  bytes.clear();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = path + ": cannot open file (" + std::strerror(errno) + ")";
    return false;
  }
  // Room for the whole file at once: growing by doubling would touch about
  // three times its size in fresh pages, and copy it on every step.
  struct stat status;
  if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
    bytes.reserve(std::min(static_cast<size_t>(status.st_size), limit));
  uint8_t chunk[65536];
  bool ok = true;
  for (;;) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, file);
    if (n > limit - bytes.size()) {
      error = path + ": file is larger than " + std::to_string(limit >> 20) + " MiB";
      ok = false;
      break;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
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
  bytes.shrink_to_fit();
  return ok;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  return ReadFileUpTo(path, SIZE_MAX, bytes, error);
}

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(), [](char a, char b) {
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
    return std::fflush(stdout) == 0;
  }
  std::string temp;
  std::FILE* out = CreateTempBeside(path, temp);
  bool written = out != nullptr;
  if (out != nullptr) {
    written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    written = std::fclose(out) == 0 && written;
  }
  if (!written || std::rename(temp.c_str(), path.c_str()) != 0) {
    if (!temp.empty()) std::remove(temp.c_str());
    error = path + ": cannot write file";
    return false;
  }
  return true;
}

std::FILE* CreateTempBeside(const std::string& path, std::string& temp) {
  std::vector<char> name(path.begin(), path.end());
  for (const char c : std::string(".XXXXXX")) name.push_back(c);
  name.push_back('\0');
  const int fd = mkstemp(name.data());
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
  if (file == nullptr) {
    close(fd);
    std::remove(temp.c_str());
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
