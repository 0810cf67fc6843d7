#include "io/line_reader.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "io/byte_source.h"
#include "io/read_ahead.h"

namespace tervale {
namespace {

// How the files are read.
enum class Reading {
  asTheLinesCome,
  // Every other file read ahead, its blocks split in place: the reader goes from its own
  // buffer to lent blocks and back.
  everyOtherAhead,
  everyFileAheadCopiedOut,  // read ahead, and copied out by a reader that borrows nothing
};

// A read-ahead source seen through read() alone.
class CopiedOut final : public ByteSource {
 public:
  explicit CopiedOut(ByteSource& source) : source_(source) {}
  std::size_t read(char* buffer, std::size_t capacity) override { return source_.read(buffer, capacity); }
  const std::string& name() const override { return source_.name(); }

 private:
  ByteSource& source_;
};

// Reads all lines of `files` as one stream, reads of `readSize` bytes (blocks of that
// size when read ahead), and returns "name:number:text" for each.
std::vector<std::string> readAll(const std::vector<std::string>& files, std::size_t readSize,
                                 Reading reading = Reading::asTheLinesCome) {
  std::vector<MemorySource> sources;
  sources.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string name = "f";
    name += std::to_string(i + 1);
    sources.emplace_back(files[i], name, readSize);
  }
  std::vector<std::unique_ptr<ReadAhead>> aheads;
  std::vector<std::unique_ptr<ByteSource>> copiedOut;
  std::vector<ByteSource*> read;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (reading == Reading::asTheLinesCome || (reading == Reading::everyOtherAhead && i % 2 == 1)) {
      read.push_back(&sources[i]);
      continue;
    }
    aheads.push_back(std::make_unique<ReadAhead>(sources[i], 16, readSize));
    read.push_back(aheads.back().get());
    if (reading == Reading::everyFileAheadCopiedOut) {
      copiedOut.push_back(std::make_unique<CopiedOut>(*aheads.back()));
      read.back() = copiedOut.back().get();
    }
  }
  std::size_t next = 1;
  LineReader reader(*read[0], 16, readSize);
  reader.setFollowingSources([&]() -> ByteSource* { return next < read.size() ? read[next++] : nullptr; });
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
    EXPECT_EQ(expected, readAll(files, readSize, Reading::everyOtherAhead));
    EXPECT_EQ(expected, readAll(files, readSize, Reading::everyFileAheadCopiedOut));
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
    EXPECT_EQ(expected, readAll(files, readSize, Reading::everyOtherAhead));
    EXPECT_EQ(expected, readAll(files, readSize, Reading::everyFileAheadCopiedOut));
  }
}

}  // namespace
}  // namespace tervale
