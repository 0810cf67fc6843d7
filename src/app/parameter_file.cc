#include "app/parameter_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "io/run_failure.h"
#include "run/job.h"

namespace tervale {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads one line without its LF (and a CR right before it); false at end of file.
bool readParameterLine(std::FILE* file, const std::string& path, std::string& line) {
  line.clear();
  int c;
  while ((c = std::fgetc(file)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  if (std::ferror(file)) failRun(path + ": cannot read parameter file: " + std::strerror(errno));
  if (c == EOF && line.empty()) return false;
  if (c == '\n' && !line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

std::string pathFromLine(const std::string& line, const std::string& path, int lineNumber) {
  std::size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') --end;
  if (end > kMaxPathLength) {
    failRun(path + ": line " + std::to_string(lineNumber) + ": path longer than " +
            std::to_string(kMaxPathLength) + " characters");
  }
  if (end == 0) failRun(path + ": line " + std::to_string(lineNumber) + ": no path");
  // A path is handed to the system up to its first NUL byte: the rest would be dropped
  // silently, and another file than the one named would be opened or emptied.
  if (line.find('\0') < end) failRun(path + ": line " + std::to_string(lineNumber) + ": path holds a NUL byte");
  return line.substr(0, end);
}

}  // namespace

void readParameterFile(DayState& day, const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  // Run with no argument, a user who meant to pipe records in lands here: say how.
  if (!file) {
    failRun(path + ": cannot open parameter file: " + std::strerror(errno) +
            " (with no argument the program reads this file; give - to read standard input, --help for the "
            "command line)");
  }
  std::string line;
  if (!readParameterLine(file.get(), path, line)) failRun(path + ": parameter file has no input path line");
  day.inputPath = pathFromLine(line, path, 1);
  if (!readParameterLine(file.get(), path, line)) failRun(path + ": parameter file has no output path line");
  day.outputPath = pathFromLine(line, path, 2);
  if (readParameterLine(file.get(), path, line)) {
    line.resize(sizeof day.writeMode, ' ');
    std::memcpy(day.writeMode, line.data(), sizeof day.writeMode);
  }
}

bool appendSelected(const DayState& day) { return std::memcmp(day.writeMode, "APPEND", 6) == 0; }

void runWithParameterFile(DayState& day, const std::string& path) {
  readParameterFile(day, path);
  Job job;
  job.inputs = {day.inputPath};
  job.output = day.outputPath;
  job.append = appendSelected(day);
  runJob(day, job);
}

}  // namespace tervale
