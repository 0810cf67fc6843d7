#include "run/record_loop.h"

#include <limits>
#include <string>

#include "run/run_error.h"
#include "support/day_fixture.h"

namespace tervale {
namespace {

using testing::hourlyLine;
using testing::Record;

// Hands out its bytes, then fails as a file on a failing disk does.
class FailingSource final : public ByteSource {
 public:
  explicit FailingSource(std::string data) : data_(std::move(data)) {}
  std::size_t read(char* buffer, std::size_t capacity) override {
    if (data_.empty()) failRun(name_ + ": cannot read input file: Input/output error");
    const std::size_t n = std::min(capacity, data_.size());
    data_.copy(buffer, n);
    data_.erase(0, n);
    return n;
  }
  const std::string& name() const override { return name_; }

 private:
  std::string data_;
  std::string name_ = "obs.txt";
};

// Keeps what was handed to the file apart from what still waits to be flushed.
class BufferedSink final : public LineSink {
 public:
  void write(std::string_view lines) override { pending.append(lines); }
  void flush() override {
    flushed += pending;
    pending.clear();
  }
  std::string pending;
  std::string flushed;
};

std::string stationDay(int station, int day) {
  std::string text;
  for (int hour : {0, 6, 12, 18}) {
    Record r;
    r.station = station;
    r.day = day;
    r.hour = hour;
    r.airTemp = 40 + hour;
    text += hourlyLine(r) + "\n";
  }
  return text;
}

TEST(RecordLoop, FailureHandsTheFinishedDaysToTheFileWhole) {
  const std::string finished = stationDay(725300, 14) + stationDay(725300, 15);
  Record open;
  open.station = 940350;
  const std::string opening = hourlyLine(open) + "\n";
  const std::string finishedLines = testing::runInMemory(finished + opening).substr(0, 2 * 145);
  struct Case { const char* what; std::string readable; bool readFails; const char* message; };
  const Case cases[] = {
      {"malformed record", finished + opening + "x\n", false, "obs.txt: line 10, columns 1-4"},
      {"input that cannot be read further", finished + opening, true, "obs.txt: cannot read input file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto day = testing::freshDay();
    std::string message;
    BufferedSink sink;
    try {
      if (c.readFails) {
        FailingSource source(c.readable);
        LineReader reader(source, RecordLimits{}.holdLimit(), 64);
        runRecordLoop(*day, reader, sink);
      } else {
        MemorySource source(c.readable, "obs.txt", 64);
        LineReader reader(source, RecordLimits{}.holdLimit(), 64);
        runRecordLoop(*day, reader, sink);
      }
    } catch (const RunFailure& failure) {
      message = failure.what();
    }
    EXPECT_EQ(0u, message.rfind(c.message, 0)) << message;
    EXPECT_EQ(finishedLines, sink.flushed);
    EXPECT_EQ("", sink.pending);
  }
}

TEST(RecordLoop, PassCountBeyondTwoToThe31LinesKeepsTellingDaysApart) {
  // A run that has already made 2^31 - 2 passes: the count must neither overflow
  // nor come back to 1, which would join the next record to the day before it.
  auto day = testing::freshDay();
  day->loopPassCount = std::numeric_limits<int32_t>::max() - 1;
  const std::string lines = testing::runInMemory(stationDay(725300, 14) + stationDay(725300, 15), 1 << 20, day.get());
  EXPECT_EQ(2u * 145u, lines.size());
  EXPECT_EQ(std::numeric_limits<int32_t>::max(), day->loopPassCount);
}

}  // namespace
}  // namespace tervale
