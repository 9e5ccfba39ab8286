// Reading an S3M file into the song record: every byte bounds-checked, every
// parapointer checked against the file.
#include "convert/s3m/read.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "convert/adpcm.h"
#include "convert/pitch.h"
#include "convert/s3m/format.h"
#include "convert/xm/format.h"

namespace tune::convert {

namespace {

using namespace s3m;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

struct S3mFile {
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint32_t samples = 0;
  uint32_t patterns = 0;
  size_t pointersAt = 0;  // the sample parapointers, then the patterns'
  bool signedSamples = true;
  std::array<uint8_t, kChannels> channelSettings{};
  std::vector<bool> adlibInstruments;  // per instrument

  bool Has(uint64_t at, uint64_t bytes) const { return at <= size && bytes <= size - at; }
  uint64_t SamplePointer(uint32_t i) const { return U16(data + pointersAt + 2 * i) * 16ull; }
  uint64_t PatternPointer(uint32_t i) const { return U16(data + pointersAt + 2 * (samples + i)) * 16ull; }
  bool Adlib(uint32_t channel) const {
    const uint8_t kind = channelSettings[channel] & ~kChannelDisabled;
    return channelSettings[channel] != kChannelUnused && kind >= kChannelAdlibFirst && kind <= kChannelAdlibLast;
  }
  // Channels Scream Tracker 3 plays no cell of: unused or disabled.
  bool Silent(uint32_t channel) const { return (channelSettings[channel] & kChannelDisabled) != 0; }
};

// The orders the song plays (markers taken out, up to the end mark), and for
// each order byte of the file the position it leads to in that list (a jump
// to a marker goes on to the next order; one past the end, to the end).
void ReadOrders(const S3mFile& f, uint32_t count, TrackerSong& song, std::vector<uint32_t>& positions) {
  const uint8_t* orders = f.data + kOrdersAt;
  positions.assign(256, 0);
  bool ended = false;
  for (uint32_t i = 0; i < 256; ++i) {
    positions[i] = static_cast<uint32_t>(song.orders.size());
    if (i >= count || ended) continue;
    if (orders[i] == kOrderEnd) {
      ended = true;
    } else if (orders[i] != kOrderMarker) {
      song.orders.push_back(orders[i]);
    }
  }
}

void SetChannels(S3mFile& f, TrackerSong& song, S3mSettings& settings, ConversionReport& report) {
  std::memcpy(f.channelSettings.data(), f.data + kChannelSettingsAt, kChannels);
  uint32_t kept = 0;
  for (uint32_t c = 0; c < kChannels; ++c) {
    if (f.channelSettings[c] != kChannelUnused) kept = c + 1;
  }
  song.channels = kChannels;
  song.keptChannels = std::max<uint32_t>(kept, 1);
  uint32_t disabled = 0;
  for (uint32_t c = 0; c < song.keptChannels; ++c) {
    const uint8_t setting = f.channelSettings[c];
    uint8_t pan = 128;
    if (settings.stereo && !f.Adlib(c)) pan = (setting & kChannelRight) ? kDefaultRightPan : kDefaultLeftPan;
    settings.panning[c] = pan;
    if (setting != kChannelUnused && (setting & kChannelDisabled)) ++disabled;
  }
  if (disabled) report.Add("channels disabled in the header are not played", "channel", disabled);
}

// The pan table after the parapointers, where the header says there is one.
void ReadPanTable(const S3mFile& f, uint8_t flag, S3mSettings& settings, ConversionReport& report) {
  if (flag != kPanTablePresent) return;
  const size_t at = f.pointersAt + 2ull * (f.samples + f.patterns);
  if (!f.Has(at, kPanTableSize)) {
    report.Add("the file ends inside its pan table; the channels keep their default panning");
    return;
  }
  for (uint32_t c = 0; c < kChannels; ++c) {
    const uint8_t v = f.data[at + c];
    if ((v & kPanValid) && !f.Adlib(c)) settings.panning[c] = static_cast<uint8_t>(std::min((v & 15) * 256 / 15, 255));
  }
}

struct SampleCounts {
  uint32_t outside = 0;   // headers past the file's end
  uint32_t cut = 0;
  uint32_t missing = 0;
  uint32_t stereo = 0;
  uint32_t adpcm = 0;
  uint32_t loud = 0;
};

// One channel's points of a sample of `frames` frames stored at `p`, of
// which `available` bytes are in the file: a cut sample ends early.
std::vector<int16_t> DecodePoints(const uint8_t* p, uint64_t available, uint64_t frames, bool bits16, bool stereo,
                                  bool isSigned) {
  const uint64_t width = bits16 ? 2 : 1;
  auto point = [&](uint64_t k) -> int {
    if (bits16) {
      const uint16_t raw = U16(p + width * k);
      return static_cast<int16_t>(isSigned ? raw : raw ^ 0x8000u);
    }
    return static_cast<int8_t>(isSigned ? p[k] : p[k] ^ 0x80u);
  };
  const uint64_t left = std::min(frames, available / width);
  // A stereo sample holds all its left points, then all its right points;
  // cut inside its right half, it keeps the frames whose halves are both there.
  const uint64_t right = stereo && available > frames * width ? (available - frames * width) / width : 0;
  const bool mix = stereo && right > 0;
  std::vector<int16_t> points(mix ? right : left);
  for (uint64_t k = 0; k < points.size(); ++k) {
    points[k] = static_cast<int16_t>(mix ? (point(k) + point(frames + k)) >> 1 : point(k));
  }
  return points;
}

// Where a sample's data lies and how it is stored, from its header at `h`.
struct SampleData {
  bool bits16 = false;
  bool stereo = false;
  bool adpcm = false;
  uint64_t frames = 0;     // points of each channel
  uint64_t at = 0;         // file offset
  uint64_t bytes = 0;      // as stored
  uint64_t available = 0;  // of them, in the file
};

SampleData LocateSample(const S3mFile& f, const uint8_t* h) {
  SampleData d;
  const uint8_t flags = h[kSampleFlagsAt];
  d.bits16 = (flags & kSample16Bit) != 0;
  d.stereo = (flags & kSampleStereo) != 0;
  d.adpcm = h[kSamplePackAt] == kSampleAdpcm && !d.bits16 && !d.stereo;
  d.frames = U32(h + kSampleLengthAt);
  d.at = (static_cast<uint64_t>(h[kSampleDataHighAt]) << 20) | (U16(h + kSampleDataAt) << 4);
  d.bytes = d.adpcm ? AdpcmSize(d.frames) : d.frames * (d.bits16 ? 2 : 1) * (d.stereo ? 2 : 1);
  d.available = d.at < f.size ? std::min<uint64_t>(d.bytes, f.size - d.at) : 0;
  return d;
}

TrackerSample ReadSample(const S3mFile& f, const uint8_t* h, SampleCounts& counts, uint32_t& c4Speed) {
  TrackerSample s;
  s.panning = 128;
  const uint8_t flags = h[kSampleFlagsAt];
  const auto [bits16, stereo, adpcm, frames, at, bytes, available] = LocateSample(f, h);
  if (frames > 0 && available < bytes) ++(available == 0 ? counts.missing : counts.cut);
  if (stereo && frames > 0) ++counts.stereo;
  if (adpcm) {
    ++counts.adpcm;
    DecodeAdpcm(f.data + at, available, frames, s.points);
  } else if (available > 0) {
    s.points = DecodePoints(f.data + at, available, frames, bits16, stereo, f.signedSamples);
  }
  const uint32_t width = bits16 && !adpcm ? 2 : 1;
  const uint32_t length = static_cast<uint32_t>(s.points.size());
  if (bits16 && !adpcm) s.type |= kXmSample16Bit;
  s.length = length * width;
  const uint32_t loopStart = U32(h + kSampleLoopStartAt);
  const uint32_t loopEnd = std::min<uint32_t>(U32(h + kSampleLoopEndAt), length);
  if ((flags & kSampleLoop) && loopEnd >= 2 && loopStart < loopEnd) {
    s.type |= kXmSampleForwardLoop;
    s.loopStart = loopStart * width;
    s.loopLength = (loopEnd - loopStart) * width;
  }
  if (h[kSampleVolumeAt] > kHighestVolume) ++counts.loud;
  s.volume = std::min<uint8_t>(h[kSampleVolumeAt], kHighestVolume);
  // C-4 plays at the sample's C4 speed; the pitch compensation makes the
  // engine's rounded steps exact.
  uint32_t c4 = U32(h + kSampleC4SpeedAt);
  if (c4 == 0) c4 = kDefaultC4Speed;
  c4 = std::clamp(c4, kLowestC4Speed, kHighestC4Speed);
  c4Speed = c4;
  s.pitchAdjust = static_cast<int16_t>(PitchWordFor(c4));
  return s;
}

// Samples may share their data (each header points at it), but not beyond
// reason: a file whose samples read its bytes more than this many times over
// is taken for a damaged one.
constexpr uint64_t kLargestSampleReuse = 4;

bool ReadSamples(S3mFile& f, TrackerSong& song, S3mSettings& settings, ConversionReport& report,
                 std::string& error) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < f.samples; ++i) {
    const uint64_t at = f.SamplePointer(i);
    if (at != 0 && f.Has(at, kSampleHeaderSize) && f.data[at + kSampleTypeAt] == kSamplePcm) {
      total += LocateSample(f, f.data + at).available;
    }
  }
  if (total > kLargestSampleReuse * f.size) {
    error = "the samples' parapointers read the file's bytes more than " + std::to_string(kLargestSampleReuse) +
            " times over";
    return false;
  }
  SampleCounts counts;
  f.adlibInstruments.assign(f.samples, false);
  settings.c4Speeds.assign(f.samples, 0);
  for (uint32_t i = 0; i < f.samples; ++i) {
    TrackerInstrument inst;
    inst.map.fill(0);
    SongNames::Instrument names;
    const uint64_t at = f.SamplePointer(i);
    if (at == 0 || !f.Has(at, kSampleHeaderSize)) {
      if (at != 0) ++counts.outside;
    } else {
      const uint8_t* h = f.data + at;
      names.name = PrintableName(h + kSampleNameAt, kSampleNameSize);
      names.samples.push_back(PrintableName(h + 1, 12));
      if (h[kSampleTypeAt] == kSamplePcm) {
        inst.samples.push_back(ReadSample(f, h, counts, settings.c4Speeds[i]));
      } else if (h[kSampleTypeAt] != kSampleEmpty) {
        f.adlibInstruments[i] = true;
      }
    }
    song.instruments.push_back(std::move(inst));
    song.names.instruments.push_back(std::move(names));
  }
  if (counts.outside) report.Add("sample headers that lie past the end of the file are empty", "sample", counts.outside);
  if (counts.cut) report.Add("sample data cut short by the end of the file; those samples end there", "sample", counts.cut);
  if (counts.missing) report.Add("the file ends before the data of samples; they are silent, as in the other players", "sample", counts.missing);
  if (counts.stereo) report.Add("stereo samples are mixed to mono", "sample", counts.stereo);
  if (counts.adpcm) report.Add("samples packed as 4-bit ADPCM are unpacked", "sample", counts.adpcm);
  if (counts.loud) report.Add("sample volumes above 64 are played at 64", "sample", counts.loud);
  return true;
}

struct PatternCounts {
  uint64_t silent = 0;    // cells of unused or disabled channels
  uint64_t adlib = 0;     // notes on AdLib channels or of AdLib instruments
  uint64_t high = 0;      // notes above B-7
  uint32_t missing = 0;   // patterns the song does not play, cut by the file's end
};

// The cell an entry of pattern `p` writes, from `q`; false when the file
// ends inside it.
bool ReadEntry(const S3mFile& f, uint64_t& q, uint8_t entry, TrackerCell& x) {
  const uint64_t bytes = ((entry & kEntryNote) ? 2 : 0) + ((entry & kEntryVolume) ? 1 : 0) + ((entry & kEntryCommand) ? 2 : 0);
  if (!f.Has(q, bytes)) return false;
  const uint8_t* b = f.data + q;
  q += bytes;
  if (entry & kEntryNote) {
    const uint8_t n = b[0];
    if (n == kNoteCut) {
      x.note = kXmKeyOff;
    } else if (n < 0xF0) {
      x.note = static_cast<uint8_t>(std::min((n >> 4) * 12 + (n & 15) + 1, 255));
    }
    x.instrument = b[1];
    b += 2;
  }
  if (entry & kEntryVolume) {
    const uint8_t v = *b++;
    if (v >= kVolumePanFirst && v <= kVolumePanLast) {
      x.volume = static_cast<uint8_t>(kColPanning << 4 | std::min(((v - kVolumePanFirst) * 4 + 8) / 17, 15));
    } else {
      x.volume = static_cast<uint8_t>(kColSetVolumeFirst + std::min(v, kHighestVolume));
    }
  }
  if (entry & kEntryCommand) {
    x.effect = b[0];
    x.param = b[1];
  }
  return true;
}

bool ReadPattern(const S3mFile& f, uint32_t p, bool played, TrackerSong& song, PatternCounts& counts,
                 std::string& error) {
  TrackerPattern& pattern = song.patterns[p];
  pattern.rows = kRows;
  pattern.cells.assign(static_cast<size_t>(kRows) * song.keptChannels, TrackerCell{});
  const uint64_t at = f.PatternPointer(p);
  if (at == 0) return true;  // no pattern stored: an empty one
  uint64_t q = at + 2;       // past the packed size
  std::vector<TrackerCell> cells = pattern.cells;
  for (uint32_t row = 0; row < kRows;) {
    bool ok = f.Has(q, 1);
    const uint8_t entry = ok ? f.data[q++] : 0;
    TrackerCell x;
    ok = ok && ReadEntry(f, q, entry, x);
    if (!ok) {
      if (played) {
        error = "file ends inside pattern " + std::to_string(p) + ", which the song plays";
        return false;
      }
      ++counts.missing;
      return true;  // left empty
    }
    if (entry == 0) {
      ++row;
      continue;
    }
    const uint32_t c = entry & kEntryChannel;
    if (c >= song.keptChannels || f.Silent(c)) {
      ++counts.silent;
      continue;
    }
    const bool adlibInstrument = x.instrument != 0 && x.instrument <= f.adlibInstruments.size() &&
                                 f.adlibInstruments[x.instrument - 1];
    if (x.note != 0 && x.note != kXmKeyOff && (f.Adlib(c) || adlibInstrument)) {
      ++counts.adlib;
      x.note = 0;
      x.instrument = 0;
    }
    if (x.note > kXmNotes && x.note != kXmKeyOff) {
      ++counts.high;
      x.note = 0;
    }
    cells[static_cast<size_t>(row) * song.keptChannels + c] = x;
  }
  pattern.cells = std::move(cells);
  return true;
}

}  // namespace

bool LooksLikeS3m(const uint8_t* data, size_t size) {
  return data != nullptr && size >= kHeaderSize && std::memcmp(data + kSignatureAt, kSignature, 4) == 0 &&
         data[kFileTypeAt] == kModuleFileType;
}

bool ReadS3mSong(const uint8_t* data, size_t size, TrackerSong& song, S3mSettings& settings,
                 ConversionReport& report, std::string& error) {
  if (!LooksLikeS3m(data, size)) {
    error = "not an S3M file";
    return false;
  }
  song = TrackerSong{};
  settings = S3mSettings{};
  S3mFile f;
  f.data = data;
  f.size = size;
  const uint32_t orderCount = U16(data + kOrderCountAt);
  f.samples = U16(data + kSampleCountAt);
  f.patterns = U16(data + kPatternCountAt);
  f.pointersAt = kOrdersAt + orderCount;
  if (!f.Has(kOrdersAt, orderCount + 2ull * (f.samples + f.patterns))) {
    error = "file ends inside its header (orders and parapointers)";
    return false;
  }
  if (orderCount > 256 || f.samples > 255 || f.patterns > 256) {
    error = "the header's counts (" + std::to_string(orderCount) + " orders, " + std::to_string(f.samples) +
            " instruments, " + std::to_string(f.patterns) + " patterns) are past what an S3M file holds";
    return false;
  }
  const uint16_t flags = U16(data + kFlagsAt);
  settings.tracker = U16(data + kTrackerAt);
  settings.fastSlides = settings.tracker == kTrackerSt300 || (flags & kFlagFastSlides) != 0;
  settings.amigaPeriodRange = (flags & kFlagAmigaPeriodRange) != 0;
  settings.stereo = (data[kMasterVolumeAt] & kMasterStereo) != 0;
  settings.masterVolume = data[kMasterVolumeAt] & kMasterVolumeMask;
  settings.globalVolume = std::min<uint8_t>(data[kGlobalVolumeAt], 64);
  if (settings.globalVolume == 0 && settings.tracker < kTrackerSt320) settings.globalVolume = 64;
  f.signedSamples = U16(data + kSampleFormatAt) != kUnsignedSamples;

  song.names.title = PrintableName(data, kTitleSize);
  song.names.tracker = "Scream Tracker 3";
  song.flags = kXmLinearPeriods;  // the pitches are made exact from each sample's C4 speed
  song.speed = data[kSpeedAt] == 0 || data[kSpeedAt] == 255 ? 6 : data[kSpeedAt];
  song.bpm = data[kTempoAt] < kLowestTempo ? 125 : data[kTempoAt];

  std::vector<uint32_t> positions;
  ReadOrders(f, orderCount, song, positions);
  if (song.orders.empty()) {
    error = "the song has no order positions (only markers or an end mark)";
    return false;
  }
  song.songLength = static_cast<uint32_t>(song.orders.size());
  SetChannels(f, song, settings, report);
  ReadPanTable(f, data[kPanTableFlagAt], settings, report);
  if (!ReadSamples(f, song, settings, report, error)) return false;

  song.patterns.resize(f.patterns);
  PatternCounts counts;
  for (uint32_t p = 0; p < f.patterns; ++p) {
    const bool played = std::find(song.orders.begin(), song.orders.end(), p) != song.orders.end();
    if (!ReadPattern(f, p, played, song, counts, error)) return false;
    for (TrackerCell& x : song.patterns[p].cells) {
      // Jumps name the file's order bytes; the song's list has no markers.
      if (x.effect == kB) x.param = static_cast<uint8_t>(std::min<uint32_t>(positions[x.param], 255));
    }
  }
  if (counts.missing) report.Add("the file ends inside patterns the song does not play; they are empty", "pattern", counts.missing);
  if (counts.silent) report.Add("events in channels the header leaves unused or disabled are not played", "event", counts.silent);
  if (counts.adlib) report.Add("AdLib notes (FM voices, on AdLib channels or of AdLib instruments) are not expressed", "event", counts.adlib);
  if (counts.high) report.Add("notes above B-7 are dropped", "event", counts.high);
  return true;
}

}  // namespace tune::convert
