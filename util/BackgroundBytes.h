// Bytes handed, in order, to a consumer that runs on a thread of its own, so
// that the consumer's work (a digest) overlaps the producer's (a download
// writing its file): the producer pays for one copy into a block, not for the
// consumer. Until a first block of 1 MiB is full no thread is started, and a
// stream that ends sooner is consumed on the producer's thread at Finish;
// where no thread can be started, the consumer runs on the producer's thread.
//
// One producer thread calls Add and Finish; the consumer is called on one
// thread at a time, in the order of the bytes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class BackgroundBytes {
 public:
  using Consumer = std::function<void(const uint8_t* data, size_t size)>;

  explicit BackgroundBytes(Consumer consumer);
  // Finish.
  ~BackgroundBytes();
  BackgroundBytes(const BackgroundBytes&) = delete;
  BackgroundBytes& operator=(const BackgroundBytes&) = delete;

  void Add(const void* data, size_t size);
  // Returns once the consumer has had every byte added so far; the object
  // may then take more bytes.
  void Finish();

 private:
  using Block = std::vector<uint8_t>;

  // Queues the full block for the consumer (starting its thread on the
  // first one) and takes another, waiting while the consumer is four blocks
  // behind.
  void HandOver();
  void ConsumeLoop();

  const Consumer consumer_;
  Block filling_;  // producer's block

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> queued_;  // full blocks in order, guarded by mutex_
  std::vector<Block> free_;   // blocks to reuse, guarded by mutex_
  bool busy_ = false;         // the consumer works on a block, guarded by mutex_
  bool ending_ = false;       // the thread is to end once the queue is empty, guarded by mutex_
  std::thread thread_;        // producer's
};
