/*
 * Gathers bytes into 1 MiB blocks and passes each full block to the consumer on a worker thread,
 * which is started by the first full block. Add fills the current block, and HandOver queues it
 * and waits while too many blocks are outstanding. Finish lets the worker drain the queue, joins
 * it, and then passes on the partial last block. If no thread can be started, the block is
 * consumed on the caller's thread. Consumed blocks are kept in free_ for reuse until Finish.
 */
#include "util/BackgroundBytes.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

namespace {

constexpr size_t kBlockSize = 1024 * 1024;
// Blocks in flight at most: the producer waits when the consumer is this far
// behind, so memory stays bounded whatever the speeds.
constexpr size_t kMaxBlocks = 4;

}  // namespace

BackgroundBytes::BackgroundBytes(Consumer consumer) : consumer_(std::move(consumer)) {}

BackgroundBytes::~BackgroundBytes() { Finish(); }

void BackgroundBytes::Add(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    if (filling_.capacity() < kBlockSize) filling_.reserve(kBlockSize);
    // Example: with 1,000,000 bytes already in the block and 100,000 more added, 48,576 fill it
    // and it is handed over. The other 51,424 start the next block.
    const size_t piece = std::min(size, kBlockSize - filling_.size());
    filling_.insert(filling_.end(), bytes, bytes + piece);
    bytes += piece;
    size -= piece;
    if (filling_.size() == kBlockSize) HandOver();
  }
}

void BackgroundBytes::HandOver() {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { ConsumeLoop(); });
    } catch (const std::system_error&) {
      // No thread: the block is consumed here.
      lock.unlock();
      consumer_(filling_.data(), filling_.size());
      filling_.clear();
      return;
    }
  }
  queued_.push_back(std::move(filling_));
  changed_.notify_all();
  // The block being consumed counts too, so at most kMaxBlocks blocks are queued or in use when
  // this returns.
  changed_.wait(lock, [this] { return queued_.size() + (busy_ ? 1 : 0) < kMaxBlocks; });
  if (free_.empty()) {
    filling_ = Block();
  } else {
    filling_ = std::move(free_.back());
    free_.pop_back();
  }
  filling_.clear();
}

void BackgroundBytes::ConsumeLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queued_.empty() || ending_; });
    // The queue is empty here only once ending_ is set, so every queued block is consumed before
    // the thread returns.
    if (queued_.empty()) return;
    Block block = std::move(queued_.front());
    queued_.pop_front();
    busy_ = true;
    lock.unlock();
    consumer_(block.data(), block.size());
    lock.lock();
    busy_ = false;
    free_.push_back(std::move(block));
    changed_.notify_all();
  }
}

void BackgroundBytes::Finish() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
      changed_.notify_all();
    }
    thread_.join();
    std::lock_guard lock(mutex_);
    // ending_ is reset so a later full block can start a new thread through HandOver.
    ending_ = false;
    free_.clear();
  }
  // The last bytes, fewer than a block, follow the queued ones here.
  if (!filling_.empty()) consumer_(filling_.data(), filling_.size());
  filling_.clear();
}
