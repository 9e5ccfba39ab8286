// A song file from outside, whatever its kind (packed data, a module image,
// an XM, MOD or S3M file), made into a validated module image in memory: the
// one way in for every command, the C interface and the web page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/convert.h"

namespace tune::convert {

// No song file, and no packed data unpacked from one, may be larger than this.
inline constexpr size_t kLargestInput = size_t{64} << 20;

struct SongFile {
  SongFileKind kind = SongFileKind::Image;
  std::vector<uint8_t> image;  // the validated module image, ready for LoadModule
  size_t fileSize = 0;         // bytes of the file
  // For an XM, MOD or S3M file, what its conversion says (see Conversion);
  // images and packed data keep no names and have nothing to say.
  SongNames names;
  std::vector<std::string> warnings;
  std::vector<std::string> rewrites;
  std::vector<std::string> adjustments;
};

// True when a module image of `imageBytes` is one that can be read back
// (what tune writes must be what it reads): at most kLargestInput. Otherwise
// false with `error` set to one line naming `name`, the song's file.
bool ImageFitsReading(const std::string& name, size_t imageBytes, std::string& error);

// Recognises `bytes`, unpacks or converts them and validates the image. On
// failure returns false with `error` set to one line naming `name` and the
// problem ("song.xm: ...").
bool OpenSongBytes(const std::string& name, const std::vector<uint8_t>& bytes, SongFile& out, std::string& error);

}  // namespace tune::convert
