// Writing JSON by hand: strings quoted and escaped, numbers as they are.
#pragma once

#include <string>

namespace tune::inspect {

// `text` as a JSON string, quotes included.
std::string JsonString(const std::string& text);

}  // namespace tune::inspect
