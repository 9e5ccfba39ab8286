/*
 * Turns a fixed-length name field into a string with one character per byte, then trims the
 * trailing spaces.
 */
#include "convert/names.h"

namespace tune::convert {

std::string PrintableName(const uint8_t* field, size_t length) {
  std::string name;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = field[i];
    // Mapping zero bytes to spaces lets the trim below drop zero padding, so "AB\0\0" gives "AB".
    name.push_back(c == 0 ? ' ' : (c < 32 || c > 126) ? '?' : static_cast<char>(c));
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

}  // namespace tune::convert
