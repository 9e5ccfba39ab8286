/*
 * Reads the words of a song sheet line: it cuts a line's comment, splits it into white-space
 * tokens, parses integers and decimals within bounds, and turns a four-field tracker cell into a
 * BuilderEvent. Every malformed word ends in Fail, which throws a SheetError carrying the message.
 * Callers therefore never check return codes, and the first bad word stops reading.
 */
#include "assets/bake/sheet_words.h"

#include <cctype>
#include <charconv>
#include <utility>

#include "module/effects.h"

namespace tune::song {

namespace {

// Gives the value of one hex digit in either case, or -1 for anything else, which the callers
// treat as an error.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int ParseHexByte(std::string_view t, const char* what) {
  if (t.size() != 2 || HexDigit(t[0]) < 0 || HexDigit(t[1]) < 0)
    Fail(std::string("bad ") + what + " '" + std::string(t) + "' (two hex digits)");
  return HexDigit(t[0]) * 16 + HexDigit(t[1]);
}

// Dots and dashes in any mix count as blank, such as .., --- or -.-.
bool IsBlank(std::string_view t) { return t.find_first_not_of(".-") == std::string_view::npos; }

// ---- pattern cells ----------------------------------------------------------

uint8_t ParseNote(std::string_view t) {
  if (t == "===") return kKeyOffNote;
  static constexpr std::string_view kNames = "C-C#D-D#E-F-F#G-G#A-A#B-";
  // Only octave digits 0 to 7 are accepted. The note is octave*12 + semitone + 1, so C-0 is 1, C#4
  // is 4*12+1+1 = 50 and B-7 is 96.
  if (t.size() == 3 && t[2] >= '0' && t[2] <= '7') {
    for (size_t i = 0; i < 12; ++i) {
      if (t.substr(0, 2) == kNames.substr(2 * i, 2))
        return static_cast<uint8_t>((t[2] - '0') * 12 + static_cast<int>(i) + 1);
    }
  }
  Fail("bad note '" + std::string(t) + "' (C-4, C#4, === or ---)");
}

void ParseEffect(std::string_view t, BuilderEvent& e) {
  if (t.size() != 3) Fail("bad effect '" + std::string(t) + "' (three characters, as A06 or E93)");
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
  // An E effect splits its two digits: E93 becomes the extended base + 9 with parameter 3.
  if (c == 'E') {
    const int x = HexDigit(t[1]);
    const int y = HexDigit(t[2]);
    if (x < 0 || y < 0) Fail("bad effect '" + std::string(t) + "'");
    e.effect = static_cast<uint8_t>(kEffectExtendedBase + x);
    e.param = static_cast<uint8_t>(y);
  } else {
    int number;
    // Any other effect is one digit or letter (0-9, then A=10 up to Z=35) followed by a
    // two-hex-digit parameter, so A06 is effect 10 with parameter 6.
    if (c >= '0' && c <= '9') {
      number = c - '0';
    } else if (c >= 'A' && c <= 'Z') {
      number = c - 'A' + 10;
    } else {
      Fail("bad effect '" + std::string(t) + "'");
    }
    e.effect = static_cast<uint8_t>(number);
    e.param = static_cast<uint8_t>(ParseHexByte(t.substr(1), "effect parameter"));
  }
  e.hasEffect = true;
}

}  // namespace

void Fail(std::string message) { throw SheetError{std::move(message)}; }

std::vector<std::string_view> Tokens(std::string_view line) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  // Each pass skips white space, then takes the run up to the next space. Trailing space yields no
  // empty token.
  while (pos < line.size()) {
    while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
    size_t end = pos;
    while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
    if (end > pos) out.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

// The line without its comment: a '#' that begins a word starts a comment
// (a '#' inside a note name such as C#4 does not).
std::string_view StripComment(std::string_view line) {
  // In "C-4 01 .. ... # lead" the line is cut before the '#'. The '#' in C#4 follows a letter, so
  // it stays.
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1]))))
      return line.substr(0, i);
  }
  return line;
}

long long ParseInteger(std::string_view t, long long lo, long long hi, const char* what) {
  int base = 10;
  std::string_view digits = t;
  bool negative = false;
  // A sign may come before a 0x prefix, so -0x10 gives -16. The sign is applied after the digits
  // are parsed.
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  long long v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
  // All of the text must be digits. "0x" alone keeps base 10 and stops at the x, and "12a" leaves
  // a character unread, so both fail.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
    Fail(std::string("bad ") + what + " '" + std::string(t) + "'");
  if (negative) v = -v;
  if (v < lo || v > hi)
    Fail(std::string(what) + " " + std::string(t) + " is outside " + std::to_string(lo) + ".." +
         std::to_string(hi));
  return v;
}

double ParseNumber(std::string_view t, const char* what) {
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size())
    Fail(std::string("bad ") + what + " '" + std::string(t) + "'");
  return v;
}

// One cell: "NOTE INSTRUMENT VOLUME EFFECT", each field blank as dots or dashes.
std::optional<BuilderEvent> ParseCell(std::string_view cell, uint8_t channel, uint32_t instruments) {
  const auto t = Tokens(cell);
  // A cell of only spaces, as between two bars, gives no event and no error.
  if (t.empty()) return std::nullopt;
  if (t.size() != 4)
    Fail("channel " + std::to_string(channel) + ": a cell has four fields (note instrument volume effect)");
  BuilderEvent e;
  e.channel = channel;
  if (!IsBlank(t[0])) {
    e.hasNote = true;
    e.note = ParseNote(t[0]);
  }
  if (!IsBlank(t[1])) {
    e.hasNote = true;
    e.instrument = static_cast<uint8_t>(ParseInteger(t[1], 1, instruments, "instrument"));
  }
  if (!IsBlank(t[2])) {
    e.hasVolume = true;
    e.volume = static_cast<uint8_t>(ParseHexByte(t[2], "volume-column byte"));
  }
  if (!IsBlank(t[3])) ParseEffect(t[3], e);
  // A cell whose four fields are all blank also gives no event.
  if (!e.hasNote && !e.hasVolume && !e.hasEffect) return std::nullopt;
  return e;
}

}  // namespace tune::song
