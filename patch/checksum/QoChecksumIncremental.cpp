#include "patch/checksum/QoChecksumIncremental.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/AsciiText.h"
#include "platform/SystemPath.h"

namespace {

// Read block of the file forms, reused for the whole file.
constexpr size_t kReadBlock = 1024 * 1024;
// Files above this size are read ahead on a helper thread.
constexpr uint64_t kReadAheadThreshold = 4 * kReadBlock;

using DigestBytes = std::array<uint8_t, QoChecksum::kLargestDigestSize>;
using Block = std::unique_ptr<uint8_t[]>;

// Closes the descriptor at the end of the scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// One read(2), repeated when interrupted: bytes read, 0 at the end, -1 on error.
ssize_t ReadBlock(int fd, uint8_t* block, size_t size) {
  for (;;) {
    ssize_t got = read(fd, block, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

struct FreeMemory {
  void operator()(uint8_t* memory) const { std::free(memory); }
};

// The two read blocks of the calling thread, aligned to the block size, kept
// for the thread's life: a check of many files would otherwise get fresh
// pages from the kernel for every file (malloc gives large blocks back when
// they are freed), and on a virtual machine those page faults cost more
// than reading the files. Null when the memory cannot be had.
uint8_t* ThreadBlocks() {
  // read(2) into blocks that malloc placed at an arbitrary page took three
  // times as long for a file in the page cache (0.6 s against 0.2 s per GiB).
  thread_local const std::unique_ptr<uint8_t, FreeMemory> blocks(
      static_cast<uint8_t*>(std::aligned_alloc(kReadBlock, 2 * kReadBlock)));
  return blocks.get();
}

// Feeds the file (`size` bytes when it was opened) to the state block by
// block on the calling thread. A read that comes up short just where the
// file ended when it was opened is the end: a file that grew since fills
// the block, and asking once more would only confirm the end (one system
// call fewer for every small file a check reads).
bool HashSequentially(int fd, uint64_t size, size_t blockSize, QoChecksumIncremental::State& state) {
  Block own;
  uint8_t* block = ThreadBlocks();
  if (block == nullptr) {
    own.reset(new uint8_t[blockSize]);
    block = own.get();
  }
  uint64_t total = 0;
  for (;;) {
    ssize_t got = ReadBlock(fd, block, blockSize);
    if (got <= 0) return got == 0;
    state.Update(block, static_cast<size_t>(got));
    total += static_cast<uint64_t>(got);
    if (total == size && static_cast<size_t>(got) < blockSize) return true;
  }
}

// pread(2), repeated when interrupted: bytes read, 0 at the end, -1 on error.
ssize_t ReadBlockAt(int fd, uint8_t* block, size_t size, uint64_t offset) {
  for (;;) {
    ssize_t got = pread(fd, block, size, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) return got;
  }
}

constexpr uint64_t kToTheEnd = UINT64_MAX;

// Feeds the bytes from `offset` up to `end` (kToTheEnd: to wherever the file
// ends) to the state, read into `block`: the number of bytes fed, or -1 on a
// read error or when the file ends before `end`.
int64_t HashFrom(int fd, uint64_t offset, uint64_t end, uint8_t* block, QoChecksumIncremental::State& state) {
  const uint64_t start = offset;
  while (offset < end) {
    ssize_t got = ReadBlockAt(fd, block, static_cast<size_t>(std::min<uint64_t>(kReadBlock, end - offset)), offset);
    if (got < 0) return -1;
    if (got == 0) return end == kToTheEnd ? static_cast<int64_t>(offset - start) : -1;
    state.Update(block, static_cast<size_t>(got));
    offset += static_cast<uint64_t>(got);
  }
  return static_cast<int64_t>(offset - start);
}

// For a state that joins parts (the CRC): the first half of the file is
// hashed on the calling thread and the rest on a helper at the same time,
// each read into one of the two blocks, so both processors copy and hash.
// For a file in the page cache this takes about half the time of one
// thread, and two threads passing blocks gain little: the copy out of the
// page cache costs as much as the hashing.
bool HashInHalves(int fd, uint64_t size, uint8_t* blocks, QoChecksumIncremental::State& state,
                  QoChecksumIncremental::State& part) {
  const uint64_t middle = size / 2 / kReadBlock * kReadBlock;
  int64_t partBytes = -1;
  auto hashPart = [&] { partBytes = HashFrom(fd, middle, kToTheEnd, blocks + kReadBlock, part); };
  std::thread helper;
  try {
    helper = std::thread(hashPart);
  } catch (const std::system_error&) {
    hashPart();  // no thread: the parts one after the other
  }
  const bool firstRead = HashFrom(fd, 0, middle, blocks, state) >= 0;
  if (helper.joinable()) helper.join();
  if (!firstRead || partBytes < 0) return false;
  state.Append(part, static_cast<uint64_t>(partBytes));
  return true;
}

// Two blocks passed between a reader thread and the hashing thread, so that
// the next block is read while the current one is hashed: a large file then
// costs about the slower of reading and hashing instead of their sum.
class ReadAhead {
 public:
  // Throws std::system_error when the blocks or the thread cannot be had.
  explicit ReadAhead(int fd) : fd_(fd), memory_(ThreadBlocks()) {
    if (memory_ == nullptr) throw std::system_error(ENOMEM, std::generic_category());
    reader_ = std::thread([this] { ReadLoop(); });
  }
  ~ReadAhead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    reader_.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  bool Hash(QoChecksumIncremental::State& state) {
    for (size_t k = 0;; k ^= 1) {
      Slot& slot = slots_[k];
      ssize_t got;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return slot.full; });
        got = slot.size;
      }
      if (got <= 0) return got == 0;
      state.Update(BlockAt(k), static_cast<size_t>(got));
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.full = false;
      }
      changed_.notify_all();
    }
  }

 private:
  uint8_t* BlockAt(size_t k) const { return memory_ + k * kReadBlock; }
  struct Slot {
    ssize_t size = 0;
    bool full = false;  // holds data the hashing thread has not taken yet
  };

  void ReadLoop() {
    for (size_t k = 0;; k ^= 1) {
      Slot& slot = slots_[k];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || !slot.full; });
        if (stop_) return;
      }
      ssize_t got = ReadBlock(fd_, BlockAt(k), kReadBlock);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.size = got;
        slot.full = true;
      }
      changed_.notify_all();
      if (got <= 0) return;
    }
  }

  const int fd_;
  uint8_t* const memory_;  // the hashing thread's blocks
  Slot slots_[2];
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::thread reader_;
};

// Feeds the whole file to the state, whatever its size was at the start
// (every strategy reads to the end, in case the file grew meanwhile).
bool HashContents(int fd, uint64_t size, QoChecksumIncremental::State& state) {
  // A small file needs no larger buffer than its size (+1 to see its end).
  if (size <= kReadAheadThreshold) return HashSequentially(fd, size, std::min<uint64_t>(size + 1, kReadBlock), state);
  uint8_t* blocks = ThreadBlocks();
  if (std::unique_ptr<QoChecksumIncremental::State> part = state.NewPart(); part && blocks != nullptr) {
    return HashInHalves(fd, size, blocks, state, *part);
  }
  std::optional<ReadAhead> reader;
  try {
    reader.emplace(fd);
  } catch (const std::system_error&) {
    return HashSequentially(fd, size, kReadBlock, state);  // no thread or memory for it
  }
  return reader->Hash(state);
}

// The size a file must have to be hashed, or none to hash any.
using ExpectedSize = std::optional<uint64_t>;

// Feeds the bytes of the file at `path` to the state; false when the path is
// empty, not a regular file, not of the expected size, or the file cannot be
// read to its end.
bool HashFile(const std::string& path, QoChecksumIncremental::State& state, ExpectedSize expected = std::nullopt) {
  if (path.empty()) return false;
  // O_NONBLOCK: a FIFO in the file's place must not hang the caller; it is
  // refused below like every other non-regular file.
  FileDescriptor file(open(ToSystemPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return false;
  struct stat info;
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const auto size = static_cast<uint64_t>(info.st_size);
  if (expected && *expected != size) return false;
  // A small file is read in one or two calls, for which the advice would
  // cost as much as the reading.
  if (size > kReadAheadThreshold) posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return HashContents(file.get(), size, state);
}

// One read of a file for several digests: every block goes to each stream.
// Its Final is never called; each stream gives its own text.
class StreamFanOut final : public QoChecksumIncremental::State {
 public:
  explicit StreamFanOut(std::vector<QoChecksumIncremental::Stream>& streams) : streams_(streams) {}
  void Update(const uint8_t* data, size_t length) override {
    for (QoChecksumIncremental::Stream& stream : streams_) stream.Add(data, length);
  }
  void Final(uint8_t*) override {}

 private:
  std::vector<QoChecksumIncremental::Stream>& streams_;
};

}  // namespace

bool QoChecksumIncremental::MakeBufferDigest(const void* data, size_t length, uint8_t* digest) const {
  if (data == nullptr || length == 0 || digest == nullptr) return false;
  auto state = NewState();
  state->Update(static_cast<const uint8_t*>(data), length);
  state->Final(digest);
  return true;
}

bool QoChecksumIncremental::MakeBufferHex(const void* data, size_t length, std::string& out) const {
  DigestBytes digest;
  if (!MakeBufferDigest(data, length, digest.data())) return false;
  AppendDigestHex(digest.data(), out);
  return true;
}

bool QoChecksumIncremental::MakeStringDigest(const std::string& text, uint8_t* digest) const {
  return MakeBufferDigest(text.data(), text.size(), digest);
}

bool QoChecksumIncremental::MakeStringHex(const std::string& text, std::string& out) const {
  return MakeBufferHex(text.data(), text.size(), out);
}

bool QoChecksumIncremental::MakeFileDigest(const std::string& path, uint8_t* digest) const {
  if (digest == nullptr) return false;
  DigestBytes result;
  if (!DigestFile(path, result.data())) return false;
  std::copy_n(result.begin(), DigestSize(), digest);
  return true;
}

bool QoChecksumIncremental::MakeFileHex(const std::string& path, std::string& out) const {
  DigestBytes digest;
  if (!DigestFile(path, digest.data())) return false;
  AppendDigestHex(digest.data(), out);
  return true;
}

bool QoChecksumIncremental::MakeFileHexOfSize(const std::string& path, uint64_t size, std::string& out) const {
  DigestBytes digest;
  if (!DigestFile(path, digest.data(), size)) return false;
  AppendDigestHex(digest.data(), out);
  return true;
}

bool QoChecksumIncremental::MakeFileHexes(const std::string& path, std::initializer_list<FileHex> digests) {
  std::vector<Stream> streams;
  streams.reserve(digests.size());
  for (const FileHex& digest : digests) streams.emplace_back(digest.checksum);
  StreamFanOut fanOut(streams);
  if (!HashFile(path, fanOut)) return false;
  auto stream = streams.begin();
  for (const FileHex& digest : digests) (stream++)->AppendHex(digest.out);
  return true;
}

bool QoChecksumIncremental::DigestFile(const std::string& path, uint8_t* digest,
                                       std::optional<uint64_t> expectedSize) const {
  auto state = NewState();
  if (!HashFile(path, *state, expectedSize)) return false;
  state->Final(digest);
  return true;
}

void QoChecksumIncremental::AppendDigestHex(const uint8_t* digest, std::string& out) const {
  AppendHex(out, digest, DigestSize(), true);
}

void QoChecksumIncremental::Stream::AppendHex(std::string& out) {
  DigestBytes digest;
  state_->Final(digest.data());
  checksum_.AppendDigestHex(digest.data(), out);
  Restart();
}
