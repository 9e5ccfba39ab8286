#include "convert/mod/import.h"

#include <utility>

#include "convert/compensate.h"
#include "convert/mod/map.h"
#include "convert/mod/timing.h"
#include "convert/path.h"
#include "convert/map.h"

namespace tune::convert {

bool ConvertMod(const uint8_t* data, size_t size, ModLayout layout, Conversion& out, std::string& error) {
  ConversionReport report;
  TrackerSong song;
  if (!ReadModSong(data, size, layout, song, report, error)) return false;
  const ModTiming timing = ChooseModTiming(song);
  if (timing == ModTiming::VBlank) FitVBlankSpeeds(song, report);
  song.names.tracker = ModTimingLine(song, timing);
  FitModSong(song, report);
  MapTrackerSong(song, out.description, report);
  // Of the XM path's sound adjustments only the pitch: ProTracker plays on
  // past a sample offset beyond the loop end and has no key off to restart.
  // Low notes are common in MOD files, and the engine's rounded step would
  // play them flat. The period range follows the resampled pitch words.
  ResampleOffPitchSamples(out.description, WalkTrackerSong(song, kProTrackerRules), out.adjustments);
  FinishModImage(song, out.description);
  // A song whose path no image within the format's limits can take keeps
  // the engine's walk (said in a warning): most of it still plays as
  // ProTracker plays it, and a MOD file that other players play should not
  // be refused for it.
  if (!FitSongPath(song, kProTrackerRules, out.description, out.rewrites, error)) {
    report.Add("the song keeps the engine's walk, not ProTracker's: " + error);
    error.clear();
  }
  report.AppendTo(out.warnings);
  out.names = std::move(song.names);
  return true;
}

}  // namespace tune::convert
