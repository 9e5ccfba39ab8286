#include "tools/module_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "module/module.h"
#include "tools/mod_import.h"
#include "tools/mod_read.h"
#include "tools/xm_import.h"
#include "unpack/unpack.h"

namespace tune::tool {

namespace {

bool StartsWithPackedMagic(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= sizeof kPackedMagic &&
         std::memcmp(bytes.data(), kPackedMagic, sizeof kPackedMagic) == 0;
}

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

// Unpacks untrusted packed data into `image`, or says why it cannot.
bool UnpackUntrusted(const std::vector<uint8_t>& packed, std::vector<uint8_t>& image,
                     std::string& problem) {
  if (packed.size() < kPackedHeaderSize) {
    problem = "packed data shorter than its " + std::to_string(kPackedHeaderSize) + "-byte header";
    return false;
  }
  const uint32_t unpackedSize = ReadU32(packed.data() + 2);
  if (unpackedSize > kLargestInput) {
    problem = "packed data claims " + std::to_string(unpackedSize) +
              " unpacked bytes, more than the limit of " + std::to_string(kLargestInput >> 20) +
              " MiB";
    return false;
  }
  image.assign(unpackedSize, 0);
  const UnpackResult r = UnpackBounded(packed.data(), packed.size(), image.data(), image.size());
  if (r.error != UnpackError::None) {
    image.clear();
    problem = std::string("packed data is damaged: ") + UnpackErrorText(r.error);
    return false;
  }
  return true;
}

// ---- XM and MOD import ------------------------------------------------------------
// XM files are recognised by their magic, MOD files by their signature or,
// without one, by a header and patterns that only a Soundtracker writes. The
// converter plugs in here: it fills out.image with the converted module image
// and out.warnings with what the image cannot express (out.rewrites with what
// it restructured), or sets `problem`. The result is validated like any other
// image.
bool ImportTrackerModule(const std::vector<uint8_t>& bytes, ModuleFile& out, std::string& problem) {
  return ConvertTrackerModuleToImage(bytes.data(), bytes.size(), out.image, out.warnings, problem, &out.rewrites,
                                     &out.adjustments);
}

}  // namespace

bool IsTrackerModule(const std::vector<uint8_t>& bytes) {
  if (StartsWithPackedMagic(bytes)) return false;
  if (bytes.size() >= 4 && ReadU32(bytes.data()) == kModuleMagic) return false;
  return LooksLikeXm(bytes.data(), bytes.size()) || LooksLikeMod(bytes.data(), bytes.size());
}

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

bool ParseModuleBytes(const std::string& name, const std::vector<uint8_t>& bytes, ModuleFile& out,
                      std::string& error) {
  out = ModuleFile{};
  out.fileSize = bytes.size();
  std::string problem;
  if (StartsWithPackedMagic(bytes)) {
    out.kind = ModuleFileKind::Packed;
    if (!UnpackUntrusted(bytes, out.image, problem)) {
      error = name + ": " + problem;
      return false;
    }
  } else if (IsTrackerModule(bytes)) {
    out.kind = LooksLikeXm(bytes.data(), bytes.size()) ? ModuleFileKind::Xm : ModuleFileKind::Mod;
    if (!ImportTrackerModule(bytes, out, problem)) {
      error = name + ": " + problem;
      return false;
    }
    out.names = out.kind == ModuleFileKind::Xm ? ReadXmNames(bytes.data(), bytes.size())
                                               : ReadModNames(bytes.data(), bytes.size());
  } else {
    out.kind = ModuleFileKind::Image;
    out.image = bytes;
  }
  if (!ValidateModuleImage(out.image.data(), out.image.size(), &problem)) {
    error = name + ": " + problem;
    return false;
  }
  return true;
}

bool ReadModuleFile(const std::string& path, ModuleFile& out, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadInputFile(path, bytes, error, kLargestInput)) return false;
  return ParseModuleBytes(path, bytes, out, error);
}

}  // namespace tune::tool
