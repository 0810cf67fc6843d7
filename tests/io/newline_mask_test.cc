// The block search for line ends: the mask of one block, and the lines a reader cuts
// from inputs whose LFs fall at every place of a block and of a read.
#include "io/newline_mask.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/byte_source.h"
#include "io/line_reader.h"

namespace tervale {
namespace {

TEST(NewlineMask, SetsTheBitOfEveryLineFeedAndNoOther) {
  std::string block(64, 'x');
  EXPECT_EQ(0u, newlineMask(block.data()));
  // Bytes that differ from LF in one bit, and bytes with the high bit, are no LF.
  const char others[] = {'\x0b', '\x08', '\x8a', '\x0e', '\r', '\0', '\xff', '*'};
  for (std::size_t i = 0; i < 64; ++i) block[i] = others[i % sizeof others];
  EXPECT_EQ(0u, newlineMask(block.data()));
  for (const std::size_t at : {0u, 1u, 7u, 8u, 15u, 16u, 31u, 32u, 47u, 48u, 62u, 63u}) {
    std::string one = block;
    one[at] = '\n';
    EXPECT_EQ(uint64_t{1} << at, newlineMask(one.data())) << "LF at " << at;
  }
  EXPECT_EQ(~uint64_t{0}, newlineMask(std::string(64, '\n').data()));
}

// The lines of `text` as the reader's rules give them, with a hold limit no line reaches.
std::vector<std::string> splitByRule(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t lf = text.find('\n', begin);
    if (lf == std::string::npos) {
      lines.push_back(text.substr(begin));  // a CR at the very end stays
      break;
    }
    std::size_t end = lf;
    if (end > begin && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(begin, end - begin));
    begin = lf + 1;
  }
  return lines;
}

TEST(NewlineMask, ReaderCutsTheSameLinesWhateverTheReadSize) {
  // Line lengths around the block size, CR LF ends, empty lines, and no LF at the end.
  std::string text;
  std::uint32_t state = 12345;
  for (int i = 0; i < 300; ++i) {
    state = state * 1103515245u + 12345u;
    const std::size_t length = (state >> 16) % 150;
    text += std::string(length, static_cast<char>('a' + i % 26));
    text += (state >> 8) % 3 == 0 ? "\r\n" : "\n";
  }
  text += "last line\r";
  const std::vector<std::string> expected = splitByRule(text);
  for (std::size_t readSize = 1; readSize <= 200; readSize += readSize < 70 ? 1 : 13) {
    SCOPED_TRACE("reads of " + std::to_string(readSize));
    MemorySource source(text, "input", readSize);
    LineReader reader(source, 4096, readSize);
    std::string_view line;
    bool cut = false;
    std::size_t index = 0;
    while (reader.next(line, cut)) {
      ASSERT_LT(index, expected.size());
      ASSERT_EQ(expected[index], line) << "line " << index + 1;
      ASSERT_FALSE(cut);
      ++index;
    }
    EXPECT_EQ(expected.size(), index);
  }
}

}  // namespace
}  // namespace tervale
