/*
 * Reads the image's packed pattern rows into PatternCells and shows them in tracker notation. A
 * pattern is a 32-bit row count followed by its rows. Each row is a run of events, each a mask
 * byte (channel number plus which fields follow) and its fields, closed by a zero byte. Rows vary
 * in length, so SkipRow walks past rows and DecodeRow fills one cell per channel. ReadPatternRow
 * and CountChannelUse build on these two. The image must already be validated, since no byte is
 * range-checked here.
 */
#include "inspect/pattern_text.h"

#include <cstdio>

namespace tune::inspect {

namespace {

// Effect numbers 0..35 are the letters 0-9 and A-Z; 36..51 the extended
// commands E0..EF, whose parameter is the subcommand's digit.
constexpr uint8_t kExtendedEffectBase = 36;
// Indexed directly by the effect number, so effect 10 shows as 'A'.
constexpr char kEffectLetters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char kHexDigits[] = "0123456789ABCDEF";
// Volume-column bytes 0x10..0x50 set the volume 0..64; from 0x60 on, the
// high digit names a command, shown by this character, the low its value.
constexpr uint8_t kColumnSetVolumeFirst = 0x10;
constexpr uint8_t kColumnSetVolumeLast = 0x50;
// Indexed by the volume byte's high digit: 0x6 shows '-', 0x7 '+', 0xF 'M'. Bytes 0x51..0x5F land
// on index 5 and show a space.
constexpr char kColumnCommands[] = "      -+DUSVPLRM";  // 0x60..0xF0
constexpr const char* kNoteNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

// Steps over one packed row: its events and the zero byte that ends it.
const uint8_t* SkipRow(const uint8_t* cursor) {
  while (*cursor != 0) cursor += 1 + EventFieldBytes(*cursor);
  // Step past the closing zero to the next row's first mask byte.
  return cursor + 1;
}

// Decodes the row at `cursor` into `cells`; returns the next row.
const uint8_t* DecodeRow(const uint8_t* cursor, std::vector<PatternCell>& cells) {
  while (*cursor != 0) {
    const uint8_t mask = *cursor++;
    PatternCell cell;
    cell.present = true;
    if (mask & kEventHasNote) {
      cell.note = cursor[0];
      cell.instrument = cursor[1];
      cursor += 2;
    }
    if (mask & kEventHasVolume) {
      cell.hasVolume = true;
      cell.volume = *cursor++;
    }
    if (mask & kEventHasEffect) {
      cell.hasEffect = true;
      cell.effect = cursor[0];
      cell.param = cursor[1];
      cursor += 2;
    }
    const uint32_t channel = mask & kEventChannelMask;
    // Events for channels at or beyond the vector's size are dropped. A second event for the same
    // channel replaces the first.
    if (channel < cells.size()) cells[channel] = cell;
  }
  return cursor + 1;
}

}  // namespace

std::vector<PatternCell> ReadPatternRow(const uint8_t* image, const ModuleHeader& header, uint32_t pattern,
                                        uint32_t row) {
  if (pattern >= static_cast<uint32_t>(kMaxPatterns)) return {};
  const uint8_t* data = image + header.patternTable[pattern];
  // The pattern's first four bytes hold its row count, so any row at or past it is absent.
  if (row >= ReadU32(data)) return {};
  const uint8_t* cursor = data + 4;
  // Rows have no fixed size, so reaching row r means skipping every row before it.
  for (uint32_t r = 0; r < row; ++r) cursor = SkipRow(cursor);
  std::vector<PatternCell> cells(header.channelCount);
  DecodeRow(cursor, cells);
  return cells;
}

std::string FormatCell(const PatternCell& cell) {
  char text[kCellWidth + 1];
  char note[4] = "...";
  // The key-off note is checked first. Notes 1..kNotesInMap count from C-0: note 49 gives n = 48,
  // so "C-" and octave 4, "C-4".
  if (cell.note == kKeyOffNote) {
    std::snprintf(note, sizeof note, "===");
  } else if (cell.note >= 1 && cell.note <= kNotesInMap) {
    const int n = cell.note - 1;
    std::snprintf(note, sizeof note, "%s%d", kNoteNames[n % 12], n / 12);
  }
  char instrument[3] = "..";
  // Only the last two digits fit: instrument 128 shows as "28".
  if (cell.instrument != 0) std::snprintf(instrument, sizeof instrument, "%02u", cell.instrument % 100u);
  char volume[3] = "..";
  if (cell.hasVolume && cell.volume >= kColumnSetVolumeFirst && cell.volume <= kColumnSetVolumeLast) {
    // Set-volume bytes show the volume itself: 0x50 shows as "40", 0x10 as "00".
    std::snprintf(volume, sizeof volume, "%02X", static_cast<unsigned>(cell.volume - kColumnSetVolumeFirst));
  } else if (cell.hasVolume && cell.volume > kColumnSetVolumeLast) {
    volume[0] = kColumnCommands[cell.volume >> 4];
    volume[1] = kHexDigits[cell.volume & 15];
  }
  char effect[4] = "...";
  if (cell.hasEffect && cell.effect < kExtendedEffectBase) {
    effect[0] = kEffectLetters[cell.effect];
    effect[1] = kHexDigits[cell.param >> 4];
    effect[2] = kHexDigits[cell.param & 15];
  } else if (cell.hasEffect && cell.effect < kEffectCount) {
    effect[0] = 'E';
    effect[1] = kHexDigits[cell.effect - kExtendedEffectBase];
    effect[2] = kHexDigits[cell.param & 15];
  }
  // 3 + 1 + 2 + 1 + 2 + 1 + 3 characters fill exactly kCellWidth (13) plus the terminator.
  std::snprintf(text, sizeof text, "%s %s %s %s", note, instrument, volume, effect);
  return text;
}

std::vector<ChannelUse> CountChannelUse(const uint8_t* image, const ModuleHeader& header) {
  std::vector<ChannelUse> use(header.channelCount);
  std::vector<PatternCell> cells(header.channelCount);
  for (uint32_t i = 0; i < header.songLength; ++i) {
    // A pattern is counted each time the order list names it.
    const uint8_t* data = image + header.patternTable[header.orderTable[i]];
    const uint32_t rows = ReadU32(data);
    const uint8_t* cursor = data + 4;
    for (uint32_t r = 0; r < rows; ++r) {
      // DecodeRow writes only channels that have events, so cells left over from the previous row
      // must be cleared first.
      cells.assign(header.channelCount, PatternCell{});
      cursor = DecodeRow(cursor, cells);
      for (uint32_t c = 0; c < header.channelCount; ++c) {
        const PatternCell& cell = cells[c];
        if (!cell.present) continue;
        ++use[c].events;
        if (cell.note >= 1 && cell.note <= kNotesInMap) ++use[c].notes;
        // An event with no instrument marks entry 0. DescribeSong lists only numbers from 1.
        if (cell.instrument <= kMaxInstruments) use[c].instruments[cell.instrument] = true;
      }
    }
  }
  return use;
}

}  // namespace tune::inspect
