#include "tools/mod_import.h"

#include "tools/mod_map.h"
#include "tools/mod_read.h"
#include "tools/xm_compensate.h"
#include "tools/xm_import.h"
#include "tools/xm_map.h"
#include "tools/xm_path.h"

namespace tune::tool {

bool ConvertMod(const uint8_t* data, size_t size, ModuleDescription& out, std::vector<std::string>& warnings,
                std::string& error, std::vector<std::string>* rewrites, std::vector<std::string>* adjustments) {
  XmReport report;
  XmSong song;
  if (!ReadModSong(data, size, song, report, error)) return false;
  FitModSong(song, report);
  MapXmSong(song, out, report);
  // Of the XM path's sound adjustments only the pitch: ProTracker plays on
  // past a sample offset beyond the loop end and has no key off to restart.
  // Low notes are common in MOD files, and the engine's rounded step would
  // play them flat. The period range follows the resampled pitch words.
  std::vector<std::string> adjusted;
  ResampleOffPitchSamples(out, adjusted);
  FinishModImage(song, out);
  // A song whose path no image within the format's limits can take keeps
  // the engine's walk (said in a warning): most of it still plays as
  // ProTracker plays it, and a MOD file that other players play should not
  // be refused for it.
  std::vector<std::string> changes;
  if (!FitSongPath(song, kProTrackerRules, out, changes, error)) {
    report.Add("the song keeps the engine's walk, not ProTracker's: " + error);
    error.clear();
  }
  report.AppendTo(warnings);
  if (rewrites) rewrites->insert(rewrites->end(), changes.begin(), changes.end());
  if (adjustments) adjustments->insert(adjustments->end(), adjusted.begin(), adjusted.end());
  return true;
}

bool ConvertTrackerModule(const uint8_t* data, size_t size, ModuleDescription& out,
                          std::vector<std::string>& warnings, std::string& error,
                          std::vector<std::string>* rewrites, std::vector<std::string>* adjustments) {
  if (LooksLikeXm(data, size)) return ConvertXm(data, size, out, warnings, error, rewrites, adjustments);
  if (LooksLikeMod(data, size)) return ConvertMod(data, size, out, warnings, error, rewrites, adjustments);
  error = "neither an XM file nor a MOD file";
  return false;
}

bool ConvertTrackerModuleToImage(const uint8_t* data, size_t size, std::vector<uint8_t>& image,
                                 std::vector<std::string>& warnings, std::string& error,
                                 std::vector<std::string>* rewrites, std::vector<std::string>* adjustments) {
  ModuleDescription description;
  return ConvertTrackerModule(data, size, description, warnings, error, rewrites, adjustments) &&
         LayOutImage(description, image, error);
}

}  // namespace tune::tool
