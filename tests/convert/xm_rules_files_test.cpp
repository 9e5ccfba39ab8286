// The behaviour files of FastTracker II's panning, portamento, arpeggio,
// period range and vibrato/tremolo rules: each converts, and the image plays
// what FastTracker II plays where the engine can express it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/convert/xm_converted.h"
#include "tests/convert/xm_rules_files.h"

namespace tune {
namespace {

TEST(XmRulesFiles, EveryFileConvertsAndLaysOut) {
  std::set<std::string> names;
  for (const test::BehaviourFile& file : test::XmRulesFiles()) {
    SCOPED_TRACE(file.name);
    EXPECT_TRUE(names.insert(file.name).second) << "two files of one name";
    EXPECT_FALSE(file.description.empty());
    std::vector<uint8_t> image;
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_TRUE(test::ConvertToImage(true, file.bytes.data(), file.bytes.size(), image, warnings, error)) << error;
  }
}

}  // namespace
}  // namespace tune
