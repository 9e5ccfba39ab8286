// The handlers of the command table and the small helpers they share.
// Internal to the engine folder: hosts use engine/engine.h.
//
// Row-tick handlers read the cell (cellParam; the volume-column ones
// cellVolume, which holds the low nibble alone while they run). Every-tick
// handlers work from the channel's fields and the PlayerState only.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/engine.h"

namespace tune {

// ---- shared helpers -----------------------------------------------------------

// A volume, panning or period set by a command is heard in the same tick:
// the kept value and the tick value change together.
inline void WriteVolume(ChannelState& c, int32_t volume) {
  c.volume = c.tickVolume = static_cast<uint8_t>(volume);
}
inline void WritePanning(ChannelState& c, int32_t panning) {
  c.panning = c.tickPanning = static_cast<uint8_t>(panning);
}
inline void WritePeriod(ChannelState& c, int32_t period) { c.period = c.tickPeriod = period; }

inline int32_t HighDigit(uint8_t param) { return param >> 4; }
inline int32_t LowDigit(uint8_t param) { return param & 15; }

// The digit rule of the volume slides: a nonzero high digit slides up (not
// above 64), else the low digit slides down (not below 0).
inline int32_t SlideByDigits(int32_t value, uint8_t param) {
  if (HighDigit(param) != 0) return std::min(value + HighDigit(param), 64);
  return std::max(value - LowDigit(param), 0);
}

// True when the channel's instrument exists and has no volume envelope.
inline bool InstrumentLacksVolumeEnvelope(const ChannelState& c) {
  return c.instrument != nullptr && EnvelopeLastPoint(InstrumentVolumeEnvelope(c.instrument)) == 0;
}

// ---- the table's handlers -----------------------------------------------------

void NoCommand(PlayerState& state, ChannelState& channel);

// Row-tick commands.
void PositionJump(PlayerState& state, ChannelState& channel);
void PatternBreak(PlayerState& state, ChannelState& channel);
void PatternLoop(PlayerState& state, ChannelState& channel);
void PatternDelay(PlayerState& state, ChannelState& channel);
void SetSpeedTempo(PlayerState& state, ChannelState& channel);
void SetVolume(PlayerState& state, ChannelState& channel);
void SetGlobalVolume(PlayerState& state, ChannelState& channel);
void SetPanning(PlayerState& state, ChannelState& channel);
void SetCoarsePanning(PlayerState& state, ChannelState& channel);
void FineVolumeUp(PlayerState& state, ChannelState& channel);
void FineVolumeDown(PlayerState& state, ChannelState& channel);
void FinePortaUp(PlayerState& state, ChannelState& channel);
void FinePortaDown(PlayerState& state, ChannelState& channel);
void ExtraFinePorta(PlayerState& state, ChannelState& channel);
void GlissandoControl(PlayerState& state, ChannelState& channel);
void VibratoWaveform(PlayerState& state, ChannelState& channel);
void TremoloWaveform(PlayerState& state, ChannelState& channel);
void EnvelopePosition(PlayerState& state, ChannelState& channel);
void Sync(PlayerState& state, ChannelState& channel);

// Commands that go on acting after the row tick: setup (row tick) and tick.
void ArpeggioSetup(PlayerState& state, ChannelState& channel);
void Arpeggio(PlayerState& state, ChannelState& channel);
void PortaUpSetup(PlayerState& state, ChannelState& channel);
void PortaUp(PlayerState& state, ChannelState& channel);
void PortaDownSetup(PlayerState& state, ChannelState& channel);
void PortaDown(PlayerState& state, ChannelState& channel);
void TonePortaSetup(PlayerState& state, ChannelState& channel);
void TonePorta(PlayerState& state, ChannelState& channel);
void VibratoSetup(PlayerState& state, ChannelState& channel);
void Vibrato(PlayerState& state, ChannelState& channel);
void VolumeSlideSetup(PlayerState& state, ChannelState& channel);
void VolumeSlide(PlayerState& state, ChannelState& channel);
void TonePortaVolumeSlide(PlayerState& state, ChannelState& channel);
void VibratoVolumeSlide(PlayerState& state, ChannelState& channel);
void TremoloSetup(PlayerState& state, ChannelState& channel);
void Tremolo(PlayerState& state, ChannelState& channel);
void GlobalSlideSetup(PlayerState& state, ChannelState& channel);
void GlobalVolumeSlide(PlayerState& state, ChannelState& channel);
void PanningSlideSetup(PlayerState& state, ChannelState& channel);
void PanningSlide(PlayerState& state, ChannelState& channel);
void RetrigSetup(PlayerState& state, ChannelState& channel);
void MultiRetrig(PlayerState& state, ChannelState& channel);
void TremorSetup(PlayerState& state, ChannelState& channel);
void Tremor(PlayerState& state, ChannelState& channel);
void CommandTickSetup(PlayerState& state, ChannelState& channel);
void KeyOffAtTick(PlayerState& state, ChannelState& channel);
void Retrigger(PlayerState& state, ChannelState& channel);
void NoteCut(PlayerState& state, ChannelState& channel);
void NoteDelay(PlayerState& state, ChannelState& channel);

// Volume-column commands (the tick entries of 11 and 15 are Vibrato and
// TonePorta).
void ColumnSetVolume(PlayerState& state, ChannelState& channel);
void ColumnSlideSetup(PlayerState& state, ChannelState& channel);
void ColumnSlideDown(PlayerState& state, ChannelState& channel);
void ColumnSlideUp(PlayerState& state, ChannelState& channel);
void ColumnFineDown(PlayerState& state, ChannelState& channel);
void ColumnFineUp(PlayerState& state, ChannelState& channel);
void ColumnVibratoSpeed(PlayerState& state, ChannelState& channel);
void ColumnVibratoDepth(PlayerState& state, ChannelState& channel);
void ColumnSetPanning(PlayerState& state, ChannelState& channel);
void ColumnPanLeft(PlayerState& state, ChannelState& channel);
void ColumnPanRight(PlayerState& state, ChannelState& channel);
void ColumnPortaSpeed(PlayerState& state, ChannelState& channel);

}  // namespace tune
