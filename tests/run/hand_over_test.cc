// The hand-over queue between two threads: items come out in the order they went in,
// the giver waits while it is full and never holds more than its capacity, close()
// lets the taker empty it, cancel() wakes both sides at once.
#include "run/hand_over.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace tervale {
namespace {

TEST(HandOver, ItemsComeInOrderAndNeverMoreThanItsCapacityWait) {
  HandOver<int> queue(3);
  std::atomic<int> given{0};
  std::thread giver([&] {
    for (int i = 0; i < 200; ++i) {
      if (!queue.give(i)) return;
      given.store(i + 1);
    }
    queue.close();
  });
  // Before anything is taken, the giver is held at the capacity.
  while (given.load() < 3) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(3, given.load());
  std::vector<int> taken;
  while (std::optional<int> item = queue.take()) taken.push_back(*item);
  giver.join();
  ASSERT_EQ(200u, taken.size());
  for (int i = 0; i < 200; ++i) EXPECT_EQ(i, taken[static_cast<std::size_t>(i)]);
  EXPECT_FALSE(queue.give(1)) << "nothing is given after close";
}

TEST(HandOver, CancelWakesAWaitingGiverAndTakerAndDropsWhatIsHeld) {
  HandOver<int> full(1);
  ASSERT_TRUE(full.give(1));
  std::atomic<bool> gave{true};
  std::thread giver([&] { gave.store(full.give(2)); });
  HandOver<int> empty(1);
  std::atomic<bool> took{true};
  std::thread taker([&] { took.store(empty.take().has_value()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  full.cancel();
  empty.cancel();
  giver.join();
  taker.join();
  EXPECT_FALSE(gave.load());
  EXPECT_FALSE(took.load());
  EXPECT_FALSE(full.take()) << "what was held is dropped";
}

}  // namespace
}  // namespace tervale
