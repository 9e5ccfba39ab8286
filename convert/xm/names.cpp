/*
 * Reads only the names from an XM file: its title, its tracker and each instrument's name and
 * sample names. Reader returns 0 or an empty string for any read past the end, so a damaged or cut
 * file still yields the names it holds. In the 1.04 layout the walk first skips every pattern,
 * then each instrument's headers and its sample data. In 1.02 and 1.03 the instrument headers
 * follow the song header directly.
 */
#include "convert/names.h"

#include <algorithm>

#include "module/image.h"
#include "convert/xm/import.h"
#include "convert/song.h"

namespace tune::convert {

namespace {

// Where the names and the fields that lead to them lie in an XM file.
constexpr size_t kTitleOffset = 17;
constexpr size_t kTrackerOffset = 38;
constexpr size_t kNameLength = 20;
constexpr size_t kPatternCountOffset = 70;
constexpr size_t kInstrumentCountOffset = 72;
constexpr size_t kPatternPackedSizeOffset = 7;  // in 1.04 pattern headers
constexpr size_t kInstrumentNameOffset = 4;
constexpr size_t kInstrumentNameLength = 22;
constexpr size_t kSampleCountOffset = 27;
constexpr size_t kSampleHeaderSizeOffset = 29;
constexpr size_t kSampleTypeOffset = 14;
constexpr size_t kSampleReservedOffset = 17;
constexpr size_t kSampleNameOffset = 18;
constexpr size_t kSampleNameLength = 22;
constexpr uint32_t kMaxInstrumentsRead = 128;

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Checking `at` first keeps `size_ - at` from wrapping: with size 100, at 98 and n 4, 4 > 2
  // gives false.
  bool Has(uint64_t at, uint64_t n) const { return at <= size_ && n <= size_ - at; }
  uint32_t U16(uint64_t at) const { return Has(at, 2) ? ReadU16(data_ + at) : 0; }
  uint32_t U32(uint64_t at) const { return Has(at, 4) ? ReadU32(data_ + at) : 0; }
  uint8_t U8(uint64_t at) const { return Has(at, 1) ? data_[at] : 0; }
  std::string Name(uint64_t at, size_t length) const {
    if (!Has(at, 0)) return {};
    return PrintableName(data_ + at, static_cast<size_t>(std::min<uint64_t>(length, size_ - at)));
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

// Reads an instrument's names from `at`; returns where its sample headers
// end, and adds the bytes of its sample data to `dataBytes`.
uint64_t ReadInstrument(const Reader& in, uint64_t at, SongNames::Instrument& inst, uint64_t& dataBytes) {
  const uint32_t size = in.U32(at);
  // The name never runs past the header's own size minus its 4 size bytes: a size of 10 gives at
  // most 6 characters.
  inst.name = in.Name(at + kInstrumentNameOffset, std::min<uint64_t>(kInstrumentNameLength, size > 4 ? size - 4 : 0));
  // The sample count is read only when the header size covers both of its bytes.
  const uint32_t samples = size >= kSampleCountOffset + 2 ? in.U16(at + kSampleCountOffset) : 0;
  // Stepping by at least 4 moves the walk on even when the size field reads 0.
  if (samples == 0) return at + std::max<uint32_t>(size, 4);
  uint64_t headerSize = in.U32(at + kSampleHeaderSizeOffset);
  if (headerSize == 0) headerSize = kSampleHeaderSize;
  uint64_t header = at + size;
  // The loop stops at the first sample header that begins past the end of the file.
  for (uint32_t k = 0; k < samples && in.Has(header, 1); ++k, header += headerSize) {
    const uint64_t length = in.U32(header);
    // Only an 8-bit mono sample with the marker counts as ADPCM. Its data is the table plus half
    // the length rounded up: a length of 101 gives the table plus 51 bytes.
    const bool adpcm = in.U8(header + kSampleReservedOffset) == kAdpcmMarker &&
                       (in.U8(header + kSampleTypeOffset) & (kXmSample16Bit | kXmSampleStereo)) == 0;
    dataBytes += adpcm ? kAdpcmTableSize + (length + 1) / 2 : length;
    // A header too short to reach the name field gets an empty name.
    inst.samples.push_back(headerSize > kSampleNameOffset
                               ? in.Name(header + kSampleNameOffset,
                                         std::min<uint64_t>(kSampleNameLength, headerSize - kSampleNameOffset))
                               : std::string());
  }
  return header;
}

}  // namespace

std::string PrintableName(const uint8_t* field, size_t length) {
  std::string name;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = field[i];
    // A zero byte becomes a space and any other byte outside 32..126 becomes '?'. The trailing
    // spaces are then trimmed.
    name.push_back(c == 0 ? ' ' : (c < 32 || c > 126) ? '?' : static_cast<char>(c));
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

SongNames ReadXmNames(const uint8_t* data, size_t size) {
  SongNames names;
  if (!LooksLikeXm(data, size)) return names;
  const Reader in(data, size);
  names.title = in.Name(kTitleOffset, kNameLength);
  names.tracker = in.Name(kTrackerOffset, kNameLength);
  const uint32_t version = in.U16(kVersionOffset);
  const bool oldLayout = version == kVersion102 || version == kVersion103;
  const uint32_t patterns = in.U16(kPatternCountOffset);
  // At most 128 instruments are read, whatever the file declares.
  const uint32_t instruments = std::min(in.U16(kInstrumentCountOffset), kMaxInstrumentsRead);
  // The header size is counted from its own field, so `at` lands just past the song header.
  uint64_t at = kHeaderSizeOffset + static_cast<uint64_t>(in.U32(kHeaderSizeOffset));

  // 1.04: the patterns come first; each instrument's sample data follows its
  // headers. 1.02 and 1.03: the instrument headers come first.
  if (!oldLayout) {
    for (uint32_t p = 0; p < patterns && in.Has(at, 1); ++p) {
      const uint64_t packedSize = in.U16(at + kPatternPackedSizeOffset);
      // A header length of 0 counts as 1, so each pattern moves `at` on. The packed size is added
      // on top of it.
      at += std::max<uint64_t>(in.U32(at), 1) + packedSize;
    }
  }
  for (uint32_t i = 0; i < instruments && in.Has(at, 4); ++i) {
    SongNames::Instrument inst;
    uint64_t dataBytes = 0;
    at = ReadInstrument(in, at, inst, dataBytes);
    // In 1.04 the sample data comes right after each instrument's headers, so it is skipped before
    // the next instrument.
    if (!oldLayout) at += dataBytes;
    names.instruments.push_back(std::move(inst));
  }
  return names;
}

}  // namespace tune::convert
