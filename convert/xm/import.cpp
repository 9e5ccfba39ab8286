/*
 * Checks the XM id and turns an XM file into a Conversion. It reads the song, then runs the
 * FastTracker II rule passes over it in a fixed order. It then maps the song onto the engine's
 * image, compensates it and fits its play path. Only on success does it hand over the warnings and
 * the names.
 */
#include "convert/xm/import.h"

#include <cctype>
#include <utility>

#include "convert/compensate.h"
#include "convert/path.h"
#include "convert/song.h"
#include "convert/xm/format.h"
#include "convert/xm/ft2_counters.h"
#include "convert/xm/ft2_finetune.h"
#include "convert/xm/ft2_modulation.h"
#include "convert/xm/ft2_note_delay.h"
#include "convert/xm/ft2_rules.h"
#include "convert/xm/ft2_tone_porta.h"
#include "convert/map.h"
#include "convert/xm/read.h"

namespace tune::convert {

bool LooksLikeXm(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kXmIdLength) return false;
  for (size_t i = 0; i < kXmIdLength; ++i) {
    // Both sides go through tolower as unsigned char values, so any case of each letter of the id
    // matches.
    if (std::tolower(data[i]) != std::tolower(static_cast<unsigned char>(kXmId[i]))) return false;
  }
  return true;
}

bool ConvertXm(const uint8_t* data, size_t size, Conversion& out, std::string& error) {
  if (!LooksLikeXm(data, size)) {
    error = "not an XM file (it does not start with \"Extended Module: \")";
    return false;
  }
  ConversionReport report;
  TrackerSong song;
  if (!ReadXmSong(data, size, song, report, error)) return false;
  ApplyFt2PanningColumnRules(song, out.adjustments);
  // The copy is taken after the panning-column rules but before ApplyFt2Rules rewrites cells, so
  // the note-delay pass can still see each cell as the file held it.
  const std::vector<TrackerPattern> asRead = song.patterns;
  ApplyFt2Rules(song, report, out.adjustments);
  ApplyFt2NoteDelays(song, asRead, out.adjustments);
  ApplyFt2FineTuneCommand(song, out.adjustments);
  ApplyFt2Counters(song, out.adjustments);
  ApplyFt2ArpeggioAndPanEnvelopeRules(song, out.adjustments);
  // This pass follows the song as the other cell rules leave it, so it comes after all of them.
  ApplyFt2TonePortaDirection(song, out.adjustments);
  MapTrackerSong(song, out.description, report);
  CompensateXmSong(song, out.description, report, out.adjustments);
  // On failure `error` is set and the report's warnings never reach `out`.
  if (!FitSongPath(song, kFastTrackerIIRules, out.description, out.rewrites, error)) return false;
  report.AppendTo(out.warnings);
  out.names = std::move(song.names);
  return true;
}

}  // namespace tune::convert
