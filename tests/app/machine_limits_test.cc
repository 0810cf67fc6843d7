// End-to-end: a limit of the machine makes a run slower, never different. Under a limit
// on threads (a user's process limit, which counts threads) and under a limit on open
// files, every job count gives the output, messages and exit status of one job without
// the limit, and leaves no temporary file; standard input that is a regular file is
// left where one job leaves it.
//
// The thread limit is RLIMIT_NPROC, which root ignores: those tests run the child as a
// user of its own (setpriv, then prlimit), so they need root and skip without it.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "generator/hourly_generator.h"
#include "support/child_run.h"
#include "support/day_fixture.h"
#include "support/gzip_member.h"
#include "support/scratch_run.h"

namespace tervale {
namespace {

using testing::RunResult;

class MachineLimits : public testing::ScratchRun {
 public:
  // What a run left: its console, and the daily file when it writes one.
  struct Left {
    RunResult run;
    bool dailyFile = false;
    std::string daily;
    std::vector<std::string> temporary;
  };

 protected:
  static constexpr int kParts = 20;

  void SetUp() override {
    ScratchRun::SetUp();
    // The child may run as another user: it reads the inputs and writes beside them.
    ::chmod(dir_.c_str(), 0777);
    static const std::string input = generator::generateHourlyInput(1'500'000);
    write("obs.txt", input);
    write("obs.gz", testing::gzipMember(input));
    // A malformed field late in the input, and the stop record a third of the way in.
    const std::size_t late = input.find('\n', input.size() * 3 / 4) + 1;
    const std::string bad = input.substr(0, late) + "x" + input.substr(late + 1);
    write("bad.txt", bad);
    write("bad.gz", testing::gzipMember(bad));
    testing::Record stop;
    stop.station = 999999;
    stop.wban = 99999;
    const std::size_t third = input.find('\n', input.size() / 3) + 1;
    write("stop.txt", input.substr(0, third) + testing::hourlyLine(stop) + "\n" + input.substr(third));
    // Two members, the second damaged: its days are dropped, those of the first stay.
    std::string second = testing::gzipMember(input.substr(third));
    second[second.size() / 2] = static_cast<char>(second[second.size() / 2] ^ 1);
    write("damaged.gz", testing::gzipMember(input.substr(0, third)) + second);
    // Small files, compressed and plain by turns: summarized side by side.
    std::size_t at = 0;
    for (int i = 0; i < kParts; ++i) {
      const std::size_t end =
          i == kParts - 1 ? input.size() : input.find('\n', input.size() * static_cast<std::size_t>(i + 1) / kParts) + 1;
      const std::string part = input.substr(at, end - at);
      write(partName(i), i % 2 == 0 ? testing::gzipMember(part) : part);
      at = end;
    }
  }

  static std::string partName(int i) { return "part-" + std::to_string(100 + i).substr(1) + (i % 2 == 0 ? ".gz" : ".txt"); }
  static std::string parts() {
    std::string list;
    for (int i = 0; i < kParts; ++i) list += " " + partName(i);
    return list;
  }

  // The command that runs the executable as a user of its own (RLIMIT_NPROC counts a
  // user's threads) allowed `threads` threads in all, its main thread included; none
  // when that cannot be done here.
  static std::vector<std::string> threadLimit(int threads) {
    static const std::string user = std::to_string(200000 + ::getpid());
    static const bool possible =
        ::geteuid() == 0 &&
        std::system(("setpriv --reuid=" + user + " --regid=" + user +
                     " --clear-groups prlimit --nproc=1 -- true >/dev/null 2>&1").c_str()) == 0;
    if (!possible) return {};
    // The leak checker of a sanitizer build needs a thread of its own at exit.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    return {"env", "ASAN_OPTIONS=" + (sanitizer != nullptr ? std::string(sanitizer) + ":" : "") + "detect_leaks=0",
            "setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups", "prlimit",
            "--nproc=" + std::to_string(threads), "--"};
  }
  // The same as shell words.
  static std::string withThreads(int threads) {
    std::string words;
    for (const std::string& word : threadLimit(threads)) words += "'" + word + "' ";
    return words;
  }

  Left runLeaving(const std::string& setup, const std::string& arguments) {
    std::error_code ignored;
    std::filesystem::remove(path("daily.txt"), ignored);
    Left left;
    left.run = run(setup, arguments);
    left.dailyFile = exists("daily.txt");
    if (left.dailyFile) left.daily = read("daily.txt");
    left.temporary = hiddenFiles();
    return left;
  }
};

void expectSameRun(const RunResult& expected, const RunResult& actual) {
  EXPECT_EQ(expected.status, actual.status);
  EXPECT_EQ(expected.err, actual.err);
  EXPECT_TRUE(expected.out == actual.out) << expected.out.size() << " bytes expected, " << actual.out.size()
                                          << " written";
}

void expectSameLeft(const MachineLimits::Left& expected, const MachineLimits::Left& actual) {
  expectSameRun(expected.run, actual.run);
  EXPECT_EQ(expected.dailyFile, actual.dailyFile);
  EXPECT_TRUE(expected.daily == actual.daily) << expected.daily.size() << " bytes expected in daily.txt, "
                                              << actual.daily.size() << " there";
  EXPECT_EQ(std::vector<std::string>{}, actual.temporary);
}

TEST_F(MachineLimits, ARefusedThreadLeavesItsWorkToTheThreadsThereAre) {
  if (withThreads(1).empty()) GTEST_SKIP() << "needs root and setpriv/prlimit to limit a child's threads";
  struct Case { const char* what; std::string arguments; int status; };
  const Case cases[] = {
      {"one file cut in place, to -o", "-o daily.txt obs.txt", 0},
      {"two files as one stream, one inflated ahead", "obs.txt obs.gz", 0},
      {"a compressed file", "obs.gz", 0},
      {"compressed standard input", "- < obs.gz", 0},
      {"files side by side", parts(), 0},
      {"a bad record in a compressed file, to -o", "-o daily.txt bad.gz", 1},
      {"a bad record, to standard output", "bad.txt", 1},
      {"the stop record", "stop.txt", 0},
      {"a damaged member, to standard output", "damaged.gz", 1},
      {"a gzip output, deflated aside", "-o daily.gz obs.gz; cat daily.gz", 0},
      {"keeping going past bad files side by side", "--keep-going" + parts() + " bad.gz missing.txt", 1},
      {"keeping going past bad files in one loop", "--keep-going obs.gz bad.txt - < obs.txt", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Left single = runLeaving("", "-q -j 1 " + c.arguments);
    ASSERT_EQ(c.status, single.run.status) << single.run.err;
    if (c.status == 0) {
      ASSERT_LT(1000u, single.run.out.size() + single.daily.size());
    }
    // 1: the main thread alone; 2: one thread to read on or to inflate; then a few.
    for (const int threads : {1, 2, 3, 6}) {
      for (const char* jobs : {"-j 1", "-j 8 --chunk-size 65536"}) {
        SCOPED_TRACE(std::to_string(threads) + " threads allowed, " + jobs);
        expectSameLeft(single, runLeaving(withThreads(threads), std::string("-q ") + jobs + " " + c.arguments));
      }
    }
  }
}

// A stopping signal ends a run that has fewer threads than it asked for, or none but its
// own, as it ends any run: the days finished stay out of a named output, one line on
// standard error, 128 + the signal.
TEST_F(MachineLimits, AStoppingSignalEndsARunUnderAThreadLimit) {
  if (withThreads(1).empty()) GTEST_SKIP() << "needs root and setpriv/prlimit to limit a child's threads";
  const std::string input = read("obs.txt");
  for (const int threads : {1, 2, 3}) {
    for (const char* jobs : {"1", "8"}) {
      SCOPED_TRACE(std::to_string(threads) + " threads allowed, -j " + jobs);
      testing::ChildOptions options;
      options.launcher = threadLimit(threads);
      testing::ChildRun child(dir_.string(), {"-q", "-j", jobs, "--chunk-size", "65536", "-o", "daily.txt", "-"},
                              options);
      child.feed(std::string_view(input).substr(0, input.find('\n', input.size() / 2) + 1));
      child.waitUntilInputTaken();
      child.waitUntilSignalsHandled();
      child.signal(SIGTERM);
      EXPECT_EQ(128 + SIGTERM, child.waitAtMost(std::chrono::seconds(10), true)) << "stopped while input may come";
      EXPECT_EQ("tervale-daily: interrupted by SIGTERM\n", read("stderr.txt"));
      EXPECT_FALSE(exists("daily.txt"));
      EXPECT_EQ(std::vector<std::string>{}, hiddenFiles());
    }
  }
}

// The parameter file's run uses every core; under a thread limit it leaves the daily
// file one job leaves, header first, never an emptied one.
TEST_F(MachineLimits, ParameterFileRunUnderAThreadLimitLeavesTheFileOfOneJob) {
  if (withThreads(1).empty()) GTEST_SKIP() << "needs root and setpriv/prlimit to limit a child's threads";
  for (const char* input : {"obs.txt", "obs.gz", "bad.txt"}) {
    SCOPED_TRACE(input);
    writeParameters(std::string(input) + "\ndaily.txt\n");
    const Left unlimited = runLeaving("", "");
    ASSERT_TRUE(unlimited.dailyFile);
    ASSERT_EQ(0u, unlimited.daily.rfind("STN---", 0)) << "begins with the header";
    for (const int threads : {1, 2, 4}) {
      SCOPED_TRACE(std::to_string(threads) + " threads allowed");
      expectSameLeft(unlimited, runLeaving(withThreads(threads), ""));
    }
  }
}

// Under a limit on open files, several jobs succeed wherever one does, and fail where
// it fails with its message; files are opened ahead only while descriptors remain.
TEST_F(MachineLimits, SeveralJobsNeedNoMoreDescriptorsThanOne) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' checks open descriptors of their own, which these limits leave none for";
#endif
  if (std::system("prlimit --nofile=8 -- true >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs prlimit";
  // Twenty small files: side by side with as many files as jobs or more, else as one
  // stream cut in chunks, a few files opened ahead; four large ones: as one stream.
  const std::string large = " obs.gz obs.txt obs.gz obs.txt";
  struct Inputs { std::string files; std::vector<const char*> jobs; };
  // Keeping going, a file that cannot be opened for want of a descriptor is not left out.
  const Inputs inputs[] = {{parts(), {"-j 8", "-j 64"}},
                           {large, {"-j 2", "-j 16"}},
                           {" --keep-going" + parts(), {"-j 8"}}};
  for (const Inputs& in : inputs) {
    bool oneJobSucceeded = false;
    for (int limit = 4; limit <= 12; ++limit) {
      // Set on the child alone: the shell needs descriptors of its own for the redirections.
      const std::string setup = "prlimit --nofile=" + std::to_string(limit) + " --";
      for (const char* output : {"-o daily.txt", ""}) {
        SCOPED_TRACE("at most " + std::to_string(limit) + " open files " + output + in.files.substr(0, 20));
        const Left single = runLeaving(setup, std::string("-q -j 1 ") + output + in.files);
        oneJobSucceeded = oneJobSucceeded || single.run.status == 0;
        for (const char* jobs : in.jobs) {
          SCOPED_TRACE(jobs);
          expectSameLeft(single, runLeaving(setup, std::string("-q ") + jobs + " " + output + in.files));
        }
      }
    }
    EXPECT_TRUE(oneJobSucceeded) << "no limit tried lets one job through";
  }
}

// Under a limit on address space, several jobs wait for memory to come back and leave
// their chunks to one thread once it has run short: from 40 MiB on (one job needs about
// 16 MiB here) every run gives the bytes of the run without the limit. Below, a run may
// still end with one error line and exit status 1, having written to standard output
// only lines that run writes first and no daily file; it is never killed, and leaves no
// temporary file.
TEST_F(MachineLimits, AnAddressSpaceLimitEndsARunWithItsErrorLineAtWorst) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve far more address space than these limits leave";
#endif
  if (std::system("prlimit --as=1000000000 -- true >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs prlimit";
  // Two files larger than a chunk, read as one stream: their chunks are split off as the
  // stream is read, and many are in flight at once.
  write("large-a.txt", generator::generateHourlyInput(6'000'000, 1));
  write("large-b.txt", generator::generateHourlyInput(6'000'000, 2));
  // Compressed files larger than a chunk, after the first each run whole by a worker,
  // several at once, what they hold waiting for the writer.
  std::uint64_t seed = 3;
  for (const char* name : {"large-c.gz", "large-d.gz", "large-e.gz"}) {
    write(name, testing::gzipMember(generator::generateHourlyInput(6'000'000, seed++)));
  }
  struct Case { const char* what; std::string arguments; };
  const Case cases[] = {
      {"two files as one stream", "large-a.txt large-b.txt"},
      {"large compressed files run whole", "large-c.gz large-d.gz large-e.gz"},
      {"one file cut in place", "large-a.txt"},
      {"files side by side", parts()},
      {"keeping going past a bad file side by side", "--keep-going" + parts() + " bad.gz"},
  };
  for (const Case& c : cases) {
    for (const char* output : {"-o daily.txt ", ""}) {
      SCOPED_TRACE(std::string(c.what) + ", " + (*output != '\0' ? "to -o" : "to standard output"));
      const Left unlimited = runLeaving("", std::string("-q -j 1 ") + output + c.arguments);
      ASSERT_LT(1000u, unlimited.run.out.size() + unlimited.daily.size());
      for (int mebibytes = 24; mebibytes <= 152; mebibytes += 16) {
        for (const char* jobs : {"-j 8 ", "-j 16 "}) {
          SCOPED_TRACE(std::to_string(mebibytes) + " MiB of address space, " + jobs);
          const Left left = runLeaving("prlimit --as=" + std::to_string(mebibytes << 20) + " --",
                                       std::string("-q ") + jobs + output + c.arguments);
          EXPECT_EQ(std::vector<std::string>{}, left.temporary);
          constexpr int kEnoughForEveryJobCount = 40;
          if (mebibytes >= kEnoughForEveryJobCount ||
              (left.run.status == unlimited.run.status && left.run.err == unlimited.run.err)) {
            expectSameLeft(unlimited, left);
            continue;
          }
          EXPECT_EQ(1, left.run.status) << left.run.err;
          EXPECT_EQ(0u, left.run.err.rfind("tervale-daily: error: ", 0)) << left.run.err;
          EXPECT_EQ(1, std::count(left.run.err.begin(), left.run.err.end(), '\n')) << left.run.err;
          EXPECT_FALSE(left.dailyFile);
          EXPECT_EQ(0u, unlimited.run.out.rfind(left.run.out, 0)) << "lines the run without the limit does not write first";
        }
      }
    }
  }
}

// `{ tervale-daily -o a.txt -; cat; } < in.txt`: what the second reader of the shared
// descriptor sees is what it sees after one job, nothing after a whole input.
TEST_F(MachineLimits, RegularStandardInputIsLeftWhereOneJobLeavesIt) {
  for (const char* input : {"obs.txt", "obs.gz"}) {
    SCOPED_TRACE(input);
    const std::string after = " -o daily.txt -; cat; } < " + std::string(input);
    const Left single = runLeaving("{", "-q -j 1" + after);
    ASSERT_EQ(0, single.run.status) << single.run.err;
    EXPECT_EQ("", single.run.out);
    for (const char* jobs : {"-j 2", "-j 7", "-j 7 --chunk-size 65536"}) {
      SCOPED_TRACE(jobs);
      expectSameLeft(single, runLeaving("{", std::string("-q ") + jobs + after));
    }
  }
}

}  // namespace
}  // namespace tervale
