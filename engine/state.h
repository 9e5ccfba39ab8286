// The engine's state: one PlayerState per process with its 32 ChannelState
// records. Field order and widths are part of the engine's definition.
#pragma once

#include <atomic>
#include <cstdint>

#include "module/image.h"

namespace tune {

using SyncCallback = void (*)(uint32_t);

struct ChannelState {
  // Interface to the mixer.
  uint8_t mixActive;
  const uint8_t* sampleData;
  int32_t boundary;
  int32_t otherBoundary;
  uint8_t sampleFlags;
  int32_t startPosition;
  uint16_t step;
  uint16_t mixVolume;
  uint8_t mixPanning;
  int32_t positionInt;
  uint32_t positionFrac;
  // Sequencer, commands and UpdateChannel.
  uint8_t volume;
  uint8_t tickVolume;
  uint8_t panning;
  uint8_t tickPanning;
  int32_t period;
  int32_t tickPeriod;
  uint8_t instrumentNumber;
  const uint8_t* instrument;  // InstrumentRecord in the image, or null
  int16_t samplePitch;
  uint8_t keyOn;
  uint16_t fadeout;
  uint8_t autoVibratoPos;
  uint8_t autoVibratoSweep;
  uint32_t volEnvPoint;
  uint16_t volEnvTick;
  uint32_t panEnvPoint;
  uint16_t panEnvTick;
  uint8_t sampleVolume;
  uint8_t samplePanning;
  uint8_t effect;
  uint8_t volumeCommand;
  int32_t portaTarget;
  int32_t portaSpeed;
  uint8_t volumeSlideParam;
  uint8_t globalSlideParam;
  uint8_t volumeColumnSlide;
  uint8_t panningSlideParam;
  uint8_t fineVolumeUpParam;
  uint8_t fineVolumeDownParam;
  int32_t portaUpSpeed;
  int32_t portaDownSpeed;
  uint8_t finePortaUpParam;
  uint8_t finePortaDownParam;
  uint8_t extraFineUpParam;
  uint8_t extraFineDownParam;
  uint8_t vibratoSpeed;
  uint8_t vibratoPosition;
  uint8_t vibratoWaveform;
  uint8_t vibratoDepth;
  uint8_t tremoloSpeed;
  uint8_t tremoloPosition;
  uint8_t tremoloWaveform;
  uint8_t tremoloDepth;
  uint8_t loopCount;
  uint8_t loopRow;
  uint8_t arpeggioStep;
  uint8_t arpeggioOffsets[3];
  uint8_t commandTick;
  uint8_t retrigCount;
  uint8_t retrigInterval;
  uint8_t retrigVolumeMode;
  uint8_t note;
  uint8_t sampleOffsetParam;
  uint8_t glissando;
  uint8_t tremorCount;
  uint8_t tremorCycle;
  uint8_t tremorOnTicks;
};

struct PlayerState {
  // Engine variables (everything before `header`).
  uint8_t globalVolume;
  uint8_t masterVolume;  // shared with the control thread: access through Shared()
  uint8_t syncValue;     // shared
  uint8_t tick;
  uint8_t speed;
  uint8_t rowTick;
  uint32_t row;          // shared (read by TuneGetPosition)
  const uint8_t* rowCursor;
  uint32_t patternRows;
  uint32_t order;        // shared (read by TuneGetPosition)
  int32_t nextOrder;
  uint32_t nextRow;
  uint8_t patternDelay;
  uint8_t cellNote;
  uint8_t cellInstrument;
  uint8_t cellVolume;
  uint8_t cellEffect;
  uint8_t cellParam;
  uint8_t delayedTrigger;
  uint32_t tickLength;
  uint8_t portaNote;
  uint8_t keyOffNote;

  // Copy of the image's header; its three tables keep the image offsets.
  ModuleHeader header;
  // The same three tables relocated to addresses in the image (entry n of
  // each table, unused entries included).
  const uint8_t* instrumentTable[kMaxInstruments];
  const uint8_t* patternTable[kMaxPatterns];
  const uint8_t* sampleTable[kMaxSamples];

  ChannelState channels[kMaxChannels];
  int8_t waveTables[4][256];

  // Render loop and mixer counters.
  uint32_t framesLeft;
  uint32_t tickPhase;
  uint32_t mixStepFraction;
  uint32_t mixStepInteger;
  uint32_t mixFrames;
  int32_t* mixOutput;
  uint32_t mixFramesLeft;
  uint32_t leftGain;
  uint32_t rightGain;

  SyncCallback syncCallback;  // shared
  uint8_t playing;            // shared
};

// The fields that the control thread and the streaming thread both touch
// (masterVolume, syncValue, order, row, syncCallback, playing) are accessed
// through atomic_ref on both sides so that neither sees a torn value and no
// data race exists; the render lock covers everything else.
template <typename T>
inline T LoadShared(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}
template <typename T>
inline void StoreShared(T& field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

// The process-wide state pointer that LoadModule records.
inline PlayerState* g_boundState = nullptr;
inline PlayerState* EngineState() { return g_boundState; }
inline void BindEngineState(PlayerState* state) { g_boundState = state; }

}  // namespace tune
