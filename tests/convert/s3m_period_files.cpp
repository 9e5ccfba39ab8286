#include "tests/convert/s3m_period_files.h"

#include <string>
#include <utility>

#include "tests/convert/s3m_writer.h"

namespace tune::test {

namespace {

// Scream Tracker 3's letters as the file numbers them.
constexpr uint8_t kE = 5, kF = 6, kG = 7;
constexpr uint8_t kNoNote = 255;

// Notes as the file writes them: octave in the high digit.
constexpr uint8_t Note(uint8_t octave, uint8_t semitone) { return static_cast<uint8_t>(octave << 4 | semitone); }
constexpr uint8_t kC0 = Note(0, 0), kC3 = Note(3, 0), kC4 = Note(4, 0), kC7 = Note(7, 0);

BehaviourFile File(std::string name, std::string description, uint32_t c4,
                   std::map<uint32_t, S3mTestCell> rows) {
  S3mTestSong song;
  song.channels = 1;
  S3mTestSample s = Square();
  s.c4 = c4;
  song.samples = {s};
  for (const auto& [row, cell] : rows) song.cells[{0, row, 0}] = cell;
  return {std::move(name), std::move(description), song.Bytes()};
}

// A run of rows from `first` to `last` with one command.
void Repeat(std::map<uint32_t, S3mTestCell>& rows, uint32_t first, uint32_t last, uint8_t command, uint8_t param) {
  for (uint32_t r = first; r <= last; ++r) rows[r] = {kNoNote, 0, -1, command, param};
}

}  // namespace

std::vector<BehaviourFile> S3mPeriodFiles() {
  std::vector<BehaviourFile> files;
  {
    // C-0 at C4 speed 1024 is period 223708; C-3 is 27963.
    std::map<uint32_t, S3mTestCell> rows;
    rows[0] = {kC0, 1};
    rows[4] = {kC3, 0, -1, kG, 0x80};
    Repeat(rows, 5, 7, kG, 0);
    rows[8] = {kC0, 1, -1, kF, 0x40};
    Repeat(rows, 9, 11, kF, 0);
    files.push_back(File("s3m_period_upper.s3m",
                         "a note below the lowest pitch plays at period 32767, and the slides after it start there",
                         1024, std::move(rows)));
  }
  {
    // C-4 is period 1712: F20 takes 640 a row, past 0 in the third row.
    std::map<uint32_t, S3mTestCell> rows;
    rows[0] = {kC4, 1, 40, kF, 0x20};
    Repeat(rows, 1, 7, kF, 0);
    rows[8] = {kC4, 0};
    rows[16] = {kC4, 1, -1, kF, 0x20};
    Repeat(rows, 17, 23, kF, 0);
    rows[24] = {kNoNote, 0, 40};
    Repeat(rows, 28, 31, kE, 0x40);
    rows[32] = {kC4, 1};
    files.push_back(File("s3m_period_zero.s3m",
                         "a slide past period 0 stops the note; a note without instrument starts it again at the "
                         "channel's volume, a volume or a slide does not",
                         8363, std::move(rows)));
  }
  {
    // C-7 is period 214: F08 takes it to 54, FE8 on to 30, E08 back to 190.
    std::map<uint32_t, S3mTestCell> rows;
    rows[0] = {kC7, 1, -1, kF, 0x08};
    Repeat(rows, 1, 3, kF, 0xE8);
    rows[4] = {kNoNote, 0, -1, kE, 0x08};
    files.push_back(File("s3m_period_heard.s3m",
                         "below period 64 the pitch heard stays at period 64's while the period slides on",
                         8363, std::move(rows)));
  }
  return files;
}

}  // namespace tune::test
