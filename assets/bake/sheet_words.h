// The words of a song sheet (assets/bake/song_sheet.h): a line's tokens
// without its comment, numbers in their ranges, and pattern cells in
// tracker notation. A word that is not what the sheet needs throws a
// SheetError, which the sheet's compiler turns into "NAME:LINE: problem".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "module/builder.h"

namespace tune::song {

// A problem at the line being read; caught once and turned into the message.
struct SheetError {
  std::string message;
};

[[noreturn]] void Fail(std::string message);

// The words of a line, split at white space.
std::vector<std::string_view> Tokens(std::string_view line);

// The line without its comment: a '#' that begins a word starts a comment
// (a '#' inside a note name such as C#4 does not).
std::string_view StripComment(std::string_view line);

// A decimal or 0x-hexadecimal integer in lo..hi; `what` names it in errors.
long long ParseInteger(std::string_view t, long long lo, long long hi, const char* what);

double ParseNumber(std::string_view t, const char* what);

// One cell: "NOTE INSTRUMENT VOLUME EFFECT", each field blank as dots or
// dashes, instruments 1..instruments; nothing for an empty cell.
std::optional<BuilderEvent> ParseCell(std::string_view cell, uint8_t channel, uint32_t instruments);

}  // namespace tune::song
