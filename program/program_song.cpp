/*
 * Packed song files are returned as the given bytes unchanged; any other kind is packed from its
 * module image with PackData.
 */
#include "program/program_song.h"

namespace tune::exe {

std::vector<uint8_t> ProgramSong(const convert::SongFile& file, const std::vector<uint8_t>& bytes,
                                 PackProgress progress, void* context) {
  if (file.kind == convert::SongFileKind::Packed) return bytes;
  return PackData(file.image.data(), file.image.size(), progress, context);
}

}  // namespace tune::exe
