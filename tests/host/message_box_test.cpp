/*
 * Checks ShowConsoleMessage. It writes "[title] text" to the output and takes one line of input as
 * the dismissal. When the terminal flag is false, it ends the written line itself. When the flag
 * is true, it leaves a trailing space so the typed Enter ends the line, and it writes the newline
 * itself only at end of input. At end of input, each further box is still printed and returns
 * without waiting.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/message_box.h"

namespace tune {
namespace {

// A temporary file holding `text`, positioned at its start.
std::FILE* InputOf(const std::string& text) {
  // Rewinding after the write lets the function read the text from its start.
  std::FILE* f = std::tmpfile();
  std::fputs(text.c_str(), f);
  std::rewind(f);
  return f;
}

std::string Contents(std::FILE* f) {
  std::rewind(f);
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
  return s;
}

TEST(ConsoleMessage, EachBoxTakesOneLineAndEndOfInputDismissesTheRest) {
  std::FILE* in = InputOf("first answer\n\n");
  std::FILE* out = std::tmpfile();
  EXPECT_EQ(ShowConsoleMessage(in, out, false, "Info", "one"), kBoxOk);
  EXPECT_EQ(std::fgetc(in), '\n');  // exactly one line was taken
  // The newline is put back so that box "two" takes that empty line. Boxes "three" and "four" then
  // meet end of input.
  std::ungetc('\n', in);
  ShowConsoleMessage(in, out, false, "Info", "two");
  ShowConsoleMessage(in, out, false, "Info", "three");
  ShowConsoleMessage(in, out, false, "Info", "four");
  EXPECT_EQ(Contents(out), "[Info] one\n[Info] two\n[Info] three\n[Info] four\n");
  std::fclose(in);
  std::fclose(out);
}

TEST(ConsoleMessage, AtATerminalTheEnterEndsTheLine) {
  std::FILE* in = InputOf("\n");
  std::FILE* out = std::tmpfile();
  ShowConsoleMessage(in, out, true, "Info", "Click to quit");
  EXPECT_EQ(Contents(out), "[Info] Click to quit ");
  // End of input (Ctrl-D) ends the line itself.
  std::fseek(out, 0, SEEK_END);
  ShowConsoleMessage(in, out, true, "Info", "again");
  EXPECT_EQ(Contents(out), "[Info] Click to quit [Info] again \n");
  std::fclose(in);
  std::fclose(out);
}

}  // namespace
}  // namespace tune
