// The song that the page read last (TuneWebOpen), shared by the song view
// and the files made from it (the program and the WAV file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/song_file.h"
#include "module/image.h"

namespace tune::web {

struct WebSong {
  std::string name;             // the file's name, as the page gave it
  convert::SongFile file;       // empty image: no song read, or refused
  std::vector<uint8_t> packed;  // packed data as given (it goes into a program as it is); else empty
  ModuleHeader header{};
};

WebSong& CurrentSong();

// The line of the latest refusal (TuneWebError).
std::string& WebError();

}  // namespace tune::web
