// Effect commands that go on acting after the row tick. Each has a setup
// handler for the row tick, which mostly stores its parameter, and a tick
// handler that runs on every tick of the row, the row tick included. The
// slides move only when rowTick is 0; the modulations act on the row tick as
// well but advance their counters only when rowTick is 0.
#include "engine/commands.h"

namespace tune {

namespace {

// Reads the first wave table, which the state describes as sine with values -64..64; the uint8_t
// position wraps on its own over the 256 entries.
int32_t Sine(const PlayerState& state, uint8_t position) { return state.waveTables[0][position]; }

}  // namespace

// ---- arpeggio (0) ---------------------------------------------------------------

void ArpeggioSetup(PlayerState& state, ChannelState& channel) {
  // Offsets are in semitones, one per arpeggio step: a parameter of 0x37 gives 0, 3 and 7.
  channel.arpeggioOffsets[0] = 0;
  channel.arpeggioOffsets[1] = static_cast<uint8_t>(HighDigit(state.cellParam));
  channel.arpeggioOffsets[2] = static_cast<uint8_t>(LowDigit(state.cellParam));
  // An event without an effect ends up here: no effect on the later ticks.
  if (state.cellParam == 0) channel.effect = kNoEffect;
}

// Has no rowTick check, so the step advances on every tick, the row tick included, cycling 0, 1,
// 2.
void Arpeggio(PlayerState& state, ChannelState& channel) {
  // Works on tickPeriod only, so each tick starts again from the kept period. At 256 units per
  // semitone, offset 3 subtracts 768, and a smaller period sounds higher.
  channel.tickPeriod =
      ClampPeriod(state, channel.tickPeriod - 256 * channel.arpeggioOffsets[channel.arpeggioStep]);
  channel.arpeggioStep = static_cast<uint8_t>((channel.arpeggioStep + 1) % 3);
}

// ---- portamento up and down (1, 2) ----------------------------------------------------

void PortaUpSetup(PlayerState& state, ChannelState& channel) {
  // One parameter unit is 16 period units per tick: 0x04 gives 64, a quarter semitone. A parameter
  // of 0 keeps the stored speed.
  if (state.cellParam != 0) channel.portaUpSpeed = 16 * state.cellParam;
}

void PortaUp(PlayerState& state, ChannelState& channel) {
  // Changes the kept period, so the slide builds up from tick to tick; the clamp keeps it inside
  // the header's limits.
  if (state.rowTick == 0) WritePeriod(channel, ClampPeriod(state, channel.period - channel.portaUpSpeed));
}

void PortaDownSetup(PlayerState& state, ChannelState& channel) {
  if (state.cellParam != 0) channel.portaDownSpeed = 16 * state.cellParam;
}

void PortaDown(PlayerState& state, ChannelState& channel) {
  if (state.rowTick == 0) WritePeriod(channel, ClampPeriod(state, channel.period + channel.portaDownSpeed));
}

// ---- tone portamento (3) ------------------------------------------------------------

void TonePortaSetup(PlayerState& state, ChannelState& channel) {
  if (state.cellParam != 0) channel.portaSpeed = 16 * state.cellParam;
}

// Moves the kept period toward portaTarget without passing it. Example: period 1000, target 700,
// speed 64 gives 936, 872, … 744, then exactly 700. On the row tick it still refreshes tickPeriod
// without moving.
void TonePorta(PlayerState& state, ChannelState& channel) {
  int32_t v = channel.period;
  if (state.rowTick == 0 && v != channel.portaTarget) {
    if (v > channel.portaTarget) {
      v = std::max(v - channel.portaSpeed, channel.portaTarget);
    } else {
      v = std::min(v + channel.portaSpeed, channel.portaTarget);
    }
  }
  // The kept period stays unrounded, so glissando rounding never stalls the slide between
  // semitones.
  channel.period = v;
  if (channel.glissando != 0) {
    // Round to the sample's nearest semitone, halves upwards.
    v = ((v + channel.samplePitch + 128) & ~int32_t{255}) - channel.samplePitch;
  }
  channel.tickPeriod = v;
}

// ---- vibrato (4) --------------------------------------------------------------------

void VibratoSetup(PlayerState& state, ChannelState& channel) {
  // Depth and speed are stored as 4 times their digit; a zero digit keeps the earlier value.
  if (LowDigit(state.cellParam) != 0) channel.vibratoDepth = static_cast<uint8_t>(4 * LowDigit(state.cellParam));
  if (HighDigit(state.cellParam) != 0) channel.vibratoSpeed = static_cast<uint8_t>(4 * HighDigit(state.cellParam));
}

void Vibrato(PlayerState& state, ChannelState& channel) {
  // With the largest sine value 64 and depth digit 15 (stored 60), the offset is 64 × 60 >> 3 =
  // 480 units, just under two semitones.
  const int32_t offset = (Sine(state, channel.vibratoPosition) * channel.vibratoDepth) >> 3;
  channel.tickPeriod = ClampPeriod(state, channel.tickPeriod + offset);
  // Advances by half the stored speed. Speed digit 4 (stored 16) moves 8 per tick, which is 32
  // ticks per sine cycle.
  if (state.rowTick == 0)
    channel.vibratoPosition = static_cast<uint8_t>(channel.vibratoPosition + (channel.vibratoSpeed >> 1));
}

// ---- volume slides (5, 6, A) ------------------------------------------------------------

void VolumeSlideSetup(PlayerState& state, ChannelState& channel) {
  if (state.cellParam != 0) channel.volumeSlideParam = state.cellParam;
}

void VolumeSlide(PlayerState& state, ChannelState& channel) {
  int32_t v = channel.volume;
  // On the row tick the current volume is written back without sliding.
  if (state.rowTick == 0) v = SlideByDigits(v, channel.volumeSlideParam);
  WriteVolume(channel, v);
}

// Both halves check rowTick themselves, so calling them back to back keeps each one's row-tick
// rule.
void TonePortaVolumeSlide(PlayerState& state, ChannelState& channel) {
  TonePorta(state, channel);
  VolumeSlide(state, channel);
}

void VibratoVolumeSlide(PlayerState& state, ChannelState& channel) {
  Vibrato(state, channel);
  VolumeSlide(state, channel);
}

// ---- tremolo (7) ----------------------------------------------------------------------

void TremoloSetup(PlayerState& state, ChannelState& channel) {
  if (LowDigit(state.cellParam) != 0) channel.tremoloDepth = static_cast<uint8_t>(4 * LowDigit(state.cellParam));
  if (HighDigit(state.cellParam) != 0) channel.tremoloSpeed = static_cast<uint8_t>(4 * HighDigit(state.cellParam));
}

void Tremolo(PlayerState& state, ChannelState& channel) {
  // Depth digit 15 (stored 60) times sine 64, shifted right by 6, gives ±60 volume units. Only
  // tickVolume changes, so the kept volume is untouched. Unlike vibrato, the position advances by
  // the full stored speed.
  const int32_t offset = (Sine(state, channel.tremoloPosition) * channel.tremoloDepth) >> 6;
  channel.tickVolume = static_cast<uint8_t>(std::clamp(channel.tickVolume + offset, 0, 64));
  if (state.rowTick == 0)
    channel.tremoloPosition = static_cast<uint8_t>(channel.tremoloPosition + channel.tremoloSpeed);
}

// ---- global volume slide (H) ---------------------------------------------------------------

void GlobalSlideSetup(PlayerState& state, ChannelState& channel) {
  if (state.cellParam != 0) channel.globalSlideParam = state.cellParam;
}

// Every channel carrying this command slides the one shared global volume on each tick.
void GlobalVolumeSlide(PlayerState& state, ChannelState& channel) {
  int32_t g = state.globalVolume;
  if (state.rowTick == 0) g = SlideByDigits(g, channel.globalSlideParam);
  state.globalVolume = static_cast<uint8_t>(g);
}

// ---- panning slide (P): the high digit moves left, the low digit right -----------------------

void PanningSlideSetup(PlayerState& state, ChannelState& channel) {
  if (state.cellParam != 0) channel.panningSlideParam = state.cellParam;
}

void PanningSlide(PlayerState& state, ChannelState& channel) {
  int32_t q = channel.panning;
  if (state.rowTick == 0) {
    const uint8_t p = channel.panningSlideParam;
    // A nonzero high digit wins and the low digit is ignored: 0x20 moves 2 left per tick, while
    // 0x03 moves 3 right, stopping at 255.
    q = HighDigit(p) == 0 ? std::min(q + LowDigit(p), 255) : std::max(q - HighDigit(p), 0);
  }
  WritePanning(channel, q);
}

// ---- multi retrigger (R) ---------------------------------------------------------------------

void RetrigSetup(PlayerState& state, ChannelState& channel) {
  // A zero parameter keeps the earlier interval, volume mode and count.
  if (state.cellParam == 0) return;
  channel.retrigInterval = static_cast<uint8_t>(LowDigit(state.cellParam));
  channel.retrigVolumeMode = static_cast<uint8_t>(HighDigit(state.cellParam));
  channel.retrigCount = 0;
}

void MultiRetrig(PlayerState&, ChannelState& channel) {
  const uint8_t count = channel.retrigCount;
  channel.retrigCount = static_cast<uint8_t>(count + 1);
  // The count is compared before it is incremented, so interval 3 restarts the sample on every
  // fourth call. Calls run on the row tick too.
  if (count != channel.retrigInterval) return;
  channel.retrigCount = 0;
  channel.startPosition = 0;
  const int32_t v = channel.volume;
  int32_t changed;
  switch (channel.retrigVolumeMode) {
    case 1: changed = v - 1; break;
    case 2: changed = v - 2; break;
    case 3: changed = v - 4; break;
    case 4: changed = v - 8; break;
    case 5: changed = v - 16; break;
    // About five eighths of the volume: 64 becomes (64 + 16) >> 1 = 40.
    case 6: changed = (v + (v >> 2)) >> 1; break;
    case 7: changed = v >> 1; break;
    case 9: changed = v + 1; break;
    case 10: changed = v + 2; break;
    case 11: changed = v + 4; break;
    case 12: changed = v + 8; break;
    case 13: changed = v + 16; break;
    case 14: changed = v + (v >> 1); break;
    case 15: changed = 2 * v; break;
    default: return;  // 0 and 8 leave the volume alone
  }
  // Growing modes can overshoot: mode 15 at volume 40 gives 80, clamped to 64.
  WriteVolume(channel, std::clamp(changed, 0, 64));
}

// ---- tremor (T) ----------------------------------------------------------------------------

void TremorSetup(PlayerState& state, ChannelState& channel) {
  if (state.cellParam == 0) return;
  // Parameter 0x23 gives 3 sounding ticks in a 7-tick cycle (2 + 3 + 2), so 4 ticks are silent.
  channel.tremorOnTicks = static_cast<uint8_t>(HighDigit(state.cellParam) + 1);
  channel.tremorCycle = static_cast<uint8_t>(HighDigit(state.cellParam) + LowDigit(state.cellParam) + 2);
  channel.tremorCount = 0;
}

void Tremor(PlayerState& state, ChannelState& channel) {
  // Silences only this tick's volume; the kept volume stays, so sound returns when the cycle
  // restarts.
  if (channel.tremorCount >= channel.tremorOnTicks) channel.tickVolume = 0;
  if (state.rowTick == 0) {
    channel.tremorCount = static_cast<uint8_t>(channel.tremorCount + 1);
    if (channel.tremorCount == channel.tremorCycle) channel.tremorCount = 0;
  }
}

// ---- timed commands (K, E9, EC, ED) -------------------------------------------------------------

void CommandTickSetup(PlayerState& state, ChannelState& channel) { channel.commandTick = state.cellParam; }

void KeyOffAtTick(PlayerState& state, ChannelState& channel) {
  // Fires on the tick whose number equals commandTick, but never on a tick that read a row.
  if (state.rowTick != 0 || state.tick != channel.commandTick) return;
  channel.keyOn = 0;
  if (InstrumentLacksVolumeEnvelope(channel)) channel.fadeout = 0;
}

void Retrigger(PlayerState& state, ChannelState& channel) {
  // A commandTick of 0 is skipped, which also avoids a modulo by zero. Tick 0 always passes, so
  // E93 at speed 6 restarts the sample on ticks 0 and 3.
  if (channel.commandTick != 0 && state.tick % channel.commandTick == 0) channel.startPosition = 0;
}

void NoteCut(PlayerState& state, ChannelState& channel) {
  if (state.rowTick == 0 && state.tick == channel.commandTick) WriteVolume(channel, 0);
}

void NoteDelay(PlayerState& state, ChannelState& channel) {
  if (state.rowTick != 0 || state.tick != channel.commandTick) return;
  // The channel's own note and instrument, as if a cell had named them; the
  // delayed trigger keeps the channel's volume and panning.
  state.delayedTrigger = 1;
  // With cellEffect set to kNoEffect, TriggerNote no longer sees the note-delay command and starts
  // the note now. delayedTrigger stays at 1 until DecodeRow clears it for the next event.
  state.cellNote = channel.note;
  state.cellInstrument = channel.instrumentNumber;
  state.cellEffect = kNoEffect;
  state.cellVolume = 0;
  TriggerNote(state, channel);
}

}  // namespace tune
