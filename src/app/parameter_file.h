// app/parameter_file.h: the three-line parameter file that configures a run: the input
// path, the output path and an optional write mode, "APPEND" selecting appending.
#pragma once

#include <string>

#include "day/day_state.h"

namespace tervale {

/// Where the parameter file is looked for: relative to the working directory on
/// systems without drive letters.
#ifdef _WIN32
inline constexpr const char* kParameterFilePath = "C:\\Tervale\\Param.txt";
#else
inline constexpr const char* kParameterFilePath = "Tervale/Param.txt";
#endif

/// Longest path a parameter line may hold once its trailing blanks are removed.
inline constexpr std::size_t kMaxPathLength = 255;

/// Reads the parameter file at `path` into inputPath, outputPath and writeMode of `day`.
/// Throws RunFailure when the file cannot be read, ends before its second line, or
/// holds a path longer than 255 characters.
void readParameterFile(DayState& day, const std::string& path);

/// True when writeMode is exactly "APPEND".
bool appendSelected(const DayState& day);

/// The whole run as configured by the parameter file at `path`: opens the input, then
/// the output (with its header line unless appending), and runs the record loop.
void runWithParameterFile(DayState& day, const std::string& path);

}  // namespace tervale
