// Reading an XM file into the song record: every byte bounds-checked.
#include <algorithm>
#include <array>
#include <utility>

#include "convert/song.h"

namespace tune::convert {

namespace {

// ---- file layout --------------------------------------------------------------

constexpr size_t kSongFieldsOffset = 64;
constexpr size_t kOrderTableOffset = 80;
constexpr size_t kHeaderFieldsSize = 20;   // header size without the order table

constexpr size_t kInstrumentHeaderSize = 263;  // the usual size; others occur
constexpr size_t kInstrumentSampleCountEnd = 29;
// Header sizes up to this are taken as written by a tracker: a file that ends
// inside such a header was cut short; a larger size is damage.
constexpr uint32_t kLargestHeaderSize = 4096;
constexpr uint32_t kMaxPatternRows = 1024;

// ---- bounds-checked reading ---------------------------------------------------------

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t size() const { return size_; }
  bool Has(uint64_t at, uint64_t count) const { return at <= size_ && count <= size_ - at; }
  uint8_t U8(size_t at) const { return data_[at]; }
  uint16_t U16(size_t at) const { return ReadU16(data_ + at); }
  uint32_t U32(size_t at) const { return ReadU32(data_ + at); }
  const uint8_t* At(size_t at) const { return data_ + at; }
  // Copies `count` bytes from `at`, zero-filling what lies past the end.
  void CopyPadded(uint64_t at, size_t count, uint8_t* out) const {
    std::fill(out, out + count, 0);
    if (at >= size_) return;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, size_ - at));
    std::copy(data_ + at, data_ + at + n, out);
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

// ---- header ---------------------------------------------------------------------------

bool ReadSongHeader(const Bytes& in, TrackerSong& song, size_t& next, ConversionReport& report, std::string& error) {
  if (!in.Has(0, kSongFieldsOffset + kHeaderFieldsSize - 4)) {
    error = "file ends inside the XM header";
    return false;
  }
  song.version = in.U16(kVersionOffset);
  const uint32_t headerSize = in.U32(kHeaderSizeOffset);
  if (headerSize < kHeaderFieldsSize) {
    error = "XM header size " + std::to_string(headerSize) + " is too small";
    return false;
  }
  if (!in.Has(kHeaderSizeOffset, headerSize)) {
    error = "XM header size " + std::to_string(headerSize) + " runs past the end of the file";
    return false;
  }
  song.songLength = in.U16(kSongFieldsOffset);
  song.restart = in.U16(kSongFieldsOffset + 2);
  song.channels = in.U16(kSongFieldsOffset + 4);
  song.flags = in.U16(kSongFieldsOffset + 10);
  song.speed = in.U16(kSongFieldsOffset + 12);
  song.bpm = in.U16(kSongFieldsOffset + 14);

  if (song.channels == 0) {
    error = "the song has no channels";
    return false;
  }
  song.keptChannels = std::min<uint32_t>(song.channels, kMaxChannels);
  if (song.channels > static_cast<uint32_t>(kMaxChannels)) {
    report.Add("the song has " + std::to_string(song.channels) +
               " channels; only the first 32 are played");
  }

  const uint32_t stored = std::min<uint32_t>(headerSize - static_cast<uint32_t>(kHeaderFieldsSize), kMaxOrders);
  uint32_t length = song.songLength;
  if (length > stored) {
    report.Add("song length " + std::to_string(length) + " is cut to the " + std::to_string(stored) +
               " order positions the file holds");
    length = stored;
  }
  if (length == 0) {
    error = "the song has no order positions";
    return false;
  }
  song.songLength = length;
  for (uint32_t i = 0; i < length; ++i) song.orders.push_back(in.U8(kOrderTableOffset + i));
  next = kHeaderSizeOffset + headerSize;
  return true;
}

// ---- patterns ------------------------------------------------------------------------

bool ReadPattern(const Bytes& in, const TrackerSong& song, uint32_t index, size_t& at, TrackerPattern& pattern,
                 ConversionReport& report, std::string& error) {
  const std::string name = "pattern " + std::to_string(index);
  const bool oneByteRows = song.version == kVersion102;
  const uint32_t minimum = oneByteRows ? 8 : 9;
  if (!in.Has(at, 4)) {
    error = "file ends inside " + name;
    return false;
  }
  const uint32_t headerLength = in.U32(at);
  if (headerLength < minimum) {
    error = name + ": header length " + std::to_string(headerLength) + " is too small";
    return false;
  }
  if (!in.Has(at, headerLength)) {
    error = name + ": header length " + std::to_string(headerLength) + " runs past the end of the file";
    return false;
  }
  uint32_t rows;
  uint32_t packedSize;
  if (oneByteRows) {
    rows = in.U8(at + 5) + 1u;
    packedSize = in.U16(at + 6);
  } else {
    rows = in.U16(at + 5);
    packedSize = in.U16(at + 7);
  }
  const uint64_t dataAt = static_cast<uint64_t>(at) + headerLength;
  if (!in.Has(dataAt, packedSize)) {
    error = name + ": pattern data runs past the end of the file";
    return false;
  }
  if (rows == 0) rows = 64;  // as FastTracker II reads it
  if (rows > kMaxPatternRows) {
    error = name + ": " + std::to_string(rows) + " rows (trackers write at most " +
            std::to_string(kMaxPatternRows) + ")";
    return false;
  }
  pattern.rows = rows;
  pattern.cells.assign(static_cast<size_t>(rows) * song.keptChannels, TrackerCell{});

  const uint8_t* p = in.At(static_cast<size_t>(dataAt));
  size_t pos = 0;
  uint64_t dropped = 0;
  bool cut = false;
  for (uint32_t row = 0; row < rows && !cut; ++row) {
    for (uint32_t ch = 0; ch < song.channels; ++ch) {
      if (pos >= packedSize) {
        cut = true;
        break;
      }
      uint8_t fields[5] = {};
      const uint8_t first = p[pos++];
      if (first & 0x80) {
        for (int bit = 0; bit < 5 && !cut; ++bit) {
          if (!(first & (1 << bit))) continue;
          if (pos >= packedSize) {
            cut = true;
          } else {
            fields[bit] = p[pos++];
          }
        }
      } else {
        fields[0] = first;
        if (packedSize - pos < 4) {
          cut = true;
        } else {
          for (int k = 1; k < 5; ++k) fields[k] = p[pos++];
        }
      }
      if (cut) break;
      const TrackerCell cell{fields[0], fields[1], fields[2], fields[3], fields[4]};
      if (ch < song.keptChannels) {
        pattern.cells[static_cast<size_t>(row) * song.keptChannels + ch] = cell;
      } else if (cell.note || cell.instrument || cell.volume || cell.effect || cell.param) {
        ++dropped;
      }
    }
  }
  if (dropped) report.Add("events in channels above 32 are dropped", "event", dropped);
  at = static_cast<size_t>(dataAt + packedSize);
  return true;
}

// ---- instruments and samples -----------------------------------------------------------

void ReadEnvelope(const uint8_t* h, size_t pointsAt, size_t countAt, size_t sustainAt, size_t loopAt,
                  size_t typeAt, TrackerEnvelope& e) {
  for (int k = 0; k < kEnvelopePoints; ++k) {
    e.points[k][0] = ReadU16(h + pointsAt + 4 * k);
    e.points[k][1] = ReadU16(h + pointsAt + 4 * k + 2);
  }
  e.count = h[countAt];
  e.sustain = h[sustainAt];
  e.loopStart = h[loopAt];
  e.loopEnd = h[loopAt + 1];
  e.type = h[typeAt];
}

// Reads an instrument header and its sample headers; `at` moves past them.
// When the file ends inside them (with sizes a tracker writes), returns
// false with `cut` set and `error` naming the place.
bool ReadInstrumentHeaders(const Bytes& in, uint32_t index, size_t& at, TrackerInstrument& inst, bool& cut,
                           std::string& error) {
  const std::string name = "instrument " + std::to_string(index);
  cut = false;
  if (!in.Has(at, 4) || (in.U32(at) >= kInstrumentSampleCountEnd && !in.Has(at, kInstrumentSampleCountEnd))) {
    cut = true;
    error = "file ends inside " + name;
    return false;
  }
  const uint32_t size = in.U32(at);
  if (size < 4) {
    error = name + ": header size " + std::to_string(size) + " is too small";
    return false;
  }
  std::array<uint8_t, kInstrumentHeaderSize> h{};
  in.CopyPadded(at, std::min<size_t>(size, kInstrumentHeaderSize), h.data());
  const uint32_t sampleCount =
      (size >= kInstrumentSampleCountEnd && in.Has(at, kInstrumentSampleCountEnd)) ? ReadU16(h.data() + 27) : 0;
  if (sampleCount == 0) {
    // Writers often store a short header for an empty instrument and say
    // otherwise; nothing of it is used.
    at = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(at) + size, in.size()));
    return true;
  }
  if (!in.Has(at, size)) {
    cut = size <= kLargestHeaderSize;
    error = cut ? "file ends inside " + name
                : name + ": header size " + std::to_string(size) + " runs past the end of the file";
    return false;
  }
  uint32_t sampleHeaderSize = ReadU32(h.data() + 29);
  if (sampleHeaderSize == 0) sampleHeaderSize = kSampleHeaderSize;
  for (int k = 0; k < kXmNotes; ++k) inst.map[k] = h[33 + k];
  ReadEnvelope(h.data(), 129, 225, 227, 228, 233, inst.volume);
  ReadEnvelope(h.data(), 177, 226, 230, 231, 234, inst.panning);
  inst.vibratoType = h[235];
  inst.vibratoSweep = h[236];
  inst.vibratoDepth = h[237];
  inst.vibratoRate = h[238];
  inst.fadeout = ReadU16(h.data() + 239);

  uint64_t headerAt = static_cast<uint64_t>(at) + size;
  if (!in.Has(headerAt, static_cast<uint64_t>(sampleCount) * sampleHeaderSize)) {
    cut = sampleHeaderSize <= kLargestHeaderSize;
    error = cut ? "file ends inside the sample headers of " + name
                : name + ": sample headers run past the end of the file";
    return false;
  }
  inst.samples.resize(sampleCount);
  for (TrackerSample& s : inst.samples) {
    std::array<uint8_t, kSampleHeaderSize> sh{};
    in.CopyPadded(headerAt, std::min<size_t>(sampleHeaderSize, kSampleHeaderSize), sh.data());
    s.length = ReadU32(sh.data());
    s.loopStart = ReadU32(sh.data() + 4);
    s.loopLength = ReadU32(sh.data() + 8);
    s.volume = sh[12];
    s.finetune = static_cast<int8_t>(sh[13]);
    s.type = sh[14];
    s.panning = sh[15];
    s.relativeNote = static_cast<int8_t>(sh[16]);
    s.reserved = sh[17];
    headerAt += sampleHeaderSize;
  }
  at = static_cast<size_t>(headerAt);
  return true;
}

// Decodes one sample's stored data, of which `available` bytes exist, into
// points of one channel; a stereo sample becomes the mean of its channels.
// Data cut short by the end of the file ends the sample there (only the left
// channel of a stereo sample is then used).
void DecodeSample(const uint8_t* p, size_t available, TrackerSample& s) {
  auto byteAt = [&](uint64_t i) -> uint8_t { return i < available ? p[i] : 0; };
  if (IsAdpcm(s)) {
    const uint64_t present = available > kAdpcmTableSize ? 2 * static_cast<uint64_t>(available - kAdpcmTableSize) : 0;
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(s.length, present));
    s.points.resize(count);
    int8_t value = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t b = byteAt(kAdpcmTableSize + i / 2);
      const uint8_t nibble = (i & 1) ? static_cast<uint8_t>(b >> 4) : static_cast<uint8_t>(b & 15);
      value = static_cast<int8_t>(static_cast<uint8_t>(value + byteAt(nibble)));
      s.points[i] = value;
    }
    return;
  }
  const bool wide = (s.type & kXmSample16Bit) != 0;
  const uint32_t pointBytes = wide ? 2 : 1;
  const uint32_t full = s.length / FrameBytes(s);
  uint32_t frames = full;
  uint32_t channels = (s.type & kXmSampleStereo) ? 2 : 1;
  if (available < s.length) {
    channels = 1;
    frames = static_cast<uint32_t>(std::min<uint64_t>(full, available / pointBytes));
  }
  s.points.assign(frames, 0);
  for (uint32_t c = 0; c < channels; ++c) {
    const uint64_t base = static_cast<uint64_t>(c) * full * pointBytes;
    int32_t sum = 0;
    for (uint32_t i = 0; i < frames; ++i) {
      if (wide) {
        const uint64_t b = base + 2 * static_cast<uint64_t>(i);
        sum = static_cast<int16_t>(static_cast<uint16_t>(sum + (byteAt(b) | (byteAt(b + 1) << 8))));
      } else {
        sum = static_cast<int8_t>(static_cast<uint8_t>(sum + byteAt(base + i)));
      }
      s.points[i] = static_cast<int16_t>(c == 0 ? sum : (s.points[i] + sum) >> 1);
    }
  }
}

// Reads the data of every sample of `inst` from `at` on; false when the file
// ends inside it.
bool ReadSampleData(const Bytes& in, size_t& at, TrackerInstrument& inst, ConversionReport& report) {
  bool whole = true;
  for (TrackerSample& s : inst.samples) {
    const uint64_t stored = StoredSize(s);
    const size_t available = static_cast<size_t>(std::min<uint64_t>(stored, in.size() - std::min(at, in.size())));
    if (available < stored) {
      report.Add("sample data cut short by the end of the file; those samples end there", "sample");
      whole = false;
    }
    DecodeSample(in.At(std::min(at, in.size())), available, s);
    if (s.type & kXmSampleStereo) report.Add("stereo samples are mixed to mono", "sample");
    at = static_cast<size_t>(std::min<uint64_t>(at + stored, in.size()));
  }
  return whole;
}

// The instrument numbers that the patterns of the order list name.
std::vector<bool> InstrumentsPlayed(const TrackerSong& song) {
  std::vector<bool> played(256, false);
  for (uint8_t o : song.orders) {
    if (o >= song.patterns.size()) continue;
    for (const TrackerCell& c : song.patterns[o].cells) played[c.instrument] = true;
  }
  return played;
}

}  // namespace

bool ReadXmSong(const uint8_t* data, size_t size, TrackerSong& song, ConversionReport& report, std::string& error) {
  const Bytes in(data, size);
  size_t at = 0;
  if (!ReadSongHeader(in, song, at, report, error)) return false;
  const uint32_t patternCount = in.U16(kSongFieldsOffset + 6);
  const uint32_t instrumentCount = in.U16(kSongFieldsOffset + 8);
  const bool oldLayout = song.version == kVersion102 || song.version == kVersion103;

  auto readPatterns = [&]() {
    for (uint32_t p = 0; p < patternCount; ++p) {
      TrackerPattern pattern;
      if (!ReadPattern(in, song, p, at, pattern, report, error)) return false;
      if (p < static_cast<uint32_t>(kMaxPatterns)) song.patterns.push_back(std::move(pattern));
    }
    if (patternCount > static_cast<uint32_t>(kMaxPatterns)) {
      report.Add("patterns above 255 cannot be reached and are dropped", "pattern", patternCount - kMaxPatterns);
    }
    return true;
  };

  if (!oldLayout && !readPatterns()) return false;
  const uint32_t kept = std::min<uint32_t>(instrumentCount, kMaxInstruments);
  if (instrumentCount > kept) {
    report.Add("instruments above 128 are dropped", "instrument", instrumentCount - kept);
  }
  // 1.04: each instrument's sample data follows its headers. 1.02 and 1.03:
  // all instrument headers, then the patterns, then all sample data.
  // Trackers and the stripping tools of old write files that end after the
  // last instrument the song uses: the rest are empty. A file that ends
  // inside what the song plays is refused.
  const uint32_t toRead = oldLayout ? instrumentCount : kept;
  std::vector<TrackerInstrument> instruments(toRead);
  uint32_t complete = toRead;  // instruments read before the file ended
  uint32_t cutData = 0;        // the instrument whose sample data the file's end cuts
  for (uint32_t i = 0; i < toRead && complete == toRead; ++i) {
    bool cut = false;
    if (!ReadInstrumentHeaders(in, i + 1, at, instruments[i], cut, error)) {
      if (!cut || oldLayout) return false;
      instruments[i] = TrackerInstrument{};
      complete = i;
    } else if (!oldLayout && !ReadSampleData(in, at, instruments[i], report) && cutData == 0) {
      cutData = i + 1;
    }
  }
  if (oldLayout) {
    if (!readPatterns()) return false;
    for (uint32_t i = 0; i < kept; ++i)
      if (!ReadSampleData(in, at, instruments[i], report) && cutData == 0) cutData = i + 1;
  }
  const std::vector<bool> played = InstrumentsPlayed(song);
  for (uint32_t n = complete + 1; n <= kept; ++n) {
    if (played[n]) {
      error = "file ends inside instrument " + std::to_string(complete + 1) +
              (n == complete + 1 ? "" : ", before instrument " + std::to_string(n)) + ", which the song plays";
      return false;
    }
  }
  if (cutData != 0 && played[cutData]) {
    error = "file ends inside the sample data of instrument " + std::to_string(cutData) + ", which the song plays";
    return false;
  }
  if (complete < toRead) {
    error.clear();
    report.Add("the file ends after instrument " + std::to_string(complete) + " of " +
               std::to_string(instrumentCount) + "; the rest are empty");
  }
  instruments.resize(kept);
  song.instruments = std::move(instruments);
  return true;
}

}  // namespace tune::convert
