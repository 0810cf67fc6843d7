// The gzip layer in front of the output: each library the build holds writes one member
// that inflates to the lines given, whatever sizes they came in and whether it deflates
// on a thread of its own or not, with bytes that depend on the lines alone; a member
// added after another reads as the lines of both; an empty member is written only when
// asked.
#include <string>
#include <vector>

#include "generator/hourly_generator.h"
#include "io/gzip_member_sink.h"
#include "io/line_sink.h"
#include "support/gzip_member.h"

namespace tervale {
namespace {

using testing::inflateMembers;

// Writes `text` through a member sink in pieces of `piece` bytes.
std::string member(const std::string& text, InflaterKind library, std::size_t piece, bool evenEmpty = true,
                   bool aside = true) {
  StringSink file;
  GzipMemberSink gzip(file, library, aside);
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
  for (const InflaterKind library : testing::builtInInflaters()) {
    SCOPED_TRACE(inflaterName(library));
    const std::string whole = member(lines, library, lines.size());
    std::string text;
    int members = 0;
    ASSERT_TRUE(inflateMembers(whole, text, members));
    EXPECT_EQ(1, members);
    EXPECT_TRUE(text == lines);
    EXPECT_LT(whole.size(), lines.size() / 3);
    for (const std::size_t piece : {std::size_t{1} << 10, std::size_t{145}, GzipMemberSink::kBlockSize + 1}) {
      SCOPED_TRACE(piece);
      EXPECT_TRUE(whole == member(lines, library, piece));
      EXPECT_TRUE(whole == member(lines, library, piece, true, false)) << "deflated by the writer";
    }
  }
}

TEST(GzipMemberSink, MembersAfterOneAnotherAndEmptyOnes) {
  for (const InflaterKind library : testing::builtInInflaters()) {
    SCOPED_TRACE(inflaterName(library));
    std::string text;
    int members = 0;
    ASSERT_TRUE(inflateMembers(member("a\n", library, 1) + member("b\nc\n", library, 3), text, members));
    EXPECT_EQ("a\nb\nc\n", text);
    EXPECT_EQ(2, members);
    // No line: a member of nothing when asked (a new file is still a gzip file), else no byte.
    ASSERT_TRUE(inflateMembers(member("", library, 1, true), text, members));
    EXPECT_EQ(1, members);
    EXPECT_EQ("", text);
    EXPECT_EQ("", member("", library, 1, false));
  }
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

}  // namespace
}  // namespace tervale
