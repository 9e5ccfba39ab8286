// The engine's state: one PlayerState per process with its 32 ChannelState
// records. Field order and widths are part of the engine's definition.
#pragma once

#include <atomic>
#include <cstdint>

#include "module/image.h"
#include "platform/atomic_ref.h"

namespace tune {

using SyncCallback = void (*)(uint32_t);

// Units used throughout: periods are signed, 256 units per semitone, larger
// is lower (period 0 is note 49 of a sample with pitch word 0); volumes are
// 0..64 in the sequencer and 0..128 at the mixer; panning is 0 (left) to 255
// (right).
struct ChannelState {
  // Interface to the mixer.
  uint8_t mixActive;           // nonzero: the mixer plays this channel
  const uint8_t* sampleData;   // first point of the playing sample (8- or 16-bit signed points)
  int32_t boundary;            // sample points: the limit in the current direction (end or loop end forwards, loop start backwards)
  int32_t otherBoundary;       // sample points: the other loop limit
  uint8_t sampleFlags;         // kSample16Bit, kSampleForwardLoop, kSamplePingPong, kSampleBackwards
  int32_t startPosition;       // sample point to (re)start at, -1 none; the mixer takes it
  uint16_t step;               // 1/1024 sample point per output frame, even
  uint16_t mixVolume;          // final volume 0..128
  uint8_t mixPanning;          // final panning 0..255
  int32_t positionInt;         // play position, whole sample points; with positionFrac a 32.32 position
  uint32_t positionFrac;       // play position, 2^-32 sample point
  // Sequencer, commands and UpdateChannel.
  uint8_t volume;              // 0..64, kept from tick to tick
  uint8_t tickVolume;          // 0..64 during the tick; the scaled mixer volume after UpdateChannel
  uint8_t panning;             // 0..255, kept from tick to tick
  uint8_t tickPanning;         // 0..255 during the tick, panning envelope applied by UpdateChannel
  int32_t period;              // period units (1/256 semitone), kept from tick to tick
  int32_t tickPeriod;          // period units during the tick (arpeggio, vibrato, auto-vibrato applied)
  uint8_t instrumentNumber;    // 1..instrumentCount, 0 none
  const uint8_t* instrument;   // InstrumentRecord in the image, or null
  int16_t samplePitch;         // the playing sample's pitch word: relative note x 256 + fine tune
  uint8_t keyOn;               // 1 while the key is held, 0 after key off
  uint16_t fadeout;            // fade-out level, 32768 = full, 0 = silent
  uint8_t autoVibratoPos;      // auto-vibrato position in the 256-entry waveform
  uint8_t autoVibratoSweep;    // ticks of auto-vibrato sweep done
  uint32_t volEnvPoint;        // index of the current volume-envelope point, 0..11
  uint16_t volEnvTick;         // ticks into the current volume-envelope segment
  uint32_t panEnvPoint;        // index of the current panning-envelope point, 0..11
  uint16_t panEnvTick;         // ticks into the current panning-envelope segment
  uint8_t sampleVolume;        // default volume (0..64) of the sample last triggered from an instrument cell
  uint8_t samplePanning;       // default panning (0..255) of that sample
  uint8_t effect;              // effect number run again on every tick, kNoEffect none
  uint8_t volumeCommand;       // high nibble of the latest volume-column byte, 0..15
  int32_t portaTarget;         // period units: tone-portamento target
  int32_t portaSpeed;          // period units per tick
  uint8_t volumeSlideParam;    // parameter memories of the commands (as in the pattern)
  uint8_t globalSlideParam;
  uint8_t volumeColumnSlide;   // amount of the volume column's slides, 0..15
  uint8_t panningSlideParam;
  uint8_t fineVolumeUpParam;
  uint8_t fineVolumeDownParam;
  int32_t portaUpSpeed;        // period units per tick
  int32_t portaDownSpeed;      // period units per tick
  uint8_t finePortaUpParam;
  uint8_t finePortaDownParam;
  uint8_t extraFineUpParam;
  uint8_t extraFineDownParam;
  uint8_t vibratoSpeed;        // 4 x the speed digit: waveform steps per tick
  uint8_t vibratoPosition;     // position in the 256-entry sine
  uint8_t vibratoWaveform;     // kept by the waveform command; nothing reads it (vibrato is always sine)
  uint8_t vibratoDepth;        // 4 x the depth digit
  uint8_t tremoloSpeed;        // 4 x the speed digit
  uint8_t tremoloPosition;     // position in the 256-entry sine
  uint8_t tremoloWaveform;     // kept by the waveform command; nothing reads it (tremolo is always sine)
  uint8_t tremoloDepth;        // 4 x the depth digit
  uint8_t loopCount;           // pattern-loop repetitions done
  uint8_t loopRow;             // pattern-loop start row
  uint8_t arpeggioStep;        // 0, 1, 2: which arpeggio offset applies next
  uint8_t arpeggioOffsets[3];  // semitones: 0, x, y
  uint8_t commandTick;         // tick (retrigger: interval) of key off, retrigger, note cut, note delay
  uint8_t retrigCount;         // ticks counted by the multi retrigger
  uint8_t retrigInterval;      // ticks, the multi retrigger's interval digit
  uint8_t retrigVolumeMode;    // the multi retrigger's volume-change digit, 0..15
  uint8_t note;                // latest note given to the channel, 1..96
  uint8_t sampleOffsetParam;   // memory of the sample offset, in 256 sample points
  uint8_t glissando;           // nonzero: tone portamento moves in whole semitones
  uint8_t tremorCount;         // tick within the tremor cycle
  uint8_t tremorCycle;         // ticks in one tremor cycle
  uint8_t tremorOnTicks;       // ticks of the cycle with the sound on
};

struct PlayerState {
  // Engine variables (everything before `header`).
  uint8_t globalVolume;  // 0..64
  uint8_t masterVolume;  // 64 = full, stored unclamped; shared with the control thread
  uint8_t syncValue;     // parameter of the latest sync command, 0..255; shared
  uint8_t tick;          // tick within the row, 0 on the tick that reads a row
  uint8_t speed;         // ticks per row
  uint8_t rowTick;       // 1 during a tick that read a new row, else 0
  uint32_t row;          // row in the pattern; shared (read by TuneGetPosition)
  const uint8_t* rowCursor;  // next unread byte of the pattern's packed rows
  uint32_t patternRows;  // rows of the current pattern
  uint32_t order;        // index into the order table; shared (read by TuneGetPosition)
  int32_t nextOrder;     // order to switch to at the next row, -1 none
  uint32_t nextRow;      // row at which that switch starts
  uint8_t patternDelay;  // whole rows by which the next row is still delayed
  uint8_t cellNote;      // the cell being decoded: 0 none, 1..96, kKeyOffNote
  uint8_t cellInstrument;  // 1..128, 0 none
  uint8_t cellVolume;    // volume-column byte (its low nibble while the column command runs)
  uint8_t cellEffect;    // effect number 0..51 (kNoEffect in a delayed trigger)
  uint8_t cellParam;     // effect parameter
  uint8_t delayedTrigger;  // 1 while TriggerNote runs for the note-delay command
  uint32_t tickLength;   // length of a tick in 1/256 frame: 56448000 / (2 x tempo)
  uint8_t portaNote;     // TriggerNote scratch: the note only sets a portamento target
  uint8_t keyOffNote;    // TriggerNote scratch: the cell releases the key

  // Copy of the image's header; its three tables keep the image offsets.
  // Bit 2 of its flags is never read (the image's own flag says whether the
  // samples still need decoding).
  ModuleHeader header;
  // The same three tables relocated to addresses in the image (entry n of
  // each table, unused entries included).
  const uint8_t* instrumentTable[kMaxInstruments];
  const uint8_t* patternTable[kMaxPatterns];
  const uint8_t* sampleTable[kMaxSamples];

  ChannelState channels[kMaxChannels];
  int8_t waveTables[4][256];  // sine, ramp up, square, ramp down; -64..64

  // Render loop and mixer counters.
  uint32_t framesLeft;       // frames still to produce in this RenderAudio call
  uint32_t tickPhase;        // 1/256 frame: what remains of the current tick
  uint32_t mixStepFraction;  // kept in the layout; our mixer holds its step in registers and never writes it
  uint32_t mixStepInteger;   // kept in the layout; never written either
  uint32_t mixFrames;        // frames of the current MixChannels call
  int32_t* mixOutput;        // first frame of the current MixChannels call
  uint32_t mixFramesLeft;    // frames of the current run of one channel
  uint32_t leftGain;         // mixVolume x (255 - mixPanning) of the current channel
  uint32_t rightGain;        // mixVolume x mixPanning of the current channel

  SyncCallback syncCallback;  // called by the sync commands; null none; shared
  uint8_t playing;            // playing counter, 0 = stopped (0 or 1 in practice); shared
};

// The fields that the control thread and the streaming thread both touch
// (masterVolume, syncValue, order, row, syncCallback, playing) are accessed
// through atomic_ref on both sides so that neither sees a torn value and no
// data race exists; the render lock covers everything else.
template <typename T>
inline T LoadShared(const T& field) {
  return AtomicRef<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}
template <typename T>
inline void StoreShared(T& field, T value) {
  AtomicRef<T>(field).store(value, std::memory_order_relaxed);
}

// The process-wide state pointer that LoadModule records.
inline PlayerState* g_boundState = nullptr;
inline PlayerState* EngineState() { return g_boundState; }
inline void BindEngineState(PlayerState* state) { g_boundState = state; }

}  // namespace tune
