#include <cstring>

#include "host/host.h"

namespace tune {

std::string JoinCommandLine(int argc, const char* const* argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) line += ' ';
    if (i == 0 && std::strchr(argv[i], ' ') != nullptr) {
      line += '"';
      line += argv[i];
      line += '"';
    } else {
      line += argv[i];
    }
  }
  return line;
}

const char* CommandTail(const char* commandLine) {
  const char* p = commandLine;
  if (*p == '"') {
    // A loop of its own rather than strchr: the Windows program has no C
    // library.
    do ++p;
    while (*p != '\0' && *p != '"');
    if (*p == '\0') return commandLine;
    ++p;
  } else {
    while (*p != '\0' && *p != ' ') ++p;
  }
  while (*p == ' ') ++p;
  return p;
}

}  // namespace tune
