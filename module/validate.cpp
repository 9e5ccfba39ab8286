// The validator for module images from outside. LoadModule and the engine
// trust their image; this checks, against the image's size, every rule that
// the engine relies on, so that playing an accepted image never reads or
// writes outside the image and the engine's own state.
//
// It checks only what the song can reach: the header, the patterns named by
// the order positions in use, the instruments 1..instrumentCount, and the
// sample records that a note can start. Fields that the engine does not read,
// unused table entries and unreachable records may hold anything; records may
// lie in any order, with gaps, and be shared between table entries.
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "module/module.h"

// The format checks of the C library in use: on Windows, mingw-w64's own
// standard printf (__USE_MINGW_ANSI_STDIO) rather than the system's.
#ifdef __MINGW_PRINTF_FORMAT
#define TUNE_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define TUNE_PRINTF_FORMAT printf
#endif

namespace tune {
namespace {

constexpr uint8_t kHighestNote = kKeyOffNote;
constexpr uint32_t kLargestEndPoint = 0x7FFFFFFF;  // the mixer's boundaries are signed

unsigned long long Hex(uint64_t v) { return static_cast<unsigned long long>(v); }

class ImageCheck {
 public:
  ImageCheck(const uint8_t* image, size_t size) : image_(image), size_(size) {}

  bool Run() { return CheckHeader() && PrepareRecords() && CheckPatterns() && CheckInstruments(); }

  const std::string& problem() const { return problem_; }

 private:
  __attribute__((format(TUNE_PRINTF_FORMAT, 2, 3))) bool Fail(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    problem_ = line;
    return false;
  }

  // True when `length` bytes from `offset` lie inside the image.
  bool Inside(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }

  bool CheckHeader() {
    if (size_ < 4 || ReadU32(image_) != kModuleMagic)
      return Fail("not a module image (it does not begin with \"TKZ\" and a zero byte)");
    if (size_ < kHeaderSize)
      return Fail("image of %zu bytes is shorter than its %zu-byte header", size_, kHeaderSize);
    ReadModuleHeader(image_, h_);
    if (h_.songLength < 1 || h_.songLength > kMaxOrders)
      return Fail("songLength %u is outside 1..%d", h_.songLength, kMaxOrders);
    if (h_.restartPosition >= h_.songLength)
      return Fail("restartPosition %u is not below songLength %u", h_.restartPosition,
                  h_.songLength);
    if (h_.channelCount < 1 || h_.channelCount > kMaxChannels)
      return Fail("channelCount %u is outside 1..%d", h_.channelCount, kMaxChannels);
    if (h_.instrumentCount > kMaxInstruments)
      return Fail("instrumentCount %u is above %d", h_.instrumentCount, kMaxInstruments);
    if (h_.initialTempo == 0) return Fail("initialTempo is 0");
    if (h_.minPeriod > h_.maxPeriod)
      return Fail("minPeriod %d is above maxPeriod %d", h_.minPeriod, h_.maxPeriod);
    deltaCoded_ = (h_.flags & kFlagDeltaCoded) != 0;
    if (deltaCoded_) {
      block8_ = h_.sampleDataOffset;
      block16_ = block8_ + h_.data8Points;
      blockEnd_ = block16_ + 2ull * h_.data16Points;
      if (!Inside(block8_, blockEnd_ - block8_))
        return Fail(
            "delta-coded sample data (offset 0x%llX, %u 8-bit and %u 16-bit points) "
            "runs past the end of the image",
            Hex(block8_), h_.data8Points, h_.data16Points);
    }
    return true;
  }

  // The engine reads patterns and instruments from the image after LoadModule
  // has decoded the sample blocks in place, so with delta-coded data the
  // records are checked in a decoded copy: whatever shares bytes with a
  // block is checked as the engine will see it. The header stays the
  // original, as LoadModule copies it before decoding.
  bool PrepareRecords() {
    records_ = image_;
    if (!deltaCoded_) return true;
    decoded_.assign(image_, image_ + size_);
    uint8_t* image = decoded_.data();
    WriteU16(image + header_offset::flags,
             static_cast<uint16_t>(ReadU16(image + header_offset::flags) & ~kFlagDeltaCoded));
    DecodeSampleBlocks(image, h_);
    records_ = image;
    return true;
  }

  bool CheckPatterns() {
    bool checked[kMaxPatterns] = {};
    for (uint32_t order = 0; order < h_.songLength; ++order) {
      const uint8_t pattern = h_.orderTable[order];
      if (checked[pattern]) continue;
      checked[pattern] = true;
      if (!CheckPattern(pattern, order)) return false;
    }
    return true;
  }

  bool CheckPattern(uint32_t pattern, uint32_t order) {
    const uint64_t start = h_.patternTable[pattern];
    if (!Inside(start, 4))
      return Fail("pattern %u (order %u): table entry 0x%llX lies outside the image", pattern,
                  order, Hex(start));
    const uint32_t rowCount = ReadU32(records_ + start);
    if (rowCount == 0) return Fail("pattern %u: rowCount is 0", pattern);
    uint64_t at = start + 4;
    // Every row takes at least its end byte, so the walk ends with the image.
    for (uint32_t row = 0; row < rowCount; ++row) {
      int previous = -1;
      for (;;) {
        if (at >= size_)
          return Fail("pattern %u row %u runs past the end of the image (rowCount %u)", pattern,
                      row, rowCount);
        const uint8_t mask = records_[at];
        if (mask == 0) {
          ++at;
          break;
        }
        const uint32_t channel = mask & kEventChannelMask;
        if ((mask & (kEventHasNote | kEventHasVolume | kEventHasEffect)) == 0)
          return Fail("pattern %u row %u: event mask 0x%02X has no note, volume or effect", pattern,
                      row, mask);
        if (channel >= h_.channelCount)
          return Fail("pattern %u row %u: event for channel %u, but channelCount is %u", pattern,
                      row, channel, h_.channelCount);
        if (static_cast<int>(channel) <= previous)
          return Fail(
              "pattern %u row %u: event for channel %u after one for channel %d "
              "(one event per channel, in ascending order)",
              pattern, row, channel, previous);
        previous = static_cast<int>(channel);
        const uint32_t fieldBytes = EventFieldBytes(mask);
        if (!Inside(at + 1, fieldBytes))
          return Fail("pattern %u row %u runs past the end of the image (rowCount %u)", pattern,
                      row, rowCount);
        const uint8_t* field = records_ + at + 1;
        uint8_t note = 0;
        if (mask & kEventHasNote) {
          note = field[0];
          field += 2;
        }
        if (mask & kEventHasVolume) field += 1;
        if (note > kHighestNote)
          return Fail("pattern %u row %u: channel %u has note %u, above %u", pattern, row, channel,
                      note, kHighestNote);
        // A key-off note with K00 stays in the cell and starts the sample
        // that map entry 97 names: the byte after the map, the low byte of
        // fadeoutStep.
        if (note == kKeyOffNote && (mask & kEventHasEffect) && field[0] == kEffectKeyOff &&
            field[1] == 0)
          keyOffReadsMap_ = true;
        at += 1 + fieldBytes;
      }
    }
    return true;
  }

  bool CheckInstruments() {
    for (uint32_t number = 1; number <= h_.instrumentCount; ++number)
      if (!CheckInstrument(number)) return false;
    return true;
  }

  bool CheckInstrument(uint32_t number) {
    const uint64_t start = h_.instrumentTable[number - 1];
    if (!Inside(start, kInstrumentBaseSize))
      return Fail("instrument %u: table entry 0x%llX leaves no room for its record in the image",
                  number, Hex(start));
    const uint8_t* inst = records_ + start;
    const uint32_t sampleCount = InstrumentSampleCount(inst);
    if (!Inside(start, kInstrumentBaseSize + uint64_t{sampleCount} * kSampleRecordSize))
      return Fail("instrument %u: its %u sample records run past the end of the image", number,
                  sampleCount);
    if (!CheckEnvelope(number, "volume", InstrumentVolumeEnvelope(inst)) ||
        !CheckEnvelope(number, "panning", InstrumentPanningEnvelope(inst)))
      return false;
    if (InstrumentVibratoType(inst) > 3)
      return Fail("instrument %u: vibratoType %u is outside 0..3", number,
                  InstrumentVibratoType(inst));

    bool reached[256] = {};
    for (uint32_t note = 1; note <= kNotesInMap; ++note)
      reached[InstrumentNoteSample(inst, note)] = true;
    if (keyOffReadsMap_) reached[InstrumentNoteSample(inst, kKeyOffNote)] = true;
    for (uint32_t index = 0; index < 256 && index < sampleCount; ++index)
      if (reached[index] && !CheckSample(number, index, InstrumentSampleRecord(inst, index)))
        return false;
    return true;
  }

  bool CheckEnvelope(uint32_t number, const char* which, const uint8_t* env) {
    const uint32_t last = EnvelopeLastPoint(env);
    if (last >= kEnvelopePoints)
      return Fail("instrument %u: %s envelope lastPoint %u is above %d", number, which, last,
                  kEnvelopePoints - 1);
    for (uint32_t point = 0; point < last; ++point)
      if (EnvelopePointTicks(env, point) == 0)
        return Fail("instrument %u: %s envelope point %u has 0 ticks before the last point %u",
                    number, which, point, last);
    // A loop end that the envelope can reach sends it back to the loop start,
    // which must then be one of its points.
    if (EnvelopeLoopEndPoint(env) < last && EnvelopeLoopStartPoint(env) > last)
      return Fail("instrument %u: %s envelope loops back to point %u, beyond the last point %u",
                  number, which, EnvelopeLoopStartPoint(env), last);
    return true;
  }

  bool CheckSample(uint32_t number, uint32_t index, const uint8_t* record) {
    const SampleRecord s = ReadSampleRecord(record);
    if (s.typeFlags & kSampleBackwards)
      return Fail("instrument %u sample %u: typeFlags 0x%02X has bit 5 (0x20) set, which must be 0",
                  number, index, s.typeFlags);
    if (s.sampleNumber >= kMaxSamples)
      return Fail("instrument %u sample %u: sampleNumber %u is not below %d", number, index,
                  s.sampleNumber, kMaxSamples);
    if (s.endPoint > kLargestEndPoint)
      return Fail("instrument %u sample %u: endPoint %u is above %u", number, index, s.endPoint,
                  kLargestEndPoint);
    if ((s.typeFlags & (kSampleForwardLoop | kSamplePingPong)) && s.loopStart >= s.endPoint)
      return Fail(
          "instrument %u sample %u: loopStart %u of a looping sample is not below "
          "endPoint %u",
          number, index, s.loopStart, s.endPoint);
    const bool wide = (s.typeFlags & kSample16Bit) != 0;
    const uint64_t first = h_.sampleTable[s.sampleNumber];
    const uint64_t bytes = (uint64_t{s.endPoint} + 1) * (wide ? 2 : 1);
    if (deltaCoded_) {
      const uint64_t blockStart = wide ? block16_ : block8_;
      const uint64_t blockEnd = wide ? blockEnd_ : block16_;
      // A start past the block's end must be refused before the room left
      // is counted, or the unsigned difference wraps and lets it through.
      if (first < blockStart || first > blockEnd || bytes > blockEnd - first)
        return Fail(
            "instrument %u sample %u: points 0..%u (sample %u at 0x%llX) are not all "
            "inside the %s block",
            number, index, s.endPoint, s.sampleNumber, Hex(first), wide ? "16-bit" : "8-bit");
    } else if (!Inside(first, bytes)) {
      return Fail(
          "instrument %u sample %u: points 0..%u (sample %u at 0x%llX, %s) run past the "
          "end of the image",
          number, index, s.endPoint, s.sampleNumber, Hex(first), wide ? "16-bit" : "8-bit");
    }
    return true;
  }

  const uint8_t* image_;
  size_t size_;
  std::string problem_;
  ModuleHeader h_{};
  bool deltaCoded_ = false;
  uint64_t block8_ = 0, block16_ = 0, blockEnd_ = 0;
  std::vector<uint8_t> decoded_;
  const uint8_t* records_ = nullptr;
  bool keyOffReadsMap_ = false;
};

}  // namespace

bool ValidateModuleImage(const uint8_t* image, size_t size, std::string* problem) {
  if (image == nullptr) size = 0;
  ImageCheck check(image, size);
  if (check.Run()) return true;
  if (problem != nullptr) *problem = check.problem();
  return false;
}

}  // namespace tune
