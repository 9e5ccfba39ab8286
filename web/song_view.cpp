// The file reader, the song's description and the pattern view for the web
// page, over the tools' own: the page refuses a file with the same line as
// `tune`, and shows the same song length and tracker notation.
#include <cstdio>
#include <string>
#include <vector>

#include "inspect/json_text.h"
#include "inspect/pattern_text.h"
#include "inspect/song_walk.h"
#include "web/web_api.h"
#include "web/web_song.h"

namespace {

// What TuneWebOpen answers, kept until its next call.
struct SongTexts {
  // Each of the file's warnings followed by "\n", built once in TuneWebOpen.
  std::string warnings;
  // Built by SongJson after a successful open; it stays empty after a refusal.
  std::string json;
};

// Reset at the start of every TuneWebOpen. CurrentSong hands it to the downloads code, which reads
// its file, name and packed bytes.
tune::web::WebSong g_song;
// Shared through WebError, so the downloads functions report into the same text that TuneWebError
// returns.
std::string g_error;
SongTexts g_texts;
// Rebuilt on each TuneWebPatternText call, so its pointer lasts only until the next call.
std::string g_patternText;

// A kind not listed in the switch gives "".
const char* KindName(tune::convert::SongFileKind kind) {
  switch (kind) {
    case tune::convert::SongFileKind::Packed: return "packed data";
    case tune::convert::SongFileKind::Image: return "module image";
    case tune::convert::SongFileKind::Xm: return "XM";
    case tune::convert::SongFileKind::Mod: return "MOD";
    case tune::convert::SongFileKind::S3m: return "S3M";
    case tune::convert::SongFileKind::Unread: return "tracker file, not read";
  }
  return "";
}

// Each string is escaped by JsonString, and a comma goes before every element but the first:
// {"a","b"} gives ["a","b"], and an empty list gives "[]".
std::string JsonStrings(const std::vector<std::string>& list) {
  std::string text = "[";
  for (size_t i = 0; i < list.size(); ++i) text += (i ? "," : "") + tune::inspect::JsonString(list[i]);
  return text + "]";
}

// The instruments with their samples' names: [{"name":..,"samples":[..]}].
std::string InstrumentsJson(const tune::convert::SongNames& names) {
  std::string text = "[";
  for (size_t i = 0; i < names.instruments.size(); ++i) {
    text += (i ? "," : "") + std::string("{\"name\":") + tune::inspect::JsonString(names.instruments[i].name) +
            ",\"samples\":" + JsonStrings(names.instruments[i].samples) + "}";
  }
  return text + "]";
}

// T sets how each value is printed: int64_t lets orderFrames carry -1, which uint32_t could not.
template <typename T, typename F>
std::string JsonList(uint32_t count, F value) {
  std::string text = "[";
  for (uint32_t i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(static_cast<T>(value(i)));
  return text + "]";
}

// Describes the song just read; walks it in a copy, as walking decodes the
// image in place.
std::string SongJson(const tune::convert::SongFile& file, const tune::ModuleHeader& h) {
  using tune::inspect::JsonString;
  std::vector<uint8_t> walked = file.image;
  // Only frames, ends and orderStart come from the walked copy; the header fields and pattern rows
  // below are read from the untouched image.
  const tune::inspect::SongTiming walk = tune::inspect::WalkSong(walked);
  const uint8_t* image = file.image.data();
  std::string json = "{\"kind\":" + JsonString(KindName(file.kind)) + ",\"title\":" + JsonString(file.names.title) +
                     ",\"tracker\":" + JsonString(file.names.tracker);
  json += ",\"channels\":" + std::to_string(h.channelCount) + ",\"songLength\":" + std::to_string(h.songLength) +
          ",\"restart\":" + std::to_string(h.restartPosition) + ",\"speed\":" + std::to_string(h.initialSpeed) +
          ",\"tempo\":" + std::to_string(h.initialTempo);
  json += ",\"orders\":" + JsonList<uint32_t>(h.songLength, [&](uint32_t i) { return h.orderTable[i]; });
  // A pattern's row count is the 32-bit word at its patternTable offset, read the same way as in
  // TuneWebPatternText.
  json += ",\"patternRows\":" +
          JsonList<uint32_t>(h.patternCount, [&](uint32_t p) { return tune::ReadU32(image + h.patternTable[p]); });
  json += ",\"frames\":" + std::to_string(walk.frames) + ",\"ends\":" + (walk.ended ? "true" : "false");
  json += ",\"orderFrames\":" + JsonList<int64_t>(h.songLength, [&](uint32_t i) {
            // An order position the walk never reached is written as -1.
            return walk.orderStart[i] == tune::inspect::kNeverReached ? int64_t{-1}
                                                                   : static_cast<int64_t>(walk.orderStart[i]);
          });
  json += ",\"instruments\":" + InstrumentsJson(file.names) + ",\"warnings\":" + JsonStrings(file.warnings) +
          ",\"rewrites\":" + JsonStrings(file.rewrites) + ",\"adjustments\":" + JsonStrings(file.adjustments);
  return json + "}";
}

}  // namespace

namespace tune::web {

WebSong& CurrentSong() { return g_song; }
std::string& WebError() { return g_error; }

}  // namespace tune::web

extern "C" {

int32_t TuneWebOpen(const char* name, const uint8_t* data, size_t size) {
  // Everything is reset first, so a refused file leaves no earlier song, texts or error behind.
  g_song = tune::web::WebSong{};
  g_texts = SongTexts{};
  g_error.clear();
  g_song.name = name != nullptr ? name : "";
  // A null `data` gives an empty byte list whatever `size` says.
  const std::vector<uint8_t> bytes(data, data + (data != nullptr ? size : 0));
  if (!tune::convert::OpenSongBytes(g_song.name, bytes, g_song.file, g_error)) {
    // The file is cleared again, as OpenSongBytes may have filled parts of it before refusing.
    g_song.file = tune::convert::SongFile{};
    return -1;
  }
  // Only packed input keeps its original bytes; TuneWebProgram passes them to ProgramSong along
  // with the file.
  if (g_song.file.kind == tune::convert::SongFileKind::Packed) g_song.packed = bytes;
  for (const std::string& w : g_song.file.warnings) g_texts.warnings += w + "\n";
  // The header must be read before SongJson, which takes its counts and tables from it.
  tune::ReadModuleHeader(g_song.file.image.data(), g_song.header);
  g_texts.json = SongJson(g_song.file, g_song.header);
  return 0;
}

const char* TuneWebError(void) { return g_error.c_str(); }
const char* TuneWebWarnings(void) { return g_texts.warnings.c_str(); }
const uint8_t* TuneWebImage(void) { return g_song.file.image.data(); }
size_t TuneWebImageSize(void) { return g_song.file.image.size(); }
const char* TuneWebSongJson(void) { return g_texts.json.c_str(); }

const char* TuneWebPatternText(uint32_t pattern) {
  g_patternText.clear();
  const tune::ModuleHeader& h = g_song.header;
  // With no song, or a pattern index at or beyond patternCount, the result is "".
  if (g_song.file.image.empty() || pattern >= h.patternCount) return "";
  const uint8_t* image = g_song.file.image.data();
  const uint32_t rows = tune::ReadU32(image + h.patternTable[pattern]);
  // Each row becomes one line: its cells formatted by FormatCell, joined by single spaces and
  // ended by "\n".
  for (uint32_t row = 0; row < rows; ++row) {
    const std::vector<tune::inspect::PatternCell> cells = tune::inspect::ReadPatternRow(image, h, pattern, row);
    for (size_t c = 0; c < cells.size(); ++c) g_patternText += (c ? " " : "") + tune::inspect::FormatCell(cells[c]);
    g_patternText += "\n";
  }
  return g_patternText.c_str();
}

}  // extern "C"
