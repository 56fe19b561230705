#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "util/BackgroundBytes.h"

namespace {

constexpr size_t kMiB = 1024 * 1024;

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  return bytes;
}

// The consumer gets every byte once, in order, whatever the pieces; a stream
// shorter than a block is consumed on the producer's thread, a longer one on
// the object's own; after Finish the object takes a new stream.
TEST(BackgroundBytes, TheConsumerGetsEveryByteInOrderOnItsOwnThreadOnceABlockIsFull) {
  struct Case {
    size_t size;
    size_t piece;
    bool ownThread;
  };
  for (const Case& c : {Case{0, 1, false}, Case{1000, 7, false}, Case{kMiB - 1, kMiB, false}, Case{kMiB, kMiB, true},
                        Case{9 * kMiB + 5, 65537, true}, Case{6 * kMiB, 3 * kMiB, true}}) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes in pieces of " + std::to_string(c.piece));
    const std::string input = Pattern(c.size);
    std::string received;
    std::atomic<bool> elsewhere = false;
    const std::thread::id producer = std::this_thread::get_id();
    BackgroundBytes relay([&](const uint8_t* data, size_t size) {
      if (std::this_thread::get_id() != producer) elsewhere = true;
      // A slow consumer: the producer has to wait for free blocks.
      if (c.size > 8 * kMiB) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      received.append(reinterpret_cast<const char*>(data), size);
    });
    for (int stream = 0; stream < 2; ++stream) {
      received.clear();
      for (size_t at = 0; at < input.size(); at += c.piece) {
        relay.Add(input.data() + at, std::min(c.piece, input.size() - at));
      }
      relay.Finish();
      EXPECT_TRUE(received == input) << "stream " << stream;
      EXPECT_EQ(elsewhere.load(), c.ownThread);
    }
  }
}

}  // namespace
