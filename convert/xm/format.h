// The numbers of the XM format (FastTracker II's Extended Module, layouts
// 1.02 to 1.04): where the fields of the file lie, and what the values in
// its cells, sample headers and envelopes mean. The song record
// (convert/song.h) holds cells, samples and envelopes in these terms, for MOD
// songs too; the XM reader, the mapping and FastTracker II's rules read them
// from here. Offsets are bytes from the start of their header; all fields
// are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/adpcm.h"
#include "convert/song.h"

namespace tune::convert {

// ---- the file header ------------------------------------------------------------

constexpr char kXmId[] = "Extended Module: ";  // any case
constexpr size_t kXmIdLength = 17;
constexpr size_t kXmTitleOffset = 17;           // 20 bytes
constexpr size_t kXmTrackerOffset = 38;         // 20 bytes: the program that wrote the file
constexpr size_t kXmNameLength = 20;            // of the title and the tracker's name
constexpr size_t kXmVersionOffset = 58;         // u16
constexpr size_t kXmHeaderSizeOffset = 60;      // u32; the header size counts from here
constexpr size_t kXmSongLengthOffset = 64;      // u16, order positions
constexpr size_t kXmRestartOffset = 66;         // u16
constexpr size_t kXmChannelsOffset = 68;        // u16
constexpr size_t kXmPatternCountOffset = 70;    // u16
constexpr size_t kXmInstrumentCountOffset = 72; // u16
constexpr size_t kXmFlagsOffset = 74;           // u16
constexpr size_t kXmSpeedOffset = 76;           // u16, ticks a row
constexpr size_t kXmTempoOffset = 78;           // u16, BPM
constexpr size_t kXmOrderTableOffset = 80;      // one byte an order position
// The header's size without its order table: the fields from the size field
// up to the orders.
constexpr size_t kXmHeaderFieldsSize = kXmOrderTableOffset - kXmHeaderSizeOffset;

// Bit 0 of the flags: linear frequencies (clear: the Amiga table).
constexpr uint16_t kXmLinearPeriods = 1;

// 1.04 (and any version we do not know): patterns, then each instrument with
// its sample data. 1.02 and 1.03: instrument headers, patterns, all sample
// data; 1.02 also stores a pattern's row count in one byte, less one.
constexpr uint16_t kXmVersion102 = 0x0102;
constexpr uint16_t kXmVersion103 = 0x0103;

// ---- pattern headers and cells -----------------------------------------------------

// u32 header length at 0, packing type at 4; then the row count (u16, 1..256;
// 1.02: one byte, less one) and the packed data's size (u16).
constexpr size_t kXmPatternRowsOffset = 5;
constexpr size_t kXmPatternPackedSizeOffset = 7;
constexpr size_t kXm102PatternPackedSizeOffset = 6;
constexpr uint32_t kXmPatternHeaderLength = 9;     // the least a header holds
constexpr uint32_t kXm102PatternHeaderLength = 8;
constexpr uint32_t kXmDefaultRows = 64;            // what a row count of 0 means, and a missing pattern's rows

// A cell is note, instrument, volume byte, effect and parameter. A first byte
// with the top bit set says which of them follow (bit k: field k); any other
// first byte is the note, and the four others follow.
constexpr uint8_t kXmPackedCell = 0x80;
constexpr int kXmCellFields = 5;

// ---- cell values --------------------------------------------------------------------

constexpr uint8_t kXmKeyOff = 97;  // the note byte of a key off; 1..96 are notes
constexpr uint8_t kXmHighestBreakRow = 63;  // a break beyond leads to row 0 (ProTracker too)

// Effect numbers: the letters 0..9, A..Z as 0..35.
constexpr uint8_t kFxArpeggio = 0;
constexpr uint8_t kFxPortaUp = 1;
constexpr uint8_t kFxPortaDown = 2;
constexpr uint8_t kFxTonePorta = 3;
constexpr uint8_t kFxVibrato = 4;
constexpr uint8_t kFxTonePortaSlide = 5;
constexpr uint8_t kFxVibratoSlide = 6;
constexpr uint8_t kFxTremolo = 7;
constexpr uint8_t kFxPanning = 8;
constexpr uint8_t kFxOffset = 9;
constexpr uint8_t kFxVolumeSlide = 10;    // A
constexpr uint8_t kFxPositionJump = 11;  // B
constexpr uint8_t kFxSetVolume = 12;     // C
constexpr uint8_t kFxPatternBreak = 13;  // D: the row as two decimal digits
constexpr uint8_t kXmEffectE = 14;       // E: the first digit picks the command
constexpr uint8_t kFxSpeedTempo = 15;    // F: speed below kFxFirstTempo, tempo from there
constexpr uint8_t kFxFirstTempo = 32;
constexpr uint8_t kFxGlobalVolume = 16;  // G
constexpr uint8_t kFxI = 18;             // I, J, M, N, O, Q, U, V: no meaning in FastTracker II
constexpr uint8_t kFxJ = 19;
constexpr uint8_t kFxKeyOff = 20;        // K
constexpr uint8_t kFxEnvelopePos = 21;   // L
constexpr uint8_t kFxM = 22;
constexpr uint8_t kFxN = 23;
constexpr uint8_t kFxO = 24;
constexpr uint8_t kFxQ = 26;
constexpr uint8_t kFxMultiRetrig = 27;  // R: x volume change, y interval in ticks
constexpr uint8_t kFxTremor = 29;       // T: x + 1 ticks on, y + 1 off
constexpr uint8_t kFxU = 30;
constexpr uint8_t kFxV = 31;
constexpr uint8_t kFxExtraFine = 33;     // X: X1y up, X2y down
constexpr uint8_t kFxPanbrello = 34;     // Y
constexpr uint8_t kFxMidiMacro = 35;     // Z
constexpr uint8_t kXmLastEffect = kFxMidiMacro;
// First digits of effect E.
constexpr uint8_t kExFilter = 0;
constexpr uint8_t kExFinePortaUp = 1;
constexpr uint8_t kExFinePortaDown = 2;
constexpr uint8_t kExGlissando = 3;
constexpr uint8_t kExVibratoWaveform = 4;
constexpr uint8_t kExSetFinetune = 5;
constexpr uint8_t kExPatternLoop = 6;
constexpr uint8_t kExTremoloWaveform = 7;
constexpr uint8_t kExCoarsePanning = 8;
constexpr uint8_t kExRetrigger = 9;
constexpr uint8_t kExFineVolumeUp = 10;
constexpr uint8_t kExFineVolumeDown = 11;
constexpr uint8_t kExNoteCut = 12;
constexpr uint8_t kExNoteDelay = 13;
constexpr uint8_t kExPatternDelay = 14;
// First digits of effect X.
constexpr uint8_t kXExtraFineUp = 1;
constexpr uint8_t kXExtraFineDown = 2;

// The volume column: 0x10..0x50 set the volume 0..64; above, the high nibble
// is the command and the low nibble its value.
constexpr uint8_t kColSetVolumeFirst = 0x10;
constexpr uint8_t kColSetVolumeLast = 0x50;
constexpr uint8_t kColSlideDown = 0x6;
constexpr uint8_t kColSlideUp = 0x7;
constexpr uint8_t kColFineDown = 0x8;  // fine volume slide down by x
constexpr uint8_t kColFineUp = 0x9;    // up by x
constexpr uint8_t kColVibratoSpeed = 0xA;
constexpr uint8_t kColVibrato = 0xB;
constexpr uint8_t kColPanning = 0xC;
constexpr uint8_t kColPanSlideLeft = 0xD;
constexpr uint8_t kColPanSlideRight = 0xE;
constexpr uint8_t kColTonePorta = 0xF;

// ---- instrument headers ---------------------------------------------------------------

// u32 header size at 0 (counted from there), then:
constexpr size_t kXmInstrumentNameOffset = 4;
constexpr size_t kXmInstrumentNameLength = 22;
constexpr size_t kXmSampleCountOffset = 27;        // u16
constexpr size_t kXmSampleCountEnd = 29;           // a header this short has no samples
constexpr size_t kXmSampleHeaderSizeOffset = 29;   // u32, 0 meaning kXmSampleHeaderSize
constexpr size_t kXmNoteMapOffset = 33;            // 96 sample numbers, one a note
constexpr size_t kXmVolumePointsOffset = 129;      // 12 (tick, value) pairs of u16
constexpr size_t kXmPanningPointsOffset = 177;
constexpr size_t kXmVolumeCountOffset = 225;       // then the panning envelope's count
constexpr size_t kXmPanningCountOffset = 226;
constexpr size_t kXmVolumeSustainOffset = 227;     // then the loop's start and end points
constexpr size_t kXmVolumeLoopOffset = 228;
constexpr size_t kXmPanningSustainOffset = 230;
constexpr size_t kXmPanningLoopOffset = 231;
constexpr size_t kXmVolumeTypeOffset = 233;
constexpr size_t kXmPanningTypeOffset = 234;
constexpr size_t kXmVibratoTypeOffset = 235;       // then sweep, depth and rate
constexpr size_t kXmVibratoSweepOffset = 236;
constexpr size_t kXmVibratoDepthOffset = 237;
constexpr size_t kXmVibratoRateOffset = 238;
constexpr size_t kXmFadeoutOffset = 239;           // u16
constexpr size_t kXmInstrumentHeaderSize = 263;    // the usual size; others occur

// Envelope type bits.
constexpr uint8_t kEnvelopeOn = 1;
constexpr uint8_t kEnvelopeSustain = 2;
constexpr uint8_t kEnvelopeLoop = 4;

// ---- sample headers -------------------------------------------------------------------

constexpr size_t kXmSampleLengthOffset = 0;        // u32, bytes as stored
constexpr size_t kXmSampleLoopStartOffset = 4;     // u32, bytes
constexpr size_t kXmSampleLoopLengthOffset = 8;    // u32, bytes
constexpr size_t kXmSampleVolumeOffset = 12;       // 0..64
constexpr size_t kXmSampleFinetuneOffset = 13;     // signed, 1/128 semitone
constexpr size_t kXmSampleTypeOffset = 14;
constexpr size_t kXmSamplePanningOffset = 15;
constexpr size_t kXmSampleRelativeNoteOffset = 16; // signed semitones
constexpr size_t kXmSampleReservedOffset = 17;
constexpr size_t kXmSampleNameOffset = 18;
constexpr size_t kXmSampleNameLength = 22;
constexpr size_t kXmSampleHeaderSize = 40;         // the usual size (and where the field says 0)

// Sample type: the loop kind in the low two bits, then the point format.
constexpr uint8_t kXmSampleLoopMask = 3;
constexpr uint8_t kXmSampleForwardLoop = 1;
constexpr uint8_t kXmSamplePingPongLoop = 2;
constexpr uint8_t kXmSample16Bit = 0x10;
constexpr uint8_t kXmSampleStereo = 0x20;

// The reserved byte of a sample header whose data ModPlug Tracker packed as
// 4-bit ADPCM (convert/adpcm.h).
constexpr uint8_t kAdpcmMarker = 0xAD;

inline bool IsAdpcm(const TrackerSample& s) {
  return s.reserved == kAdpcmMarker && (s.type & (kXmSample16Bit | kXmSampleStereo)) == 0;
}

// Bytes of the sample's data in the file.
inline uint64_t StoredSize(const TrackerSample& s) { return IsAdpcm(s) ? AdpcmSize(s.length) : s.length; }

// Bytes per point of one channel times the number of channels, as the
// header's lengths count them.
inline uint32_t FrameBytes(const TrackerSample& s) {
  if (IsAdpcm(s)) return 1;
  return ((s.type & kXmSample16Bit) ? 2u : 1u) * ((s.type & kXmSampleStereo) ? 2u : 1u);
}

}  // namespace tune::convert
