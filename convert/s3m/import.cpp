#include "convert/s3m/import.h"

#include <utility>

#include "convert/compensate.h"
#include "convert/map.h"
#include "convert/path.h"
#include "convert/s3m/delays.h"
#include "convert/s3m/map.h"
#include "convert/s3m/read.h"

namespace tune::convert {

bool ConvertS3m(const uint8_t* data, size_t size, Conversion& out, std::string& error) {
  ConversionReport report;
  TrackerSong song;
  S3mSettings settings;
  if (!ReadS3mSong(data, size, song, settings, report, error)) return false;
  const std::vector<TickDelay> tickDelays = TakeTickDelays(song);
  const RowMaps rowMaps = WriteOutDelayedRows(song, report, out.adjustments);
  std::vector<S3mLimitNote> limitNotes;
  FitS3mSong(song, settings, report, limitNotes);
  PlayTickDelays(song, tickDelays, rowMaps, report, out.adjustments);
  MapTrackerSong(song, out.description, report);
  // Each sample's C4 speed pitches its notes; the engine's rounded steps
  // would play many of them off pitch.
  ResampleOffPitchSamples(out.description, WalkTrackerSong(song, kScreamTracker3Rules), out.adjustments);
  FinishS3mImage(song, settings, limitNotes, out.description, report);
  // As for MOD files: a path no image can take keeps the engine's walk.
  if (!FitSongPath(song, kScreamTracker3Rules, out.description, out.rewrites, error)) {
    report.Add("the song keeps the engine's walk, not Scream Tracker 3's: " + error);
    error.clear();
  }
  report.AppendTo(out.warnings);
  out.names = std::move(song.names);
  return true;
}

}  // namespace tune::convert
