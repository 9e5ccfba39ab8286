/*
 * Checks CommandTail, which returns what follows the program name on a command line. A name in
 * double quotes ends at the closing quote; an unquoted name ends at the first space. Spaces after
 * the name are then skipped. A round trip through JoinCommandLine gives back the arguments after
 * the first.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/host.h"

namespace tune {
namespace {

struct TailCase {
  const char* line;
  const char* tail;
};

TEST(CommandLine, TailAfterTheProgramName) {
  // An opening quote with no closing quote makes the whole line the tail, and that includes a line
  // that is a lone quote.
  const TailCase cases[] = {
      {"\"C:\\Demo Dir\\tunedemo.exe\"   ", ""},
      {"\"C:\\Demo Dir\\tunedemo.exe\"", ""},
      {"\"C:\\Demo Dir\\tunedemo.exe\" a  b ", "a  b "},
      {"\"tunedemo\"x y", "x y"},
      {"\"\"  a", "a"},
      {"\"C:\\Demo Dir\\tunedemo.exe a b", "\"C:\\Demo Dir\\tunedemo.exe a b"},
      {"\"", "\""},
      {"tunedemo", ""},
      {"tunedemo   ", ""},
      {"tunedemo   x  y", "x  y"},
      {"tunedemo\tx y", "y"},       // only character 32 separates
      {"tunedemo \tx", "\tx"},      // and only it is skipped
      {"tune\"demo\" x", "x"},      // a quote inside an unquoted name is plain
      {"   x", "x"},                // an empty name
      {"", ""},
  };
  for (const TailCase& c : cases) {
    EXPECT_EQ(std::string(CommandTail(c.line)), c.tail) << "line [" << c.line << "]";
  }
}

// JoinCommandLine puts quotes around a first argument that contains a space, leaves one without a
// space bare, and joins the arguments with single spaces.
TEST(CommandLine, JoinedArgumentsStripBackToTheArguments) {
  {
    const char* argv[] = {"/opt/demo dir/tunedemo", "one", "two"};
    const std::string line = JoinCommandLine(3, argv);
    EXPECT_EQ(line, "\"/opt/demo dir/tunedemo\" one two");
    EXPECT_STREQ(CommandTail(line.c_str()), "one two");
  }
  {
    const char* argv[] = {"./tunedemo"};
    const std::string line = JoinCommandLine(1, argv);
    EXPECT_EQ(line, "./tunedemo");
    EXPECT_STREQ(CommandTail(line.c_str()), "");
  }
}

}  // namespace
}  // namespace tune
