// End-to-end tests of stopping signals: the real executable, its input a pipe fed half
// way, then SIGINT, SIGTERM or SIGHUP. A named output of the command line is left as
// it was; the parameter-file run keeps the days finished before the signal, as whole
// lines; either way one line on standard error and exit status 128 + the signal. A run
// whose output is a pipe that nobody reads stops on the signal all the same, and the days
// of a gzip member not yet checked do not stay.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "generator/hourly_generator.h"
#include "output/daily_line.h"
#include "support/child_run.h"
#include "support/day_fixture.h"
#include "support/gzip_member.h"
#include "support/scratch_run.h"

namespace tervale {
namespace {

using testing::ChildRun;

const std::string kEarlier = testing::earlierDailyFile();

class Interruption : public testing::ScratchRun {
 protected:
  void SetUp() override {
    ScratchRun::SetUp();
    static const std::string input = generator::generateHourlyInput(600000);
    static const std::string days = testing::runInMemory(input);
    input_ = input;
    days_ = days;
  }

  std::string input_;
  std::string days_;
};

// `text` is made of whole lines of `whole`, from its start.
void expectWholeLinePrefix(const std::string& whole, const std::string& text) {
  ASSERT_LE(text.size(), whole.size());
  EXPECT_EQ(whole.substr(0, text.size()), text);
  if (!text.empty()) {
    EXPECT_EQ('\n', text.back());
  }
}

TEST_F(Interruption, SignalMidRunLeavesWhatEachModePromises) {
  const std::size_t half = input_.find('\n', input_.size() / 2) + 1;
  const std::string halfDays = testing::runInMemory(input_.substr(0, half));
  struct Mode {
    const char* what;
    std::vector<std::string> arguments;
    const char* parameters;
    bool append;
  };
  const Mode modes[] = {
      {"-o a new file", {"-o", "daily.txt", "-"}, nullptr, false},
      {"--append", {"--append", "-o", "daily.txt", "-"}, nullptr, true},
      {"--append, one job", {"-j", "1", "--append", "-o", "daily.txt", "-"}, nullptr, true},
      {"parameter file", {}, "/dev/stdin\ndaily.txt\n", false},
      {"parameter file, APPEND", {}, "/dev/stdin\ndaily.txt\nAPPEND\n", true},
  };
  for (const Mode& mode : modes) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(mode.what) + ", signal " + std::to_string(signal));
      write("daily.txt", kEarlier);
      if (mode.parameters != nullptr) writeParameters(mode.parameters);
      ChildRun child(dir_.string(), mode.arguments);
      child.feed(std::string_view(input_).substr(0, half));
      child.waitUntilInputTaken();
      child.signal(signal);
      EXPECT_EQ(128 + signal, child.wait());
      const std::string name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
      EXPECT_EQ("tervale-daily: interrupted by " + name + "\n", read("stderr.txt"));
      EXPECT_EQ(std::vector<std::string>{}, hiddenFiles());
      const std::string left = read("daily.txt");
      if (mode.parameters == nullptr) {
        EXPECT_EQ(kEarlier, left);  // as it was: neither replaced nor extended
        continue;
      }
      // The days finished before the signal: all of the half but the one being read.
      const std::string start = mode.append ? kEarlier : std::string(headerLine());
      ASSERT_EQ(0u, left.rfind(start, 0));
      const std::string kept = left.substr(start.size());
      expectWholeLinePrefix(days_, kept);
      EXPECT_GE(kept.size() + kDailyLineLength + 2, halfDays.size());
    }
  }
}

TEST_F(Interruption, TimedKillsNeverLeaveAPartialLine) {
  // Kills at spread moments of whole runs. A parameter-file run leaves whole lines of the
  // complete output; a command-line file is either as it was or complete.
  static const std::string big = generator::generateHourlyInput(6000000);
  static const std::string bigDays = testing::runInMemory(big);
  write("obs.txt", big);
  writeParameters("obs.txt\ndaily.txt\n");
  const std::string header(headerLine());
  for (int round = 0; round < 18; ++round) {
    const int mode = round % 3;  // parameter file, -o, --append
    SCOPED_TRACE("round " + std::to_string(round));
    write("daily.txt", kEarlier);
    std::vector<std::string> arguments;
    if (mode == 1) arguments = {"--strict", "-o", "daily.txt", "obs.txt"};
    if (mode == 2) arguments = {"--strict", "--append", "-o", "daily.txt", "obs.txt"};
    ChildRun child(dir_.string(), arguments);
    std::this_thread::sleep_for(std::chrono::milliseconds(2 + (round * 7) % 31));
    child.signal(SIGTERM);
    const int status = child.wait();
    EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << status;
    const std::string left = read("daily.txt");
    if (mode == 0 && left != kEarlier) {  // killed once the output was opened
      ASSERT_EQ(0u, left.rfind(header, 0));
      expectWholeLinePrefix(bigDays, left.substr(header.size()));
    } else if (mode == 1) {
      EXPECT_TRUE(left == kEarlier || left == header + bigDays) << left.size();
    } else if (mode == 2) {
      EXPECT_TRUE(left == kEarlier || left == kEarlier + bigDays) << left.size();
    }
    EXPECT_EQ(std::vector<std::string>{}, hiddenFiles());
  }
}

// A FIFO whose other end nobody has opened yet: the run still stops on the signal at
// once, instead of waiting for a writer or a reader to come.
TEST_F(Interruption, SignalStopsARunWaitingForTheOtherEndOfAFifo) {
  ASSERT_EQ(0, ::mkfifo(path("fifo").c_str(), 0600));
  write("obs.txt", input_);
  const std::vector<std::string> cases[] = {
      {"fifo"}, {"-o", "fifo", "obs.txt"}, {"--append", "-o", "fifo", "obs.txt"}};
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(arguments.front() == "fifo" ? "reading" : arguments.front());
    ChildRun child(dir_.string(), arguments);
    child.waitUntilSignalsHandled();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    child.signal(SIGTERM);
    EXPECT_EQ(128 + SIGTERM, child.waitAtMost(std::chrono::seconds(5)));
    EXPECT_EQ("tervale-daily: interrupted by SIGTERM\n", read("stderr.txt"));
  }
}

// A signal while the days of a gzip member wait for its check: the parameter-file run
// keeps the days of the members that checked out, as when that member fails.
TEST_F(Interruption, SignalDropsTheDaysOfAMemberNotYetChecked) {
  const std::size_t half = input_.find('\n', input_.size() / 2) + 1;
  const std::string first = testing::gzipMember(input_.substr(0, half));
  std::string second = testing::gzipMember(input_.substr(half));
  std::string spoilt = second;
  spoilt[2] = static_cast<char>(spoilt[2] ^ 1);  // no such compression method: damaged at once
  write("spoilt.gz", first + spoilt);
  writeParameters("spoilt.gz\ndaily.txt\n");
  ASSERT_EQ(1, run().status);
  const std::string expected = read("daily.txt");
  ASSERT_GT(expected.size(), headerLine().size() + kDailyLineLength);  // the first member's days
  writeParameters("/dev/stdin\ndaily.txt\n");
  ChildRun child(dir_.string(), {});
  child.feed(first + second.substr(0, second.size() / 2));
  child.waitUntilInputTaken();
  child.signal(SIGTERM);
  EXPECT_EQ(128 + SIGTERM, child.wait());
  EXPECT_EQ("tervale-daily: interrupted by SIGTERM\n", read("stderr.txt"));
  EXPECT_TRUE(expected == read("daily.txt")) << read("daily.txt").size() << " bytes, " << expected.size() << " expected";
}

// Everything the pipe or FIFO `fd` holds, read without waiting.
std::string drain(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string text;
  char block[65536];
  for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) text.append(block, static_cast<std::size_t>(n));
  return text;
}

// Standard output, or the FIFO named by -o or the parameter file, is a pipe whose reader
// reads nothing: the run writes until the pipe is full and waits there; the signal ends
// the wait, and the pipe holds the header and whole lines.
TEST_F(Interruption, SignalWakesAWriteThatNobodyReads) {
  static const std::string big = generator::generateHourlyInput(8'000'000);
  static const std::string bigDays = testing::runInMemory(big);
  write("obs.txt", big);
  ASSERT_EQ(0, ::mkfifo(path("fifo").c_str(), 0600));
  struct Mode {
    const char* what;
    std::vector<std::string> arguments;
    const char* parameters;  // a parameter-file run when given
    bool toFifo;             // the output is the FIFO, else standard output
    bool header;             // appending to a FIFO, never empty at the start, writes none
  };
  const Mode modes[] = {
      {"standard output, one job", {"--strict", "-j", "1", "obs.txt"}, nullptr, false, true},
      {"standard output, four jobs", {"--strict", "-j", "4", "--chunk-size", "65536", "obs.txt"}, nullptr, false, true},
      {"-o FIFO, one job", {"--strict", "-j", "1", "-o", "fifo", "obs.txt"}, nullptr, true, true},
      {"--append -o FIFO, four jobs", {"--strict", "-j", "4", "--append", "-o", "fifo", "obs.txt"}, nullptr, true, false},
      {"parameter file, FIFO", {}, "obs.txt\nfifo\n", true, true},
  };
  const std::string header(headerLine());
  for (const Mode& mode : modes) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      const bool toFifo = mode.toFifo;
      SCOPED_TRACE(std::string(mode.what) + ", signal " + std::to_string(signal));
      if (mode.parameters != nullptr) writeParameters(mode.parameters);
      const int fifo = toFifo ? ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK) : -1;
      testing::ChildOptions options;
      options.pipeOutput = !toFifo;
      ChildRun child(dir_.string(), mode.arguments, options);
      child.waitUntilSignalsHandled();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the pipe fills
      child.signal(signal);
      EXPECT_EQ(128 + signal, child.waitAtMost(std::chrono::seconds(5)));
      const std::string name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
      EXPECT_EQ("tervale-daily: interrupted by " + name + "\n", read("stderr.txt"));
      const std::string written = drain(toFifo ? fifo : child.outputPipe());
      if (fifo >= 0) ::close(fifo);
      const std::string start = mode.header ? header : "";
      ASSERT_EQ(0u, written.rfind(start, 0)) << written.size();
      const std::string days = written.substr(start.size());
      EXPECT_LT(days.size(), bigDays.size());
      EXPECT_TRUE(bigDays.compare(0, days.size(), days) == 0 && days.back() == '\n') << days.size() << " bytes";
    }
  }
}

}  // namespace
}  // namespace tervale
