// What the converter library offers: a song file's bytes in, a conversion
// out. The file's kind is recognised here, once, and handed to the reader of
// that format (convert/xm/, convert/mod/, convert/s3m/); every format then goes through the
// same song record, tracker walk, path fitting and compensations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/mod/read.h"
#include "convert/names.h"
#include "module/builder.h"

namespace tune::convert {

// The kinds of song file the project reads, by content.
enum class SongFileKind : uint8_t {
  Packed,  // a module image packed as tunedemo carries it
  Image,   // a module image (anything not recognised as another kind is taken for one)
  Xm,      // an Extended Module (FastTracker II)
  Mod,     // a MOD file (ProTracker and its relatives)
  S3m,     // an S3M file (Scream Tracker 3)
  Unread,  // a tracker format recognised by its signature that the converter does not read
};

struct FileKind {
  SongFileKind kind = SongFileKind::Image;
  ModLayout modLayout = ModLayout::None;  // for a MOD file, which of its layouts
  const char* formatName = nullptr;       // for an unread format, its name ("a ProTracker 3.6 module")
};

// What the bytes are. Never reads past `size`.
FileKind RecogniseFile(const uint8_t* data, size_t size);

inline bool IsTrackerFile(const FileKind& kind) {
  return kind.kind == SongFileKind::Xm || kind.kind == SongFileKind::Mod || kind.kind == SongFileKind::S3m;
}

// A tracker song converted for the engine.
struct Conversion {
  ModuleDescription description;  // the module image, ready to lay out
  SongNames names;                // the song's, instruments' and samples' names
  // One line per kind of loss, with its count: what the engine cannot express.
  std::vector<std::string> warnings;
  // One line per change of the song's structure that keeps the tracker's path
  // (a rewritten order list): "rewritten:" lines.
  std::vector<std::string> rewrites;
  // One line per change made so that notes sound as the tracker played them
  // (resampled samples, rewritten cells, the worst pitch error left):
  // "adjusted:" lines.
  std::vector<std::string> adjustments;
};

// Converts an XM, MOD or S3M file of the kind `kind` says. On failure returns
// false with `error` set to one line (without the file name); `out` is then
// unspecified.
bool ConvertSong(const FileKind& kind, const uint8_t* data, size_t size, Conversion& out, std::string& error);

// The same, recognising the file first; anything but an XM, MOD or S3M file is refused.
bool ConvertSong(const uint8_t* data, size_t size, Conversion& out, std::string& error);

// Lays out the module image of a converted song (sample blocks as the
// description's flags say); false with `error` set when it cannot.
bool LayOutImage(const ModuleDescription& description, std::vector<uint8_t>& image, std::string& error);

}  // namespace tune::convert
