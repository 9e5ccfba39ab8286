// The numbers of the MOD format (ProTracker, its relatives, and the old
// Soundtrackers' 15-sample files): where the fields of the file lie, and
// ProTracker's effect numbers. The MOD reader and the fitting of MOD songs
// read them from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tune::convert::mod {

// ---- the file -----------------------------------------------------------------------
// Both layouts: a 20-byte song name, then 30-byte sample headers, the song
// length, one byte the trackers use in different ways, a table of 128
// orders; the 31-sample layout then has its 4-character signature. Patterns
// of 64 rows follow, 4 bytes a cell; then the sample data, 8-bit. Fields of
// more than one byte are big-endian.

constexpr size_t kSongNameSize = 20;
constexpr size_t kSampleHeadersAt = 20;
constexpr size_t kSampleHeaderSize = 30;
constexpr size_t kSampleNameSize = 22;
// The sample header after its name.
constexpr size_t kSampleLengthOffset = 22;     // u16, words
constexpr size_t kSampleFinetuneOffset = 24;   // low nibble: signed 1/8 semitones
constexpr size_t kSampleVolumeOffset = 25;     // 0..64
constexpr size_t kSampleLoopStartOffset = 26;  // u16, words (bytes in 15-sample files)
constexpr size_t kSampleLoopLengthOffset = 28; // u16, words
constexpr size_t SampleHeaderAt(uint32_t index) { return kSampleHeadersAt + index * kSampleHeaderSize; }

constexpr size_t kOrderCount = 128;
constexpr uint32_t kRows = 64;
constexpr size_t kCellSize = 4;
constexpr size_t kSignatureSize = 4;

struct Layout {
  uint32_t samples;
  size_t songLengthAt;  // then the extra byte, then the orders
  size_t signatureAt;   // 31-sample files only
  size_t patternsAt;
};
constexpr Layout kLayout31 = {31, 950, 1080, 1084};
constexpr Layout kLayout15 = {15, 470, 0, 600};
// Digital Tracker (Atari Falcon), "FA04", "FA06" and "FA08": four more
// header bytes after the signature (00 40 00 00, of no use to playing).
constexpr Layout kLayoutDigitalTracker = {31, 950, 1080, 1088};

// Ice Tracker ("IT10" at 1464) and Soundtracker 2.6 ("MTN" and a zero byte
// there): 31 sample headers, the song length, the number of tracks, then
// four track numbers (one per channel) for each of the 128 positions. The
// tracks follow the signature, 64 cells of one channel each; then the
// samples. Position i plays the tracks of its four numbers.
constexpr size_t kIceSongLengthAt = 950;
constexpr size_t kIceTrackCountAt = 951;
constexpr size_t kIceTrackNumbersAt = 952;  // u8 [128][4]
constexpr size_t kIceSignatureAt = 1464;
constexpr size_t kIceTracksAt = 1468;
constexpr size_t kIceTrackSize = 64 * 4;    // bytes: 64 cells of 4

// ProTracker 3.6 wraps its files in IFF: "FORM", a size, "MODL", then
// chunks. The converter does not read it; it names it when it refuses.
constexpr char kIffFormId[] = "FORM";
constexpr size_t kIffTypeAt = 8;
constexpr char kProTracker36Type[] = "MODL";

// The byte after the song length: a restart position for NoiseTracker, 0x7F
// from ProTracker; Soundtracker files keep their tempo there, 0x78 (120)
// for the usual 125.
constexpr uint8_t kSoundtrackerUsualTempoByte = 0x78;
// Any other value v (up to 220, the Soundtrackers' limit; 0 counts as 0x78)
// sets the Amiga's CIA timer to (240 - v) * 122 ticks of its 709379 Hz
// clock between 50 Hz frames' worth of ticks: the tempo is
// 709379 / 50 * 125 / ((240 - v) * 122), to the nearest whole step
// (0x64 gives 104, 0x40 gives 83). Values past 220 play at 125.
constexpr uint8_t kSoundtrackerHighestTempoByte = 220;
constexpr uint64_t kAmigaCiaClock = 709379;  // Hz
constexpr uint32_t SoundtrackerTempo(uint8_t byte) {
  if (byte == 0 || byte == kSoundtrackerUsualTempoByte || byte > kSoundtrackerHighestTempoByte) return 125;
  const uint64_t divisor = 50ull * (240u - byte) * 122u;
  return static_cast<uint32_t>((kAmigaCiaClock * 125u * 2u + divisor) / (2u * divisor));
}

// A cell: the sample number's high nibble and a 12-bit period, then the
// sample number's low nibble and the effect, then the parameter.
constexpr uint8_t kCellSampleHigh = 0xF0;

// ModPlug Tracker packs sample data as 4-bit ADPCM (convert/adpcm.h), with
// "ADPCM" before it.
constexpr char kAdpcmId[] = "ADPCM";
constexpr size_t kAdpcmIdSize = 5;

// ---- effects ------------------------------------------------------------------------
// ProTracker's effect numbers (the same in the XM numbering of the song record).

constexpr uint8_t kArpeggio = 0x0;
constexpr uint8_t kPortaUp = 0x1;
constexpr uint8_t kPortaDown = 0x2;
constexpr uint8_t kTonePorta = 0x3;
constexpr uint8_t kVibrato = 0x4;
constexpr uint8_t kTonePortaSlide = 0x5;
constexpr uint8_t kVibratoSlide = 0x6;
constexpr uint8_t kSetPanning = 0x8;
constexpr uint8_t kSampleOffset = 0x9;
constexpr uint8_t kVolumeSlide = 0xA;
constexpr uint8_t kPositionJump = 0xB;
constexpr uint8_t kSetVolume = 0xC;
constexpr uint8_t kPatternBreak = 0xD;
constexpr uint8_t kExtended = 0xE;
constexpr uint8_t kSpeed = 0xF;
constexpr uint8_t kSpeedLimit = 0x20;  // from here F sets the tempo
// Extended commands, by their first digit.
constexpr uint8_t kFilter = 0x0;
constexpr uint8_t kFinePortaUp = 0x1;
constexpr uint8_t kFinePortaDown = 0x2;
constexpr uint8_t kPatternLoop = 0x6;
constexpr uint8_t kCoarsePanning = 0x8;
constexpr uint8_t kFineVolumeUp = 0xA;
constexpr uint8_t kFineVolumeDown = 0xB;
constexpr uint8_t kNoteCut = 0xC;
constexpr uint8_t kNoteDelay = 0xD;
constexpr uint8_t kPatternDelay = 0xE;
constexpr uint8_t kInvertLoop = 0xF;

}  // namespace tune::convert::mod
