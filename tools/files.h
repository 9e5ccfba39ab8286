// The tune command's files: reading what the user names (bounded, and made
// into a module image by the converter library), and writing outputs whole
// or not at all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "convert/song_file.h"
#include "unpack/pack.h"

namespace CLI {
class App;
}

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

// The temporary file of CreateTempBeside, once closed: renamed over `path`
// (true) or removed. Either way an interruption no longer removes it.
bool CommitTemp(const std::string& temp, const std::string& path);
void DiscardTemp(const std::string& temp);

// Makes SIGINT and SIGTERM end the command at once with status 130 or 143,
// after removing the temporary file being written (the one that
// CreateTempBeside made last and that is neither committed nor discarded).
// The handler only unlinks a path prepared beforehand and calls _exit.
void RemoveTempOnInterrupt();

// True when both names lead to one existing file (same device and inode),
// whatever the names.
bool SameFile(const std::string& a, const std::string& b);

// Checks an output name before any work: not the input itself, and not "-"
// while standard output is a terminal (the bytes are binary). False with
// `error` set to one line otherwise.
bool CheckOutputName(const std::string& input, const std::string& output, std::string& error);

// How long a module image plays once through, as LengthText gives it ("and
// on" when it does not end within the half hour that the walk follows).
std::string SongLengthText(std::vector<uint8_t> image);

// --effort quick|thorough|auto: how hard the packer works (see PackEffort).
void AddEffortOption(CLI::App& command, PackEffort& effort);

// "3:07.25": a length in 44100 Hz frames as minutes, seconds and hundredths.
std::string LengthText(uint64_t frames);

// The line a command ends with, naming its input as every line it says
// does: what it wrote, how large, and the rest (`what`, e.g. "module image,
// 3:07.25"). On standard error, so that it never mixes with data written to
// standard output.
void SayWritten(const std::string& input, const std::string& output, uint64_t bytes, const std::string& what);

}  // namespace tune::tool
