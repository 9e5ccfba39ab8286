// Reading a module from outside: packed data, a module image, an XM or a MOD file,
// recognised by content, unpacked or converted in memory and validated.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/xm_names.h"

namespace tune::tool {

// No file given to a command, and no packed data unpacked from one, may be
// larger than this.
inline constexpr size_t kLargestInput = size_t{64} << 20;

enum class ModuleFileKind { Packed, Image, Xm, Mod };

struct ModuleFile {
  ModuleFileKind kind = ModuleFileKind::Image;
  std::vector<uint8_t> image;       // the validated module image, ready for LoadModule
  size_t fileSize = 0;              // bytes read from the file
  std::vector<std::string> warnings;  // what a conversion could not express
  XmNames names;                      // an XM or MOD file's names (images keep none)
  std::vector<std::string> rewrites;     // how a conversion rewrote the song's path to keep it
  std::vector<std::string> adjustments;  // what a conversion changed so that notes sound as the tracker played them
};

// Reads and validates `path`. On failure returns false and sets `error` to
// one line naming the file and the problem ("song.xm: ...").
bool ReadModuleFile(const std::string& path, ModuleFile& out, std::string& error);

// The same for bytes already in memory; `name` is used in messages.
bool ParseModuleBytes(const std::string& name, const std::vector<uint8_t>& bytes, ModuleFile& out,
                      std::string& error);

// True for an XM or MOD file (by content), which the converter reads; false
// for packed data, a module image and anything else.
bool IsTrackerModule(const std::vector<uint8_t>& bytes);

// Reads a whole file; false with `error` set when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// Reads a file given to a command: at most `limit` bytes (a larger file, or
// a device that never ends, is refused with `error` set). `bytes` is exactly
// as large as the file.
bool ReadInputFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                   size_t limit = kLargestInput);

// True when `text` ends with `suffix`, letters compared without case.
bool EndsWithNoCase(const std::string& text, const std::string& suffix);

// Creates a new file beside `path` under a unique temporary name (stored in
// `temp`) with the permissions a new file at `path` would get, for writing
// an output that is renamed over `path` once complete. nullptr on failure.
std::FILE* CreateTempBeside(const std::string& path, std::string& temp);

// Writes a file all at once through a temporary name, so that a failure
// leaves no partial output behind. "-" writes to standard output.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace tune::tool
