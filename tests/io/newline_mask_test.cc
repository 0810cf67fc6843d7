// The block search for line ends: the mask of one block, and the lines a reader cuts
// from inputs whose LFs fall at every place of a block and of a read.
#include "io/newline_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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
  // Whether a block holds an LF at all agrees with the mask.
  EXPECT_EQ(0u, anyNewline(block.data()));
  for (std::size_t at = 0; at < 64; ++at) {
    std::string one = block;
    one[at] = '\n';
    EXPECT_NE(0u, anyNewline(one.data())) << "LF at " << at;
  }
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
  // Line lengths around the block size, CR LF ends, empty lines, and no LF at the end;
  // runs of empty lines that fill blocks with LFs, and lines longer than the 4 KiB the
  // reader searches at once.
  std::string text;
  std::uint32_t state = 12345;
  for (int i = 0; i < 300; ++i) {
    state = state * 1103515245u + 12345u;
    const std::size_t length = i % 50 == 7 ? 4000 + (state >> 16) % 6000 : (state >> 16) % 150;
    text += std::string(length, static_cast<char>('a' + i % 26));
    text += (state >> 8) % 3 == 0 ? "\r\n" : "\n";
    if (i % 40 == 3) text += std::string((state >> 4) % 140, '\n');
  }
  text += "last line\r";
  const std::vector<std::string> expected = splitByRule(text);
  std::vector<std::size_t> readSizes;
  for (std::size_t readSize = 1; readSize <= 200; readSize += readSize < 70 ? 1 : 13) readSizes.push_back(readSize);
  for (const std::size_t readSize : {4095u, 4096u, 4160u, 10000u, 1u << 20}) readSizes.push_back(readSize);
  for (const std::size_t readSize : readSizes) {
    SCOPED_TRACE("reads of " + std::to_string(readSize));
    MemorySource source(text, "input", readSize);
    LineReader reader(source, 16384, readSize);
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

// Lends `text` in blocks of `blockSize` bytes from two buffers whose data begin `offset`
// bytes past a 16-byte boundary, as a source read ahead does with its own pages.
class OffsetLender final : public ByteSource, public BlockLender {
 public:
  OffsetLender(std::string_view text, std::size_t blockSize, std::size_t offset)
      : text_(text), blockSize_(blockSize), offset_(offset) {
    for (auto& slot : slots_) slot.assign(kRoom + blockSize + kSlackAfter + 32, '\0');
  }
  std::size_t read(char*, std::size_t) override { return 0; }
  const std::string& name() const override { return name_; }
  BlockLender* lender() override { return this; }
  std::size_t roomBefore() const override { return kRoom; }
  Block take() override {
    const std::size_t size = std::min(blockSize_, text_.size() - at_);
    const int slot = next_;
    next_ = 1 - next_;
    std::string& buffer = slots_[slot];
    const auto misaligned = reinterpret_cast<std::uintptr_t>(buffer.data()) % 16;
    char* bytes = buffer.data() + (16 - misaligned) % 16 + offset_ + kRoom;
    std::memcpy(bytes, text_.data() + at_, size);
    at_ += size;
    return Block{bytes, size, size == 0 ? -1 : slot};
  }
  void giveBack(const Block&) override {}

  static constexpr std::size_t kRoom = 16384;

 private:
  std::string_view text_;
  std::size_t blockSize_;
  std::size_t offset_;
  std::size_t at_ = 0;
  int next_ = 0;
  std::string slots_[2];
  std::string name_ = "input";
};

TEST(NewlineMask, ReaderCutsTheSameLinesFromLentBlocksAtAnyAlignment) {
  std::string text;
  std::uint32_t state = 777;
  for (int i = 0; i < 400; ++i) {
    state = state * 1103515245u + 12345u;
    text += std::string((state >> 16) % (i % 60 == 5 ? 9000 : 300), static_cast<char>('a' + i % 26));
    text += (state >> 8) % 4 == 0 ? "\r\n" : "\n";
    if (i % 50 == 9) text += std::string((state >> 4) % 100, '\n');
  }
  const std::vector<std::string> expected = splitByRule(text);
  for (const std::size_t offset : {0u, 1u, 7u, 8u, 15u}) {
    for (const std::size_t blockSize : {64u, 1000u, 4096u, 70000u}) {
      SCOPED_TRACE("offset " + std::to_string(offset) + ", blocks of " + std::to_string(blockSize));
      OffsetLender source(text, blockSize, offset);
      LineReader reader(source, OffsetLender::kRoom);
      std::string_view line;
      bool cut = false;
      std::size_t index = 0;
      while (reader.next(line, cut)) {
        ASSERT_LT(index, expected.size());
        ASSERT_EQ(expected[index], line) << "line " << index + 1;
        ++index;
      }
      EXPECT_EQ(expected.size(), index);
    }
  }
}

}  // namespace
}  // namespace tervale
