/*
 * Describes a tracker file as its tracker saved it, as lines of text, and names notes from
 * periods. DescribeTrackerFile recognises the bytes as XM, MOD or S3M and reads them with the
 * matching reader. It builds a summary line, then a speed line for S3M files and for songs not
 * flagged amiga, then the orders as saved. For songs not flagged amiga it adds one line per
 * instrument that has samples and an envelope on, worded by Envelope. A file that is not
 * recognised or not read gives no lines.
 */
#include "tools/info_file.h"

#include <algorithm>
#include <cstdio>

#include "convert/convert.h"
#include "convert/mod/read.h"
#include "convert/s3m/read.h"
#include "convert/xm/format.h"
#include "convert/xm/read.h"
#include "module/pitch.h"

namespace tune::tool {

namespace {

std::string Envelope(const char* which, const convert::TrackerEnvelope& e) {
  // A zero count returns here, before the subtraction below.
  if ((e.type & convert::kEnvelopeOn) == 0 || e.count == 0) return std::string(which) + " envelope off";
  // The count as saved; a damaged file may claim more points than it holds.
  const size_t last = std::min<size_t>(e.count, e.points.size()) - 1;
  std::string text = std::string(which) + " envelope of " + std::to_string(e.count) +
                     (e.count == 1 ? " point" : " points") + " over " + std::to_string(e.points[last][0]) + " ticks";
  if ((e.type & convert::kEnvelopeSustain) != 0) text += ", sustain at point " + std::to_string(e.sustain);
  if ((e.type & convert::kEnvelopeLoop) != 0)
    text += ", loop from point " + std::to_string(e.loopStart) + " to " + std::to_string(e.loopEnd);
  return text;
}

std::string Count(size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

}  // namespace

std::string PeriodAsNote(int32_t period) {
  static const char* const kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
  // Semitones above C-0, rounded to the nearest (any period of an image,
  // however far out, in 64 bits).
  const int64_t periods = int64_t{kNote1Period} - period;
  // Adding half a semitone before dividing rounds non-negative values to the nearest semitone, so
  // 1.6 semitones' worth of periods gives 2.
  const int64_t above = (periods + kPeriodsPerSemitone / 2) / kPeriodsPerSemitone;
  // Named notes run from C-0 to B-9 (120 semitones). Values down to half a semitone below C-0
  // still give 0 and read as C-0.
  if (periods >= -kPeriodsPerSemitone / 2 && above < 120)
    return kNames[above % 12] + std::to_string(above / 12);
  // Outside that range the note is measured from period 0 as C-4, truncated toward zero, so minus
  // three semitones' worth of period reads "3 semitones above C-4".
  const int64_t fromC4 = -int64_t{period} / kPeriodsPerSemitone;
  return std::to_string(fromC4 >= 0 ? fromC4 : -fromC4) + " semitones " + (fromC4 >= 0 ? "above" : "below") + " C-4";
}

std::vector<std::string> DescribeTrackerFile(const std::vector<uint8_t>& bytes) {
  const convert::FileKind kind = convert::RecogniseFile(bytes.data(), bytes.size());
  convert::TrackerSong song;
  convert::ConversionReport report;
  std::string error;
  bool read = false;
  // Each reader runs only for its own kind, so any other kind leaves read false.
  if (kind.kind == convert::SongFileKind::Xm) read = convert::ReadXmSong(bytes.data(), bytes.size(), song, report, error);
  if (kind.kind == convert::SongFileKind::Mod)
    read = convert::ReadModSong(bytes.data(), bytes.size(), kind.modLayout, song, report, error);
  const bool s3m = kind.kind == convert::SongFileKind::S3m;
  convert::S3mSettings s3mSettings;
  if (s3m) read = convert::ReadS3mSong(bytes.data(), bytes.size(), song, s3mSettings, report, error);
  if (!read) return {};

  std::vector<std::string> lines;
  // A MOD without a signature is described as the 15-sample layout.
  const std::string savedBy = s3m ? std::string("an S3M file")
                              : song.amiga ? "a MOD file" + (song.signature.empty() ? std::string(" of 15 samples")
                                                                                    : " (\"" + song.signature + "\")")
                                           : std::string("an XM file");
  lines.push_back("the file: " + savedBy + ", " + Count(song.songLength, "order") + ", restart at order " +
                  std::to_string(song.restart) + ", " + Count(song.patterns.size(), "pattern") + ", " +
                  Count(song.instruments.size(), "instrument") + ", " + Count(song.channels, "channel"));
  if (s3m) {
    lines.push_back("  speed " + std::to_string(song.speed) + " ticks a row, tempo " + std::to_string(song.bpm) +
                    " BPM, global volume " + std::to_string(s3mSettings.globalVolume) + " of 64, " +
                    (s3mSettings.stereo ? "stereo" : "mono") + (s3mSettings.fastSlides ? ", fast volume slides" : ""));
  } else if (!song.amiga) {
    // Bit 0 of the flags selects the linear table; when it is clear, the Amiga table is named.
    lines.push_back("  speed " + std::to_string(song.speed) + " ticks a row, tempo " + std::to_string(song.bpm) +
                    " BPM, " + ((song.flags & 1) != 0 ? "linear" : "Amiga") + " frequency table");
  }
  std::string orders;
  // Bounded by both songLength and the orders actually held, so a saved length longer than the
  // list prints only the orders that exist.
  for (uint32_t i = 0; i < song.songLength && i < song.orders.size(); ++i)
    orders += (orders.empty() ? "" : " ") + std::to_string(song.orders[i]);
  lines.push_back("  orders (pattern numbers as saved): " + orders);
  if (!song.amiga) {
    for (size_t i = 0; i < song.instruments.size(); ++i) {
      const convert::TrackerInstrument& inst = song.instruments[i];
      const bool envelopes = (inst.volume.type & convert::kEnvelopeOn) != 0 || (inst.panning.type & convert::kEnvelopeOn) != 0;
      // Instruments with neither envelope on, or with no samples, get no line.
      if (!envelopes || inst.samples.empty()) continue;
      // Instruments are numbered from 1, and a name is quoted only when one exists at that index
      // and is not empty.
      const std::string name = i < song.names.instruments.size() && !song.names.instruments[i].name.empty()
                                   ? " \"" + song.names.instruments[i].name + "\""
                                   : "";
      lines.push_back("  instrument " + std::to_string(i + 1) + name + ": " + Envelope("volume", inst.volume) + "; " +
                      Envelope("panning", inst.panning));
    }
  }
  return lines;
}

}  // namespace tune::tool
