/*
 * Tells a song file's kind from its leading bytes and hands the bytes to the reader of that kind.
 * RecogniseFile tries the signatures in a fixed order (packed image, module image, XM, S3M, MOD,
 * then formats it names but does not read), and the first match wins. With no match, or with null
 * data, the kind stays the default, Image. ConvertSong switches on that kind, and LayOutImage
 * turns the image builder's exceptions into one error line.
 */
#include "convert/convert.h"

#include <cstring>
#include <stdexcept>

#include "convert/mod/format.h"
#include "convert/mod/import.h"
#include "convert/s3m/import.h"
#include "convert/s3m/read.h"
#include "convert/xm/import.h"
#include "module/module.h"
#include "unpack/unpack.h"

namespace tune::convert {

namespace {

// The name of a tracker format the converter recognises but does not read.
const char* UnreadFormatName(const uint8_t* data, size_t size) {
  using namespace mod;
  // The size test needs twelve bytes, so both compares stay inside the data: the form id at offset
  // 0 and the type at offset 8, four bytes each.
  if (size >= kIffTypeAt + 4 && std::memcmp(data, kIffFormId, 4) == 0 &&
      std::memcmp(data + kIffTypeAt, kProTracker36Type, 4) == 0)
    return "a ProTracker 3.6 module";
  return nullptr;
}

}  // namespace

FileKind RecogniseFile(const uint8_t* data, size_t size) {
  FileKind kind;
  if (data == nullptr) return kind;
  if (size >= sizeof kPackedMagic && std::memcmp(data, kPackedMagic, sizeof kPackedMagic) == 0) {
    kind.kind = SongFileKind::Packed;
  } else if (size >= 4 && ReadU32(data) == kModuleMagic) {
    kind.kind = SongFileKind::Image;
  } else if (LooksLikeXm(data, size)) {
    kind.kind = SongFileKind::Xm;
  } else if (LooksLikeS3m(data, size)) {
    kind.kind = SongFileKind::S3m;
  } else if ((kind.modLayout = DetectModLayout(data, size)) != ModLayout::None) {
    kind.kind = SongFileKind::Mod;
  } else if ((kind.formatName = UnreadFormatName(data, size)) != nullptr) {
    kind.kind = SongFileKind::Unread;
  }
  return kind;
}

bool ConvertSong(const FileKind& kind, const uint8_t* data, size_t size, Conversion& out, std::string& error) {
  out = Conversion{};
  switch (kind.kind) {
    case SongFileKind::Xm:
      return ConvertXm(data, size, out, error);
    case SongFileKind::Mod:
      return ConvertMod(data, size, kind.modLayout, out, error);
    case SongFileKind::S3m:
      return ConvertS3m(data, size, out, error);
    case SongFileKind::Unread:
      error = std::string(kind.formatName) + ": not read";
      return false;
    // Packed and Image kinds land here: they are module images already, not tracker songs.
    default:
      error = "neither an XM, a MOD nor an S3M file";
      return false;
  }
}

bool ConvertSong(const uint8_t* data, size_t size, Conversion& out, std::string& error) {
  return ConvertSong(RecogniseFile(data, size), data, size, out, error);
}

bool LayOutImage(const ModuleDescription& description, std::vector<uint8_t>& image, std::string& error) {
  try {
    // If the builder throws, the assignment never happens and `image` keeps what it held.
    image = BuildModuleImage(description);
  } catch (const std::exception& e) {
    error = std::string("cannot lay out the module image: ") + e.what();
    return false;
  }
  return true;
}

}  // namespace tune::convert
