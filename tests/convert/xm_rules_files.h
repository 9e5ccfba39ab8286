// Behaviour files for FastTracker II's panning, portamento, arpeggio, period
// range and vibrato/tremolo rules.
#pragma once

#include <vector>

#include "tests/convert/behaviour_file.h"

namespace tune::test {

std::vector<BehaviourFile> XmRulesFiles();

}  // namespace tune::test
