// The effect numbers of the module image: the byte after an event's
// kEventHasEffect mask bit. They follow the XM letters (0..9, A..Z as
// 10..35) with the extended E commands spread out as E0..EF = 36..51. The
// sequencer, the command table, the validator and the converter all name them
// from this one list.
#pragma once

#include <cstdint>

namespace tune {

enum Effect : uint8_t {
  kEffectArpeggio = 0,               // 0xy
  kEffectPortaUp = 1,                // 1xx
  kEffectPortaDown = 2,              // 2xx
  kEffectTonePorta = 3,              // 3xx
  kEffectVibrato = 4,                // 4xy
  kEffectTonePortaVolumeSlide = 5,   // 5xy
  kEffectVibratoVolumeSlide = 6,     // 6xy
  kEffectTremolo = 7,                // 7xy
  kEffectSetPanning = 8,             // 8xx
  kEffectSampleOffset = 9,           // 9xx (acts in TriggerNote)
  kEffectVolumeSlide = 10,           // Axy
  kEffectPositionJump = 11,          // Bxx
  kEffectSetVolume = 12,             // Cxx
  kEffectPatternBreak = 13,          // Dxx
  kEffectSpeedTempo = 15,            // Fxx
  kEffectGlobalVolume = 16,          // Gxx
  kEffectGlobalVolumeSlide = 17,     // Hxy
  kEffectKeyOff = 20,                // Kxx (K00 acts in TriggerNote)
  kEffectEnvelopePosition = 21,      // Lxx
  kEffectPanningSlide = 25,          // Pxy
  kEffectMultiRetrig = 27,           // Rxy
  kEffectSyncS = 28,                 // Sxx
  kEffectTremor = 29,                // Txy
  kEffectSyncW = 32,                 // Wxx
  kEffectExtraFinePorta = 33,        // X1x up, X2x down
  kEffectExtendedBase = 36,          // E0x; Exy is kEffectExtendedBase + x
  kEffectFinePortaUp = 37,           // E1x
  kEffectFinePortaDown = 38,         // E2x
  kEffectGlissando = 39,             // E3x
  kEffectVibratoWaveform = 40,       // E4x
  kEffectPatternLoop = 42,           // E6x
  kEffectTremoloWaveform = 43,       // E7x
  kEffectCoarsePanning = 44,         // E8x
  kEffectRetrigger = 45,             // E9x
  kEffectFineVolumeUp = 46,          // EAx
  kEffectFineVolumeDown = 47,        // EBx
  kEffectNoteCut = 48,               // ECx
  kEffectNoteDelay = 49,             // EDx
  kEffectPatternDelay = 50,          // EEx
  kEffectSyncE = 51,                 // EFx
  kEffectCount = 52,                 // numbers from here on are no command
  kNoEffect = 0xFF,                  // a channel's `effect` when none runs on later ticks
};

// The volume byte of an event: its high nibble selects a command, its low
// nibble is the parameter (the commands of XM's volume column).
inline constexpr uint8_t kColumnSetVolumeFirst = 0x10;  // 0x10..0x50: set volume 0..64
inline constexpr uint8_t kColumnSetVolumeLast = 0x50;
inline constexpr uint8_t kColumnTonePorta = 0xF0;       // 0xF0..0xFF: tone portamento, speed x 16

// The note byte of an event that releases the key (notes are 1..96).
inline constexpr uint8_t kKeyOffNote = 97;

}  // namespace tune
