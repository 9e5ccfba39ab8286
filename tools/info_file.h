// What `tune info` says of an XM, MOD or S3M file as its tracker saved it (its
// own order list, pattern numbers, envelopes and tracker), before what the
// module image became; and the image's pitch limits as notes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tune::tool {

// The lines that describe the file as saved; none for other files (module
// images and packed data have no tracker's view) or a file that does not
// read (the conversion has said why).
std::vector<std::string> DescribeTrackerFile(const std::vector<uint8_t>& bytes);

// A period of the pitch model (1/256 semitone, 0 = C-4 of a sample at pitch
// word 0, lower is higher) as the note it plays there ("C#5"), or as
// semitones above or below C-4 beyond the notes' range.
std::string PeriodAsNote(int32_t period);

}  // namespace tune::tool
