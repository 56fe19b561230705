/*
 * Feeds the first bytes of a file already on disk to a FileBytesObserver, read in blocks of at
 * most one mebibyte.
 */
#include "transfer/FileBytesObserver.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/SystemPath.h"

namespace {

constexpr size_t kReadBlock = size_t{1} << 20;

// Lets the unique_ptr close the file on every return path, including a short read.
struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool AddFileBytes(FileBytesObserver& observer, const std::string& path, uint64_t length) {
  const std::unique_ptr<std::FILE, CloseFile> file(std::fopen(ToSystemPath(path).c_str(), "rb"));
  if (!file) return false;
  // The buffer is the smaller of length and a block: 300 bytes for a 300-byte request. A zero
  // length allocates an empty buffer, skips the loop and returns true.
  const auto block = std::make_unique<uint8_t[]>(static_cast<size_t>(std::min<uint64_t>(length, kReadBlock)));
  while (length > 0) {
    const auto wanted = static_cast<size_t>(std::min<uint64_t>(length, kReadBlock));
    if (std::fread(block.get(), 1, wanted, file.get()) != wanted) return false;
    observer.Add(block.get(), wanted);
    length -= wanted;
  }
  return true;
}
