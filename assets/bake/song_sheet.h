// The song sheet: a text file that describes a whole module in tracker
// notation (song settings, synthesised samples, instruments, patterns), and
// its compiler. assets/demo/song.txt is the demonstration song; the comment at
// its top explains the notation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "module/builder.h"

namespace tune::song {

// The file of a song directory that holds the sheet.
inline constexpr const char* kSongFileName = "song.txt";

// Compiles sheet text into a module description, synthesising the samples.
// On failure returns false and sets `error` to one line "NAME:LINE: problem".
bool CompileSongSheet(std::string_view text, const std::string& name, ModuleDescription& out,
                      std::string& error);

// Reads DIRECTORY/song.txt, compiles it and lays out the module image.
bool BuildSongImage(const std::string& directory, std::vector<uint8_t>& image, std::string& error);

}  // namespace tune::song
