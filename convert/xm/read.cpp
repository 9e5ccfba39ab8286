#include "convert/xm/read.h"

#include <algorithm>
#include <array>
#include <utility>

#include "convert/adpcm.h"
#include "convert/names.h"
#include "convert/xm/format.h"

namespace tune::convert {

namespace {

// ---- what the reader accepts ------------------------------------------------------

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
  if (!in.Has(0, kXmOrderTableOffset)) {
    error = "file ends inside the XM header";
    return false;
  }
  song.names.title = PrintableName(in.At(kXmTitleOffset), kXmNameLength);
  song.names.tracker = PrintableName(in.At(kXmTrackerOffset), kXmNameLength);
  song.version = in.U16(kXmVersionOffset);
  const uint32_t headerSize = in.U32(kXmHeaderSizeOffset);
  if (headerSize < kXmHeaderFieldsSize) {
    error = "XM header size " + std::to_string(headerSize) + " is too small";
    return false;
  }
  if (!in.Has(kXmHeaderSizeOffset, headerSize)) {
    error = "XM header size " + std::to_string(headerSize) + " runs past the end of the file";
    return false;
  }
  song.songLength = in.U16(kXmSongLengthOffset);
  song.restart = in.U16(kXmRestartOffset);
  song.channels = in.U16(kXmChannelsOffset);
  song.flags = in.U16(kXmFlagsOffset);
  song.speed = in.U16(kXmSpeedOffset);
  song.bpm = in.U16(kXmTempoOffset);

  if (song.channels == 0) {
    error = "the song has no channels";
    return false;
  }
  song.keptChannels = std::min<uint32_t>(song.channels, kMaxChannels);
  if (song.channels > static_cast<uint32_t>(kMaxChannels)) {
    report.Add("the song has " + std::to_string(song.channels) +
               " channels; only the first 32 are played");
  }

  const uint32_t stored = std::min<uint32_t>(headerSize - static_cast<uint32_t>(kXmHeaderFieldsSize), kMaxOrders);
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
  for (uint32_t i = 0; i < length; ++i) song.orders.push_back(in.U8(kXmOrderTableOffset + i));
  next = kXmHeaderSizeOffset + headerSize;
  return true;
}

// ---- patterns ------------------------------------------------------------------------

// The pattern header at `at`: its row count and where its packed cells lie.
bool ReadPatternHeader(const Bytes& in, const TrackerSong& song, const std::string& name, size_t at,
                       uint32_t& rows, uint64_t& dataAt, uint32_t& packedSize, std::string& error) {
  const bool oneByteRows = song.version == kXmVersion102;
  const uint32_t minimum = oneByteRows ? kXm102PatternHeaderLength : kXmPatternHeaderLength;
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
  if (oneByteRows) {
    rows = in.U8(at + kXmPatternRowsOffset) + 1u;
    packedSize = in.U16(at + kXm102PatternPackedSizeOffset);
  } else {
    rows = in.U16(at + kXmPatternRowsOffset);
    packedSize = in.U16(at + kXmPatternPackedSizeOffset);
  }
  dataAt = static_cast<uint64_t>(at) + headerLength;
  if (!in.Has(dataAt, packedSize)) {
    error = name + ": pattern data runs past the end of the file";
    return false;
  }
  if (rows == 0) rows = kXmDefaultRows;  // as FastTracker II reads it
  if (rows > kMaxPatternRows) {
    error = name + ": " + std::to_string(rows) + " rows (trackers write at most " +
            std::to_string(kMaxPatternRows) + ")";
    return false;
  }
  return true;
}

// Unpacks the cell at `pos` of `size` packed bytes and moves `pos` past it;
// false when the data ends inside it.
bool UnpackCell(const uint8_t* p, size_t size, size_t& pos, TrackerCell& cell) {
  uint8_t fields[kXmCellFields] = {};
  if (pos >= size) return false;
  const uint8_t first = p[pos++];
  if (first & kXmPackedCell) {
    for (int bit = 0; bit < kXmCellFields; ++bit) {
      if (!(first & (1 << bit))) continue;
      if (pos >= size) return false;
      fields[bit] = p[pos++];
    }
  } else {
    fields[0] = first;
    if (size - pos < kXmCellFields - 1) return false;
    for (int k = 1; k < kXmCellFields; ++k) fields[k] = p[pos++];
  }
  cell = TrackerCell{fields[0], fields[1], fields[2], fields[3], fields[4]};
  return true;
}

// Unpacks the cells of a pattern, row by row; data that ends early leaves
// the rest empty. Returns the events dropped from channels above the kept.
uint64_t UnpackCells(const uint8_t* p, size_t size, const TrackerSong& song, TrackerPattern& pattern) {
  uint64_t dropped = 0;
  size_t pos = 0;
  for (uint32_t row = 0; row < pattern.rows; ++row) {
    for (uint32_t ch = 0; ch < song.channels; ++ch) {
      TrackerCell cell;
      if (!UnpackCell(p, size, pos, cell)) return dropped;
      if (ch < song.keptChannels) {
        pattern.cells[static_cast<size_t>(row) * song.keptChannels + ch] = cell;
      } else if (cell.note || cell.instrument || cell.volume || cell.effect || cell.param) {
        ++dropped;
      }
    }
  }
  return dropped;
}

bool ReadPattern(const Bytes& in, const TrackerSong& song, uint32_t index, size_t& at, TrackerPattern& pattern,
                 ConversionReport& report, std::string& error) {
  uint32_t rows = 0;
  uint64_t dataAt = 0;
  uint32_t packedSize = 0;
  if (!ReadPatternHeader(in, song, "pattern " + std::to_string(index), at, rows, dataAt, packedSize, error))
    return false;
  pattern.rows = rows;
  pattern.cells.assign(static_cast<size_t>(rows) * song.keptChannels, TrackerCell{});
  const uint64_t dropped = UnpackCells(in.At(static_cast<size_t>(dataAt)), packedSize, song, pattern);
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

void ReadSampleHeader(const uint8_t* h, TrackerSample& s) {
  s.length = ReadU32(h + kXmSampleLengthOffset);
  s.loopStart = ReadU32(h + kXmSampleLoopStartOffset);
  s.loopLength = ReadU32(h + kXmSampleLoopLengthOffset);
  s.volume = h[kXmSampleVolumeOffset];
  s.finetune = static_cast<int8_t>(h[kXmSampleFinetuneOffset]);
  s.type = h[kXmSampleTypeOffset];
  s.panning = h[kXmSamplePanningOffset];
  s.relativeNote = static_cast<int8_t>(h[kXmSampleRelativeNoteOffset]);
  s.reserved = h[kXmSampleReservedOffset];
}

void ReadInstrumentFields(const uint8_t* h, TrackerInstrument& inst) {
  for (int k = 0; k < kXmNotes; ++k) inst.map[k] = h[kXmNoteMapOffset + k];
  ReadEnvelope(h, kXmVolumePointsOffset, kXmVolumeCountOffset, kXmVolumeSustainOffset, kXmVolumeLoopOffset,
               kXmVolumeTypeOffset, inst.volume);
  ReadEnvelope(h, kXmPanningPointsOffset, kXmPanningCountOffset, kXmPanningSustainOffset, kXmPanningLoopOffset,
               kXmPanningTypeOffset, inst.panning);
  inst.vibratoType = h[kXmVibratoTypeOffset];
  inst.vibratoSweep = h[kXmVibratoSweepOffset];
  inst.vibratoDepth = h[kXmVibratoDepthOffset];
  inst.vibratoRate = h[kXmVibratoRateOffset];
  inst.fadeout = ReadU16(h + kXmFadeoutOffset);
}

// Reads an instrument header and its sample headers; `at` moves past them.
// The names of the instrument and its samples come into `names` as far as
// the file holds them, also when it ends inside them: then (with sizes a
// tracker writes) returns false with `cut` set and `error` naming the place.
bool ReadInstrumentHeaders(const Bytes& in, uint32_t index, size_t& at, TrackerInstrument& inst,
                           SongNames::Instrument& names, bool& cut, std::string& error) {
  const std::string name = "instrument " + std::to_string(index);
  if (!in.Has(at, 4)) {
    cut = true;
    error = "file ends inside " + name;
    return false;
  }
  const uint32_t size = in.U32(at);
  std::array<uint8_t, kXmInstrumentHeaderSize> h{};
  in.CopyPadded(at, std::min<size_t>(size, kXmInstrumentHeaderSize), h.data());
  names.name = PrintableName(h.data() + kXmInstrumentNameOffset, kXmInstrumentNameLength);
  const bool countHeld = size >= kXmSampleCountEnd && in.Has(at, kXmSampleCountEnd);
  const uint32_t sampleCount = countHeld ? ReadU16(h.data() + kXmSampleCountOffset) : 0;
  uint32_t sampleHeaderSize = ReadU32(h.data() + kXmSampleHeaderSizeOffset);
  if (sampleHeaderSize == 0) sampleHeaderSize = kXmSampleHeaderSize;
  // The sample headers that begin in the file; a header cut by its end is
  // read as far as it goes.
  const uint64_t samplesAt = static_cast<uint64_t>(at) + size;
  for (uint64_t k = 0, headerAt = samplesAt; k < sampleCount && in.Has(headerAt, 1); ++k, headerAt += sampleHeaderSize) {
    std::array<uint8_t, kXmSampleHeaderSize> sh{};
    in.CopyPadded(headerAt, std::min<size_t>(sampleHeaderSize, kXmSampleHeaderSize), sh.data());
    ReadSampleHeader(sh.data(), inst.samples.emplace_back());
    names.samples.push_back(PrintableName(sh.data() + kXmSampleNameOffset, kXmSampleNameLength));
  }

  cut = false;
  if (size >= kXmSampleCountEnd && !countHeld) {
    cut = true;
    error = "file ends inside " + name;
    return false;
  }
  if (size < 4) {
    error = name + ": header size " + std::to_string(size) + " is too small";
    return false;
  }
  if (sampleCount == 0) {
    // Writers often store a short header for an empty instrument and say
    // otherwise; nothing of it is used.
    at = static_cast<size_t>(std::min<uint64_t>(samplesAt, in.size()));
    return true;
  }
  if (!in.Has(at, size)) {
    cut = size <= kLargestHeaderSize;
    error = cut ? "file ends inside " + name
                : name + ": header size " + std::to_string(size) + " runs past the end of the file";
    return false;
  }
  ReadInstrumentFields(h.data(), inst);
  if (!in.Has(samplesAt, static_cast<uint64_t>(sampleCount) * sampleHeaderSize)) {
    cut = sampleHeaderSize <= kLargestHeaderSize;
    error = cut ? "file ends inside the sample headers of " + name
                : name + ": sample headers run past the end of the file";
    return false;
  }
  at = static_cast<size_t>(samplesAt + static_cast<uint64_t>(sampleCount) * sampleHeaderSize);
  return true;
}

// Decodes one sample's stored data, of which `available` bytes exist, into
// points of one channel; a stereo sample becomes the mean of its channels.
// Data cut short by the end of the file ends the sample there (only the left
// channel of a stereo sample is then used).
void DecodeSample(const uint8_t* p, size_t available, TrackerSample& s) {
  if (IsAdpcm(s)) {
    DecodeAdpcm(p, available, s.length, s.points);
    return;
  }
  auto byteAt = [&](uint64_t i) -> uint8_t { return i < available ? p[i] : 0; };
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

bool ReadPatterns(const Bytes& in, uint32_t count, size_t& at, TrackerSong& song, ConversionReport& report,
                  std::string& error) {
  for (uint32_t p = 0; p < count; ++p) {
    TrackerPattern pattern;
    if (!ReadPattern(in, song, p, at, pattern, report, error)) return false;
    if (p < static_cast<uint32_t>(kMaxPatterns)) song.patterns.push_back(std::move(pattern));
  }
  if (count > static_cast<uint32_t>(kMaxPatterns)) {
    report.Add("patterns above 255 cannot be reached and are dropped", "pattern", count - kMaxPatterns);
  }
  return true;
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

// Where the instruments of a file that ends early stop.
struct InstrumentsEnd {
  uint32_t complete;     // instruments read before the file ended
  uint32_t cutData = 0;  // the instrument whose sample data the file's end cuts, 0 none
};

// Trackers and the stripping tools of old write files that end after the
// last instrument the song uses: the rest are empty. A file that ends inside
// what the song plays is refused.
bool AcceptEnd(const TrackerSong& song, const InstrumentsEnd& end, uint32_t read, uint32_t kept,
               uint32_t declared, ConversionReport& report, std::string& error) {
  const std::vector<bool> played = InstrumentsPlayed(song);
  for (uint32_t n = end.complete + 1; n <= kept; ++n) {
    if (played[n]) {
      error = "file ends inside instrument " + std::to_string(end.complete + 1) +
              (n == end.complete + 1 ? "" : ", before instrument " + std::to_string(n)) + ", which the song plays";
      return false;
    }
  }
  if (end.cutData != 0 && played[end.cutData]) {
    error = "file ends inside the sample data of instrument " + std::to_string(end.cutData) + ", which the song plays";
    return false;
  }
  if (end.complete < read) {
    error.clear();
    report.Add("the file ends after instrument " + std::to_string(end.complete) + " of " +
               std::to_string(declared) + "; the rest are empty");
  }
  return true;
}

}  // namespace

bool ReadXmSong(const uint8_t* data, size_t size, TrackerSong& song, ConversionReport& report, std::string& error) {
  const Bytes in(data, size);
  size_t at = 0;
  if (!ReadSongHeader(in, song, at, report, error)) return false;
  const uint32_t patternCount = in.U16(kXmPatternCountOffset);
  const uint32_t instrumentCount = in.U16(kXmInstrumentCountOffset);
  const bool oldLayout = song.version == kXmVersion102 || song.version == kXmVersion103;

  if (!oldLayout && !ReadPatterns(in, patternCount, at, song, report, error)) return false;
  const uint32_t kept = std::min<uint32_t>(instrumentCount, kMaxInstruments);
  if (instrumentCount > kept) {
    report.Add("instruments above 128 are dropped", "instrument", instrumentCount - kept);
  }
  // 1.04: each instrument's sample data follows its headers. 1.02 and 1.03:
  // all instrument headers, then the patterns, then all sample data.
  const uint32_t toRead = oldLayout ? instrumentCount : kept;
  std::vector<TrackerInstrument> instruments(toRead);
  InstrumentsEnd end{toRead};
  for (uint32_t i = 0; i < toRead && end.complete == toRead; ++i) {
    const bool named = i < kept && in.Has(at, 4);  // the names go as far as the file
    SongNames::Instrument names;
    bool cut = false;
    const bool whole = ReadInstrumentHeaders(in, i + 1, at, instruments[i], names, cut, error);
    if (named) song.names.instruments.push_back(std::move(names));
    if (!whole) {
      if (!cut || oldLayout) return false;
      instruments[i] = TrackerInstrument{};
      end.complete = i;
    } else if (!oldLayout && !ReadSampleData(in, at, instruments[i], report) && end.cutData == 0) {
      end.cutData = i + 1;
    }
  }
  if (oldLayout) {
    if (!ReadPatterns(in, patternCount, at, song, report, error)) return false;
    for (uint32_t i = 0; i < kept; ++i)
      if (!ReadSampleData(in, at, instruments[i], report) && end.cutData == 0) end.cutData = i + 1;
  }
  if (!AcceptEnd(song, end, toRead, kept, instrumentCount, report, error)) return false;
  instruments.resize(kept);
  song.instruments = std::move(instruments);
  return true;
}

}  // namespace tune::convert
