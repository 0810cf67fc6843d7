// The gzip layer in front of the output writes one member that inflates to the lines
// given, whatever sizes they came in and whether it deflates on a thread of its own or
// not, with bytes that depend on the lines alone, wherever the deflater's state lies; a member
// added after another reads as the lines of both; an empty member is written only when
// asked. For an output that keeps what a failed run wrote, the lines of an input member
// not yet checked never reach the file, and a failed run's member ends cut short at the
// lines that checked out.
#include <memory>
#include <string>
#include <vector>

#include "generator/hourly_generator.h"
#include "io/gzip_member_sink.h"
#include "io/held_bytes.h"
#include "io/line_sink.h"
#include "support/gzip_member.h"

namespace tervale {
namespace {

using testing::GzipEnd;
using testing::inflateMembers;

// Writes `text` through a member sink in pieces of `piece` bytes.
std::string member(const std::string& text, std::size_t piece, bool evenEmpty = true, bool aside = true) {
  StringSink file;
  GzipMemberSink gzip(file, aside);
  for (std::size_t at = 0; at < text.size(); at += piece) {
    gzip.write(std::string_view(text).substr(at, piece));
    if (at % (7 * piece) == 0) gzip.flush();
  }
  gzip.finish(evenEmpty);
  return file.text;
}

TEST(GzipMemberSink, TheLinesComeBackAndTheBytesDependOnTheLinesAlone) {
  // Over several blocks, so that the blocks and the ends of writes fall apart.
  const std::string lines = generator::generateHourlyInput(3 * GzipMemberSink::kBlockSize + 12345);
  const std::string whole = member(lines, lines.size());
  std::string text;
  int members = 0;
  ASSERT_TRUE(inflateMembers(whole, text, members));
  EXPECT_EQ(1, members);
  EXPECT_TRUE(text == lines);
  EXPECT_LT(whole.size(), lines.size() / 3);
  for (const std::size_t piece : {std::size_t{1} << 10, std::size_t{145}, GzipMemberSink::kBlockSize + 1}) {
    SCOPED_TRACE(piece);
    EXPECT_TRUE(whole == member(lines, piece));
    EXPECT_TRUE(whole == member(lines, piece, true, false)) << "deflated by the writer";
  }
}

// A deflater whose matches depend on where its state lies gives other bytes for the same
// lines now and then: deflaters made at many heap addresses, each after a piece of memory
// of another size was taken, deflate the same lines to the same bytes.
TEST(GzipMemberSink, TheBytesDoNotDependOnWhereTheDeflaterLies) {
  const std::string lines = generator::generateHourlyInput(GzipMemberSink::kBlockSize + 4321);
  const std::string first = member(lines, lines.size());
  std::vector<std::unique_ptr<char[]>> spread;
  for (std::size_t k = 0; k < 128; ++k) {
    spread.push_back(std::make_unique<char[]>(1 + k * 7919 % (std::size_t{96} << 10)));
    ASSERT_TRUE(member(lines, lines.size(), true, false) == first) << "made after " << k << " pieces";
  }
}

TEST(GzipMemberSink, MembersAfterOneAnotherAndEmptyOnes) {
  std::string text;
  int members = 0;
  ASSERT_TRUE(inflateMembers(member("a\n", 1) + member("b\nc\n", 3), text, members));
  EXPECT_EQ("a\nb\nc\n", text);
  EXPECT_EQ(2, members);
  // No line: a member of nothing when asked (a new file is still a gzip file), else no byte.
  ASSERT_TRUE(inflateMembers(member("", 1, true), text, members));
  EXPECT_EQ(1, members);
  EXPECT_EQ("", text);
  EXPECT_EQ("", member("", 1, false));
}

// A run that fails leaves its sink unfinished: the deflating thread stops, whatever it
// holds, and nothing more reaches the file.
TEST(GzipMemberSink, AnUnfinishedMemberStops) {
  const std::string lines = generator::generateHourlyInput(5 * GzipMemberSink::kBlockSize);
  StringSink file;
  {
    GzipMemberSink gzip(file);
    gzip.write(lines);
  }
  const std::size_t written = file.text.size();
  EXPECT_LT(written, lines.size() / 3);
  std::string text;
  int members = 0;
  EXPECT_FALSE(testing::inflateMembers(file.text, text, members));  // no trailer
}

// What the file's bytes inflate to so far, and how they end.
GzipEnd inflatedSoFar(const StringSink& file, std::string& text) {
  int members = 0;
  return testing::inflateAsFarAsItGoes(file.text, text, members);
}

TEST(GzipMemberSink, LinesNotYetCheckedWaitAndAFailedMemberEndsAtTheCheckedOnes) {
  const std::string lines = generator::generateHourlyInput(4 * GzipMemberSink::kBlockSize);
  // Checked up to a line within the first block; the next member's lines, over two
  // block ends, check out; the last member's do not.
  const auto lineEndAfter = [&](std::size_t at) { return lines.find('\n', at) + 1; };
  const std::size_t firstCheck = lineEndAfter(GzipMemberSink::kBlockSize / 3);
  const std::size_t secondCheck = lineEndAfter(GzipMemberSink::kBlockSize * 5 / 2);
  const std::string checked = lines.substr(0, secondCheck);
  for (const bool aside : {true, false}) {
    SCOPED_TRACE(aside ? "deflated aside" : "deflated by the writer");
    // Held in memory up to 64 KiB, past that in a temporary file.
    const auto held = [] { return std::make_unique<HeldBytes>(std::size_t{1} << 16); };
    const auto run = [&](StringSink& file, bool fails) {
      GzipMemberSink gzip(file, aside);
      gzip.holdUncheckedIn(held());
      gzip.write(lines.substr(0, firstCheck));
      gzip.uncheckedFromHere();
      for (std::size_t at = firstCheck; at < secondCheck; at += 10000) {
        gzip.write(std::string_view(lines).substr(at, std::min<std::size_t>(10000, secondCheck - at)));
      }
      gzip.flush();
      std::string text;
      EXPECT_NE(GzipEnd::kDamaged, inflatedSoFar(file, text));  // nothing yet, or a member begun
      EXPECT_TRUE(text.size() <= firstCheck && lines.compare(0, text.size(), text) == 0) << text.size();
      gzip.checkedSoFar();
      gzip.uncheckedFromHere();
      gzip.write(lines.substr(secondCheck));
      gzip.flush();
      EXPECT_EQ(GzipEnd::kCutShort, inflatedSoFar(file, text));
      EXPECT_TRUE(text.size() <= secondCheck && lines.compare(0, text.size(), text) == 0) << text.size();
      EXPECT_GT(text.size(), firstCheck);  // the blocks checked went out
      if (fails) {
        gzip.cutShort();
      } else {
        gzip.finish(true);
      }
    };
    // A run that ends well writes the member an output that holds nothing gets.
    StringSink good;
    run(good, false);
    EXPECT_TRUE(good.text == member(lines, lines.size()));
    // A failed one leaves a member without its end that inflates to the lines checked,
    // the same bytes as a run that wrote only those lines and failed.
    StringSink failed;
    run(failed, true);
    std::string text;
    EXPECT_EQ(GzipEnd::kCutShort, inflatedSoFar(failed, text));
    EXPECT_TRUE(text == checked) << text.size() << " bytes inflated, " << checked.size() << " checked";
    StringSink checkedOnly;
    {
      GzipMemberSink gzip(checkedOnly, aside);
      gzip.holdUncheckedIn(held());
      gzip.write(checked);
      gzip.cutShort();
    }
    EXPECT_TRUE(failed.text == checkedOnly.text);
  }
  // No line checked: nothing at all, not even a header. Without a place to hold lines
  // (an output written all or nothing), cutting short hands nothing more on.
  StringSink none;
  {
    GzipMemberSink gzip(none);
    gzip.holdUncheckedIn(std::make_unique<HeldBytes>());
    gzip.uncheckedFromHere();
    gzip.write(lines);
    gzip.cutShort();
  }
  EXPECT_EQ("", none.text);
  StringSink whole;
  {
    GzipMemberSink gzip(whole);
    gzip.write(checked);
    gzip.flush();
    const std::size_t flushed = whole.text.size();
    gzip.cutShort();
    EXPECT_EQ(flushed, whole.text.size());
  }
}

}  // namespace
}  // namespace tervale
