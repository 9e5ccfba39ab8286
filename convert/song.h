// A tracker song as read from its file: a plain record of what the file
// holds, before anything is fitted to the engine. The XM and MOD readers fill
// it; the song walk and the mapping onto the module image read it. Its cells,
// sample types and envelope types keep the XM format's numbers
// (convert/xm/format.h), into which the MOD reader writes its songs.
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

// Notes 1..96 of a cell (C-0 to B-7), each an entry of an instrument's note map.
constexpr int kXmNotes = 96;
constexpr bool IsNote(uint8_t note) { return note >= 1 && note <= kXmNotes; }

// The row a pattern break (effect D, the same in every tracker format) leads
// to: its parameter is the row as two decimal digits, 0x15 row 15. Digits
// above 9 are taken at their value: 0x1F is row 25.
constexpr uint32_t BreakRow(uint8_t param) { return (param >> 4) * 10u + (param & 15u); }

// ---- the song as read -------------------------------------------------------------

struct TrackerEnvelope {
  std::array<std::array<uint16_t, 2>, kEnvelopePoints> points{};  // (tick, value)
  uint8_t count = 0;
  uint8_t sustain = 0;
  uint8_t loopStart = 0;
  uint8_t loopEnd = 0;
  uint8_t type = 0;  // kEnvelopeOn, kEnvelopeSustain, kEnvelopeLoop
};

struct TrackerSample {
  uint32_t length = 0;  // bytes as stored (both channels of a stereo sample)
  uint32_t loopStart = 0;
  uint32_t loopLength = 0;
  uint8_t volume = 0;
  int8_t finetune = 0;
  uint8_t type = 0;  // loop kind and point format (kXmSample...)
  uint8_t panning = 0;
  int8_t relativeNote = 0;
  uint8_t reserved = 0;  // the header's reserved byte: kAdpcmMarker for packed data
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

}  // namespace tune::convert
