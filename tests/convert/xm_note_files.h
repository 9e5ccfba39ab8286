// Behaviour files for FastTracker II's rules around a note: note delays
// without a note, beside key-offs and on every row, key-offs on instruments
// with and without a volume envelope, instrument numbers after a key-off and
// without a note, portamentos beside delays and offsets and after an
// instrument number, tremor and the volume after it, the note range, E5x, the
// volume column beside a note delay, column vibrato and pan slides, and
// pattern headers of odd size.
#pragma once

#include <vector>

#include "tests/convert/behaviour_file.h"
#include "tests/convert/xm_flow_files.h"

namespace tune::test {

std::vector<BehaviourSong> XmNoteSongs();
std::vector<BehaviourFile> XmNoteFiles();

}  // namespace tune::test
