// The terminal of `tune play`: keys read one at a time without echo, a
// screen drawn whole on the alternate screen with the cursor hidden, and the
// terminal given back as it was on every way out: the end, a quit, Ctrl-C, a
// hang-up, a failed write, and while the process is suspended (Ctrl-Z).
#pragma once

#include <string>
#include <vector>

namespace tune::tool {

enum class Key {
  None, Quit, NextFile, PreviousFile, Pause, OrderBack, OrderForward, Louder, Softer, Loop,
  TimeBack, TimeForward,     // [ ]: 10 seconds back, forward
  Help,                      // ?
  Solo,                      // s: the next channel key solos its channel
  UnmuteAll,                 // !
  ScrollLeft, ScrollRight,   // < > (or , .): the pattern view's channels
  Channel1, Channel2, Channel3, Channel4, Channel5, Channel6, Channel7, Channel8, Channel9, Channel10,  // 1-9, 0
};

// 0..9 for the keys Channel1..Channel10, -1 for the others.
int ChannelKeyIndex(Key key);

// The keys in `bytes` as typed, in order: the letters and signs above, the
// four arrows (ESC [ or ESC O and A..D), and Esc alone, which quits as q
// does; other bytes mean nothing. An Esc at the very end stands alone: the
// caller waits for the rest of a sequence before it parses.
std::vector<Key> ParseKeys(const std::string& bytes);

// Signals that end the program (SIGINT, SIGTERM, SIGHUP) only raise a flag,
// and a broken pipe makes writes fail instead of ending the process. Call
// once before playing.
void CatchSignals();
void ReleaseSignals();
// True once one of those signals has come.
bool Interrupted();

class Terminal {
 public:
  // `keys`: standard input is a terminal, read key by key. `screen`:
  // standard output is a terminal to draw on.
  Terminal(bool keys, bool screen);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool drawing() const { return screen_; }
  // Columns and lines; 80 x 24 when the terminal does not say.
  int width() const;
  int height() const;

  // The keys typed since the last look, waiting at most `milliseconds`.
  std::vector<Key> ReadKeys(int milliseconds);

  // Draws `lines` from the top left, each cut to the width, the rest of the
  // screen cleared, all in one write. A resize or a resume clears the whole
  // screen first. False when the write failed (the terminal has gone).
  bool Draw(const std::vector<std::string>& lines, const std::vector<bool>& highlighted);

 private:
  bool keys_;
  bool screen_;
};

}  // namespace tune::tool
