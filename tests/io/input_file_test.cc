// End-to-end tests of damaged compressed input: one flipped bit anywhere in a gzip
// member must be reported as damage of that member, never as a bad record made of the
// damaged bytes, and the named output is left as it was; one job or several.
#include <filesystem>
#include <string>

#include "generator/hourly_generator.h"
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

}  // namespace
}  // namespace tervale
