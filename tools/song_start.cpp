/*
 * Turns the start options of a command into a StartRequest. ParseStartTime checks a time's text
 * and converts it to output frames. AddStartOptions binds --order and --subsong straight to the
 * request's fields. It routes --start through a check and a callback that both use ParseStartTime,
 * so a bad time is refused before the callback ever stores a frame count.
 */
#include "tools/song_start.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdlib>

#include "module/image.h"

namespace tune::tool {

bool ParseStartTime(const std::string& text, uint64_t& frames) {
  // Digits with at most one point, and no sign, space or exponent.
  auto number = [](const std::string& t, double& value) {
    // At most 12 characters, only digits and points, with no second point and not a lone point:
    // "83.5" passes, while "-1", "1e3" and "1.2.3" fail, so strtod never sees a sign or an
    // exponent.
    if (t.empty() || t.size() > 12 || t.find_first_not_of("0123456789.") != std::string::npos ||
        t.find('.') != t.rfind('.') || t == ".")
      return false;
    value = std::strtod(t.c_str(), nullptr);
    return true;
  };
  const size_t colon = text.find(':');
  double minutes = 0;
  double seconds = 0;
  if (colon == std::string::npos) {
    if (!number(text, seconds)) return false;
  } else {
    const std::string m = text.substr(0, colon);
    const std::string s = text.substr(colon + 1);
    // The minutes must be whole, and the seconds must be two digits, optionally followed by a
    // fraction, and below 60. "1:23.5" passes, while "1:5", "1:5.0", "1:60" and "1.5:30" fail. A
    // second colon also fails, because it lands in `s` and is not a digit.
    if (m.find('.') != std::string::npos || !number(m, minutes) || !number(s, seconds) || seconds >= 60 ||
        s.find('.') == 0 || s.size() < 2 || (s.size() > 2 && s[2] != '.'))
      return false;
  }
  // Nothing negative can reach here, so the cast from llround is safe. For "1:23.5", (1 * 60 +
  // 23.5) = 83.5 seconds, times kOutputRate, rounded to the nearest frame.
  frames = static_cast<uint64_t>(std::llround((minutes * 60 + seconds) * kOutputRate));
  return true;
}

void AddStartOptions(CLI::App& command, StartRequest& request) {
  CLI::Option* order = command.add_option("--order", request.order,
                                          "start at this order position, with the song's state there");
  CLI::Option* start =
      command
          .add_option_function<std::string>(
              "--start",
              [&request](const std::string& text) {
                uint64_t frames = 0;
                // The result can be ignored because the check below has already refused any text
                // it would reject. The lambda holds `request` by reference, so the request must
                // outlive parsing.
                ParseStartTime(text, frames);
                request.frame = frames;
              },
              "start at this time: seconds (83, 83.5) or minutes:seconds (1:23, 1:23.5)")
          ->check([](const std::string& text) {
            uint64_t frames = 0;
            return ParseStartTime(text, frames) ? std::string()
                                                : "'" + text + "' is not a time (83, 83.5, 1:23 or 1:23.5)";
          });
  // --order and --start cannot both be given; either one fills its own field of the request.
  order->excludes(start);
  // Subsongs are counted from 1 and capped at kMaxOrders.
  command.add_option("--subsong", request.subsong, "play subsong N (from 1; tune info lists them)")
      ->check(CLI::Range(1u, static_cast<unsigned>(kMaxOrders)));
}

}  // namespace tune::tool
