// The volume column: the high nibble of the volume byte selects a command
// (kept in the channel's volumeCommand), the low nibble is its parameter
// (in cellVolume while the row-tick handler runs). Its every-tick commands go
// on through rows in which the channel has no event.
//
// The four slides share volumeColumnSlide, which every slide byte sets, 0
// included; vibrato and tone portamento use the channel's stored values.
#include "engine/commands.h"

namespace tune {

void ColumnSetVolume(PlayerState& state, ChannelState& channel) {
  // Commands 1..5 set 16 x (n - 1) + x; command 5 is 64 whatever x.
  WriteVolume(channel, std::min((channel.volumeCommand - 1) * 16 + state.cellVolume, 64));
}

void ColumnSlideSetup(PlayerState& state, ChannelState& channel) {
  channel.volumeColumnSlide = state.cellVolume;
}

void ColumnSlideDown(PlayerState& state, ChannelState& channel) {
  int32_t v = channel.volume;
  if (state.rowTick == 0) v = std::max(v - channel.volumeColumnSlide, 0);
  WriteVolume(channel, v);
}

void ColumnSlideUp(PlayerState& state, ChannelState& channel) {
  int32_t v = channel.volume;
  if (state.rowTick == 0) v = std::min(v + channel.volumeColumnSlide, 64);
  WriteVolume(channel, v);
}

void ColumnFineDown(PlayerState& state, ChannelState& channel) {
  WriteVolume(channel, std::max(channel.volume - state.cellVolume, 0));
}

void ColumnFineUp(PlayerState& state, ChannelState& channel) {
  WriteVolume(channel, std::min(channel.volume + state.cellVolume, 64));
}

void ColumnVibratoSpeed(PlayerState& state, ChannelState& channel) {
  if (state.cellVolume != 0) channel.vibratoSpeed = static_cast<uint8_t>(4 * state.cellVolume);
}

void ColumnVibratoDepth(PlayerState& state, ChannelState& channel) {
  if (state.cellVolume != 0) channel.vibratoDepth = static_cast<uint8_t>(4 * state.cellVolume);
}

void ColumnSetPanning(PlayerState& state, ChannelState& channel) {
  WritePanning(channel, state.cellVolume << 4 | state.cellVolume);
}

void ColumnPanLeft(PlayerState& state, ChannelState& channel) {
  int32_t q = channel.panning;
  if (state.rowTick == 0) q = std::max(q - channel.volumeColumnSlide, 0);
  WritePanning(channel, q);
}

void ColumnPanRight(PlayerState& state, ChannelState& channel) {
  int32_t q = channel.panning;
  if (state.rowTick == 0) q = std::min(q + channel.volumeColumnSlide, 255);
  WritePanning(channel, q);
}

void ColumnPortaSpeed(PlayerState& state, ChannelState& channel) {
  if (state.cellVolume != 0) channel.portaSpeed = 256 * state.cellVolume;
}

}  // namespace tune
