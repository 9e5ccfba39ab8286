// The tune command's files: reading what the user names (bounded, and made
// into a module image by the converter library), and writing outputs whole
// or not at all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "convert/song_file.h"

namespace tune::tool {

using convert::kLargestInput;

// Reads `path` and makes it a validated module image (see OpenSongBytes).
// On failure returns false and sets `error` to one line naming the file and
// the problem ("song.xm: ...").
bool ReadSongFile(const std::string& path, convert::SongFile& out, std::string& error);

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
