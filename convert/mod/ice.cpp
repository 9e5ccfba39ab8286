/*
 * Reads the position-table MOD variants of Ice Tracker and Soundtracker 2.6, in which each order
 * position names one 64-cell track per channel. IceFormatName accepts a file by its signature and
 * by a consistent song length and track table. ReadIcePositions runs that check again, then builds
 * one pattern per position from the named tracks, converting each cell through ReadIceCell.
 * ReadIceCell's counts of dropped effects and split speeds become report lines. song.keptChannels
 * must be set before the read, because it sizes every pattern.
 */
#include "convert/mod/ice.h"

#include <cstring>

#include "convert/mod/format.h"
#include "convert/mod/read.h"

namespace tune::convert {

using namespace mod;

const char* IceFormatName(const uint8_t* data, size_t size) {
  // At least 1468 bytes keep the signature and the 512-byte track number table inside the data.
  if (data == nullptr || size < kIceTracksAt) return nullptr;
  const uint8_t* signature = data + kIceSignatureAt;
  const char* name = nullptr;
  if (std::memcmp(signature, "IT10", kSignatureSize) == 0) {
    name = "an Ice Tracker module";
  } else if (std::memcmp(signature, "MTN\0", kSignatureSize) == 0) {
    name = "a Soundtracker 2.6 module";
  } else {
    return nullptr;
  }
  if (data[kIceSongLengthAt] > kOrderCount) return nullptr;
  const uint8_t tracks = data[kIceTrackCountAt];
  for (size_t i = 0; i < kOrderCount * 4; ++i) {
    // All 128 positions are checked, including those past the song length.
    if (data[kIceTrackNumbersAt + i] > tracks) return nullptr;
  }
  return name;
}

namespace {

// One cell of a track in the song record's terms; `swing` counts speeds
// with two different digits, which alternate in the Soundtracker and are
// played at the first.
TrackerCell ReadIceCell(const uint8_t* b, uint32_t& dropped, uint32_t& swing) {
  TrackerCell x;
  const uint32_t period = static_cast<uint32_t>((b[0] & 15) << 8 | b[1]);
  x.note = ModPeriodToNote(period);
  // With b[0] 0x11, b[1] 0xAC and b[2] 0x3C, the period is 0x1AC (428), the sample is 0x13 (19)
  // and the effect is C.
  x.instrument = static_cast<uint8_t>((b[0] & kCellSampleHigh) | (b[2] >> 4));
  uint8_t effect = b[2] & 15;
  uint8_t param = b[3];
  const bool unknown = (effect >= kTonePortaSlide && effect <= kSampleOffset) ||
                       (effect == kExtended && param >= 0x10);
  if (unknown) {
    if (effect || param) ++dropped;
    effect = 0;
    param = 0;
  } else if (effect == kSpeed && (param & 0xF0)) {
    if ((param >> 4) != (param & 15) && (param & 15) != 0) ++swing;
    param = static_cast<uint8_t>(param >> 4);
  }
  x.effect = effect;
  x.param = param;
  return x;
}

}  // namespace

bool ReadIcePositions(const uint8_t* data, size_t size, TrackerSong& song, ConversionReport& report,
                      std::string& error, uint64_t& samplesAt) {
  if (IceFormatName(data, size) == nullptr) {
    error = "not an Ice Tracker module";
    return false;
  }
  const uint32_t length = data[kIceSongLengthAt];
  const uint32_t tracks = data[kIceTrackCountAt];
  if (length == 0) {
    error = "the song has no order positions";
    return false;
  }
  song.songLength = length;
  song.restart = 0;
  uint32_t dropped = 0;
  uint32_t swing = 0;
  // Position p plays pattern p, so a track used by several positions is copied into each.
  for (uint32_t p = 0; p < length; ++p) {
    song.orders.push_back(static_cast<uint8_t>(p));
    TrackerPattern pattern;
    pattern.rows = kRows;
    pattern.cells.assign(static_cast<size_t>(kRows) * song.keptChannels, TrackerCell{});
    for (uint32_t c = 0; c < 4 && c < song.keptChannels; ++c) {
      const uint32_t track = data[kIceTrackNumbersAt + p * 4 + c];
      const uint64_t at = kIceTracksAt + static_cast<uint64_t>(track) * kIceTrackSize;
      if (at + kIceTrackSize > size) {
        error = "file ends inside track " + std::to_string(track) + ", which the song plays";
        return false;
      }
      for (uint32_t r = 0; r < kRows; ++r) {
        pattern.cells[static_cast<size_t>(r) * song.keptChannels + c] =
            ReadIceCell(data + at + r * kCellSize, dropped, swing);
      }
    }
    song.patterns.push_back(std::move(pattern));
  }
  if (dropped) report.Add("effects the Soundtracker does not have (5 to 9, E other than the filter) are dropped", "event", dropped);
  if (swing) report.Add("alternating speeds (F with two digits) play at the first speed", "event", swing);
  // Sample data follows every track the header counts, played or not: 10 tracks put it at 1468 +
  // 2560 = 4028.
  samplesAt = kIceTracksAt + static_cast<uint64_t>(tracks) * kIceTrackSize;
  return true;
}

}  // namespace tune::convert
