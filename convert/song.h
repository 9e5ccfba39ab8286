// The XM song as read from the file: a plain record of what the file holds,
// before anything is fitted to the engine. The reader fills it; the song walk
// and the mapping onto the module image read it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "convert/names.h"
#include "module/image.h"

namespace tune::convert {

// ---- format numbers shared by reader, name reader and mapping -----------------------

constexpr size_t kVersionOffset = 58;
constexpr size_t kHeaderSizeOffset = 60;  // the header size counts from here
// 1.04 (and any version we do not know): patterns, then each instrument with
// its sample data. 1.02 and 1.03: instrument headers, patterns, all sample
// data; 1.02 also stores a pattern's row count in one byte, less one.
constexpr uint16_t kVersion102 = 0x0102;
constexpr uint16_t kVersion103 = 0x0103;
constexpr size_t kSampleHeaderSize = 40;  // the usual size (and where the field says 0)

constexpr int kXmNotes = 96;
constexpr uint8_t kXmKeyOff = 97;
constexpr uint8_t kXmEffectE = 14;
constexpr uint8_t kXmLastEffect = 35;    // Z

// XM effect numbers (the letters 0..9, A..Z as 0..35) and volume-column
// commands that the converter reads or writes.
constexpr uint8_t kFxPortaUp = 1;
constexpr uint8_t kFxPortaDown = 2;
constexpr uint8_t kFxTonePorta = 3;
constexpr uint8_t kFxVibrato = 4;
constexpr uint8_t kFxTonePortaSlide = 5;
constexpr uint8_t kFxVibratoSlide = 6;
constexpr uint8_t kFxPanning = 8;
constexpr uint8_t kFxPositionJump = 11;  // B
constexpr uint8_t kFxSetVolume = 12;     // C
constexpr uint8_t kFxPatternBreak = 13;  // D
constexpr uint8_t kFxKeyOff = 20;        // K
constexpr uint8_t kFxEnvelopePos = 21;   // L
constexpr uint8_t kFxExtraFine = 33;     // X
// Digits of effect E.
constexpr uint8_t kExFinePortaUp = 1;
constexpr uint8_t kExFinePortaDown = 2;
constexpr uint8_t kExPatternLoop = 6;
constexpr uint8_t kExCoarsePanning = 8;
constexpr uint8_t kExRetrigger = 9;
constexpr uint8_t kExNoteCut = 12;
constexpr uint8_t kExNoteDelay = 13;
constexpr uint8_t kExPatternDelay = 14;
// Volume-column commands by high nibble.
constexpr uint8_t kColVibratoSpeed = 0xA;
constexpr uint8_t kColVibrato = 0xB;
constexpr uint8_t kColPanning = 0xC;
constexpr uint8_t kColTonePorta = 0xF;

constexpr uint8_t kAdpcmMarker = 0xAD;   // sample header reserved byte of 4-bit ADPCM data
constexpr size_t kAdpcmTableSize = 16;

constexpr uint8_t kXmSample16Bit = 0x10;
constexpr uint8_t kXmSampleStereo = 0x20;

constexpr uint8_t kEnvelopeOn = 1;
constexpr uint8_t kEnvelopeSustain = 2;
constexpr uint8_t kEnvelopeLoop = 4;

// ---- the XM song as read ----------------------------------------------------------

struct TrackerEnvelope {
  std::array<std::array<uint16_t, 2>, kEnvelopePoints> points{};  // (tick, value)
  uint8_t count = 0;
  uint8_t sustain = 0;
  uint8_t loopStart = 0;
  uint8_t loopEnd = 0;
  uint8_t type = 0;
};

struct TrackerSample {
  uint32_t length = 0;  // bytes as stored (both channels of a stereo sample)
  uint32_t loopStart = 0;
  uint32_t loopLength = 0;
  uint8_t volume = 0;
  int8_t finetune = 0;
  uint8_t type = 0;
  uint8_t panning = 0;
  int8_t relativeNote = 0;
  uint8_t reserved = 0;
  int16_t pitchAdjust = 0;  // 1/256 semitone added to relative note and fine tune (MOD samples)
  std::vector<int16_t> points;  // decoded, one channel
};

struct TrackerInstrument {
  std::array<uint8_t, kXmNotes> map{};
  TrackerEnvelope volume;
  TrackerEnvelope panning;
  uint8_t vibratoType = 0;
  uint8_t vibratoSweep = 0;
  uint8_t vibratoDepth = 0;
  uint8_t vibratoRate = 0;
  uint16_t fadeout = 0;
  std::vector<TrackerSample> samples;
};

struct TrackerCell {
  uint8_t note = 0;
  uint8_t instrument = 0;
  uint8_t volume = 0;
  uint8_t effect = 0;
  uint8_t param = 0;
};

struct TrackerPattern {
  uint32_t rows = 64;
  std::vector<TrackerCell> cells;  // rows x kept channels
};

struct TrackerSong {
  uint16_t version = 0;
  uint32_t songLength = 0;
  uint32_t restart = 0;
  uint32_t channels = 0;      // as declared
  uint32_t keptChannels = 0;  // at most 32
  uint16_t flags = 0;
  uint16_t speed = 0;
  uint16_t bpm = 0;
  std::vector<uint8_t> orders;
  std::vector<TrackerPattern> patterns;
  std::vector<TrackerInstrument> instruments;
  // A MOD file: ProTracker's rules, Amiga periods, no volume column.
  bool amiga = false;
  std::string signature;  // MOD: the 4-character signature ("" for 15 samples)
  SongNames names;        // the song's, instruments' and samples' names
};

inline bool IsAdpcm(const TrackerSample& s) {
  return s.reserved == kAdpcmMarker && (s.type & (kXmSample16Bit | kXmSampleStereo)) == 0;
}

inline uint64_t StoredSize(const TrackerSample& s) {
  return IsAdpcm(s) ? kAdpcmTableSize + (static_cast<uint64_t>(s.length) + 1) / 2 : s.length;
}

// Bytes per point of one channel times the number of channels.
inline uint32_t FrameBytes(const TrackerSample& s) {
  if (IsAdpcm(s)) return 1;
  return ((s.type & kXmSample16Bit) ? 2u : 1u) * ((s.type & kXmSampleStereo) ? 2u : 1u);
}

// What the conversion loses or changes: one line per kind, in the order they
// were first met.
class ConversionReport {
 public:
  void Add(const std::string& what, const std::string& unit = "", uint64_t count = 1) {
    auto [it, fresh] = index_.try_emplace(what, items_.size());
    if (fresh) items_.push_back({what, unit, 0});
    items_[it->second].count += count;
  }
  void AppendTo(std::vector<std::string>& lines) const {
    for (const Item& item : items_) {
      if (item.unit.empty()) {
        lines.push_back(item.what);
      } else {
        lines.push_back(item.what + ": " + std::to_string(item.count) + " " + item.unit +
                        (item.count == 1 ? "" : "s"));
      }
    }
  }

 private:
  struct Item {
    std::string what;
    std::string unit;
    uint64_t count;
  };
  std::vector<Item> items_;
  std::map<std::string, size_t> index_;
};

// Reads an XM file (its id already checked) into `song`. On failure returns
// false with `error` set to one line without the file name.
bool ReadXmSong(const uint8_t* data, size_t size, TrackerSong& song, ConversionReport& report, std::string& error);

}  // namespace tune::convert
