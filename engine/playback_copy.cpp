// A second state beside the bound one, for seeking: the song copied into a
// state of the caller's, played there without a sound, and its playback
// taken over by the bound state in one step under the render lock.
#include <cstring>

#include "engine/engine.h"

namespace tune {

void CopyLoadedSong(PlayerState& to, const PlayerState& from) {
  std::memset(static_cast<void*>(&to), 0, sizeof to);
  to.masterVolume = LoadShared(from.masterVolume);
  to.header = from.header;
  std::memcpy(to.instrumentTable, from.instrumentTable, sizeof to.instrumentTable);
  std::memcpy(to.patternTable, from.patternTable, sizeof to.patternTable);
  std::memcpy(to.sampleTable, from.sampleTable, sizeof to.sampleTable);
  std::memcpy(to.waveTables, from.waveTables, sizeof to.waveTables);
}

void AdoptPlayback(PlayerState& to, const PlayerState& from) {
  // Field by field: the master volume, the sync callback and the playing
  // counter are shared with other threads, which may touch them without the
  // lock; the shared fields that change go through StoreShared.
  to.globalVolume = from.globalVolume;
  StoreShared(to.syncValue, from.syncValue);
  to.tick = from.tick;
  to.speed = from.speed;
  to.rowTick = from.rowTick;
  StoreShared(to.row, from.row);
  to.rowCursor = from.rowCursor;
  to.patternRows = from.patternRows;
  StoreShared(to.order, from.order);
  to.nextOrder = from.nextOrder;
  to.nextRow = from.nextRow;
  to.patternDelay = from.patternDelay;
  to.cellNote = from.cellNote;
  to.cellInstrument = from.cellInstrument;
  to.cellVolume = from.cellVolume;
  to.cellEffect = from.cellEffect;
  to.cellParam = from.cellParam;
  to.delayedTrigger = from.delayedTrigger;
  to.tickLength = from.tickLength;
  to.portaNote = from.portaNote;
  to.keyOffNote = from.keyOffNote;
  std::memcpy(static_cast<void*>(to.channels), from.channels, sizeof to.channels);
  to.tickPhase = from.tickPhase;
  StoreShared(to.playing, uint8_t{1});
}

}  // namespace tune
