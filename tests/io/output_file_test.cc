// End-to-end tests of what a run leaves in its output: the real executable, in a
// scratch working directory. A named output of the command line is all or nothing; a
// parameter-file run and standard output keep the days finished before a failure, as
// whole lines; appending runs take turns on a file and never undo one another; a file
// that is being read, or that ends in a torn line, is refused untouched. A replaced file
// reaches the disk before it takes the name, and a failed run leaves no temporary or
// empty file of its own behind, and names those that earlier runs left.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "generator/hourly_generator.h"
#include "io/output_file.h"
#include "output/daily_line.h"
#include "support/child_run.h"
#include "support/day_fixture.h"
#include "support/scratch_run.h"

namespace tervale {
namespace {

namespace fs = std::filesystem;
using testing::ChildRun;
using testing::RunResult;

const std::string kEarlier = testing::earlierDailyFile();

// Fault injection with strace: it needs the tool, and a binary without the sanitizers,
// whose runtime makes write calls of its own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Empty when faults can be injected with strace, else why not.
std::string whyNoInjection() {
  if (kSanitized) return "the program is built with sanitizers";
  if (std::system("command -v strace >/dev/null 2>&1") != 0) return "strace is not installed";
  if (std::system("strace -f -qq -o /dev/null true >/dev/null 2>&1") != 0) return "strace cannot trace here";
  return "";
}

class OutputFileRun : public testing::ScratchRun {
 protected:
  void SetUp() override {
    ScratchRun::SetUp();
    // Over 64 KiB of daily lines, so that the output is written in several parts.
    static const std::string input = generator::generateHourlyInput(6000000);
    static const std::string days = testing::runInMemory(input);
    input_ = input;
    days_ = days;
    header_ = headerLine();
    write("obs.txt", input_);
  }

  // The input with a letter in the air temperature of its last line.
  std::string inputFailingAtItsEnd() const {
    std::string bad = input_;
    const std::size_t last = bad.rfind('\n', bad.size() - 2) + 1;
    bad[last + 88] = 'x';
    return bad;
  }

  std::string input_;
  std::string days_;
  std::string header_;
};

// Exit status 1 and one error line holding `mention`.
void expectOneErrorLine(const RunResult& result, const std::string& mention) {
  EXPECT_EQ(1, result.status);
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "not one line: " << result.err;
  EXPECT_NE(std::string::npos, result.err.find(mention)) << result.err;
}

// `text` is `start` followed by whole lines from the front of `lines`.
void expectWholeLinesAfter(const std::string& start, const std::string& lines, const std::string& text) {
  ASSERT_EQ(0u, text.rfind(start, 0)) << text.substr(0, 200);
  const std::string rest = text.substr(start.size());
  EXPECT_TRUE(lines.compare(0, rest.size(), rest) == 0) << "not the first lines of the output";
  if (!rest.empty()) {
    EXPECT_EQ('\n', rest.back());
  }
}

TEST_F(OutputFileRun, FailedWriteLeavesWhatEachModePromises) {
  struct Case {
    const char* what;
    const char* setup;
    const char* arguments;  // empty: the parameter file
    const char* parameters;
    const char* mention;
    bool allOrNothing;
    bool append;
  };
  const std::string noInjection = whyNoInjection();
  // The second write call fails: the first part of the output is already in the file.
  const char* const noSpace = "strace -f -qq -o /dev/null -e inject=write:error=ENOSPC:when=2";
  const Case cases[] = {
      {"-o, file-size limit", "ulimit -f 64;", "--strict -o daily.txt obs.txt", "", "File too large", true, false},
      {"--append, file-size limit", "ulimit -f 64;", "--strict --append -o daily.txt obs.txt", "", "File too large",
       true, true},
      {"standard output to a file, file-size limit", "ulimit -f 64;", "--strict obs.txt", "", "File too large",
       false, false},
      {"parameter file, APPEND, file-size limit", "ulimit -f 64;", "", "obs.txt\ndaily.txt\nAPPEND\n",
       "File too large", false, true},
      {"-o, disk full", noSpace, "--strict -o daily.txt obs.txt", "", "No space left on device", true, false},
      {"--append, disk full", noSpace, "--strict --append -o daily.txt obs.txt", "", "No space left on device", true,
       true},
      {"parameter file, disk full", noSpace, "", "obs.txt\ndaily.txt\n", "No space left on device", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.setup == noSpace && !noInjection.empty()) {
      std::printf("%s: fault injection skipped in case \"%s\"\n", noInjection.c_str(), c.what);
      continue;
    }
    write("daily.txt", kEarlier);
    writeParameters(c.parameters);
    const RunResult result = run(c.setup, c.arguments);
    expectOneErrorLine(result, std::string("cannot write output file: ") + c.mention);
    EXPECT_EQ(std::vector<std::string>{}, hiddenFiles());
    // Without -o, the output is standard output, which the scratch run sends to a file.
    const bool standardOutput = std::string(c.arguments).find("-o ") == std::string::npos && c.parameters[0] == 0;
    const std::string left = read(standardOutput ? "stdout.txt" : "daily.txt");
    if (c.allOrNothing) {
      EXPECT_EQ(kEarlier, left);
    } else {
      expectWholeLinesAfter(c.append ? kEarlier : header_, days_, left);
      EXPECT_GT(left.size(), kEarlier.size() + header_.size());  // the finished part stays
    }
  }
  // A file-size limit is met at the same byte with one job or several: the same lines stay.
  const RunResult serial = run("ulimit -f 64;", "--strict -j 1 obs.txt");
  const RunResult parallel = run("ulimit -f 64;", "--strict -j 4 --chunk-size 65536 obs.txt");
  EXPECT_EQ(serial.err, parallel.err);
  EXPECT_TRUE(serial.out == parallel.out) << serial.out.size() << " bytes with one job, " << parallel.out.size();
}

TEST_F(OutputFileRun, WriteThatWouldBlockIsWaitedFor) {
  const std::string noInjection = whyNoInjection();
  if (!noInjection.empty()) GTEST_SKIP() << noInjection << ": EAGAIN injection skipped";
  // Reads are not injected: the loader's own reads come first and would fail.
  const RunResult result =
      run("strace -f -qq -o /dev/null -e inject=write:error=EAGAIN:when=1..3", "--strict -o daily.txt obs.txt");
  EXPECT_EQ(0, result.status) << result.err;
  EXPECT_TRUE(header_ + days_ == read("daily.txt"));
}

TEST_F(OutputFileRun, NonBlockingStandardInputAndOutputArePipesLikeAnyOther) {
  testing::ChildOptions options;
  options.pipeOutput = true;
  options.nonBlocking = true;
  ChildRun child(dir_.string(), {"--strict"}, options);
  // A slow writer and a slow reader: the program meets both empty and full pipes.
  std::thread feeder([&] {
    constexpr std::size_t kPart = 256 * 1024;
    for (std::size_t at = 0; at < input_.size(); at += kPart) {
      child.feed(std::string_view(input_).substr(at, kPart));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    child.closeInput();
  });
  std::string out;
  char buffer[8192];
  for (;;) {
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    const ssize_t n = ::read(child.outputPipe(), buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  feeder.join();
  EXPECT_EQ(0, child.wait());
  EXPECT_EQ("", read("stderr.txt"));
  EXPECT_EQ(header_.size() + days_.size(), out.size());
  EXPECT_TRUE(header_ + days_ == out);
}

TEST_F(OutputFileRun, AppendingRunsTakeTurnsAndNeverUndoEachOther) {
  const std::string other = generator::generateHourlyInput(300000, 99);
  const std::string otherDays = testing::runInMemory(other);
  const std::string bad = inputFailingAtItsEnd();
  struct Case {
    const char* what;
    const std::string* first;   // holds the lock, fed half way while the second waits
    const std::string* second;
    std::string expected;
  };
  const Case cases[] = {
      {"two good runs", &input_, &other, kEarlier + days_ + otherDays},
      {"a failing run first", &bad, &other, kEarlier + otherDays},
      {"a failing run waiting", &other, &bad, kEarlier + otherDays},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("daily.txt", kEarlier);
    const std::vector<std::string> arguments = {"--strict", "--append", "-o", "daily.txt", "-"};
    ChildRun first(dir_.string(), arguments);
    const std::size_t half = c.first->find('\n', c.first->size() / 2) + 1;
    first.feed(std::string_view(*c.first).substr(0, half));
    first.waitUntilInputTaken();
    // The second starts in a directory of its own for its standard streams.
    fs::create_directory(path("second"));
    ChildRun second(path("second").string(), {"--strict", "--append", "-o", "../daily.txt", "-"});
    std::thread feeder([&] {
      second.feed(*c.second);
      second.closeInput();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    first.feed(std::string_view(*c.first).substr(half));
    const int firstStatus = first.wait();
    feeder.join();
    const int secondStatus = second.wait();
    EXPECT_EQ(c.first == &bad ? 1 : 0, firstStatus) << read("stderr.txt");
    EXPECT_EQ(c.second == &bad ? 1 : 0, secondStatus) << read("second/stderr.txt");
    const std::string left = read("daily.txt");
    EXPECT_EQ(c.expected.size(), left.size());
    EXPECT_TRUE(c.expected == left);
    fs::remove_all(path("second"));
  }
}

TEST_F(OutputFileRun, RunWaitingForTheLockSaysSoOnTheProgressLine) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script command";
  write("daily.txt", kEarlier);
  const int held = ::open(path("daily.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(0, ::flock(held, LOCK_EX));
  // script gives the program a terminal and keeps what it wrote there.
  const std::string command = "cd '" + dir_.string() + "' && script -qec \"'" TERVALE_BINARY
                              "' --strict --progress --append -o daily.txt obs.txt\" terminal.txt </dev/null "
                              ">/dev/null 2>&1";
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(kEarlier, read("daily.txt"));  // nothing written while the lock is held
    ::close(held);
  });
  EXPECT_EQ(0, std::system(command.c_str()));
  releaser.join();
  EXPECT_NE(std::string::npos, read("terminal.txt").find("waiting for another run to finish appending to daily.txt"));
  EXPECT_TRUE(kEarlier + days_ == read("daily.txt"));
}

TEST_F(OutputFileRun, FileEmptiedDuringAFailingAppendIsNotCutBackNorPadded) {
  write("daily.txt", kEarlier);
  ChildRun child(dir_.string(), {"--strict", "--append", "-o", "daily.txt", "-"});
  const std::string bad = inputFailingAtItsEnd();
  const std::size_t half = bad.find('\n', bad.size() / 2) + 1;
  child.feed(std::string_view(bad).substr(0, half));
  child.waitUntilInputTaken();
  fs::resize_file(path("daily.txt"), 0);
  child.feed(std::string_view(bad).substr(half));
  EXPECT_EQ(1, child.wait());
  const std::string err = read("stderr.txt");
  EXPECT_NE(std::string::npos, err.find("daily.txt not cut back: another process has changed its size")) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  // What is left is the failed run's last whole lines, written after the emptying.
  const std::string left = read("daily.txt");
  EXPECT_EQ(std::string::npos, left.find('\0')) << "padded with NUL bytes";
  EXPECT_LT(left.size(), days_.size());
  if (!left.empty()) {
    EXPECT_EQ('\n', left.back());
    EXPECT_NE(std::string::npos, days_.find(left));
  }
}

TEST_F(OutputFileRun, RefusedOutputsAreLeftUntouched) {
  const std::string torn = kEarlier + "725300 94846  2014 01 1";
  struct Case {
    const char* what;
    std::string content;   // of daily.txt before the run
    const char* parameters;
    const char* arguments;
    const char* mention;
  };
  const Case cases[] = {
      {"--append onto a torn line", torn, "", "--append -o daily.txt obs.txt", "ends in a partial line"},
      {"APPEND onto a torn line", torn, "obs.txt\ndaily.txt\nAPPEND\n", "", "ends in a partial line"},
      {"-o the file on standard input", kEarlier, "", "-o daily.txt - < daily.txt",
       "daily.txt: output file is the file on standard input"},
      {"--append to the file on standard input", kEarlier, "", "--append -o daily.txt < daily.txt",
       "daily.txt: output file is the file on standard input"},
      {"parameter file, the output on standard input", kEarlier, "obs.txt\ndaily.txt\n", "< daily.txt",
       "daily.txt: output file is the file on standard input"},
      {"standard output is the input", kEarlier, "", "stdout.txt",
       "standard output: output file is the input file stdout.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("daily.txt", c.content);
    writeParameters(c.parameters);
    const RunResult result = run("", c.arguments);
    expectOneErrorLine(result, c.mention);
    EXPECT_EQ(c.content, read("daily.txt"));
  }
  // A message names the way out.
  write("daily.txt", torn);
  EXPECT_NE(std::string::npos, run("", "--append -o daily.txt obs.txt").err.find("repair or remove it first"));
}

TEST_F(OutputFileRun, ReplacedFileIsSyncedBeforeItTakesTheNameAndItsFolderAfter) {
  const std::string noInjection = whyNoInjection();
  if (!noInjection.empty()) GTEST_SKIP() << noInjection << ": the calls cannot be traced";
  write("daily.txt", kEarlier);
  const RunResult result =
      run("strace -f -qq -o trace.txt -e trace=fsync,fdatasync,rename,renameat,renameat2", "--strict -o daily.txt obs.txt");
  ASSERT_EQ(0, result.status) << result.err;
  EXPECT_TRUE(header_ + days_ == read("daily.txt"));
  // The calls in order: the temporary file synced, renamed over daily.txt, the folder synced.
  std::string calls;
  std::istringstream trace(read("trace.txt"));
  for (std::string line; std::getline(trace, line);) {
    if (line.find("sync(") != std::string::npos) calls += "sync ";
    if (line.find("rename") != std::string::npos && line.find("daily.txt\")") != std::string::npos) calls += "rename ";
  }
  EXPECT_EQ("sync rename sync ", calls) << read("trace.txt");
}

TEST_F(OutputFileRun, FailedRunLeavesNoFileOfItsOwnBehind) {
  const std::string bad = inputFailingAtItsEnd();
  write("bad.txt", bad);
  const std::string noInjection = whyNoInjection();
  struct Case {
    const char* what;
    const char* setup;
    const char* arguments;
    const char* mention;
    bool injected;
  };
  const Case cases[] = {
      {"-o, the sync fails", "strace -f -qq -o /dev/null -e inject=fsync:error=EIO:when=1", "--strict -o daily.txt obs.txt",
       "daily.txt: cannot write output file: Input/output error", true},
      {"-o, the rename fails", "strace -f -qq -o /dev/null -e inject=rename,renameat,renameat2:error=EXDEV",
       "--strict -o daily.txt obs.txt", "daily.txt: cannot replace output file: Invalid cross-device link", true},
      {"--append onto a missing file", "", "--strict --append -o new.txt bad.txt", "bad.txt: line", false},
      {"--append onto a missing file, no record at all", "printf 'x' > x.txt;", "--append -o new.txt x.txt",
       "x.txt: line 1: not an hourly record file", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.injected && !noInjection.empty()) {
      std::printf("%s: fault injection skipped in case \"%s\"\n", noInjection.c_str(), c.what);
      continue;
    }
    write("daily.txt", kEarlier);
    expectOneErrorLine(run(c.setup, c.arguments), c.mention);
    EXPECT_EQ(kEarlier, read("daily.txt"));
    EXPECT_FALSE(exists("new.txt"));
    EXPECT_EQ(std::vector<std::string>{}, hiddenFiles());
  }
  // A file that was there, empty, stays; one that this run made and wrote to goes too.
  write("empty.txt", "");
  expectOneErrorLine(run("", "--strict --append -o empty.txt bad.txt"), "bad.txt: line");
  EXPECT_TRUE(exists("empty.txt"));
  EXPECT_EQ("", read("empty.txt"));
}

TEST_F(OutputFileRun, FolderRenamedBeforeTheEndKeepsNoTemporaryFile) {
  fs::create_directory(path("sub"));
  ChildRun child(dir_.string(), {"--strict", "-o", "sub/daily.txt", "-"});
  child.feed(std::string_view(input_).substr(0, input_.find('\n', input_.size() / 2) + 1));
  child.waitUntilInputTaken();
  fs::rename(path("sub"), path("moved"));
  EXPECT_EQ(1, child.wait());
  EXPECT_NE(std::string::npos, read("stderr.txt").find("sub/daily.txt: cannot replace output file: No such file"))
      << read("stderr.txt");
  EXPECT_TRUE(fs::is_empty(path("moved")));
}

TEST_F(OutputFileRun, FailingRunNamesTemporaryFilesThatEarlierRunsLeft) {
  write("bad.txt", inputFailingAtItsEnd());
  const std::vector<std::string> arguments = {"--strict", "-o", "daily.txt", "-"};
  // A run killed before its end leaves its temporary file behind.
  {
    ChildRun killed(dir_.string(), arguments);
    killed.feed(std::string_view(input_).substr(0, 100000));
    killed.waitUntilInputTaken();
    killed.signal(SIGKILL);
    EXPECT_EQ(128 + SIGKILL, killed.wait());
  }
  const std::vector<std::string> left = hiddenFiles();
  ASSERT_EQ(1u, left.size());
  // Another run writing to the same file meanwhile has one in use, which is not named.
  fs::create_directory(path("other"));
  ChildRun running(path("other").string(), {"--strict", "-o", "../daily.txt", "-"});
  running.feed(std::string_view(input_).substr(0, 100000));
  running.waitUntilInputTaken();
  ASSERT_EQ(2u, hiddenFiles().size());
  const RunResult failed = run("", "--strict -o daily.txt bad.txt");
  expectOneErrorLine(failed, "; temporary files left by earlier runs: " + left.front() + "\n");
  // Named as the output was: from another folder, with the way there.
  EXPECT_EQ(1, run("mkdir -p sub && cd sub &&", "--strict -o ../daily.txt ../bad.txt").status);
  EXPECT_NE(std::string::npos, read("sub/stderr.txt").find("left by earlier runs: ../" + left.front() + "\n"))
      << read("sub/stderr.txt");
  // A run that succeeds says nothing of them, and leaves them for their owner to judge.
  const RunResult good = run("", "--strict -o daily.txt obs.txt");
  EXPECT_EQ(0, good.status);
  EXPECT_EQ("", good.err);
  EXPECT_EQ(2u, hiddenFiles().size());
}

TEST_F(OutputFileRun, RunWaitingToAppendToAFileThatAFailedRunRemovesMakesItAnew) {
  // The first run creates new.txt and holds its lock; the second waits for the lock;
  // the first fails and removes the file it made: the second appends to a new one.
  ChildRun first(dir_.string(), {"--strict", "--append", "-o", "new.txt", "-"});
  first.feed("not a record");  // the output is opened once the first bytes have come
  for (int i = 0; i < 1000 && !exists("new.txt"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(exists("new.txt"));
  fs::create_directory(path("second"));
  ChildRun second(path("second").string(), {"--strict", "--append", "-o", "../new.txt", "../obs.txt"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(1, first.wait());
  EXPECT_EQ(0, second.wait()) << read("second/stderr.txt");
  EXPECT_TRUE(header_ + days_ == read("new.txt")) << read("new.txt").size();
}

// The days of a compressed member whose check is still to come, written to an output that
// keeps finished lines: held until the check, in memory and past a few MiB in a
// temporary file without a name; a file of the run's own is cut back instead.
class HeldDays : public testing::ScratchRun {
 protected:
  // Lines of `bytes` bytes in all, each a number, ended by LF.
  static std::string lines(std::size_t bytes, char tag) {
    std::string text;
    for (int i = 0; text.size() < bytes; ++i) text += tag + std::to_string(i) + "\n";
    return text;
  }
};

TEST_F(HeldDays, GoToAPipeOnlyOnceChecked) {
  const std::string checked = "before the member\n";
  const std::string held = lines(6u << 20, 'h');  // past what is held in memory
  std::filesystem::create_directory(path("held"));
  ASSERT_EQ(0, ::setenv("TMPDIR", path("held").c_str(), 1));
  for (const bool passes : {true, false}) {
    SCOPED_TRACE(passes ? "the check passes" : "the run fails first");
    int ends[2];
    ASSERT_EQ(0, ::pipe(ends));
    std::string received;
    std::atomic<std::size_t> got{0};
    std::thread reader([&] {
      char block[65536];
      for (ssize_t n; (n = ::read(ends[0], block, sizeof block)) > 0;) {
        received.append(block, static_cast<std::size_t>(n));
        got += static_cast<std::size_t>(n);
      }
    });
    {
      OutputFile output(ends[1], "pipe");
      output.write(checked);
      output.uncheckedFromHere();
      output.write(held);
      output.flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(checked.size(), got.load());
      // The held days went to a temporary file in $TMPDIR, which has no name there.
      EXPECT_TRUE(std::filesystem::is_empty(path("held")));
      bool spilled = false;
      for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
        spilled = spilled || target.rfind(path("held").string() + "/", 0) == 0;
      }
      EXPECT_TRUE(spilled);
      if (passes) {
        output.checkedSoFar();
        output.write("after\n");
        output.commit();
      } else {
        EXPECT_EQ("", output.abandon());
      }
    }
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_TRUE(received == (passes ? checked + held + "after\n" : checked)) << received.size() << " bytes";
  }
  ::unsetenv("TMPDIR");
}

TEST_F(HeldDays, ACutBackFileKeepsTheDaysBeforeTheMember) {
  const std::string before = "earlier\n";
  const std::string checked = lines(100000, 'c');
  write("daily.txt", before);
  const int fd = ::open(path("daily.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    OutputFile output(fd, "daily.txt");
    output.write(checked);
    output.uncheckedFromHere();
    output.write(lines(300000, 'h'));  // written on, over the buffer
    output.uncheckedFromHere();        // said again: the days still begin where they did
    output.write("more\n");
    EXPECT_EQ("", output.abandon());
  }
  ::close(fd);
  EXPECT_TRUE(before + checked == read("daily.txt")) << read("daily.txt").size() << " bytes";
}

TEST_F(OutputFileRun, ErrorLinesShowOddPathBytesEscaped) {
  struct Case {
    const char* what;
    std::string parameters;
    std::string arguments;
    std::string shown;
  };
  const Case cases[] = {
      {"newline in an output path", "", "-o $'no such folder\\n/daily.txt' obs.txt", "no such folder\\n/daily.txt: "},
      {"tab in an input path", "", "$'missing\\tfile.txt'", "missing\\tfile.txt: cannot open input file"},
      {"byte that is not UTF-8", "", "$'caf\\xe9.txt'", "caf\\xe9.txt: cannot open input file"},
      {"tab in a parameter-file path", "missing\tfile.txt\ndaily.txt\n", "",
       "missing\\tfile.txt: cannot open input file"},
      {"NUL in a parameter-file path", std::string("obs.txt\ndaily.txt\0.new\n", 21), "",
       "Tervale/Param.txt: line 2: path holds a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("daily.txt", kEarlier);
    writeParameters(c.parameters);
    const RunResult result = run("", c.arguments);
    expectOneErrorLine(result, c.shown);
    EXPECT_EQ(kEarlier, read("daily.txt"));
  }
}

}  // namespace
}  // namespace tervale
