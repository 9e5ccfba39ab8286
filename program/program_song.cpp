#include "program/program_song.h"

namespace tune::exe {

bool SongFitsProgram(const std::string& name, size_t imageBytes, std::string& error) {
  if (imageBytes <= convert::kLargestInput) return true;
  error = name + ": the module image would be " + std::to_string(imageBytes) + " bytes, above the " +
          std::to_string(convert::kLargestInput >> 20) + " MiB that tune reads back";
  return false;
}

std::vector<uint8_t> ProgramSong(const convert::SongFile& file, const std::vector<uint8_t>& bytes,
                                 PackProgress progress, void* context) {
  if (file.kind == convert::SongFileKind::Packed) return bytes;
  return PackData(file.image.data(), file.image.size(), progress, context);
}

}  // namespace tune::exe
