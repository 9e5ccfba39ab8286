// Reading an S3M file (Scream Tracker 3) into the song record: one
// instrument per S3M instrument, its sample pitched so that C-4 plays at the
// sample's C4 speed; cells keep Scream Tracker 3's command letters (1..26)
// and parameters, which the fitting of S3M songs (s3m/map) rewrites into the
// record's XM commands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/song.h"

namespace tune::convert {

// What an S3M file says besides the song record.
struct S3mSettings {
  uint16_t tracker = 0;        // the header's tracker word (0x1300: Scream Tracker 3.00)
  bool fastSlides = false;     // volume slides on the row's first tick too
  bool amigaPeriodRange = false;    // slides kept within the Amiga's periods
  bool stereo = true;          // the master volume's stereo bit
  uint8_t masterVolume = 48;   // 16..127: the mix's amplification
  uint8_t globalVolume = 64;   // 0..64
  std::array<uint8_t, 32> panning{};  // per kept channel, 0 left .. 255 right
  std::vector<uint32_t> c4Speeds;     // per instrument: its sample's C4 speed in Hz, 0 none
};

// Whether the bytes hold an S3M file: the "SCRM" signature and a module's
// file type. Never reads past `size`.
bool LooksLikeS3m(const uint8_t* data, size_t size);

// Reads an S3M file into `song` and `settings`. What the peers play and the
// engine can express converts with a warning in `report`; on a file that
// would lose notes returns false with `error` set to one line without the
// file name.
bool ReadS3mSong(const uint8_t* data, size_t size, TrackerSong& song, S3mSettings& settings,
                 ConversionReport& report, std::string& error);

}  // namespace tune::convert
