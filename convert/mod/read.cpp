// Reading a MOD file into the song record: every byte bounds-checked.
#include "convert/mod/read.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "convert/adpcm.h"
#include "convert/mod/format.h"
#include "convert/mod/ice.h"
#include "convert/xm/format.h"

namespace tune::convert {

namespace {

using namespace mod;

// Periods a Soundtracker cell may hold: its three octaves, with a margin.
constexpr uint32_t kSoundtrackerLowestPeriod = 108;
constexpr uint32_t kSoundtrackerHighestPeriod = 907;

// ---- signatures -----------------------------------------------------------------

struct Signature {
  const char* text;
  uint8_t channels;
  bool pairedPatterns;  // Startrekker's 8 channels: two 4-channel patterns each
  const Layout* layout;
};

constexpr Signature kSignatures[] = {
    {"M.K.", 4, false, &kLayout31}, {"M!K!", 4, false, &kLayout31}, {"M&K!", 4, false, &kLayout31},
    {"N.T.", 4, false, &kLayout31}, {"FEST", 4, false, &kLayout31}, {"NSMS", 4, false, &kLayout31},
    {"LARD", 4, false, &kLayout31}, {"PATT", 4, false, &kLayout31}, {"FLT4", 4, false, &kLayout31},
    {"EXO4", 4, false, &kLayout31}, {"FLT8", 8, true, &kLayout31},  {"EXO8", 8, true, &kLayout31},
    {"CD61", 6, false, &kLayout31}, {"CD81", 8, false, &kLayout31}, {"OKTA", 8, false, &kLayout31},
    {"OCTA", 8, false, &kLayout31}, {"FA04", 4, false, &kLayoutDigitalTracker},
    {"FA06", 6, false, &kLayoutDigitalTracker}, {"FA08", 8, false, &kLayoutDigitalTracker},
};

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// What a signature says: its channel count (0 when it is not one we know),
// whether patterns come in pairs, and the file's layout. Besides the table:
// "xCHN" (1 to 9), "xxCH" and "xxCN" (10 to 99), "TDZx" (1 to 3).
struct SignatureInfo {
  uint32_t channels = 0;
  bool paired = false;
  const Layout* layout = &kLayout31;
};

SignatureInfo ReadSignature(const uint8_t* s) {
  SignatureInfo info;
  for (const Signature& sig : kSignatures) {
    if (std::memcmp(s, sig.text, 4) == 0) {
      info.channels = sig.channels;
      info.paired = sig.pairedPatterns;
      info.layout = sig.layout;
      return info;
    }
  }
  if (IsDigit(s[0]) && s[0] != '0' && std::memcmp(s + 1, "CHN", 3) == 0) {
    info.channels = s[0] - '0';
  } else if (IsDigit(s[0]) && IsDigit(s[1]) && s[2] == 'C' && (s[3] == 'H' || s[3] == 'N')) {
    const uint32_t n = (s[0] - '0') * 10u + (s[1] - '0');
    info.channels = n >= 10 ? n : 0;
  } else if (std::memcmp(s, "TDZ", 3) == 0 && s[3] >= '1' && s[3] <= '3') {
    info.channels = s[3] - '0';
  }
  return info;
}

uint16_t U16Be(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

struct SampleHeader {
  uint32_t lengthWords = 0;
  uint8_t finetune = 0;  // low nibble: signed 1/8 semitones
  uint8_t volume = 0;
  uint32_t loopStart = 0;  // words (bytes in 15-sample files)
  uint32_t loopWords = 0;
};

SampleHeader ReadSampleHeader(const uint8_t* data, uint32_t index) {
  const uint8_t* h = data + SampleHeaderAt(index);
  SampleHeader s;
  s.lengthWords = U16Be(h + kSampleLengthOffset);
  s.finetune = h[kSampleFinetuneOffset];
  s.volume = h[kSampleVolumeOffset];
  s.loopStart = U16Be(h + kSampleLoopStartOffset);
  s.loopWords = U16Be(h + kSampleLoopLengthOffset);
  return s;
}

// Control characters in a name, up to its first zero byte. The trackers
// leave a few in, from the disk names of sampled sounds; a file whose names
// are full of them is something else.
uint32_t ControlCharacters(const uint8_t* p, size_t n) {
  uint32_t count = 0;
  for (size_t i = 0; i < n && p[i] != 0; ++i) {
    if (p[i] < 0x20 && p[i] != '\t' && p[i] != '\n' && p[i] != '\r') ++count;
  }
  return count;
}
constexpr uint32_t kMostControlCharacters = 16;
// The least sample data, in words, a 15-sample file holds: 8 bytes, as the
// other players ask.
constexpr uint32_t kLeastSampleWords = 4;

// The highest pattern the first `count` orders name, plus one.
uint32_t PatternsNamed(const uint8_t* orders, uint32_t count) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) n = std::max<uint32_t>(n, orders[i] + 1u);
  return n;
}

// A 15-sample file has no signature: only a header a Soundtracker could have
// written, samples that sound, and patterns that hold nothing a Soundtracker
// could not have written make one. (A song of empty patterns is one: the
// other players take it.)
bool LooksLikeSoundtracker(const uint8_t* data, size_t size) {
  const Layout& l = kLayout15;
  if (size < l.patternsAt + kRows * 4 * kCellSize) return false;
  uint32_t control = ControlCharacters(data, kSongNameSize);
  uint32_t sampleWords = 0;
  uint8_t anyVolume = 0;
  for (uint32_t i = 0; i < l.samples; ++i) {
    control += ControlCharacters(data + SampleHeaderAt(i), kSampleNameSize);
    const SampleHeader s = ReadSampleHeader(data, i);
    if (s.volume > 64 || (s.finetune & 0xF0) != 0 || s.lengthWords > 0x8000) return false;
    sampleWords += s.lengthWords;
    anyVolume |= s.volume;
  }
  if (control > kMostControlCharacters) return false;
  if (sampleWords < kLeastSampleWords || anyVolume == 0) return false;
  const uint32_t length = data[l.songLengthAt];
  if (length == 0 || length > kOrderCount) return false;
  const uint8_t* orders = data + l.songLengthAt + 2;
  if (PatternsNamed(orders, kOrderCount) > kOrderCount) return false;
  const uint32_t played = PatternsNamed(orders, length);
  const size_t patternBytes = kRows * 4 * kCellSize;
  if (size < l.patternsAt + played * patternBytes) return false;
  for (uint32_t p = 0; p < played; ++p) {
    const uint8_t* cell = data + l.patternsAt + p * patternBytes;
    for (size_t c = 0; c < kRows * 4; ++c, cell += kCellSize) {
      if (cell[0] & kCellSampleHigh) return false;  // sample numbers above 15
      const uint32_t period = static_cast<uint32_t>((cell[0] & 15) << 8 | cell[1]);
      if (period == 0) continue;
      if (period < kSoundtrackerLowestPeriod || period > kSoundtrackerHighestPeriod) return false;
    }
  }
  return true;
}

// ---- notes ------------------------------------------------------------------------

// ProTracker's periods for fine tune 0, from C-0 (1712) to B-4 (57); octaves
// 1 to 3 are the ones ProTracker itself plays.
constexpr std::array<uint16_t, 60> kPeriods = {
    1712, 1616, 1525, 1440, 1357, 1281, 1209, 1141, 1077, 1017, 961, 907,
    856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480, 453,
    428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240, 226,
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120, 113,
    107,  101,  95,   90,   85,   80,   76,   71,   67,   64,   60,  57,
};
constexpr uint8_t kNoteOfFirstPeriod = 25;  // C-0 of the table is XM note 25

// ---- reading ------------------------------------------------------------------------

struct ModFile {
  const uint8_t* data;
  size_t size;
  Layout layout;
  ModLayout kind;
  uint32_t channels = 4;
  bool paired = false;
};

void ReadPatternCells(const ModFile& f, size_t at, uint32_t fileChannels, uint32_t firstChannel, TrackerSong& song,
                      TrackerPattern& pattern, uint32_t& dropped, uint32_t& offTable) {
  for (uint32_t r = 0; r < kRows; ++r) {
    for (uint32_t c = 0; c < fileChannels; ++c, at += kCellSize) {
      const uint8_t* b = f.data + at;
      const uint32_t channel = firstChannel + c;
      const uint32_t period = static_cast<uint32_t>((b[0] & 15) << 8 | b[1]);
      TrackerCell x;
      bool exact = true;
      x.note = ModPeriodToNote(period, &exact);
      x.instrument = static_cast<uint8_t>((b[0] & kCellSampleHigh) | (b[2] >> 4));
      x.effect = b[2] & 15;
      x.param = b[3];
      const bool any = period || x.instrument || x.effect || x.param;
      if (channel >= song.keptChannels) {
        if (any) ++dropped;
        continue;
      }
      if (!exact) ++offTable;
      pattern.cells[static_cast<size_t>(r) * song.keptChannels + channel] = x;
    }
  }
}

}  // namespace

ModLayout DetectModLayout(const uint8_t* data, size_t size) {
  if (data == nullptr) return ModLayout::None;
  if (size >= kLayout31.patternsAt) {
    if (ReadSignature(data + kLayout31.signatureAt).channels != 0) return ModLayout::Samples31;
  }
  if (IceFormatName(data, size) != nullptr) return ModLayout::IceTracker;
  return LooksLikeSoundtracker(data, size) ? ModLayout::Soundtracker : ModLayout::None;
}

namespace {

// The song's name and each sample's: instrument i + 1 holds the name of
// sample i + 1.
SongNames ReadModNames(const uint8_t* data, const Layout& layout) {
  SongNames names;
  names.title = PrintableName(data, kSongNameSize);
  for (uint32_t i = 0; i < layout.samples; ++i) {
    names.instruments.push_back({"", {PrintableName(data + SampleHeaderAt(i), kSampleNameSize)}});
  }
  return names;
}

}  // namespace

uint8_t ModPeriodToNote(uint32_t period, bool* exact) {
  if (exact) *exact = true;
  if (period == 0) return 0;
  size_t best = 0;
  double bestDistance = 1e9;
  for (size_t i = 0; i < kPeriods.size(); ++i) {
    const double d = std::fabs(std::log2(static_cast<double>(period) / kPeriods[i]));
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  if (exact) *exact = period == kPeriods[best];
  return static_cast<uint8_t>(kNoteOfFirstPeriod + best);
}

uint32_t ModNotePeriod(uint8_t note) {
  if (note < kNoteOfFirstPeriod || note >= kNoteOfFirstPeriod + kPeriods.size()) return 0;
  return kPeriods[note - kNoteOfFirstPeriod];
}

namespace {

// Song length, orders and the byte after the length; `stored` becomes the
// number of patterns the file holds.
bool ReadOrders(const ModFile& f, TrackerSong& song, uint32_t& stored, ConversionReport& report, std::string& error) {
  uint32_t length = f.data[f.layout.songLengthAt];
  const uint8_t extra = f.data[f.layout.songLengthAt + 1];
  const uint8_t* orders = f.data + f.layout.songLengthAt + 2;
  if (length == 0) {
    error = "the song has no order positions";
    return false;
  }
  if (length > kOrderCount) {
    report.Add("song length " + std::to_string(length) + " is cut to the 128 order positions the file holds");
    length = kOrderCount;
  }
  song.songLength = length;
  stored = PatternsNamed(orders, kOrderCount);
  if (f.paired) stored = (stored - 1) / 2 + 1;
  for (uint32_t i = 0; i < length; ++i) song.orders.push_back(static_cast<uint8_t>(f.paired ? orders[i] / 2 : orders[i]));
  if (f.kind == ModLayout::Samples31) {
    song.restart = extra < length ? extra : 0;
  } else {
    // The Soundtrackers keep the song's timing there (format.h).
    song.bpm = static_cast<uint16_t>(SoundtrackerTempo(extra));
    if (extra > kSoundtrackerHighestTempoByte) {
      report.Add("the Soundtracker tempo byte " + std::to_string(extra) + " is beyond the Soundtrackers' 220; the song plays at tempo 125");
    }
  }
  return true;
}

// The channel count, from the signature; Mod's Grave writes 8 channels
// under "M.K.": its file is exactly as long as 8-channel patterns make it,
// and it leaves the restart byte and every fine tune at 0.
void SetChannels(ModFile& f, const std::vector<SampleHeader>& headers, uint32_t stored, TrackerSong& song,
                 ConversionReport& report) {
  uint64_t sampleBytes = 0;
  for (const SampleHeader& h : headers) sampleBytes += h.lengthWords * 2ull;
  const uint8_t extra = f.data[f.layout.songLengthAt + 1];
  const bool noFinetunes = std::all_of(headers.begin(), headers.end(), [](const SampleHeader& h) { return h.finetune == 0; });
  if (song.signature == "M.K." && extra == 0 && noFinetunes) {
    const uint64_t asFour = f.layout.patternsAt + stored * 1024ull + sampleBytes;
    const uint64_t asEight = f.layout.patternsAt + stored * 2048ull + sampleBytes;
    if (f.size == asEight && f.size != asFour) f.channels = 8;
  }
  song.channels = f.channels;
  song.keptChannels = std::min<uint32_t>(f.channels, kMaxChannels);
  if (f.channels > static_cast<uint32_t>(kMaxChannels)) {
    report.Add("the song has " + std::to_string(f.channels) + " channels; only the first 32 are played");
  }
}

// The `stored` patterns; a pattern the file's end cuts is refused when the
// song plays it and left empty when not.
bool ReadPatterns(const ModFile& f, uint32_t stored, TrackerSong& song, ConversionReport& report, std::string& error) {
  const size_t patternBytes = static_cast<size_t>(kRows) * f.channels * kCellSize;
  uint32_t dropped = 0;
  uint32_t offTable = 0;
  uint32_t missing = 0;
  for (uint32_t p = 0; p < stored; ++p) {
    TrackerPattern pattern;
    pattern.rows = kRows;
    pattern.cells.assign(static_cast<size_t>(kRows) * song.keptChannels, TrackerCell{});
    const uint64_t at = f.layout.patternsAt + static_cast<uint64_t>(p) * patternBytes;
    const bool isPlayed = std::find(song.orders.begin(), song.orders.end(), p) != song.orders.end();
    if (at + patternBytes > f.size) {
      if (isPlayed) {
        error = "file ends inside pattern " + std::to_string(p) + ", which the song plays";
        return false;
      }
      ++missing;
    } else if (f.paired) {
      ReadPatternCells(f, at, 4, 0, song, pattern, dropped, offTable);
      ReadPatternCells(f, at + patternBytes / 2, 4, 4, song, pattern, dropped, offTable);
    } else {
      ReadPatternCells(f, at, f.channels, 0, song, pattern, dropped, offTable);
    }
    song.patterns.push_back(std::move(pattern));
  }
  if (missing) report.Add("the file ends inside patterns the song does not play; they are empty", "pattern", missing);
  if (dropped) report.Add("events in channels above 32 are dropped", "event", dropped);
  if (offTable) report.Add("periods that are not notes of ProTracker's table play at the nearest note", "event", offTable);
  return true;
}

// A sample's header fields in the song record's terms.
TrackerSample MapSampleHeader(const SampleHeader& h, ModLayout kind, std::vector<int16_t>&& points) {
  TrackerSample s;
  s.points = std::move(points);
  s.length = static_cast<uint32_t>(s.points.size());
  s.volume = std::min<uint8_t>(h.volume, 64);
  const int fine = ((h.finetune & 15) ^ 8) - 8;  // -8..7, 1/8 semitone
  s.finetune = static_cast<int8_t>(fine * 16);
  s.panning = 128;
  // Soundtrackers count the loop start in bytes, the others in words.
  s.loopStart = kind == ModLayout::Soundtracker ? h.loopStart : h.loopStart * 2;
  s.loopLength = h.loopWords * 2;
  if (h.loopWords > 1 && s.loopStart < s.length) s.type = kXmSampleForwardLoop;
  // The Soundtrackers play a looped sample from its loop's start: what lies
  // before it is never heard.
  if (kind == ModLayout::Soundtracker && s.type == kXmSampleForwardLoop && s.loopStart > 0) {
    s.points.erase(s.points.begin(), s.points.begin() + s.loopStart);
    s.length -= s.loopStart;
    s.loopStart = 0;
  }
  return s;
}

// The sample data from `at` on: one instrument a sample.
void ReadSamples(const ModFile& f, const std::vector<SampleHeader>& headers, uint64_t at, TrackerSong& song,
                 ConversionReport& report) {
  uint32_t cut = 0;
  uint32_t missingData = 0;
  uint32_t loud = 0;
  uint32_t adpcm = 0;
  for (const SampleHeader& h : headers) {
    const uint64_t points = h.lengthWords * 2ull;
    const bool packed = at + kAdpcmIdSize <= f.size && std::memcmp(f.data + at, kAdpcmId, kAdpcmIdSize) == 0;
    const uint64_t bytes = packed ? kAdpcmIdSize + AdpcmSize(points) : points;
    const uint64_t available = at < f.size ? std::min<uint64_t>(bytes, f.size - at) : 0;
    if (available < bytes) ++(available == 0 ? missingData : cut);
    std::vector<int16_t> decoded;
    if (packed) {
      ++adpcm;
      DecodeAdpcm(f.data + at + kAdpcmIdSize, available - kAdpcmIdSize, points, decoded);
    } else {
      decoded.resize(available);
      for (size_t k = 0; k < decoded.size(); ++k) decoded[k] = static_cast<int8_t>(f.data[at + k]);
    }
    at += bytes;
    if (h.volume > 64) ++loud;
    TrackerInstrument inst;
    inst.samples.push_back(MapSampleHeader(h, f.kind, std::move(decoded)));
    song.instruments.push_back(std::move(inst));
  }
  if (cut) report.Add("sample data cut short by the end of the file; those samples end there", "sample", cut);
  if (missingData) report.Add("the file ends before the data of samples; they are silent, as in the other players", "sample", missingData);
  if (adpcm) report.Add("samples packed as 4-bit ADPCM are unpacked", "sample", adpcm);
  if (loud) report.Add("sample volumes above 64 are played at 64", "sample", loud);
}

// ProTracker starts a sample's loop only at its end when the loop starts at
// 0: the whole sample plays once, then the loop. openmpt123 plays a file so
// when it takes it for ProTracker's: a ProTracker signature, notes only in
// ProTracker's three octaves, no panning from 30 on (smaller values are
// taken for sync marks) and a restart byte other than 7F (Scream Tracker's).
constexpr uint8_t kLeastHeardPanning = 0x30;
constexpr uint8_t kScreamTrackerRestartByte = 0x7F;

bool PlaysOneShotLoops(const ModFile& f, const TrackerSong& song) {
  if (song.signature != "M.K." && song.signature != "M!K!" && song.signature != "PATT") return false;
  if (f.data[f.layout.songLengthAt + 1] == kScreamTrackerRestartByte) return false;
  for (const TrackerPattern& p : song.patterns) {
    for (const TrackerCell& x : p.cells) {
      if (x.note != 0 && (x.note < kModLowestNote || x.note > kModHighestNote)) return false;
      if (x.effect == kSetPanning && x.param >= kLeastHeardPanning) return false;
      if (x.effect == kExtended && (x.param >> 4) == kCoarsePanning && (x.param & 15) << 4 >= kLeastHeardPanning) {
        return false;
      }
    }
  }
  return true;
}

// The engine loops from the loop's start at once: such a sample gets a copy
// of its loop after its end, and loops there.
void UnrollOneShotLoops(TrackerSong& song, ConversionReport& report) {
  uint32_t unrolled = 0;
  for (TrackerInstrument& inst : song.instruments) {
    for (TrackerSample& s : inst.samples) {
      if (s.type != kXmSampleForwardLoop || s.loopStart != 0 || s.loopLength >= s.length) continue;
      const uint32_t end = s.length;
      const std::vector<int16_t> loop(s.points.begin(), s.points.begin() + s.loopLength);
      s.points.insert(s.points.end(), loop.begin(), loop.end());
      s.length = static_cast<uint32_t>(s.points.size());
      s.loopStart = end;
      ++unrolled;
    }
  }
  if (unrolled) {
    report.Add("samples that ProTracker plays whole before their loop (which starts at 0) get a copy of the loop "
               "after their end", "sample", unrolled);
  }
}

}  // namespace

bool ReadModSong(const uint8_t* data, size_t size, ModLayout kind, TrackerSong& song, ConversionReport& report,
                 std::string& error) {
  // The layout was recognised from these bytes; a header that does not fit
  // them is no MOD file.
  const Layout& layout = kind == ModLayout::Soundtracker ? kLayout15 : kLayout31;
  if (data == nullptr || kind == ModLayout::None || size < layout.patternsAt) {
    error = "not a MOD file";
    return false;
  }
  ModFile f{data, size, layout, kind};
  song = TrackerSong{};
  song.amiga = true;
  song.names = ReadModNames(data, f.layout);
  song.flags = kXmLinearPeriods;  // the pitches are made exact when the song is fitted
  song.speed = 6;
  song.bpm = 125;
  if (kind == ModLayout::Samples31) {
    const SignatureInfo signature = ReadSignature(data + f.layout.signatureAt);
    f.channels = signature.channels;
    f.paired = signature.paired;
    f.layout = *signature.layout;
    song.signature.assign(reinterpret_cast<const char*>(data + f.layout.signatureAt), kSignatureSize);
  }
  std::vector<SampleHeader> headers;
  for (uint32_t i = 0; i < f.layout.samples; ++i) headers.push_back(ReadSampleHeader(data, i));
  if (kind == ModLayout::IceTracker) {
    song.channels = song.keptChannels = 4;
    uint64_t samplesAt = 0;
    if (!ReadIcePositions(data, size, song, report, error, samplesAt)) return false;
    ReadSamples(f, headers, samplesAt, song, report);
    return true;
  }
  uint32_t stored = 0;
  if (!ReadOrders(f, song, stored, report, error)) return false;
  SetChannels(f, headers, stored, song, report);
  if (!ReadPatterns(f, stored, song, report, error)) return false;
  const uint64_t samplesAt =
      f.layout.patternsAt + static_cast<uint64_t>(stored) * kRows * f.channels * kCellSize;
  ReadSamples(f, headers, samplesAt, song, report);
  if (PlaysOneShotLoops(f, song)) UnrollOneShotLoops(song, report);
  return true;
}

}  // namespace tune::convert
