#include "tools/xm_import.h"

#include <cctype>
#include <stdexcept>

#include "tools/xm_ft2_rules.h"
#include "tools/xm_map.h"
#include "tools/xm_song.h"

namespace tune::tool {

namespace {

constexpr char kXmId[] = "Extended Module: ";
constexpr size_t kXmIdLength = 17;

}  // namespace

bool LooksLikeXm(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kXmIdLength) return false;
  for (size_t i = 0; i < kXmIdLength; ++i) {
    if (std::tolower(data[i]) != std::tolower(static_cast<unsigned char>(kXmId[i]))) return false;
  }
  return true;
}

bool ConvertXm(const uint8_t* data, size_t size, ModuleDescription& out, std::vector<std::string>& warnings,
               std::string& error) {
  if (!LooksLikeXm(data, size)) {
    error = "not an XM file (it does not start with \"Extended Module: \")";
    return false;
  }
  XmReport report;
  XmSong song;
  if (!ReadXmSong(data, size, song, report, error)) return false;
  ApplyFt2Rules(song, report);
  MapXmSong(song, out, report);
  report.AppendTo(warnings);
  return true;
}

bool ConvertXmToImage(const uint8_t* data, size_t size, std::vector<uint8_t>& image,
                      std::vector<std::string>& warnings, std::string& error) {
  ModuleDescription description;
  if (!ConvertXm(data, size, description, warnings, error)) return false;
  try {
    image = BuildModuleImage(description);
  } catch (const std::exception& e) {
    error = std::string("cannot lay out the module image: ") + e.what();
    return false;
  }
  return true;
}

}  // namespace tune::tool
