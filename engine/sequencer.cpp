// The tick and row sequencer: walks the order table and the packed patterns
// tick by tick, decodes each row into cells, starts notes and dispatches the
// cells' commands through the command table.
#include "engine/commands.h"

namespace tune {

namespace {

// Steps over one packed row: its events and the zero byte that ends it.
const uint8_t* SkipRow(const uint8_t* cursor) {
  while (*cursor != 0) cursor += 1 + EventFieldBytes(*cursor);
  return cursor + 1;
}

// Moves to the order in nextOrder and the row in nextRow, and places the
// cursor at that row of the order's pattern.
void EnterOrder(PlayerState& state) {
  const uint32_t channelCount = state.header.channelCount;
  const uint32_t currentOrder = LoadShared(state.order);
  if (static_cast<uint32_t>(state.nextOrder) != currentOrder) {
    for (uint32_t c = 0; c < channelCount; ++c) {
      state.channels[c].loopCount = 0;
      state.channels[c].loopRow = 0;
    }
  }
  const uint32_t order = static_cast<uint32_t>(state.nextOrder) < state.header.songLength
                             ? static_cast<uint32_t>(state.nextOrder)
                             : state.header.restartPosition;
  StoreShared(state.order, order);
  state.nextOrder = -1;

  const uint8_t* pattern = state.patternTable[state.header.orderTable[order]];
  state.patternRows = ReadU32(pattern);
  const uint8_t* cursor = pattern + 4;

  // A break or loop target may lie beyond this pattern's rows: the skip stops
  // at its last row, so the decoder never leaves the pattern.
  const uint32_t lastRow = state.patternRows != 0 ? state.patternRows - 1 : 0;
  const uint32_t row = std::min(state.nextRow, lastRow);
  for (uint32_t r = 0; r < row; ++r) cursor = SkipRow(cursor);
  state.nextRow = 0;
  StoreShared(state.row, row);
  state.rowCursor = cursor;
}

// Decodes the row at rowCursor: each channel with an event gets its note
// started and its row-tick commands run, volume column first.
void DecodeRow(PlayerState& state) {
  const uint8_t* cursor = state.rowCursor;
  const uint32_t channelCount = state.header.channelCount;
  for (uint32_t c = 0; c < channelCount; ++c) {
    ChannelState& channel = state.channels[c];
    state.cellNote = state.cellInstrument = state.cellVolume = 0;
    state.cellEffect = state.cellParam = 0;
    channel.effect = kNoEffect;

    const uint8_t mask = *cursor;
    if (mask == 0 || (mask & kEventChannelMask) != c) continue;
    ++cursor;
    if (mask & kEventHasNote) {
      state.cellNote = cursor[0];
      state.cellInstrument = cursor[1];
      cursor += 2;
    }
    if (mask & kEventHasVolume) state.cellVolume = *cursor++;
    if (mask & kEventHasEffect) {
      state.cellEffect = cursor[0];
      state.cellParam = cursor[1];
      cursor += 2;
    }

    state.delayedTrigger = 0;
    TriggerNote(state, channel);
    channel.volumeCommand = static_cast<uint8_t>(state.cellVolume >> 4);
    state.cellVolume &= 15;
    RunCommand(state, channel, kColumnCommandBase + channel.volumeCommand);
    if (state.cellEffect < kEffectCount) {
      channel.effect = state.cellEffect;
      RunCommand(state, channel, state.cellEffect);
    }
  }
  state.rowCursor = cursor + 1;
}

// The instrument's sample for the note, or null when its map names none.
const uint8_t* NoteSampleRecord(const uint8_t* instrument, uint8_t note) {
  const uint8_t s = InstrumentNoteSample(instrument, note);
  if (s >= InstrumentSampleCount(instrument)) return nullptr;
  return InstrumentSampleRecord(instrument, s);
}

}  // namespace

void ProcessTick(PlayerState& state) {
  const uint32_t channelCount = state.header.channelCount;
  state.rowTick = 0;
  for (uint32_t c = 0; c < channelCount; ++c) {
    ChannelState& channel = state.channels[c];
    channel.tickVolume = channel.volume;
    channel.tickPanning = channel.panning;
    channel.tickPeriod = channel.period;
  }

  state.tick = static_cast<uint8_t>(state.tick + 1);
  if (state.tick == state.speed) {
    state.tick = 0;
    if (state.patternDelay != 0) {
      --state.patternDelay;
    } else {
      state.rowTick = 1;
      const uint32_t row = LoadShared(state.row) + 1;
      if (state.nextOrder == -1 && row >= state.patternRows) {
        state.nextOrder = static_cast<int32_t>(LoadShared(state.order) + 1);
        state.nextRow = 0;
      }
      if (state.nextOrder == -1) {
        StoreShared(state.row, row);
      } else {
        EnterOrder(state);
      }
      DecodeRow(state);
    }
  }

  for (uint32_t c = 0; c < channelCount; ++c) {
    ChannelState& channel = state.channels[c];
    RunCommand(state, channel, kColumnTickCommandBase + channel.volumeCommand);
    if (channel.effect < kEffectCount) RunCommand(state, channel, kTickCommandBase + channel.effect);
    UpdateChannel(state, channel);
  }
}

void TriggerNote(PlayerState& state, ChannelState& channel) {
  state.portaNote = 0;
  state.keyOffNote = 0;
  if (state.cellEffect == kEffectTonePorta || state.cellEffect == kEffectTonePortaVolumeSlide ||
      state.cellVolume >= kColumnTonePorta)
    state.portaNote = 1;

  // Key off: K00 keeps a note of the cell and still starts it; a key-off note
  // is never started, with or without K00.
  if (state.cellEffect == kEffectKeyOff && state.cellParam == 0) {
    state.keyOffNote = 1;
    channel.keyOn = 0;
    if (state.cellNote == kKeyOffNote) state.cellNote = 0;
  } else if (state.cellNote == kKeyOffNote) {
    state.cellNote = 0;
    state.keyOffNote = 1;
    channel.keyOn = 0;
  }

  // A number above the instrument count selects nothing but still counts as
  // an instrument given.
  if (state.cellInstrument != 0 && state.cellInstrument <= state.header.instrumentCount)
    channel.instrumentNumber = state.cellInstrument;
  if (channel.instrumentNumber == 0) return;

  if (state.cellNote != 0) {
    if (state.cellInstrument != 0) channel.keyOn = 1;
    channel.note = state.cellNote;
    // Started later by the note-delay command.
    if (state.cellEffect == kEffectNoteDelay && state.cellParam != 0) return;

    if (state.portaNote == 1) {
      channel.portaTarget = NotePeriod(state.cellNote, channel.samplePitch);
    } else {
      const uint8_t* instrument = state.instrumentTable[channel.instrumentNumber - 1];
      const uint8_t* record = NoteSampleRecord(instrument, state.cellNote);
      if (record == nullptr) return;
      const SampleRecord sample = ReadSampleRecord(record);
      channel.mixActive = 1;
      channel.sampleData = state.sampleTable[sample.sampleNumber];
      channel.otherBoundary = static_cast<int32_t>(sample.loopStart);
      channel.boundary = static_cast<int32_t>(sample.endPoint);
      channel.sampleFlags = sample.typeFlags;
      if (state.cellInstrument != 0) {
        channel.instrument = instrument;
        channel.sampleVolume = sample.defaultVolume;
        channel.samplePanning = sample.defaultPanning;
      }
      channel.samplePitch = sample.pitch;
      const int32_t period = NotePeriod(state.cellNote, sample.pitch);
      channel.period = channel.tickPeriod = channel.portaTarget = period;

      channel.startPosition = 0;
      if (state.cellEffect == kEffectSampleOffset) {
        // A parameter of 0 reuses the previous offset.
        if (state.cellParam != 0) channel.sampleOffsetParam = state.cellParam;
        channel.startPosition = channel.sampleOffsetParam * 256;
      }
      channel.vibratoPosition = 0;
      channel.tremoloPosition = 0;
      channel.arpeggioStep = 0;
      channel.retrigCount = 0;
      channel.tremorCount = 0;
    }
  }

  if (channel.keyOn != 0 && state.cellInstrument != 0) {
    if (state.delayedTrigger != 1) {
      WriteVolume(channel, channel.sampleVolume);
      if ((state.header.flags & kFlagKeepChannelPanning) == 0) WritePanning(channel, channel.samplePanning);
    }
    channel.fadeout = 32768;
    channel.autoVibratoPos = 0;
    channel.autoVibratoSweep = 0;
    channel.volEnvPoint = 0;
    channel.volEnvTick = 0;
    channel.panEnvPoint = 0;
    channel.panEnvTick = 0;
  }

  // Key off on an instrument without volume envelope silences it at once.
  if (state.keyOffNote == 1 && state.cellInstrument == 0 && InstrumentLacksVolumeEnvelope(channel))
    channel.fadeout = 0;
}

}  // namespace tune
