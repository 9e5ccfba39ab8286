#include "tools/xm_import.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include "module/image.h"

namespace tune::tool {

namespace {

// ---- file layout --------------------------------------------------------------

constexpr char kXmId[] = "Extended Module: ";
constexpr size_t kXmIdLength = 17;
constexpr size_t kVersionOffset = 58;
constexpr size_t kHeaderSizeOffset = 60;   // the header size counts from here
constexpr size_t kSongFieldsOffset = 64;
constexpr size_t kOrderTableOffset = 80;
constexpr size_t kHeaderFieldsSize = 20;   // header size without the order table
// 1.04 (and any version we do not know): patterns, then each instrument with
// its sample data. 1.02 and 1.03: instrument headers, patterns, all sample
// data; 1.02 also stores a pattern's row count in one byte, less one.
constexpr uint16_t kVersion102 = 0x0102;
constexpr uint16_t kVersion103 = 0x0103;

constexpr size_t kInstrumentHeaderSize = 263;  // the usual size; others occur
constexpr size_t kInstrumentSampleCountEnd = 29;
constexpr size_t kSampleHeaderSize = 40;
constexpr int kXmNotes = 96;
constexpr uint32_t kMaxPatternRows = 1024;
constexpr uint8_t kXmKeyOff = 97;
constexpr uint8_t kXmEffectE = 14;
constexpr uint8_t kXmLastEffect = 35;    // Z
constexpr uint8_t kAdpcmMarker = 0xAD;   // sample header reserved byte of 4-bit ADPCM data
constexpr size_t kAdpcmTableSize = 16;

constexpr uint8_t kXmSample16Bit = 0x10;
constexpr uint8_t kXmSampleStereo = 0x20;

constexpr uint8_t kEnvelopeOn = 1;
constexpr uint8_t kEnvelopeSustain = 2;
constexpr uint8_t kEnvelopeLoop = 4;

// ---- periods --------------------------------------------------------------------

// Note n of a sample with pitch word p starts at 12288 - ((n - 1) * 256 + p).
constexpr int32_t kNote1Period = 12288;
// FastTracker II's linear periods (64 per semitone, 4608 at note 49) stop
// slides at period 1.
constexpr int32_t kSlideTopPeriod = (1 - 4608) * 4;
constexpr int32_t kSlideBottomPeriod = 24576;  // 8 octaves below period 0: silent
// Above this pitch (about 8.3 octaves over period 0) the mixer's 16-bit step
// would overflow; -25803 is the exact edge.
constexpr int32_t kHighestSafePeriod = -25600;
constexpr int32_t kLowestSafePeriod = 32767;  // periods are read in 16 bits
// Notes C-0 to B-9 of FastTracker II, counted from 0, after transposition.
constexpr int kLowestRealNote = 0;
constexpr int kHighestRealNote = 119;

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

// One line per kind of loss, in the order they were first met.
class Report {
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

// ---- the XM song as read ----------------------------------------------------------

struct XmEnvelope {
  std::array<std::array<uint16_t, 2>, kEnvelopePoints> points{};  // (tick, value)
  uint8_t count = 0;
  uint8_t sustain = 0;
  uint8_t loopStart = 0;
  uint8_t loopEnd = 0;
  uint8_t type = 0;
};

struct XmSample {
  uint32_t length = 0;  // bytes as stored (both channels of a stereo sample)
  uint32_t loopStart = 0;
  uint32_t loopLength = 0;
  uint8_t volume = 0;
  int8_t finetune = 0;
  uint8_t type = 0;
  uint8_t panning = 0;
  int8_t relativeNote = 0;
  uint8_t reserved = 0;
  std::vector<int16_t> points;  // decoded, one channel
};

struct XmInstrument {
  std::array<uint8_t, kXmNotes> map{};
  XmEnvelope volume;
  XmEnvelope panning;
  uint8_t vibratoType = 0;
  uint8_t vibratoSweep = 0;
  uint8_t vibratoDepth = 0;
  uint8_t vibratoRate = 0;
  uint16_t fadeout = 0;
  std::vector<XmSample> samples;
};

struct XmCell {
  uint8_t note = 0;
  uint8_t instrument = 0;
  uint8_t volume = 0;
  uint8_t effect = 0;
  uint8_t param = 0;
};

struct XmPattern {
  uint32_t rows = 64;
  std::vector<XmCell> cells;  // rows x kept channels
};

struct XmSong {
  uint16_t version = 0;
  uint32_t songLength = 0;
  uint32_t restart = 0;
  uint32_t channels = 0;      // as declared
  uint32_t keptChannels = 0;  // at most 32
  uint16_t flags = 0;
  uint16_t speed = 0;
  uint16_t bpm = 0;
  std::vector<uint8_t> orders;
  std::vector<XmPattern> patterns;
  std::vector<XmInstrument> instruments;
};

bool IsAdpcm(const XmSample& s) {
  return s.reserved == kAdpcmMarker && (s.type & (kXmSample16Bit | kXmSampleStereo)) == 0;
}

uint64_t StoredSize(const XmSample& s) {
  return IsAdpcm(s) ? kAdpcmTableSize + (static_cast<uint64_t>(s.length) + 1) / 2 : s.length;
}

// Bytes per point of one channel times the number of channels.
uint32_t FrameBytes(const XmSample& s) {
  if (IsAdpcm(s)) return 1;
  return ((s.type & kXmSample16Bit) ? 2u : 1u) * ((s.type & kXmSampleStereo) ? 2u : 1u);
}

// ---- header ---------------------------------------------------------------------------

bool ReadSongHeader(const Bytes& in, XmSong& song, size_t& next, Report& report, std::string& error) {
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

bool ReadPattern(const Bytes& in, const XmSong& song, uint32_t index, size_t& at, XmPattern& pattern,
                 Report& report, std::string& error) {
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
  pattern.cells.assign(static_cast<size_t>(rows) * song.keptChannels, XmCell{});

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
      const XmCell cell{fields[0], fields[1], fields[2], fields[3], fields[4]};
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
                  size_t typeAt, XmEnvelope& e) {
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
bool ReadInstrumentHeaders(const Bytes& in, uint32_t index, size_t& at, XmInstrument& inst,
                           std::string& error) {
  const std::string name = "instrument " + std::to_string(index);
  if (!in.Has(at, 4)) {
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
    error = name + ": header size " + std::to_string(size) + " runs past the end of the file";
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
    error = name + ": sample headers run past the end of the file";
    return false;
  }
  inst.samples.resize(sampleCount);
  for (XmSample& s : inst.samples) {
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
void DecodeSample(const uint8_t* p, size_t available, XmSample& s) {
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

// Reads the data of every sample of `inst` from `at` on.
void ReadSampleData(const Bytes& in, size_t& at, XmInstrument& inst, Report& report) {
  for (XmSample& s : inst.samples) {
    const uint64_t stored = StoredSize(s);
    const size_t available = static_cast<size_t>(std::min<uint64_t>(stored, in.size() - std::min(at, in.size())));
    if (available < stored) report.Add("sample data cut short by the end of the file; those samples end there", "sample");
    DecodeSample(in.At(std::min(at, in.size())), available, s);
    if (s.type & kXmSampleStereo) report.Add("stereo samples are mixed to mono", "sample");
    at = static_cast<size_t>(std::min<uint64_t>(at + stored, in.size()));
  }
}

bool ReadSong(const Bytes& in, XmSong& song, Report& report, std::string& error) {
  size_t at = 0;
  if (!ReadSongHeader(in, song, at, report, error)) return false;
  const uint32_t patternCount = in.U16(kSongFieldsOffset + 6);
  const uint32_t instrumentCount = in.U16(kSongFieldsOffset + 8);
  const bool oldLayout = song.version == kVersion102 || song.version == kVersion103;

  auto readPatterns = [&]() {
    for (uint32_t p = 0; p < patternCount; ++p) {
      XmPattern pattern;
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
  const uint32_t toRead = oldLayout ? instrumentCount : kept;
  std::vector<XmInstrument> instruments(toRead);
  for (uint32_t i = 0; i < toRead; ++i) {
    if (!ReadInstrumentHeaders(in, i + 1, at, instruments[i], error)) return false;
    if (!oldLayout) ReadSampleData(in, at, instruments[i], report);
  }
  if (oldLayout) {
    if (!readPatterns()) return false;
    for (uint32_t i = 0; i < kept; ++i) ReadSampleData(in, at, instruments[i], report);
  }
  instruments.resize(kept);
  song.instruments = std::move(instruments);
  return true;
}

// ---- mapping to the engine ------------------------------------------------------------------

BuilderEnvelope MapEnvelope(const XmEnvelope& e, uint16_t flatValue, Report& report) {
  const unsigned count = std::min<unsigned>(e.count, kEnvelopePoints);
  if (!(e.type & kEnvelopeOn) || count == 0) return BuilderEnvelope::Flat(flatValue);
  if (e.count > kEnvelopePoints) report.Add("envelopes with more than 12 points are cut to 12", "envelope");

  BuilderEnvelope out;
  bool disordered = false;
  for (unsigned k = 0; k < count; ++k) {
    out.points[k][1] = std::min<uint16_t>(e.points[k][1], 64);
    if (k + 1 < count) {
      const int ticks = static_cast<int>(e.points[k + 1][0]) - static_cast<int>(e.points[k][0]);
      if (ticks <= 0) disordered = true;
      out.points[k][0] = static_cast<uint16_t>(std::max(ticks, 1));
    } else {
      out.points[k][0] = 1;
    }
  }
  if (disordered) report.Add("envelope points out of order are spaced one tick apart", "envelope");
  unsigned last = count - 1;

  const bool sustain = (e.type & kEnvelopeSustain) && e.sustain < count;
  bool loop = (e.type & kEnvelopeLoop) != 0;
  if (loop && (e.loopStart > e.loopEnd || e.loopEnd >= count)) {
    report.Add("envelope loops with invalid points are ignored", "envelope");
    loop = false;
  }
  if (loop) {
    // A loop never lets the envelope past its end point, and our envelopes
    // stop for good at their last point: end on one spare point after the
    // loop end, which is left one tick after arriving there.
    if (e.loopEnd + 1u < static_cast<unsigned>(kEnvelopePoints)) {
      last = e.loopEnd + 1u;
      out.points[e.loopEnd][0] = 2;
      out.points[last] = {1, out.points[e.loopEnd][1]};
      for (unsigned k = last + 1; k < static_cast<unsigned>(kEnvelopePoints); ++k) out.points[k] = {0, 0};
      out.loopStartPoint = e.loopStart;
      out.loopEndPoint = e.loopEnd;
    } else {
      report.Add("envelope loops that end on point 12 cannot be played and are ignored", "envelope");
    }
  }
  if (last == 0) {
    // An envelope of one point: hold it, but keep it an envelope (a last
    // point of 0 would mean none, and a key off would cut the note).
    out.points[1] = {1, out.points[0][1]};
    out.points[0][0] = 1;
    last = 1;
  }
  out.lastPoint = static_cast<uint8_t>(last);
  out.sustainPoint = (sustain && e.sustain <= last) ? e.sustain : 255;
  return out;
}

BuilderSample MapSample(const XmSample& s) {
  BuilderSample out;
  out.defaultVolume = std::min<uint8_t>(s.volume, 64);
  out.defaultPanning = s.panning;
  // Fine tune counts 1/128 semitone, but FastTracker II tunes in steps of
  // 1/16 semitone (the fine tune's top five bits, rounded down), as its
  // peers do: so do we.
  const int pitch = s.relativeNote * 256 + (s.finetune >> 3) * 16;
  out.pitch = static_cast<int16_t>(std::clamp(pitch, -32768, 32767));

  const uint32_t frames = static_cast<uint32_t>(s.points.size());
  const uint32_t frameBytes = FrameBytes(s);
  const uint32_t loopStart = s.loopStart / frameBytes;
  uint32_t loopLength = s.loopLength / frameBytes;
  const uint8_t loopKind = s.type & 3;
  uint32_t end = frames;
  int16_t guard = frames ? s.points[frames - 1] : 0;
  if (loopKind != 0 && loopLength > 0 && loopStart < frames) {
    loopLength = std::min(loopLength, frames - loopStart);
    end = loopStart + loopLength;
    out.loopStart = loopStart;
    if (loopKind == 1) {
      // The point after the loop end is the loop start.
      out.typeFlags |= kSampleForwardLoop;
      guard = s.points[loopStart];
    } else {
      // A ping-pong loop turns at its end and plays its last point again.
      out.typeFlags |= kSamplePingPong;
      guard = s.points[end - 1];
    }
  }
  if ((s.type & kXmSample16Bit) && !IsAdpcm(s)) out.typeFlags |= kSample16Bit;
  out.endPoint = end;
  out.points.assign(s.points.begin(), s.points.begin() + end);
  out.points.push_back(guard);
  return out;
}

BuilderInstrument MapInstrument(const XmInstrument& inst, Report& report) {
  BuilderInstrument out;
  out.noteSampleMap = inst.map;
  out.fadeoutStep = inst.fadeout;
  if (inst.samples.empty()) return out;
  out.volumeEnvelope = MapEnvelope(inst.volume, 64, report);
  out.panningEnvelope = MapEnvelope(inst.panning, 32, report);
  if (inst.vibratoType > 3) report.Add("unknown auto-vibrato waveforms are played as sine", "instrument");
  out.vibratoType = MapXmVibratoType(inst.vibratoType);
  out.vibratoSweep = inst.vibratoSweep;
  out.vibratoRate = inst.vibratoRate;
  out.vibratoDepth = inst.vibratoDepth;
  if (inst.vibratoDepth > 15) {
    report.Add("auto-vibrato depths above 15 are played at 15", "instrument");
    out.vibratoDepth = 15;
  }
  for (const XmSample& s : inst.samples) out.samples.push_back(MapSample(s));
  return out;
}

// Effects that neither FastTracker II nor our engine give a meaning to, or
// that our engine does not play: reported and left out of the image.
const char* UnplayedEffect(uint8_t effect, uint8_t param) {
  switch (effect) {
    case 18: return "effect I is not played";
    case 19: return "effect J is not played";
    case 22: return "effect M is not played";
    case 23: return "effect N is not played";
    case 24: return "effect O is not played";
    case 26: return "effect Q is not played";
    case 30: return "effect U is not played";
    case 31: return "effect V is not played";
    case 33:
      return ((param >> 4) == 1 || (param >> 4) == 2) ? nullptr
                                                     : "effect X with a first digit other than 1 or 2 is not played";
    case 34: return "effect Y (panbrello) is not played";
    case 35: return "effect Z (MIDI macro) is not played";
    default: return nullptr;
  }
}

// Maps an XM effect and parameter to our numbering; false when dropped.
bool MapEffect(uint8_t xmEffect, uint8_t xmParam, uint8_t& effect, uint8_t& param, Report& report) {
  if (xmEffect == kXmEffectE) {
    const uint8_t x = xmParam >> 4;
    const uint8_t y = xmParam & 15;
    if (x == 0) return false;  // E0x: the Amiga filter, nothing in XM
    if (x == 5) {
      report.Add("effect E5 (set fine tune) is not played", "event");
      return false;
    }
    if ((x == 4 || x == 7) && (y & 3) != 0) {
      report.Add("vibrato and tremolo waveforms other than sine (E4x, E7x) are played as sine", "event");
    }
    effect = static_cast<uint8_t>(kEffectExtendedBase + x);
    param = y;
    return true;
  }
  if (xmEffect > kXmLastEffect) {
    report.Add("unknown effect number " + std::to_string(xmEffect) + " is dropped", "event");
    return false;
  }
  if (const char* what = UnplayedEffect(xmEffect, xmParam)) {
    report.Add(what, "event");
    return false;
  }
  effect = xmEffect;
  param = xmParam;
  return true;
}

// FastTracker II ignores volume-column bytes 0x51 to 0x5F.
uint8_t MapVolumeByte(uint8_t v) {
  if (v < 0x10 || (v > 0x50 && v < 0x60)) return 0;
  return v;
}

// Volume-column commands that our engine goes on running on every tick until
// the channel's next event (slides, vibrato, tone portamento); FastTracker II
// runs them for their own row only.
bool IsContinuingColumnCommand(uint8_t v) {
  const uint8_t n = v >> 4;
  return n == 6 || n == 7 || n == 11 || n == 13 || n == 14 || n == 15;
}

struct Cell {
  bool present = false;
  BuilderEvent event;
};

class PatternMapper {
 public:
  PatternMapper(const XmSong& song, ModuleDescription& out, Report& report)
      : song_(song), out_(out), report_(report), channels_(song.keptChannels) {}

  void Run() {
    size_t count = song_.patterns.size();
    for (uint8_t o : song_.orders) count = std::max<size_t>(count, o + 1u);
    cells_.resize(count);
    rows_.resize(count);
    for (size_t p = 0; p < count; ++p) {
      rows_[p] = p < song_.patterns.size() ? song_.patterns[p].rows : 64;
      cells_[p].resize(static_cast<size_t>(rows_[p]) * channels_);
      if (p < song_.patterns.size()) MapCells(p);
    }
    for (size_t p = 0; p < count; ++p) FixBreaks(p);
    for (size_t p = 0; p < count; ++p) GuardLoopEnds(p);
    for (size_t p = 0; p < count; ++p) AddColumnStops(p);
    out_.patterns.resize(count);
    for (size_t p = 0; p < count; ++p) {
      BuilderPattern& bp = out_.patterns[p];
      bp.rows.resize(rows_[p]);
      for (uint32_t r = 0; r < rows_[p]; ++r) {
        for (uint32_t c = 0; c < channels_; ++c) {
          const Cell& cell = At(p, r, c);
          if (cell.present) bp.rows[r].push_back(cell.event);
        }
      }
    }
  }

 private:
  Cell& At(size_t p, uint32_t r, uint32_t c) { return cells_[p][static_cast<size_t>(r) * channels_ + c]; }

  void MapCells(size_t p) {
    const XmPattern& xp = song_.patterns[p];
    std::vector<uint8_t> lastInstrument(channels_, 0);
    for (uint32_t r = 0; r < xp.rows; ++r) {
      for (uint32_t c = 0; c < channels_; ++c) {
        const XmCell& x = xp.cells[static_cast<size_t>(r) * channels_ + c];
        BuilderEvent e;
        e.channel = static_cast<uint8_t>(c);
        uint8_t note = x.note;
        if (note > kXmKeyOff) {
          report_.Add("notes above 97 are dropped", "event");
          note = 0;
        }
        if (note || x.instrument) {
          e.hasNote = true;
          e.note = note;
          e.instrument = x.instrument;
        }
        if (x.instrument) lastInstrument[c] = x.instrument;
        if (note >= 1 && note <= kXmNotes) CheckNoteRange(note, lastInstrument[c]);
        e.volume = MapVolumeByte(x.volume);
        e.hasVolume = e.volume != 0;
        if ((x.effect || x.param) && MapEffect(x.effect, x.param, e.effect, e.param, report_)) {
          e.hasEffect = !(e.effect == 0 && e.param == 0);
        }
        if (!e.hasEffect) e.effect = e.param = 0;
        Cell& cell = At(p, r, c);
        cell.event = e;
        cell.present = e.hasNote || e.hasVolume || e.hasEffect;
        if (cell.present && IsContinuingColumnCommand(e.volume)) continuingChannels_.insert(c);
      }
    }
  }

  void CheckNoteRange(uint8_t note, uint8_t instrument) {
    if (instrument == 0 || instrument > song_.instruments.size()) return;
    const XmInstrument& inst = song_.instruments[instrument - 1];
    const uint8_t s = inst.map[note - 1];
    if (s >= inst.samples.size()) return;
    const int real = note - 1 + inst.samples[s].relativeNote;
    if (real < kLowestRealNote || real > kHighestRealNote) {
      report_.Add("notes transposed outside C-0 to B-9 play at a clamped or wrapped pitch", "event");
    }
  }

  uint32_t NextOrder(uint32_t order) const {
    return order < song_.songLength ? order : (song_.restart < song_.songLength ? song_.restart : 0);
  }

  // A break row must exist in every pattern the break can lead to (the
  // engine does not check); FastTracker II starts such a pattern at row 0.
  void FixBreaks(size_t p) {
    std::vector<uint32_t> orderNexts;
    for (uint32_t o = 0; o < song_.songLength; ++o) {
      if (song_.orders[o] == p) orderNexts.push_back(song_.orders[NextOrder(o + 1)]);
    }
    if (orderNexts.empty()) return;
    for (uint32_t r = 0; r < rows_[p]; ++r) {
      // The orders the row may lead to, as its channels set them in turn.
      bool orderUnset = true;
      std::set<uint32_t> targets;
      for (uint32_t c = 0; c < channels_; ++c) {
        Cell& cell = At(p, r, c);
        if (!cell.present || !cell.event.hasEffect) continue;
        BuilderEvent& e = cell.event;
        if (e.effect == kEffectPositionJump) {
          orderUnset = false;
          targets = {song_.orders[NextOrder(e.param)]};
        } else if (e.effect == kEffectPatternLoop && e.param != 0) {
          targets.insert(static_cast<uint32_t>(p));  // when it jumps back
        } else if (e.effect == kEffectPatternBreak) {
          if (orderUnset) targets.insert(orderNexts.begin(), orderNexts.end());
          orderUnset = false;
          const uint32_t row = (e.param >> 4) * 10u + (e.param & 15u);
          bool fits = true;
          for (uint32_t t : targets) fits = fits && row < rows_[t];
          if (!fits) {
            report_.Add("pattern breaks to rows past the end of the next pattern go to row 0", "event");
            e.param = 0;
          }
          breakRows_.insert(fits ? row : 0);
        }
      }
    }
  }

  // A pattern loop that ends on the last row leaves its channel's loop start
  // one row past the pattern's end. Entering another order clears it, but a
  // position jump to the order that is playing does not, and a later loop
  // end would then go back to a row that does not exist. Where such a jump
  // is possible, a loop start on row 0 (what entering the order does anyway)
  // puts the loop start back inside.
  void GuardLoopEnds(size_t p) {
    const uint32_t last = rows_[p] - 1;
    if (last >= 255) return;  // the loop start is 8 bits: row 256 is row 0
    bool selfJump = false;
    for (uint32_t r = 0; r < rows_[p] && !selfJump; ++r) {
      for (uint32_t c = 0; c < channels_; ++c) {
        const Cell& cell = At(p, r, c);
        if (cell.present && cell.event.hasEffect && cell.event.effect == kEffectPositionJump &&
            song_.orders[NextOrder(cell.event.param)] == p)
          selfJump = true;
      }
    }
    if (!selfJump) return;
    for (uint32_t c = 0; c < channels_; ++c) {
      Cell& end = At(p, last, c);
      if (!end.present || !end.event.hasEffect || end.event.effect != kEffectPatternLoop || end.event.param == 0)
        continue;
      Cell& first = At(p, 0, c);
      if (!first.present) {
        first.present = true;
        first.event = BuilderEvent{};
        first.event.channel = static_cast<uint8_t>(c);
      }
      if (!first.event.hasEffect) {
        first.event.hasEffect = true;
        first.event.effect = kEffectPatternLoop;
        first.event.param = 0;
      } else if (first.event.effect != kEffectPatternLoop || first.event.param != 0) {
        report_.Add("pattern loops on a last row that a jump to the same order could replay are dropped", "event");
        end.event.hasEffect = false;
        end.event.effect = end.event.param = 0;
        end.present = end.event.hasNote || end.event.hasVolume;
      }
    }
  }

  // Our engine keeps a volume-column slide, vibrato or tone portamento
  // running through rows in which the channel has no event; an empty event
  // (volume byte 0) stops it where FastTracker II stops it.
  void AddColumnStops(size_t p) {
    if (continuingChannels_.empty()) return;
    for (uint32_t r = 0; r < rows_[p]; ++r) {
      bool loopStart = false;
      for (uint32_t c = 0; c < channels_; ++c) {
        const Cell& cell = At(p, r, c);
        if (cell.present && cell.event.hasEffect && cell.event.effect == kEffectPatternLoop && cell.event.param == 0)
          loopStart = true;
      }
      // Rows that may follow any row of the song.
      const bool entry = r == 0 || loopStart || breakRows_.count(r) != 0;
      for (uint32_t c : continuingChannels_) {
        Cell& cell = At(p, r, c);
        if (cell.present) continue;
        bool stop = entry;
        if (r > 0) {
          const Cell& before = At(p, r - 1, c);
          stop = stop || (before.present && IsContinuingColumnCommand(before.event.volume));
        }
        if (stop) {
          cell.present = true;
          cell.event = BuilderEvent{};
          cell.event.channel = static_cast<uint8_t>(c);
          cell.event.hasVolume = true;
        }
      }
    }
  }

  const XmSong& song_;
  ModuleDescription& out_;
  Report& report_;
  uint32_t channels_;
  std::vector<std::vector<Cell>> cells_;
  std::vector<uint32_t> rows_;
  std::set<uint32_t> continuingChannels_;
  std::set<uint32_t> breakRows_;
};

}  // namespace

bool LooksLikeXm(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kXmIdLength) return false;
  for (size_t i = 0; i < kXmIdLength; ++i) {
    if (std::tolower(data[i]) != std::tolower(static_cast<unsigned char>(kXmId[i]))) return false;
  }
  return true;
}

uint8_t MapXmVibratoType(uint8_t xmType) {
  // Ours are read as pitch offsets: table 1 raises the pitch in a ramp,
  // table 3 lowers it, table 2 is high for the first half.
  static constexpr uint8_t kTables[4] = {0, 2, 3, 1};
  return xmType < 4 ? kTables[xmType] : 0;
}

void XmPeriodRange(const std::vector<int16_t>& samplePitches, int32_t& minPeriod, int32_t& maxPeriod) {
  minPeriod = kSlideTopPeriod;
  maxPeriod = kSlideBottomPeriod;
  for (int16_t pitch : samplePitches) {
    minPeriod = std::min(minPeriod, kNote1Period - ((kXmNotes - 1) * 256 + pitch));
    maxPeriod = std::max(maxPeriod, kNote1Period - pitch);
  }
  minPeriod = std::max(minPeriod, kHighestSafePeriod);
  maxPeriod = std::min(maxPeriod, kLowestSafePeriod);
}

bool ConvertXm(const uint8_t* data, size_t size, ModuleDescription& out, std::vector<std::string>& warnings,
               std::string& error) {
  if (!LooksLikeXm(data, size)) {
    error = "not an XM file (it does not start with \"Extended Module: \")";
    return false;
  }
  const Bytes in(data, size);
  Report report;
  XmSong song;
  if (!ReadSong(in, song, report, error)) return false;

  out = ModuleDescription{};
  out.orders = song.orders;
  out.restartPosition = song.restart < song.songLength ? song.restart : 0;
  out.channelCount = song.keptChannels;
  out.flags = kFlagNotRead | kFlagDeltaCoded;
  out.channelPanning = ModuleDescription::MakeCentrePanning();
  if (!(song.flags & 1)) report.Add("the song uses the Amiga frequency table; it is played with linear frequencies");

  if (song.speed == 0) {
    report.Add("initial speed 0 is played as 6");
    out.initialSpeed = 6;
  } else {
    out.initialSpeed = static_cast<uint8_t>(std::min<uint16_t>(song.speed, 255));
  }
  if (song.bpm == 0) {
    report.Add("initial tempo 0 is played as 125");
    out.initialTempo = 125;
  } else if (song.bpm > 255) {
    report.Add("initial tempo " + std::to_string(song.bpm) + " is played as 255");
    out.initialTempo = 255;
  } else {
    out.initialTempo = static_cast<uint8_t>(song.bpm);
  }

  // Instruments and samples, within the image's 2048 sample numbers.
  size_t samples = 0;
  std::vector<int16_t> pitches;
  for (XmInstrument& inst : song.instruments) {
    const size_t room = static_cast<size_t>(kMaxSamples) - samples;
    if (inst.samples.size() > room) {
      report.Add("samples beyond the 2048 an image holds are dropped", "sample", inst.samples.size() - room);
      inst.samples.resize(room);
    }
    samples += inst.samples.size();
    out.instruments.push_back(MapInstrument(inst, report));
    for (const BuilderSample& s : out.instruments.back().samples) pitches.push_back(s.pitch);
  }
  out.instrumentCount = static_cast<uint32_t>(out.instruments.size());
  XmPeriodRange(pitches, out.minPeriod, out.maxPeriod);

  PatternMapper(song, out, report).Run();
  out.patternCount = static_cast<uint32_t>(out.patterns.size());

  report.AppendTo(warnings);
  return true;
}

bool ConvertXmToImage(const uint8_t* data, size_t size, std::vector<uint8_t>& image,
                      std::vector<std::string>& warnings, std::string& error) {
  ModuleDescription description;
  if (!ConvertXm(data, size, description, warnings, error)) return false;
  try {
    image = BuildModuleImage(description);
  } catch (const std::exception& e) {
    error = std::string("cannot lay out the module image: ") + e.what();
    return false;
  }
  return true;
}

}  // namespace tune::tool
