#include "convert/song_file.h"

#include <utility>

#include "module/image.h"
#include "module/module.h"
#include "unpack/unpack.h"

namespace tune::convert {

namespace {

// Unpacks untrusted packed data into `image`, or says why it cannot.
bool UnpackUntrusted(const std::vector<uint8_t>& packed, std::vector<uint8_t>& image, std::string& problem) {
  if (packed.size() < kPackedHeaderSize) {
    problem = "packed data shorter than its " + std::to_string(kPackedHeaderSize) + "-byte header";
    return false;
  }
  const uint32_t unpackedSize = ReadU32(packed.data() + 2);
  if (unpackedSize > kLargestInput) {
    problem = "packed data claims " + std::to_string(unpackedSize) + " unpacked bytes, more than the limit of " +
              std::to_string(kLargestInput >> 20) + " MiB";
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

// Converts an XM or MOD file and lays out its image.
bool ConvertTrackerFile(const FileKind& kind, const std::vector<uint8_t>& bytes, SongFile& out,
                        std::string& problem) {
  Conversion conversion;
  if (!ConvertSong(kind, bytes.data(), bytes.size(), conversion, problem) ||
      !LayOutImage(conversion.description, out.image, problem))
    return false;
  out.names = std::move(conversion.names);
  out.warnings = std::move(conversion.warnings);
  out.rewrites = std::move(conversion.rewrites);
  out.adjustments = std::move(conversion.adjustments);
  return true;
}

// Packed data whose contents do not begin as a module image does: says so,
// and what they are when they are a tracker file (which `tune pack` packs
// as it packs any bytes).
bool HoldsModuleImage(const std::vector<uint8_t>& image, std::string& problem) {
  if (image.size() >= 4 && ReadU32(image.data()) == kModuleMagic) return true;
  problem = "packed data that holds no module image";
  const FileKind inside = RecogniseFile(image.data(), image.size());
  if (inside.kind == SongFileKind::Xm) problem += " but an XM file (tune unpack gives it back, to play or convert)";
  if (inside.kind == SongFileKind::Mod) problem += " but a MOD file (tune unpack gives it back, to play or convert)";
  return false;
}

}  // namespace

bool OpenSongBytes(const std::string& name, const std::vector<uint8_t>& bytes, SongFile& out, std::string& error) {
  out = SongFile{};
  out.fileSize = bytes.size();
  const FileKind kind = RecogniseFile(bytes.data(), bytes.size());
  out.kind = kind.kind;
  std::string problem;
  bool ok = true;
  if (kind.kind == SongFileKind::Packed) {
    ok = UnpackUntrusted(bytes, out.image, problem) && HoldsModuleImage(out.image, problem);
  } else if (IsTrackerFile(kind) || kind.kind == SongFileKind::Unread) {
    // The converter names a format it recognises but does not read.
    ok = ConvertTrackerFile(kind, bytes, out, problem);
  } else {
    out.image = bytes;
  }
  if (ok) ok = ValidateModuleImage(out.image.data(), out.image.size(), &problem);
  if (!ok) error = name + ": " + problem;
  return ok;
}

bool ImageFitsReading(const std::string& name, size_t imageBytes, std::string& error) {
  if (imageBytes <= kLargestInput) return true;
  error = name + ": the module image would be " + std::to_string(imageBytes) + " bytes, above the " +
          std::to_string(kLargestInput >> 20) + " MiB that tune reads back";
  return false;
}

}  // namespace tune::convert
