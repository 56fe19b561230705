// How often a transfer reports its progress to its window: each report is a
// synchronous send that holds the downloading thread until the window thread
// has handled it, so reports come at the rate a person can see rather than
// once per received piece. The first sample of a transfer and the one that
// reaches its total are always reported, so the bar starts at once and ends
// at 100 %.
#pragma once

#include <chrono>
#include <cstdint>

class ProgressPace {
 public:
  // Reports between the first and the last are this far apart at least.
  static constexpr std::chrono::milliseconds kInterval{100};

  // A new transfer: its next sample is its first.
  void Begin() { *this = ProgressPace(); }
  // Whether the sample (`total`, `received`) taken at tick `now` (ms) is to
  // be reported; a sample that is becomes the last report.
  [[nodiscard]] bool Due(uint32_t now, int64_t total, int64_t received);

 private:
  bool reported_ = false;
  uint32_t tick_ = 0;  // of the last report
  int64_t total_ = 0;
  int64_t received_ = 0;
};
