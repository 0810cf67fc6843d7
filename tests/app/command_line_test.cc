#include "app/command_line.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "io/byte_source.h"
#include "io/line_reader.h"

namespace tervale {
namespace {

TEST(CommandLine, ParsesOptionsAndInputs) {
  struct Case {
    std::vector<std::string> arguments;
    std::string settings;  // the flags set, in the order of the loop below
    std::string output;
    std::vector<std::string> inputs;
  };
  const Case cases[] = {
      {{"obs.txt"}, "", "-", {"obs.txt"}},
      {{"--append", "-o", "daily.txt", "a", "b.gz"}, "append", "daily.txt", {"a", "b.gz"}},
      {{"--archive", "--output=d.txt", "-"}, "", "d.txt", {"-"}},
      {{"-od.txt", "--strict"}, "strict", "d.txt", {"-"}},
      {{"-qo", "d.txt", "x"}, "quiet", "d.txt", {"x"}},
      {{"-qod.txt"}, "quiet", "d.txt", {"-"}},
      {{"--progress", "-o", "-"}, "progress", "-", {"-"}},
      {{"--no-header", "--stats", "--quiet"}, "no-header stats quiet", "-", {"-"}},
      {{"--no", "--sta", "--out", "o.csv"}, "no-header stats", "o.csv", {"-"}},
      {{"--", "--append", "-o"}, "", "-", {"--append", "-o"}},
      {{"a", "--strict", "b"}, "strict", "-", {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const CommandLine line = parseCommandLine(c.arguments);
    std::string settings;
    for (const auto& [flag, name] : {std::pair{line.append, "append"}, {line.strict, "strict"},
                                     {line.progress, "progress"}, {line.noHeader, "no-header"},
                                     {line.stats, "stats"}, {line.quiet, "quiet"}}) {
      if (flag) settings += settings.empty() ? name : std::string(" ") + name;
    }
    EXPECT_EQ(c.settings, settings);
    EXPECT_EQ(c.output, line.output);
    EXPECT_EQ(c.inputs, line.inputs);
  }
}

TEST(CommandLine, TheFormat) {
  EXPECT_EQ(DailyFormat::fixed, parseCommandLine({"x"}).format);
  EXPECT_EQ(DailyFormat::csv, parseCommandLine({"--format", "csv"}).format);
  EXPECT_EQ(DailyFormat::csv, parseCommandLine({"--format=csv"}).format);
  EXPECT_EQ(DailyFormat::fixed, parseCommandLine({"--format=csv", "--format=fixed"}).format);
}

TEST(CommandLine, UsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},        {"-x"},          {"-o"},           {"-o", "a", "-o", "b", "in"},
      {"--output=a", "-o", "b"}, {"-o", "-", "-o", "b"}, {"--format=tsv"}, {"--format"},
      {"--st"},           {"--append=yes"}, {"-o", ""},      {"-qx"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.front());
    EXPECT_THROW(parseCommandLine(arguments), UsageError);
  }
}

// Reads all lines of `files` as one stream, reads of `readSize` bytes, and returns
// "name:number:text" for each.
std::vector<std::string> readAll(const std::vector<std::string>& files, std::size_t readSize) {
  std::vector<MemorySource> sources;
  sources.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string name = "f";
    name += std::to_string(i + 1);
    sources.emplace_back(files[i], name, readSize);
  }
  std::size_t next = 1;
  LineReader reader(sources[0], 16, readSize);
  reader.setFollowingSources([&]() -> ByteSource* { return next < sources.size() ? &sources[next++] : nullptr; });
  std::vector<std::string> lines;
  std::string_view line;
  bool cut = false;
  while (reader.next(line, cut)) {
    std::string entry = reader.sourceName();
    entry += ':';
    entry += std::to_string(reader.lineNumber());
    entry += ':';
    entry.append(line);
    if (cut) entry += "(cut)";
    lines.push_back(entry);
  }
  return lines;
}

TEST(LineReader, SeveralSourcesReadAsOneStreamWithTheirOwnLineNumbers) {
  // Each file's last line ends at its end, with or without LF.
  const std::vector<std::string> files = {"a1\na2\n", "", "b1\r\nb2", "-tail\nc1 is a line longer than sixteen\nc2\n",
                                          "d1\r"};
  const std::vector<std::string> expected = {"f1:1:a1", "f1:2:a2", "f3:1:b1", "f3:2:b2", "f4:1:-tail",
                                             "f4:2:c1 is a line lon(cut)", "f4:3:c2", "f5:1:d1\r"};
  for (std::size_t readSize : {1u, 2u, 3u, 5u, 64u}) {
    SCOPED_TRACE(readSize);
    EXPECT_EQ(expected, readAll(files, readSize));
  }
}

TEST(LineReader, TheRestOfACutLineIsDroppedUpToItsLineEndOrTheEndOfItsFile) {
  const std::vector<std::string> files = {"a1 runs past the hold limit", " and on\n", "b1 runs past it too\nb2\n",
                                          "c1 is cut and never ends......"};
  const std::vector<std::string> expected = {"f1:1:a1 runs past the(cut)", "f2:1: and on", "f3:1:b1 runs past it (cut)",
                                             "f3:2:b2", "f4:1:c1 is cut and ne(cut)"};
  for (std::size_t readSize : {1u, 4u, 7u, 64u}) {
    SCOPED_TRACE(readSize);
    EXPECT_EQ(expected, readAll(files, readSize));
  }
}

}  // namespace
}  // namespace tervale
