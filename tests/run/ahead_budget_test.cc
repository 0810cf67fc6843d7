// The budget of whole files run ahead of the writer: a run waits while the budget is
// spent, until room is given back or the writer reaches its file; room goes to the file
// the writer comes to first; the end of the run wakes every run and tells it so; a share
// gives back what it holds when let go of.
#include "run/ahead_budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace tervale {
namespace {

using std::chrono::milliseconds;

bool waits(std::future<bool>& run) { return run.wait_for(milliseconds(30)) == std::future_status::timeout; }

TEST(AheadBudget, ARunWaitsUntilRoomIsGivenBackOrTheWriterReachesItsFile) {
  AheadBudget budget(100, 4);
  AheadShare held(&budget);
  ASSERT_TRUE(held.admit(1, 100));
  // The writer reaches the file: it goes on, however much it holds.
  std::future<bool> reached = std::async(std::launch::async, [&] { return budget.waitForRoom(2); });
  EXPECT_TRUE(waits(reached));
  budget.reach(2);
  EXPECT_TRUE(reached.get());
  // Room given back: a file further on is admitted.
  std::future<bool> admitted = std::async(std::launch::async, [&] { return budget.admit(5, 60); });
  EXPECT_TRUE(waits(admitted));
  held.holdExactly(30);
  EXPECT_TRUE(admitted.get());
  EXPECT_EQ(90u, budget.used());
  budget.giveBack(60);
  // Nothing held: a run larger than the whole budget begins all the same.
  held = AheadShare();
  EXPECT_EQ(0u, budget.used());
  EXPECT_TRUE(budget.admit(9, 500));
}

TEST(AheadBudget, RoomGoesToTheFileTheWriterComesToFirst) {
  AheadBudget budget(100, 4);
  budget.take(100);
  std::future<bool> earlier = std::async(std::launch::async, [&] { return budget.admit(3, 50); });
  EXPECT_TRUE(waits(earlier));
  std::future<bool> later = std::async(std::launch::async, [&] { return budget.admit(4, 10); });
  // Room for the later file, not for the earlier one: the later one waits behind it.
  budget.giveBack(20);
  EXPECT_TRUE(waits(later));
  EXPECT_TRUE(waits(earlier));
  budget.giveBack(30);
  EXPECT_TRUE(earlier.get());
  EXPECT_TRUE(waits(later));
  // The end wakes it, and tells it that nothing takes what it makes.
  budget.end();
  EXPECT_FALSE(later.get());
  EXPECT_FALSE(budget.waitForRoom(7));
}

}  // namespace
}  // namespace tervale
