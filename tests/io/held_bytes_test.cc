#include "io/held_bytes.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace tervale {
namespace {

std::string released(HeldBytes& held) {
  std::string out;
  held.release([&out](std::string_view piece) { out.append(piece); });
  return out;
}

// Past the memory bound the bytes go to a temporary file; they come back in order, and
// the holder can be used again once released or cleared.
TEST(HeldBytes, GivesBackWhatItHeldInOrderWhereverItHeldIt) {
  HeldBytes held(8);
  std::string expected;
  for (const char* piece : {"abc", "defgh", "i", "jklmnopqrstuvwxyz", "0123"}) {
    held.append(piece);
    expected += piece;
  }
  EXPECT_FALSE(held.empty());
  EXPECT_EQ(expected, released(held));
  EXPECT_TRUE(held.empty());

  held.append("forgotten, and longer than the bound");
  held.clear();
  EXPECT_TRUE(held.empty());
  held.append("new, and past the bound");
  EXPECT_EQ("new, and past the bound", released(held)) << "a cleared file holds nothing of before";
  EXPECT_FALSE(held.failed());
}

// Where no temporary file can be made, or the one made takes no more bytes (a full disk,
// here a limit on file sizes), what it did not take stays in memory, past the bound:
// the bytes come back whole and in order all the same.
TEST(HeldBytes, WhatNoFileTakesStaysInMemory) {
  const auto heldThrough = [](HeldBytes& held) {
    std::string expected;
    for (int i = 0; i < 40; ++i) {
      const std::string piece = std::to_string(i) + std::string(static_cast<std::size_t>(i % 7), 'x') + "\n";
      held.append(piece);
      expected += piece;
    }
    return expected == released(held) && held.empty() && !held.failed();
  };
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string saved = tmpdir != nullptr ? tmpdir : "";
  ASSERT_EQ(0, ::setenv("TMPDIR", "/nonexistent", 1));
  HeldBytes nowhere(8, "/nonexistent/either");
  EXPECT_TRUE(heldThrough(nowhere)) << "no file can be made";
  EXPECT_TRUE(heldThrough(nowhere)) << "used again";
  if (tmpdir != nullptr) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  // In a child of its own: files of more than 100 bytes are refused to it, and a write
  // across that size is cut short.
  const auto onAFullDisk = [&heldThrough] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{100, 100};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) std::_Exit(2);
    HeldBytes full(8);
    std::_Exit(heldThrough(full) && heldThrough(full) ? 0 : 1);
  };
  EXPECT_EXIT(onAFullDisk(), ::testing::ExitedWithCode(0), "");
}

// Given back at line ends, the pieces are whole lines of at most the piece size (a line
// alone excepted when it is longer), whatever bounds and reads they straddle, and add up
// to every byte held: lines longer than a piece, a line end on a piece's last byte, a
// last line without its end, bytes from the file then from memory.
TEST(HeldBytes, GivesBackWholeLinesInPiecesOfBoundedSize) {
  constexpr std::size_t piece = HeldBytes::kPieceSize;
  struct Case {
    const char* what;
    std::size_t bound;
    std::vector<std::size_t> lines;  // lengths, line end included
    std::string tail;                // after the last line end
  };
  const std::vector<std::size_t> many(3000, 145);
  const std::vector<Case> cases = {
      {"short lines, mostly spilled", std::size_t{1} << 16, many, ""},
      {"short lines, all in memory", std::size_t{1} << 20, many, "no end"},
      {"line ends on the pieces' last bytes", std::size_t{1} << 12, std::vector<std::size_t>(5, piece), ""},
      {"lines longer than a piece", std::size_t{1} << 16, {10, 3 * piece + 7, 145, 2 * piece, 145}, "x"},
      {"a bound below a line", 8, {20, 1, 33, 20}, "yz"},
      {"one long line without its end", std::size_t{1} << 16, {}, std::string(piece + 1, 'q')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeldBytes held(c.bound);
    std::string expected;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      std::string line(c.lines[i] - 1, static_cast<char>('a' + i % 26));
      line += '\n';
      // Appended in odd pieces, so that the spills fall anywhere in a line.
      for (std::size_t at = 0; at < line.size(); at += 1000) held.append(std::string_view(line).substr(at, 1000));
      expected += line;
    }
    held.append(c.tail);
    expected += c.tail;
    const std::size_t pieceSize = std::min(piece, std::max<std::size_t>(c.bound, 1));
    std::vector<std::string> pieces;
    held.release([&pieces](std::string_view p) { pieces.emplace_back(p); }, HeldBytes::Cut::kAtLineEnds);
    std::string back;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const std::string& p = pieces[i];
      ASSERT_FALSE(p.empty());
      const bool last = i + 1 == pieces.size();
      if (!last) {
        EXPECT_EQ('\n', p.back()) << "piece " << i << " cuts a line";
      }
      const std::size_t firstEnd = p.find('\n');
      const bool oneLine = firstEnd == std::string::npos || firstEnd + 1 == p.size();
      EXPECT_TRUE(p.size() <= pieceSize || oneLine) << "piece " << i << " of " << p.size() << " bytes";
      back += p;
    }
    EXPECT_TRUE(back == expected) << back.size() << " bytes given back of " << expected.size();
    EXPECT_TRUE(held.empty());
  }
  // Cut anywhere, every piece is of at most the piece size.
  HeldBytes held(std::size_t{1} << 12);
  const std::string bytes(5 * piece + 3, 'b');
  held.append(bytes);
  std::string back;
  held.release([&back, piece](std::string_view p) {
    EXPECT_LE(p.size(), piece);
    back += p;
  });
  EXPECT_TRUE(back == bytes);
}

}  // namespace
}  // namespace tervale
