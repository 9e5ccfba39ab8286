/*
 * Recognizes an XM file by its leading id and turns it into a ModuleDescription through a fixed
 * chain. The chain reads the song, applies FastTracker II's rules, maps the song to a description,
 * compensates it, and fits its path to FastTracker II's walk. LayOutImage builds the module image
 * from a description and turns any exception into a one-line error. ConvertXmToImage runs both
 * steps in order.
 */
#include "tools/xm_import.h"

#include <cctype>
#include <stdexcept>

#include "tools/xm_compensate.h"
#include "tools/xm_ft2_rules.h"
#include "tools/xm_map.h"
#include "tools/xm_path.h"
#include "tools/xm_song.h"

namespace tune::tool {

namespace {

constexpr char kXmId[] = "Extended Module: ";
// The length of kXmId without its terminating zero.
constexpr size_t kXmIdLength = 17;

}  // namespace

bool LooksLikeXm(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kXmIdLength) return false;
  for (size_t i = 0; i < kXmIdLength; ++i) {
    // Compares case-insensitively, so "extended module: " is accepted as well.
    if (std::tolower(data[i]) != std::tolower(static_cast<unsigned char>(kXmId[i]))) return false;
  }
  return true;
}

bool ConvertXm(const uint8_t* data, size_t size, ModuleDescription& out, std::vector<std::string>& warnings,
               std::string& error, std::vector<std::string>* rewrites, std::vector<std::string>* adjustments) {
  if (!LooksLikeXm(data, size)) {
    error = "not an XM file (it does not start with \"Extended Module: \")";
    return false;
  }
  XmReport report;
  XmSong song;
  // ApplyFt2Rules must run before mapping, and CompensateXmSong appends to the same `adjusted`
  // list. Warnings, rewrites and adjustments are appended only once FitSongPath succeeds. On any
  // failure these lists are left as they were.
  if (!ReadXmSong(data, size, song, report, error)) return false;
  std::vector<std::string> adjusted;
  ApplyFt2Rules(song, report, adjusted);
  MapXmSong(song, out, report);
  CompensateXmSong(out, report, adjusted);
  std::vector<std::string> changes;
  if (!FitSongPath(song, kFastTrackerIIRules, out, changes, error)) return false;
  report.AppendTo(warnings);
  if (rewrites) rewrites->insert(rewrites->end(), changes.begin(), changes.end());
  if (adjustments) adjustments->insert(adjustments->end(), adjusted.begin(), adjusted.end());
  return true;
}

bool ConvertXmToImage(const uint8_t* data, size_t size, std::vector<uint8_t>& image,
                      std::vector<std::string>& warnings, std::string& error,
                      std::vector<std::string>* rewrites, std::vector<std::string>* adjustments) {
  ModuleDescription description;
  // Short-circuits, so no image is laid out when the conversion fails.
  return ConvertXm(data, size, description, warnings, error, rewrites, adjustments) &&
         LayOutImage(description, image, error);
}

bool LayOutImage(const ModuleDescription& description, std::vector<uint8_t>& image, std::string& error) {
  try {
    // If BuildModuleImage throws, no assignment happens and `image` keeps its old contents.
    image = BuildModuleImage(description);
  } catch (const std::exception& e) {
    error = std::string("cannot lay out the module image: ") + e.what();
    return false;
  }
  return true;
}

}  // namespace tune::tool
