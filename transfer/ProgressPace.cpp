#include "transfer/ProgressPace.h"

bool ProgressPace::Due(uint32_t now, int64_t total, int64_t received) {
  // Reaching the total is reported once; libcurl repeats that sample while
  // the transfer ends. An earlier response (a followed redirect) may have
  // reached a total of its own.
  const bool reachesTotal = received == total && (received_ != received || total_ != total);
  const bool due = !reported_ || reachesTotal || now - tick_ >= static_cast<uint32_t>(kInterval.count());
  if (!due) return false;
  reported_ = true;
  tick_ = now;
  total_ = total;
  received_ = received;
  return true;
}
