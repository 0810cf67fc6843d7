// End-to-end tests of many inputs in one call, several of them opened and inflated ahead
// of the one being read: the output, the messages and the exit status are those of the
// same records read as one stream, a file that fails is reported when the stream reaches
// it, and no more than a few files are open at once.
#include <string>
#include <vector>

#include "generator/hourly_generator.h"
#include "support/gzip_member.h"
#include "support/scratch_run.h"

namespace tervale {
namespace {

using testing::RunResult;

class ManyInputs : public testing::ScratchRun {
 protected:
  static constexpr int kParts = 60;
  static constexpr std::size_t kPartCount = kParts;

  // The generated records cut at line ends into kParts gzip files part-NN.gz, and the
  // parts before `upTo` joined into one gzip file, before.gz.
  void SetUp() override {
    ScratchRun::SetUp();
    static const std::string records = generator::generateHourlyInput(1500000);
    std::size_t at = 0;
    for (std::size_t i = 0; i < kPartCount; ++i) {
      const std::size_t end =
          i == kPartCount - 1 ? records.size() : records.find('\n', records.size() * (i + 1) / kPartCount) + 1;
      parts_.push_back(records.substr(at, end - at));
      at = end;
      write(partName(static_cast<int>(i)), testing::gzipMember(parts_.back()));
    }
    write("all.gz", testing::gzipMember(records));
  }

  static std::string partName(int i) { return "part-" + std::to_string(100 + i).substr(1) + ".gz"; }

  // The part files from `from` up to `to`, as shell words.
  static std::string partList(int from, int to) {
    std::string list;
    for (int i = from; i < to; ++i) list += " " + partName(i);
    return list;
  }

  void joinParts(int upTo, const std::string& name) const {
    std::string joined;
    for (int i = 0; i < upTo; ++i) joined += parts_[static_cast<std::size_t>(i)];
    write(name, testing::gzipMember(joined));
  }

  std::vector<std::string> parts_;
};

void expectSameRun(const RunResult& expected, const RunResult& actual) {
  EXPECT_EQ(expected.status, actual.status);
  EXPECT_EQ(expected.err, actual.err);
  EXPECT_TRUE(expected.out == actual.out) << expected.out.size() << " bytes expected, " << actual.out.size()
                                          << " written";
}

TEST_F(ManyInputs, ReadAsOneStreamWithFewFilesOpen) {
  const RunResult whole = run("", "-q all.gz");
  ASSERT_EQ(0, whole.status) << whole.err;
  ASSERT_LT(1000u, whole.out.size());
  // With room for only a few more descriptors than the program's own, every part is read.
  for (const char* jobs : {"-j 1", "-j 2", "-j 15", "-j 64"}) {
    SCOPED_TRACE(jobs);
    expectSameRun(whole, run("ulimit -n 40 &&", std::string("-q ") + jobs + partList(0, kParts)));
  }
}

TEST_F(ManyInputs, LaterFileFailsWhereTheStreamReachesIt) {
  const int bad = 37;  // far more files before it than are opened ahead
  joinParts(bad, "before.gz");
  std::string damaged = read(partName(bad));
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x10);
  write("damaged.gz", damaged);
  write("cut.gz", read(partName(bad)).substr(0, 300));
  write("text.txt", "not an hourly record\n");
  struct Case {
    const char* what;
    std::string input;  // in place of the part `bad`
    std::string setup;
  };
  const Case cases[] = {
      {"missing", "missing.gz", ""},
      {"a directory", "folder.gz", "mkdir folder.gz &&"},
      {"a regular file that cannot be read", "/proc/self/mem", ""},
      {"damaged", "damaged.gz", ""},
      {"cut short", "cut.gz", ""},
      {"not hourly records", "text.txt", ""},
      {"standard input, empty", "-", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string after = " " + c.input + partList(bad + 1, kParts) + " </dev/null";
    // Read as one stream up to the bad input, on one thread, nothing opened ahead.
    const RunResult serial = run(c.setup, "-q -j 1 before.gz" + after);
    EXPECT_EQ(c.input == "-" ? 0 : 1, serial.status) << serial.err;
    for (const char* jobs : {"-j 1", "-j 3", "-j 15"}) {
      SCOPED_TRACE(jobs);
      expectSameRun(serial, run("", std::string("-q ") + jobs + partList(0, bad) + after));
    }
    std::error_code ignored;
    std::filesystem::remove_all(path("folder.gz"), ignored);
  }
}

}  // namespace
}  // namespace tervale
