/*
 * Checks the step from a day's sums and highest values to its means, highest wind and gust. Each
 * test sets just the fields that step reads on a fresh day, so no records are needed. A mean needs
 * four values, and winds too far from the mean or from each other become missing.
 */
#include "summary/daily_means.h"

#include "support/day_fixture.h"

namespace tervale {
namespace {

using testing::freshDay;

TEST(DailyMeans, FormedFromFourValuesNotThree) {
  auto day = freshDay();
  day->tempSum = 200.0f;
  day->tempCount = 4;
  day->dewPointSum = 120.0f;
  day->dewPointCount = 3;
  computeDailyMeans(*day);
  // Clearing comes after the means are formed, because it looks at which of them are missing. The
  // dew point sum would give 40.0 over three values, but three are too few, so its count drops to
  // 0.
  clearCountsOfMissingMeans(*day);
  EXPECT_SAME_FLOAT(50.0f, day->meanTemp);
  EXPECT_EQ(4, day->tempCount);
  EXPECT_EQ(kMissingTemp, day->meanDewPoint);
  EXPECT_EQ(0, day->dewPointCount);
}

TEST(DailyWinds, GustAndHighestWindChecks) {
  struct Case {
    const char* what;
    float mean, maxWind, maxGust, maxSupplementary;
    float expectMaxWind, expectGust;
  };
  // The limits themselves are refused: 50 - 10 = 40 loses the highest wind, 70 - 30 = 40 the gust.
  // In the case with a gust of 92.0, it is 82 over the mean but 37 over the highest wind, so the
  // limit against the mean decides.
  const Case cases[] = {
      {"supplementary wind above the gust group is the gust", 10.0f, 20.0f, 25.0f, 30.0f, 20.0f, 30.0f},
      {"a gust equal to the highest wind is refused", 10.0f, 20.0f, 20.0f, 0.0f, 20.0f, kMissingSpeed},
      {"a gust just above the highest wind stays", 10.0f, 20.0f, 20.1f, 0.0f, 20.0f, 20.1f},
      {"no gust at all", 10.0f, 20.0f, 0.0f, 0.0f, 20.0f, kMissingSpeed},
      {"missing mean rejects highest wind and gust", kMissingSpeed, 15.0f, 30.0f, 0.0f, kMissingSpeed,
       kMissingSpeed},
      {"highest wind 40 over the mean is refused, the gust stays", 10.0f, 50.0f, 55.0f, 0.0f, kMissingSpeed,
       55.0f},
      {"gust 80 over the mean is refused with the highest wind", 10.0f, 55.0f, 92.0f, 0.0f, kMissingSpeed,
       kMissingSpeed},
      {"gust 40 over the highest wind is refused", 10.0f, 30.0f, 70.0f, 0.0f, 30.0f, kMissingSpeed},
      {"calm day keeps its mean, loses highest wind and gust", 0.0f, 0.0f, 0.0f, 0.0f, kMissingSpeed,
       kMissingSpeed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto day = freshDay();
    day->meanWindSpeed = c.mean;
    day->maxWindSpeed = c.maxWind;
    day->maxGust = c.maxGust;
    day->maxSupplementaryWind = c.maxSupplementary;
    deriveDailyWinds(*day);
    EXPECT_SAME_FLOAT(c.expectMaxWind, day->maxWindSpeed);
    EXPECT_SAME_FLOAT(c.expectGust, day->dayGust);
    EXPECT_SAME_FLOAT(c.mean, day->meanWindSpeed);
  }
}

TEST(DailyWinds, DifferencesAreFormedBeforeAnyRejection) {
  auto day = freshDay();
  day->meanWindSpeed = 10.0f;
  day->maxWindSpeed = 20.0f;
  day->maxGust = 25.0f;
  day->maxSupplementaryWind = 30.0f;
  deriveDailyWinds(*day);
  // The gust is the larger of 25.0 and 30.0, hence 30 - 10 = 20 over the mean and 30 - 20 = 10
  // over the highest wind.
  EXPECT_SAME_FLOAT(10.0f, day->maxWindExcess);
  EXPECT_SAME_FLOAT(20.0f, day->gustExcess);
  EXPECT_SAME_FLOAT(10.0f, day->gustOverMaxWind);
}

}  // namespace
}  // namespace tervale
