// MOD import: reads a MOD file (ProTracker and its relatives, and the old
// 15-sample Soundtracker files) and describes the same song as a module
// image, played as ProTracker plays it where the engine can express that.
// What it cannot express is reported as warnings, one line per kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "module/builder.h"

namespace tune::tool {

// Converts a MOD file. On success fills `out` and appends one line per kind
// of loss to `warnings`, and to `rewrites` a line when the order list is
// rewritten to play ProTracker's path, and to `adjustments` what it changed
// so that the engine plays the notes at their pitch; on failure returns false
// with `error` set to one line (without the file name).
bool ConvertMod(const uint8_t* data, size_t size, ModuleDescription& out, std::vector<std::string>& warnings,
                std::string& error, std::vector<std::string>* rewrites = nullptr,
                std::vector<std::string>* adjustments = nullptr);

// A tracker module of any kind we read (XM or MOD, by content), converted.
bool ConvertTrackerModule(const uint8_t* data, size_t size, ModuleDescription& out,
                          std::vector<std::string>& warnings, std::string& error,
                          std::vector<std::string>* rewrites = nullptr,
                          std::vector<std::string>* adjustments = nullptr);

// ConvertTrackerModule, then lays out the module image.
bool ConvertTrackerModuleToImage(const uint8_t* data, size_t size, std::vector<uint8_t>& image,
                                 std::vector<std::string>& warnings, std::string& error,
                                 std::vector<std::string>* rewrites = nullptr,
                                 std::vector<std::string>* adjustments = nullptr);

}  // namespace tune::tool
