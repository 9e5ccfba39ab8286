// Once per tick and channel: master and global volume, fadeout, the volume
// and panning envelopes, auto-vibrato, and the conversion of the period into
// the mixer's step. Integer arithmetic only; every width and truncation
// below decides the final volume steps and the pitch that is heard.
#include "engine/engine.h"

namespace tune {

namespace {

// One envelope's step for this tick: applies the loop rule, returns the
// envelope's value (kept to 8 bits) and advances the point and tick count.
uint8_t StepEnvelope(const uint8_t* envelope, uint8_t keyOn, uint32_t& point, uint16_t& tick) {
  uint32_t i = point;
  const uint16_t t = tick;

  // Back to the loop start one tick after arriving at the loop end.
  if (t != 0 && static_cast<uint8_t>(i) == EnvelopeLoopEndPoint(envelope)) {
    i = EnvelopeLoopStartPoint(envelope);
    point = i;
  }

  // The last point holds its value for good.
  if (static_cast<uint8_t>(i) == EnvelopeLastPoint(envelope))
    return static_cast<uint8_t>(EnvelopePointValue(envelope, i));

  // Straight line to the next point: 16-bit signed operands, 32-bit product,
  // quotient truncated toward zero, the sum kept to 8 bits.
  const uint16_t from = EnvelopePointValue(envelope, i);
  const uint16_t ticks = EnvelopePointTicks(envelope, i);
  const int16_t d = static_cast<int16_t>(EnvelopePointValue(envelope, i + 1) - from);
  const int32_t product = static_cast<int32_t>(d) * static_cast<int16_t>(t);
  const int32_t q = product / static_cast<int32_t>(ticks);
  const uint8_t value = static_cast<uint8_t>(static_cast<int32_t>(from) + q);

  // Wait on the sustain point while the key is held, else one tick on.
  if (!(t == 0 && keyOn != 0 && static_cast<uint8_t>(i) == EnvelopeSustainPoint(envelope))) {
    uint16_t next = static_cast<uint16_t>(t + 1);
    if (next >= ticks) {
      next = 0;
      ++i;
    }
    tick = next;
    point = i;
  }
  return value;
}

}  // namespace

void UpdateChannel(PlayerState& state, ChannelState& channel) {
  const uint8_t* instrument = channel.instrument;
  if (instrument != nullptr) {
    // Master volume, global volume and the fadeout level before this tick's
    // subtraction.
    const uint8_t master = LoadShared(state.masterVolume);
    const uint8_t a = static_cast<uint8_t>((channel.tickVolume * master) >> 6);
    const uint16_t b = static_cast<uint16_t>(a * state.globalVolume);
    channel.tickVolume = static_cast<uint8_t>((static_cast<uint32_t>(b) * channel.fadeout) >> 20);

    // Fadeout once the key is released; it stops at 0.
    if (channel.keyOn == 0) {
      const int32_t level =
          static_cast<int32_t>(channel.fadeout) - static_cast<int32_t>(InstrumentFadeoutStep(instrument));
      channel.fadeout = static_cast<uint16_t>(level < 0 ? 0 : level);
    }

    // Volume envelope: 0..64 scales the volume.
    const uint8_t volume = StepEnvelope(InstrumentVolumeEnvelope(instrument), channel.keyOn,
                                        channel.volEnvPoint, channel.volEnvTick);
    channel.tickVolume = static_cast<uint8_t>((volume * channel.tickVolume) >> 6);

    // Panning envelope: 32 leaves the panning alone, 0 and 64 move it the
    // whole way to the nearer edge's distance, left or right.
    const uint8_t pan = StepEnvelope(InstrumentPanningEnvelope(instrument), channel.keyOn,
                                     channel.panEnvPoint, channel.panEnvTick);
    const int32_t e = static_cast<int32_t>(pan) - 32;
    const int32_t p = channel.tickPanning;
    const int32_t distance = p < 128 ? p : 255 - p;
    channel.tickPanning = static_cast<uint8_t>(p + ((e * distance) >> 5));

    // Auto-vibrato, growing over the sweep, and the period clamp on every tick.
    const int32_t w = state.waveTables[InstrumentVibratoType(instrument)][channel.autoVibratoPos];
    int32_t o = static_cast<int8_t>((w * InstrumentVibratoDepth(instrument)) >> 4);
    const uint8_t sweep = InstrumentVibratoSweep(instrument);
    if (channel.autoVibratoSweep < sweep) {
      o = o * channel.autoVibratoSweep / sweep;
      ++channel.autoVibratoSweep;
    }
    channel.tickPeriod = ClampPeriod(state, channel.tickPeriod - o);
    channel.autoVibratoPos =
        static_cast<uint8_t>(channel.autoVibratoPos + InstrumentVibratoRate(instrument));
  }

  channel.mixVolume = channel.tickVolume;
  channel.mixPanning = channel.tickPanning;
  channel.step = static_cast<uint16_t>(PeriodStep(channel.tickPeriod));
}

}  // namespace tune
