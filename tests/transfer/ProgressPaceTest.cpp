#include <gtest/gtest.h>

#include <cstdint>

#include "transfer/ProgressPace.h"

// One pace through a sequence of samples: the first is reported, then one per
// 100 ms (across the wrap of the tick counter), and the sample that reaches
// the total once, also when an earlier response reached a total of its own;
// Begin makes the next sample a first one.
TEST(ProgressPace, ReportsTheFirstSampleTheTotalAndOnePerInterval) {
  const struct {
    const char* name;
    bool begin;
    uint32_t now;
    int64_t total;
    int64_t received;
    bool due;
  } steps[] = {
      {"first", false, 1000, 5, 1, true},
      {"redirect body reaches its total", false, 1010, 5, 5, true},
      {"file begins", false, 1020, 1000, 10, false},
      {"99 ms after the last report", false, 1109, 1000, 20, false},
      {"100 ms after it", false, 1110, 1000, 30, true},
      {"reaches the total", false, 1120, 1000, 1000, true},
      {"total repeated", false, 1130, 1000, 1000, false},
      {"total repeated 100 ms later", false, 1220, 1000, 1000, true},
      {"next transfer's first", true, 1230, 2000, 10, true},
      {"soon after", false, 1240, 2000, 20, false},
      {"before the wrap", true, 0xFFFFFFC0u, 2000, 30, true},
      {"across the wrap, 99 ms", false, 0x00000023u, 2000, 40, false},
      {"across the wrap, 100 ms", false, 0x00000024u, 2000, 50, true},
  };
  ProgressPace pace;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.begin) pace.Begin();
    EXPECT_EQ(pace.Due(step.now, step.total, step.received), step.due);
  }
}
