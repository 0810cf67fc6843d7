#include "io/held_bytes.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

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

}  // namespace
}  // namespace tervale
