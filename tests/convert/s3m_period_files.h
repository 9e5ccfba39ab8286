// Behaviour files for Scream Tracker 3's period limits: notes below its
// lowest pitch, slides past period 0 and the highest pitch heard.
#pragma once

#include <vector>

#include "tests/convert/behaviour_file.h"

namespace tune::test {

std::vector<BehaviourFile> S3mPeriodFiles();

}  // namespace tune::test
