// The ordered pipeline hands results back in the order the work was given, whatever
// number of threads it could start, none included: the taker then runs each piece
// itself. A piece that throws is rethrown where its result would have come.
#include "run/ordered_pipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace tervale {
namespace {

TEST(OrderedPipeline, ResultsComeInOrderWithAnyNumberOfThreads) {
  for (const int threads : {0, 1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const std::thread::id taker = std::this_thread::get_id();
    OrderedPipeline<int, std::pair<int, bool>> pipeline(threads, 4, [taker](int& piece) {
      if (piece == 7) throw std::runtime_error("piece 7");
      // Later pieces finish sooner, so that order is not kept by chance.
      std::this_thread::sleep_for(std::chrono::microseconds(200 * (9 - piece % 10)));
      return std::make_pair(piece * 10, std::this_thread::get_id() == taker);
    });
    std::thread giver([&] {
      for (int piece = 0; piece < 12; ++piece) {
        if (!pipeline.give(piece)) break;
      }
      pipeline.close();
    });
    for (int expected = 0; expected < 7; ++expected) {
      const std::optional<std::pair<int, bool>> result = pipeline.take();
      ASSERT_TRUE(result);
      EXPECT_EQ(expected * 10, result->first);
      EXPECT_EQ(threads == 0, result->second) << "piece " << expected << " ran on the taker's thread";
    }
    EXPECT_THROW(pipeline.take(), std::runtime_error);
    for (int expected = 8; expected < 12; ++expected) EXPECT_EQ(expected * 10, pipeline.take()->first);
    EXPECT_FALSE(pipeline.take());
    giver.join();
  }
}

TEST(OrderedPipeline, ThreadsStartedLaterTakeTheWorkGivenBefore) {
  OrderedPipeline<int, int> pipeline(0, 8, [](int& piece) { return piece + 1; });
  for (int piece = 0; piece < 5; ++piece) ASSERT_TRUE(pipeline.give(piece));
  EXPECT_EQ(2, pipeline.startThreads(2));
  pipeline.close();
  for (int expected = 1; expected <= 5; ++expected) EXPECT_EQ(expected, pipeline.take());
  EXPECT_FALSE(pipeline.take());
}

}  // namespace
}  // namespace tervale
