// Effect commands that act once, on the row tick that reads them: position
// and timing, volume and panning, fine slides, settings, envelope position,
// sync. Their every-tick entries are NoCommand.
#include "engine/commands.h"

namespace tune {

int32_t ClampPeriod(const PlayerState& state, int32_t period) {
  if (period <= state.header.minPeriod) period = state.header.minPeriod;
  if (period >= state.header.maxPeriod) period = state.header.maxPeriod;
  return period;
}

// ---- position and timing --------------------------------------------------------

void PositionJump(PlayerState& state, ChannelState&) {
  state.nextOrder = state.cellParam;
  state.nextRow = 0;
}

void PatternBreak(PlayerState& state, ChannelState&) {
  // A jump set by an earlier channel of this row keeps its order.
  if (state.nextOrder == -1) state.nextOrder = static_cast<int32_t>(LoadShared(state.order) + 1);
  // Two decimal digits, taken as they come: 0x3F is row 45.
  state.nextRow = static_cast<uint32_t>(HighDigit(state.cellParam) * 10 + LowDigit(state.cellParam));
}

void PatternLoop(PlayerState& state, ChannelState& channel) {
  const uint8_t count = state.cellParam;
  const uint32_t row = LoadShared(state.row);
  if (count == 0) {
    channel.loopRow = static_cast<uint8_t>(row);
    return;
  }
  ++channel.loopCount;
  if (channel.loopCount <= count) {
    state.nextRow = channel.loopRow;
    state.nextOrder = static_cast<int32_t>(LoadShared(state.order));
  } else {
    // Done: a later loop end without a new start goes back to the next row.
    channel.loopCount = 0;
    channel.loopRow = static_cast<uint8_t>(row + 1);
  }
}

void PatternDelay(PlayerState& state, ChannelState&) { state.patternDelay = state.cellParam; }

void SetSpeedTempo(PlayerState& state, ChannelState&) {
  const uint8_t p = state.cellParam;
  if (p >= 32) {
    SetTempo(state, p);
  } else if (p != 0) {
    state.speed = p;
  }
}

// ---- volume and panning ---------------------------------------------------------

void SetVolume(PlayerState& state, ChannelState& channel) {
  WriteVolume(channel, std::min<int32_t>(state.cellParam, 64));
}

void SetGlobalVolume(PlayerState& state, ChannelState&) {
  state.globalVolume = std::min<uint8_t>(state.cellParam, 64);
}

void SetPanning(PlayerState& state, ChannelState& channel) { WritePanning(channel, state.cellParam); }

void SetCoarsePanning(PlayerState& state, ChannelState& channel) {
  WritePanning(channel, (state.cellParam << 4 | state.cellParam) & 255);
}

void FineVolumeUp(PlayerState& state, ChannelState& channel) {
  if (state.cellParam != 0) channel.fineVolumeUpParam = state.cellParam;
  WriteVolume(channel, std::min(channel.volume + channel.fineVolumeUpParam, 64));
}

void FineVolumeDown(PlayerState& state, ChannelState& channel) {
  if (state.cellParam != 0) channel.fineVolumeDownParam = state.cellParam;
  WriteVolume(channel, std::max(channel.volume - channel.fineVolumeDownParam, 0));
}

// ---- pitch ------------------------------------------------------------------------

void FinePortaUp(PlayerState& state, ChannelState& channel) {
  if (state.cellParam != 0) channel.finePortaUpParam = state.cellParam;
  WritePeriod(channel, ClampPeriod(state, channel.period - 16 * channel.finePortaUpParam));
}

void FinePortaDown(PlayerState& state, ChannelState& channel) {
  if (state.cellParam != 0) channel.finePortaDownParam = state.cellParam;
  WritePeriod(channel, ClampPeriod(state, channel.period + 16 * channel.finePortaDownParam));
}

void ExtraFinePorta(PlayerState& state, ChannelState& channel) {
  const int32_t y = LowDigit(state.cellParam);
  switch (HighDigit(state.cellParam)) {
    case 1:
      if (y != 0) channel.extraFineUpParam = static_cast<uint8_t>(y);
      WritePeriod(channel, ClampPeriod(state, channel.period - 4 * channel.extraFineUpParam));
      break;
    case 2:
      if (y != 0) channel.extraFineDownParam = static_cast<uint8_t>(y);
      WritePeriod(channel, ClampPeriod(state, channel.period + 4 * channel.extraFineDownParam));
      break;
    default:
      break;
  }
}

void GlissandoControl(PlayerState& state, ChannelState& channel) { channel.glissando = state.cellParam; }

// ---- modulation settings (kept; the vibrato and tremolo use the sine) --------------

void VibratoWaveform(PlayerState& state, ChannelState& channel) {
  channel.vibratoWaveform = state.cellParam & 3;
}

void TremoloWaveform(PlayerState& state, ChannelState& channel) {
  channel.tremoloWaveform = state.cellParam & 3;
}

// ---- instrument envelopes ------------------------------------------------------------

namespace {

struct EnvelopePlace {
  uint32_t point;
  uint16_t tick;
};

// Walks `ticks` ticks along the envelope's segments; past its end it holds
// at the last point.
EnvelopePlace PlaceOnEnvelope(const uint8_t* envelope, uint8_t ticks) {
  const uint8_t last = EnvelopeLastPoint(envelope);
  uint32_t point = 0;
  uint16_t remaining = ticks;
  while (point != last) {
    const uint16_t length = EnvelopePointTicks(envelope, point);
    if (remaining < length) return {point, remaining};
    remaining = static_cast<uint16_t>(remaining - length);
    ++point;
  }
  return {point, 0};
}

}  // namespace

void EnvelopePosition(PlayerState& state, ChannelState& channel) {
  if (channel.instrument == nullptr) return;
  const EnvelopePlace vol = PlaceOnEnvelope(InstrumentVolumeEnvelope(channel.instrument), state.cellParam);
  const EnvelopePlace pan = PlaceOnEnvelope(InstrumentPanningEnvelope(channel.instrument), state.cellParam);
  channel.volEnvPoint = vol.point;
  channel.volEnvTick = vol.tick;
  channel.panEnvPoint = pan.point;
  channel.panEnvTick = pan.tick;
}

// ---- sync ---------------------------------------------------------------------------

void Sync(PlayerState& state, ChannelState&) {
  StoreShared(state.syncValue, state.cellParam);
  if (const SyncCallback callback = LoadShared(state.syncCallback)) callback(state.cellParam);
}

}  // namespace tune
