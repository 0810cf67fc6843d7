// Reading ahead on a thread of its own changes nothing the record loop sees: a read
// failure is reported at the same byte with the same message and the same days before
// it as when the input is read as the lines come, and a stop record ends the reading
// even of an input that never ends.
#include "io/read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "decode/record_layout.h"
#include "generator/hourly_generator.h"
#include "io/line_reader.h"
#include "io/run_failure.h"
#include "support/day_fixture.h"

namespace tervale {
namespace {

using testing::RunOutcome;

const std::string& generatedInput() {
  static const std::string input = generator::generateHourlyInput(400'000);
  return input;
}

// Gives `data` in reads of at most `chunk` bytes, then fails as a file on a failing disk does.
class FailingSource final : public ByteSource {
 public:
  FailingSource(std::string_view data, std::size_t chunk) : data_(data), chunk_(chunk) {}
  std::size_t read(char* buffer, std::size_t capacity) override {
    if (data_.empty()) failRun(name_ + ": cannot read input file: Input/output error");
    const std::size_t n = std::min({capacity, chunk_, data_.size()});
    std::memcpy(buffer, data_.data(), n);
    data_.remove_prefix(n);
    return n;
  }
  const std::string& name() const override { return name_; }

 private:
  std::string_view data_;
  std::size_t chunk_;
  std::string name_ = "obs.txt";
};

RunOutcome runSerially(ByteSource& source, std::size_t readSize) {
  auto day = testing::freshDay();
  StringSink sink;
  RunOutcome outcome;
  try {
    LineReader reader(source, holdLimit(day->readingRules), readSize);
    runRecordLoop(*day, reader, sink);
  } catch (const RunFailure& failure) {
    outcome.failure = failure.what();
  }
  outcome.lines = std::move(sink.text);
  return outcome;
}

TEST(ReadAhead, ReadFailureAtAnyByteGivesTheOutcomeOfTheSerialReader) {
  const std::string& input = generatedInput();
  const std::size_t lineEnd = input.find('\n', input.size() / 3);
  // Where the disk fails: before the first byte, inside a line, just before and just
  // after a line feed, inside the last line and after the last byte.
  const std::size_t offsets[] = {0, 150, lineEnd, lineEnd + 1, input.size() / 2 + 7, input.size() - 3, input.size()};
  struct Sizes {
    std::size_t read;   // bytes a read of the source gives
    std::size_t block;  // blocks read ahead
  };
  const Sizes sizes[] = {{1, 1023}, {105, 4093}, {65537, 105}, {std::size_t{1} << 20, ReadAhead::kDefaultBlockSize}};
  for (const std::size_t offset : offsets) {
    const std::string_view readable = std::string_view(input).substr(0, offset);
    for (const Sizes size : sizes) {
      SCOPED_TRACE("fails at byte " + std::to_string(offset) + ", reads of " + std::to_string(size.read) +
                   ", blocks of " + std::to_string(size.block));
      FailingSource serialSource(readable, size.read);
      const RunOutcome serial = runSerially(serialSource, size.read);
      FailingSource aheadSource(readable, size.read);
      const RunOutcome ahead = testing::runReadAhead(aheadSource, size.block);
      EXPECT_EQ("obs.txt: cannot read input file: Input/output error", ahead.failure);
      EXPECT_EQ(serial.failure, ahead.failure);
      EXPECT_TRUE(serial.lines == ahead.lines) << serial.lines.size() << " bytes serially, " << ahead.lines.size()
                                               << " read ahead";
    }
  }
}

// Gives `head`, then the same records again and again, without end.
class EndlessSource final : public ByteSource {
 public:
  EndlessSource(std::string head, std::string repeated) : head_(std::move(head)), repeated_(std::move(repeated)) {}
  std::size_t read(char* buffer, std::size_t capacity) override {
    std::size_t n = 0;
    while (n < capacity) {
      const std::string& from = at_ < head_.size() ? head_ : repeated_;
      const std::size_t offset = at_ < head_.size() ? at_ : (at_ - head_.size()) % repeated_.size();
      const std::size_t take = std::min(capacity - n, from.size() - offset);
      std::memcpy(buffer + n, from.data() + offset, take);
      n += take;
      at_ += take;
    }
    return n;
  }
  const std::string& name() const override { return name_; }

 private:
  std::string head_;
  std::string repeated_;
  std::size_t at_ = 0;
  std::string name_ = "endless";
};

TEST(ReadAhead, StopRecordEndsTheReadingOfAnInputThatNeverEnds) {
  testing::Record stop;
  stop.station = 999999;
  stop.wban = 99999;
  const std::string& records = generatedInput();
  const std::string head = records + testing::hourlyLine(stop) + "\n";
  const std::string expected = testing::runInMemory(records);
  ASSERT_FALSE(expected.empty());
  for (const std::size_t block : {std::size_t{4093}, ReadAhead::kDefaultBlockSize}) {
    SCOPED_TRACE("blocks of " + std::to_string(block));
    // The run returns only once the reading thread has stopped and been joined.
    EndlessSource source(head, records);
    const RunOutcome ahead = testing::runReadAhead(source, block);
    EXPECT_EQ("", ahead.failure);
    EXPECT_TRUE(expected == ahead.lines);
  }
}

}  // namespace
}  // namespace tervale
