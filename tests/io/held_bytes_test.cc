#include "io/held_bytes.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tervale
