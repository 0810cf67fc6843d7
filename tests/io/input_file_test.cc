// End-to-end tests of damaged compressed input: one flipped bit anywhere in a gzip
// member must be reported as damage of that member, never as a bad record made of the
// damaged bytes, and the named output is left as it was; one job or several. No output
// keeps a day built from a member that fails its check: the days before the member
// stay, exactly those a member damaged from its first byte leaves, and a gzip output
// that keeps them holds them in a member cut short, byte for byte the same.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "generator/hourly_generator.h"
#include "output/daily_line.h"
#include "support/day_fixture.h"
#include "support/gzip_member.h"
#include "support/scratch_run.h"

namespace tervale {
namespace {

using testing::RunResult;

class DamagedCompressedInput : public testing::ScratchRun {};

TEST_F(DamagedCompressedInput, FlippedBitIsReportedAsDamageOfItsMember) {
  static const std::string input = generator::generateHourlyInput(2000000);
  const std::size_t half = input.find('\n', input.size() / 2) + 1;
  write("first.txt", input.substr(0, half));
  write("second.txt", input.substr(half));
  ASSERT_EQ(0, run("gzip -c first.txt > one.gz && gzip -c second.txt > two.gz && cat one.gz two.gz > obs.gz &&",
                   "--version").status);
  const std::string one = read("one.gz");
  const std::string whole = read("obs.gz");
  struct Case {
    const char* what;
    std::size_t at;  // byte whose lowest bit is flipped
    int member;
  };
  const Case cases[] = {
      {"early in the first member", 2000, 1},
      {"in the middle of the first member", one.size() / 2, 1},
      {"late in the first member", one.size() - 400, 1},
      {"in the CRC of the first member", one.size() - 6, 1},
      {"in the length of the first member", one.size() - 2, 1},
      {"in the middle of the second member", one.size() + (whole.size() - one.size()) / 2, 2},
      {"in the CRC of the second member", whole.size() - 7, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = whole;
    damaged[c.at] = static_cast<char>(damaged[c.at] ^ 1);
    write("damaged.gz", damaged);
    write("daily.txt", "earlier\r\n");
    const RunResult result = run("", "-o daily.txt damaged.gz");
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(0u, result.err.find("tervale-daily: error: damaged.gz: compressed data is damaged in member " +
                                  std::to_string(c.member) + " ("))
        << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_EQ("earlier\r\n", read("daily.txt"));
    // The days written before the damage was found, and the message, are those of one job.
    const RunResult serial = run("", "-j 1 damaged.gz");
    const RunResult parallel = run("", "-j 4 --chunk-size 65536 damaged.gz");
    EXPECT_EQ(result.err, serial.err);
    EXPECT_EQ(serial.err, parallel.err);
    EXPECT_TRUE(serial.out == parallel.out) << serial.out.size() << " bytes with one job, " << parallel.out.size();
  }
}

// The start of the line of `text` at which the station changes first after byte `from`.
std::size_t stationChangeAfter(const std::string& text, std::size_t from) {
  std::size_t line = text.rfind('\n', from) + 1;
  for (;;) {
    const std::size_t next = text.find('\n', line) + 1;
    if (text.compare(line + 4, 11, text, next + 4, 11) != 0) return next;
    line = next;
  }
}

std::string flipped(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 1);
  return bytes;
}

TEST_F(DamagedCompressedInput, NoOutputKeepsADayOfAMemberThatFailsItsCheck) {
  // Three members: the first ends inside the first line of a station, the second at the
  // line where the next station begins, so that the members begin inside and at the lines
  // where the stream is cut into chunks.
  static const std::string input = generator::generateHourlyInput(2'500'000);
  const std::size_t firstEnd = stationChangeAfter(input, input.size() * 2 / 5) + 50;
  const std::size_t secondEnd = stationChangeAfter(input, input.size() * 3 / 5);
  const std::vector<std::string> members = {testing::gzipMember(input.substr(0, firstEnd)),
                                            testing::gzipMember(input.substr(firstEnd, secondEnd - firstEnd)),
                                            testing::gzipMember(input.substr(secondEnd))};
  const std::string whole = members[0] + members[1] + members[2];
  const std::size_t second = members[0].size();
  const std::size_t third = second + members[1].size();
  // Another station's days in a plain file before it, for the runs over two files.
  write("before.txt", generator::generateHourlyInput(200'000, 7));
  write("good.gz", whole);
  // The test holds the FIFOs open at both ends, so that a run opens one at once, and makes
  // them large enough to hold a run's lines, read once the run has ended.
  std::map<std::string, int> fifos;
  for (const char* name : {"fifo", "fifo.gz"}) {
    ASSERT_EQ(0, ::mkfifo(path(name).c_str(), 0600));
    const int fifo = ::open(path(name).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    ASSERT_GE(::fcntl(fifo, F_SETPIPE_SZ, 1 << 20), 1 << 20);
    fifos[name] = fifo;
  }
  struct Place {
    const char* what;
    std::string bytes;
    int member;
  };
  const Place places[] = {
      {"the first member", flipped(whole, second / 2), 1},
      {"a later member", flipped(whole, second + members[1].size() / 2), 2},
      {"the last bytes", flipped(whole, whole.size() - 40), 3},
      {"the trailer", flipped(whole, whole.size() - 6), 3},
      {"the trailer of a later member", flipped(whole, third - 2), 2},
      {"cut short", whole.substr(0, whole.size() - 3), 3},
  };
  struct Mode {
    const char* what;
    const char* arguments;   // INPUTS stands for the input files
    const char* parameters;  // a parameter-file run when given
    const char* left;        // the file that holds the output
    bool allOrNothing;
    bool keepGoing = false;  // the damaged input is left out whole
  };
  // Standard output through a pipe: the error line goes to err.txt, not to cat's. A FIFO
  // named by -o cannot be all or nothing: it keeps finished lines. An output named *.gz
  // is gzip data, whose bytes are compared.
  const Mode modes[] = {
      {"standard output, a pipe", "INPUTS 2>err.txt | cat", nullptr, "stdout.txt", false},
      {"standard output, a file", "INPUTS", nullptr, "stdout.txt", false},
      {"-o", "-o daily.txt INPUTS", nullptr, "daily.txt", true},
      {"--append -o", "--append -o daily.txt INPUTS", nullptr, "daily.txt", true},
      {"-o a FIFO", "-o fifo INPUTS", nullptr, "fifo", false},
      {"-o .gz", "-o daily.gz INPUTS", nullptr, "daily.gz", true},
      {"--append -o .gz", "--append -o daily.gz INPUTS", nullptr, "daily.gz", true},
      {"-o a FIFO named .gz", "-o fifo.gz INPUTS", nullptr, "fifo.gz", false},
      {"--keep-going -o a FIFO named .gz", "-q --keep-going -o fifo.gz INPUTS", nullptr, "fifo.gz", false, true},
      {"parameter file", "", "damaged.gz\ndaily.txt\n", "daily.txt", false},
      {"parameter file, APPEND", "", "damaged.gz\ndaily.txt\nAPPEND\n", "daily.txt", false},
  };
  const std::vector<std::string> layouts = {"damaged.gz", "before.txt damaged.gz"};
  const std::vector<std::string> jobs = {"-j 1", "-j 2", "-j 4 --chunk-size 3000", "-j 7 --chunk-size 65536"};
  // A day of another station, the one line of a daily file appended to.
  testing::Record other;
  other.station = 1;
  const std::string earlier = testing::runInMemory(testing::stationDayLines(other, {0, 6, 12, 18}));
  ASSERT_FALSE(earlier.empty());
  const std::string earlierGz = testing::gzipMember(earlier);
  const std::string header(headerLine());
  // What a run leaves in `mode`, and its error line.
  const auto leaves = [&](const Mode& mode, const std::string& layout, const std::string& job) {
    write("daily.txt", earlier);
    write("daily.gz", earlierGz);
    if (mode.parameters != nullptr) writeParameters(mode.parameters);
    std::string arguments = mode.arguments;
    if (const std::size_t at = arguments.find("INPUTS"); at != std::string::npos) {
      arguments.replace(at, 6, "--strict " + job + " " + layout);
    }
    const RunResult result = run("", arguments);
    const bool piped = arguments.find('|') != std::string::npos;
    std::string left;
    if (const auto fifo = fifos.find(mode.left); fifo != fifos.end()) {
      char block[65536];
      for (ssize_t n; (n = ::read(fifo->second, block, sizeof block)) > 0;) left.append(block, static_cast<std::size_t>(n));
    } else {
      left = read(mode.left);
    }
    return std::pair<std::string, std::string>(left, piped ? read("err.txt") : result.err);
  };
  for (const Place& place : places) {
    const std::string damage = "damaged.gz: compressed data is damaged in member " + std::to_string(place.member);
    // The same members with the damaged one spoilt at its first byte: the days built
    // before it are the ones to stay.
    std::string spoilt = whole.substr(0, place.member == 1 ? 0 : place.member == 2 ? second : third);
    spoilt += flipped(members[static_cast<std::size_t>(place.member - 1)], 2);
    for (const Mode& mode : modes) {
      for (const std::string& layout : layouts) {
        if (mode.parameters != nullptr && layout != layouts.front()) continue;
        SCOPED_TRACE(std::string(place.what) + ", " + mode.what + ", " + layout);
        const bool gzip = std::string(mode.left).ends_with(".gz");
        // The lines of what a run left, inflated when it is gzip data, which must end as `end`.
        const auto linesOf = [gzip](const std::string& left, testing::GzipEnd end) {
          if (!gzip) return left;
          std::string lines;
          int memberCount = 0;
          EXPECT_EQ(static_cast<int>(end), static_cast<int>(testing::inflateAsFarAsItGoes(left, lines, memberCount)));
          return lines;
        };
        std::string expected;
        if (mode.allOrNothing) {
          expected = gzip ? earlierGz : earlier;
        } else if (place.member == 1 && layout == layouts.front() && !mode.keepGoing) {
          // No day at all: what the parameter file writes before it reads, or nothing.
          const bool appending = mode.parameters != nullptr && std::string(mode.parameters).find("APPEND") != std::string::npos;
          expected = mode.parameters == nullptr ? "" : appending ? earlier : header;
        } else {
          // (A file spoilt at its first byte fails before the output is opened.)
          write("damaged.gz", spoilt);
          const auto [before, beforeError] = leaves(mode, layout, "-j 1");
          EXPECT_NE(std::string::npos, beforeError.find(damage)) << beforeError;
          expected = before;
          // A failed run's gzip member is cut short, at whole days; keeping going, the run
          // ends well, leaving the damaged input out whole, and ends its member.
          const std::string kept =
              linesOf(expected, mode.keepGoing ? testing::GzipEnd::kWhole : testing::GzipEnd::kCutShort);
          if (mode.keepGoing) {
            const std::string others =
                layout == layouts.front() ? header : linesOf(leaves(mode, "before.txt", "-j 1").first, testing::GzipEnd::kWhole);
            EXPECT_TRUE(kept == others) << kept.size() << " bytes kept, " << others.size() << " without the input";
          } else {
            EXPECT_GT(kept.size(), earlier.size() + header.size());  // the days before the member
          }
          EXPECT_EQ('\n', kept.back());
          // They are the first days of the undamaged run, after its earlier content or header.
          write("damaged.gz", whole);
          const std::string undamaged = linesOf(leaves(mode, layout, "-j 1").first, testing::GzipEnd::kWhole);
          EXPECT_TRUE(undamaged.compare(0, kept.size(), kept) == 0) << kept.size() << " bytes";
        }
        write("damaged.gz", place.bytes);
        for (const std::string& job : jobs) {
          if (mode.parameters != nullptr && job != jobs.front()) continue;
          SCOPED_TRACE(job);
          const auto [left, error] = leaves(mode, layout, job);
          EXPECT_NE(std::string::npos, error.find(damage)) << error;
          EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
          EXPECT_TRUE(left == expected) << left.size() << " bytes left, " << expected.size() << " expected";
        }
      }
    }
  }
  for (const auto& [name, fifo] : fifos) ::close(fifo);
}

// The stop record ends the input, but the days of its member stand only once that member
// checks out: damage after the stop record in the same member fails the run; damage in a
// later member, which the run never reads, does not.
TEST_F(DamagedCompressedInput, StopRecordHasTheRestOfItsMemberChecked) {
  static const std::string input = generator::generateHourlyInput(1'000'000);
  const std::size_t half = input.find('\n', input.size() / 2) + 1;
  const std::size_t late = input.find('\n', input.size() * 3 / 4) + 1;
  testing::Record stop;
  stop.station = 999999;
  stop.wban = 99999;
  const std::string first = testing::gzipMember(input.substr(0, half));
  const std::string second =
      testing::gzipMember(input.substr(half, late - half) + testing::hourlyLine(stop) + "\n" + input.substr(late));
  const std::string third = testing::gzipMember(input.substr(0, half));
  write("whole.gz", first + second + third);
  const RunResult good = run("", "--strict -j 1 whole.gz");
  ASSERT_EQ(0, good.status) << good.err;
  struct Case {
    const char* what;
    std::string bytes;
    int status;
  };
  const Case cases[] = {
      {"damage after the stop record, in its member", flipped(first + second + third, first.size() + second.size() - 100), 1},
      {"damage in a later member", flipped(first + second + third, first.size() + second.size() + third.size() / 2), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("damaged.gz", c.bytes);
    const RunResult single = run("", "--strict -j 1 damaged.gz");
    EXPECT_EQ(c.status, single.status);
    if (c.status == 0) {
      EXPECT_TRUE(single.out == good.out);
    } else {
      EXPECT_NE(std::string::npos, single.err.find("damaged.gz: compressed data is damaged in member 2")) << single.err;
      // The days of the first member stay.
      EXPECT_GT(single.out.size(), std::string(headerLine()).size());
      EXPECT_TRUE(good.out.compare(0, single.out.size(), single.out) == 0);
      EXPECT_LT(single.out.size(), good.out.size());
    }
    for (const char* jobs : {"-j 2", "-j 4 --chunk-size 3000"}) {
      SCOPED_TRACE(jobs);
      const RunResult several = run("", std::string("--strict ") + jobs + " damaged.gz");
      EXPECT_EQ(single.status, several.status);
      EXPECT_EQ(single.err, several.err);
      EXPECT_TRUE(single.out == several.out) << single.out.size() << " bytes with one job, " << several.out.size();
    }
  }
}

}  // namespace
}  // namespace tervale
