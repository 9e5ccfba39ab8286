// The numbers of the S3M format (Scream Tracker 3's modules): where the
// fields of the file lie, and Scream Tracker 3's command letters. The S3M
// reader and the fitting of S3M songs read them from here. Offsets are bytes
// from the start of their header; fields are little-endian. Headers and
// patterns are found through "parapointers": u16 file offsets in 16-byte
// paragraphs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tune::convert::s3m {

// ---- the file header ------------------------------------------------------------

constexpr size_t kTitleSize = 28;
constexpr size_t kFileTypeAt = 29;       // 16: a Scream Tracker 3 module
constexpr uint8_t kModuleFileType = 16;
constexpr size_t kOrderCountAt = 32;     // u16
constexpr size_t kSampleCountAt = 34;    // u16: instruments, each a sample (or an AdLib voice)
constexpr size_t kPatternCountAt = 36;   // u16
constexpr size_t kFlagsAt = 38;          // u16
constexpr size_t kTrackerAt = 40;        // u16: the program that wrote the file (0x1300: ST3.00)
constexpr size_t kSampleFormatAt = 42;   // u16: 1 signed samples, 2 unsigned
constexpr size_t kSignatureAt = 44;
constexpr char kSignature[] = "SCRM";
constexpr size_t kGlobalVolumeAt = 48;   // 0..64
constexpr size_t kSpeedAt = 49;          // ticks a row
constexpr size_t kTempoAt = 50;          // BPM
constexpr size_t kMasterVolumeAt = 51;   // bit 7: stereo; bits 0..6: the mix's amplification
constexpr size_t kPanTableFlagAt = 53;   // 252: a pan table follows the parapointers
constexpr size_t kChannelSettingsAt = 64;  // 32 bytes
constexpr size_t kOrdersAt = 96;         // order bytes, then sample and pattern parapointers
constexpr size_t kHeaderSize = kOrdersAt;
constexpr uint32_t kChannels = 32;

// Flags.
constexpr uint16_t kFlagAmigaPeriodRange = 0x10;  // slides kept within the Amiga's periods
constexpr uint16_t kFlagFastSlides = 0x40;   // volume slides on every tick, the row's first included

// Trackers: ST3.00 slides volumes fast whatever its flag says.
constexpr uint16_t kTrackerSt300 = 0x1300;
constexpr uint16_t kTrackerSt320 = 0x1320;

constexpr uint16_t kSignedSamples = 1;
constexpr uint16_t kUnsignedSamples = 2;

constexpr uint8_t kMasterStereo = 0x80;
constexpr uint8_t kMasterVolumeMask = 0x7F;

// Channel settings: 255 unused; bit 7 disabled; the low bits say what plays
// there: 0..7 sample channels on the left, 8..15 on the right, 16..29 AdLib.
constexpr uint8_t kChannelUnused = 0xFF;
constexpr uint8_t kChannelDisabled = 0x80;
constexpr uint8_t kChannelRight = 8;
constexpr uint8_t kChannelAdlibFirst = 16;
constexpr uint8_t kChannelAdlibLast = 29;

// Order bytes: 254 is a marker the song passes over ("+++"), 255 the end.
constexpr uint8_t kOrderMarker = 254;
constexpr uint8_t kOrderEnd = 255;

// The pan table: bit 5 says the low nibble (0 left .. 15 right) holds.
constexpr uint8_t kPanTablePresent = 252;
constexpr uint8_t kPanValid = 0x20;
constexpr size_t kPanTableSize = 32;

// Stereo files without pan table: left channels at 3, right at 12 of 0..15.
constexpr uint8_t kDefaultLeftPan = 0x33;
constexpr uint8_t kDefaultRightPan = 0xCC;

// ---- sample headers -------------------------------------------------------------

constexpr size_t kSampleHeaderSize = 80;
constexpr size_t kSampleTypeAt = 0;         // 0 empty, 1 sample, 2.. AdLib voices
constexpr uint8_t kSampleEmpty = 0;
constexpr uint8_t kSamplePcm = 1;
constexpr size_t kSampleDataHighAt = 13;    // u8: bits 16..23 of the data's parapointer
constexpr size_t kSampleDataAt = 14;        // u16: its bits 0..15
constexpr size_t kSampleLengthAt = 16;      // u32, points
constexpr size_t kSampleLoopStartAt = 20;   // u32, points
constexpr size_t kSampleLoopEndAt = 24;     // u32, points (exclusive)
constexpr size_t kSampleVolumeAt = 28;      // 0..64
constexpr size_t kSamplePackAt = 30;        // 0 plain, 4 ModPlug's ADPCM
constexpr uint8_t kSampleAdpcm = 4;
constexpr size_t kSampleFlagsAt = 31;
constexpr uint8_t kSampleLoop = 1;
constexpr uint8_t kSampleStereo = 2;        // the left channel's points, then the right's
constexpr uint8_t kSample16Bit = 4;
constexpr size_t kSampleC4SpeedAt = 32;     // u32, Hz: points a second at C-4
constexpr size_t kSampleNameAt = 48;
constexpr size_t kSampleNameSize = 28;
constexpr uint32_t kDefaultC4Speed = 8363;  // for 0
constexpr uint32_t kLowestC4Speed = 1024;   // lower speeds play at this
constexpr uint32_t kHighestC4Speed = 65535; // Scream Tracker 3 keeps 16 bits

// ---- patterns -----------------------------------------------------------------------
// A u16 packed size, then 64 rows. A row is a list of entries ended by 0:
// an entry byte with the channel in its low 5 bits, then note and
// instrument (bit 5), volume (bit 6), command and parameter (bit 7).

constexpr uint32_t kRows = 64;
constexpr uint8_t kEntryChannel = 0x1F;
constexpr uint8_t kEntryNote = 0x20;
constexpr uint8_t kEntryVolume = 0x40;
constexpr uint8_t kEntryCommand = 0x80;
// Notes: high nibble octave, low nibble semitone (0..11); 254 cuts the note,
// 255 is none.
constexpr uint8_t kNoteCut = 254;
constexpr uint8_t kNoteNone = 255;
constexpr uint8_t kHighestVolume = 64;
// A volume byte of 128..192 is a panning 0..64 (ModPlug Tracker's files).
constexpr uint8_t kVolumePanFirst = 128;
constexpr uint8_t kVolumePanLast = 192;

// ---- commands: the letters A..Z as 1..26 ---------------------------------------------

constexpr uint8_t kA = 1;   // speed
constexpr uint8_t kB = 2;   // position jump
constexpr uint8_t kC = 3;   // pattern break, row as two decimal digits
constexpr uint8_t kD = 4;   // volume slide: Dx0 up, D0y down, DxF fine up, DFy fine down
constexpr uint8_t kE = 5;   // portamento down: Exx, EFx fine, EEx extra fine
constexpr uint8_t kF = 6;   // portamento up, likewise
constexpr uint8_t kG = 7;   // tone portamento
constexpr uint8_t kH = 8;   // vibrato
constexpr uint8_t kI = 9;   // tremor: on x ticks, off y ticks
constexpr uint8_t kJ = 10;  // arpeggio
constexpr uint8_t kK = 11;  // vibrato and volume slide
constexpr uint8_t kL = 12;  // tone portamento and volume slide
constexpr uint8_t kM = 13;  // channel volume (Impulse Tracker's)
constexpr uint8_t kN = 14;  // channel volume slide (Impulse Tracker's)
constexpr uint8_t kO = 15;  // sample offset
constexpr uint8_t kP = 16;  // panning slide (Impulse Tracker's)
constexpr uint8_t kQ = 17;  // retrigger with volume change
constexpr uint8_t kR = 18;  // tremolo
constexpr uint8_t kS = 19;  // the S commands, by their first digit
constexpr uint8_t kT = 20;  // tempo, from 33
constexpr uint8_t kU = 21;  // fine vibrato: a quarter of H's depth
constexpr uint8_t kV = 22;  // global volume 0..64
constexpr uint8_t kW = 23;  // global volume slide (Impulse Tracker's)
constexpr uint8_t kX = 24;  // panning 0..128 (DMP's)
constexpr uint8_t kY = 25;  // panbrello (Impulse Tracker's)
constexpr uint8_t kZ = 26;  // MIDI macro
constexpr uint8_t kLastCommand = kZ;

constexpr uint8_t kFineSlide = 0xF;        // DxF, DFy; EFx, FFx
constexpr uint8_t kExtraFineSlide = 0xE;   // EEx, FEx
constexpr uint8_t kLowestTempo = 33;       // T below sets nothing

// First digits of S.
constexpr uint8_t kSFilter = 0x0;
constexpr uint8_t kSGlissando = 0x1;
constexpr uint8_t kSFinetune = 0x2;
constexpr uint8_t kSVibratoWave = 0x3;
constexpr uint8_t kSTremoloWave = 0x4;
constexpr uint8_t kSTickDelay = 0x6;     // Impulse Tracker's: x more ticks on the row
constexpr uint8_t kSPanning = 0x8;
constexpr uint8_t kSStereoControl = 0xA;
constexpr uint8_t kSLoop = 0xB;
constexpr uint8_t kSNoteCut = 0xC;
constexpr uint8_t kSNoteDelay = 0xD;
constexpr uint8_t kSPatternDelay = 0xE;
constexpr uint8_t kSFunkRepeat = 0xF;

// ---- pitch --------------------------------------------------------------------------
// Scream Tracker 3's period p plays kClock / p points a second; C-4 of a
// sample of C4 speed c is period 1712 x 8363 / c, four times the Amiga's.
// The limits periods are kept within are in s3m/periods.h.
constexpr double kClock = 14317056.0;  // Hz

// The note Scream Tracker 3's C-4 is in the song record (XM's numbering,
// 1 is C-0): the note each sample's C4 speed is heard at.
constexpr uint8_t kC4Note = 49;

}  // namespace tune::convert::s3m
