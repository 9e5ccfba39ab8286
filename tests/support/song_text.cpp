/*
 * Parses a compact pattern notation into builder events. A row splits on '|' into cells, one per
 * channel starting at 0, and each cell splits into whitespace-separated tokens that set a note,
 * instrument, volume or effect; tokens made only of dots are blanks. Also builds ramp samples,
 * single-sample instruments and a small song that uses every token form.
 */
#include "tests/support/song_text.h"

#include <cctype>
#include <stdexcept>
#include <string>

namespace tune::test {

namespace {

// Accepts both letter cases; any other character throws and names itself in the message.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  throw std::invalid_argument(std::string("bad hex digit '") + c + "'");
}

// Empty text gives 0, so a bare "v" token sets volume 0.
int ParseHex(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 16 + HexDigit(c);
  return v;
}

// Digits only, with no sign. Anything else throws with the whole text, and empty text gives 0.
int ParseDec(std::string_view s) {
  int v = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c)))
      throw std::invalid_argument("bad number '" + std::string(s) + "'");
    v = v * 10 + (c - '0');
  }
  return v;
}

// The note is octave * 12 + name index + 1, so "C#4" gives 4 * 12 + 1 + 1 = 50. The third
// character must be a decimal octave digit.
uint8_t ParseNote(std::string_view t) {
  if (t == "===") return kKeyOffNote;
  static const char* names = "C-C#D-D#E-F-F#G-G#A-A#B-";
  const std::string name{t.substr(0, 2)};
  for (int i = 0; i < 12; ++i) {
    if (name == std::string_view(names + 2 * i, 2)) {
      const int octave = ParseDec(t.substr(2, 1));
      return static_cast<uint8_t>(octave * 12 + i + 1);
    }
  }
  throw std::invalid_argument("bad note '" + std::string(t) + "'");
}

void ParseEffect(std::string_view t, BuilderEvent& e) {
  e.hasEffect = true;
  // The long form "#36:07" gives a decimal effect number before the colon and a hex parameter
  // after it: effect 36, parameter 7.
  if (t[0] == '#') {
    const size_t colon = t.find(':');
    e.effect = static_cast<uint8_t>(ParseDec(t.substr(1, colon - 1)));
    e.param = static_cast<uint8_t>(ParseHex(t.substr(colon + 1)));
    return;
  }
  // The first character is read as a base-36 digit, so "A0F" is effect 10 with parameter 0x0F.
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
  int number;
  if (c >= '0' && c <= '9') {
    number = c - '0';
  } else if (c >= 'A' && c <= 'Z') {
    number = c - 'A' + 10;
  } else {
    throw std::invalid_argument("bad effect '" + std::string(t) + "'");
  }
  // For E, the second digit picks the effect 36 + digit and the third is the parameter, so "E61"
  // gives effect 42 with parameter 1.
  if (c == 'E') {
    e.effect = static_cast<uint8_t>(36 + HexDigit(t[1]));
    e.param = static_cast<uint8_t>(HexDigit(t[2]));
  } else {
    e.effect = static_cast<uint8_t>(number);
    e.param = static_cast<uint8_t>(ParseHex(t.substr(1, 2)));
  }
}

BuilderEvent ParseCell(std::string_view cell, uint8_t channel) {
  BuilderEvent e;
  e.channel = channel;
  size_t pos = 0;
  while (pos < cell.size()) {
    while (pos < cell.size() && std::isspace(static_cast<unsigned char>(cell[pos]))) ++pos;
    size_t end = pos;
    while (end < cell.size() && !std::isspace(static_cast<unsigned char>(cell[end]))) ++end;
    const std::string_view t = cell.substr(pos, end - pos);
    pos = end;
    if (t.empty() || t.find_first_not_of('.') == std::string_view::npos) continue;
    // The order of these checks matters. A three-character token with '-' or '#' in the middle is
    // a note, and the lowercase n, i and v prefixes are taken before effects, so "vF3" is volume
    // 0xF3 while "F7D" is an effect. An instrument token also sets hasNote.
    if (t == "===" || (t.size() == 3 && (t[1] == '-' || t[1] == '#'))) {
      e.hasNote = true;
      e.note = ParseNote(t);
    } else if (t[0] == 'n') {
      e.hasNote = true;
      e.note = static_cast<uint8_t>(ParseDec(t.substr(1)));
    } else if (t[0] == 'i') {
      e.hasNote = true;
      e.instrument = static_cast<uint8_t>(ParseDec(t.substr(1)));
    } else if (t[0] == 'v') {
      e.hasVolume = true;
      e.volume = static_cast<uint8_t>(ParseHex(t.substr(1)));
    } else if (t.size() == 2) {
      e.hasNote = true;
      e.instrument = static_cast<uint8_t>(ParseDec(t));
    } else if (t.size() == 3 || t[0] == '#') {
      ParseEffect(t, e);
    } else {
      throw std::invalid_argument("bad token '" + std::string(t) + "'");
    }
  }
  return e;
}

}  // namespace

// An empty cell adds no event but still moves on one channel, so "... | C-4 01" gives a single
// event on channel 1.
std::vector<BuilderEvent> ParseRow(std::string_view row) {
  std::vector<BuilderEvent> events;
  uint8_t channel = 0;
  size_t start = 0;
  while (true) {
    const size_t bar = row.find('|', start);
    // Without a further bar, the last cell runs to the end of the row.
    const std::string_view cell = row.substr(start, bar == std::string_view::npos ? row.npos : bar - start);
    BuilderEvent e = ParseCell(cell, channel);
    if (e.hasNote || e.hasVolume || e.hasEffect) events.push_back(e);
    if (bar == std::string_view::npos) break;
    start = bar + 1;
    ++channel;
  }
  return events;
}

BuilderPattern ParsePattern(const std::vector<std::string_view>& rows) {
  BuilderPattern p;
  for (std::string_view r : rows) p.rows.push_back(ParseRow(r));
  return p;
}

BuilderPattern ParsePattern(std::initializer_list<std::string_view> rows) {
  return ParsePattern(std::vector<std::string_view>(rows));
}

// Points are (i % 64) * 2 - 64, so they run from -64 to 62 in steps of 2 and repeat every 64
// points. 16-bit samples scale this by 256, to -16384 through 15872.
BuilderSample RampSample(uint32_t length, uint8_t flags, uint32_t loopStart) {
  BuilderSample s;
  s.typeFlags = flags;
  s.loopStart = loopStart;
  s.endPoint = length;
  const bool wide = (flags & kSample16Bit) != 0;
  for (uint32_t i = 0; i < length; ++i) {
    const int v = static_cast<int>(i % 64) * 2 - 64;
    s.points.push_back(static_cast<int16_t>(wide ? v * 256 : v));
  }
  s.AddGuardPoint();
  return s;
}

BuilderInstrument SingleSampleInstrument(BuilderSample sample) {
  BuilderInstrument inst;
  inst.samples.push_back(std::move(sample));
  return inst;
}

// A three-channel song with one instrument and one two-row pattern. For example, "C#4 01 v40 A0F"
// gives note 50, instrument 1, volume 0x40 and effect 10 with parameter 0x0F, and "n96 12 ... 30A"
// gives note 96, instrument 12 and effect 3 with parameter 0x0A.
ModuleDescription NotationSong() {
  ModuleDescription d;
  d.channelCount = 3;
  d.instruments.push_back(SingleSampleInstrument(RampSample(64, kSampleForwardLoop)));
  d.patterns.push_back(ParsePattern({"C#4 01 v40 A0F | === | ... .. v65 E61",
                                     "... .. v10 #36:07 | n96 12 ... 30A | ... .. vF3 F7D"}));
  return d;
}

}  // namespace tune::test
