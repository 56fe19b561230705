// An observer of the bytes of a downloaded file, in order from its first
// byte, as the downloader writes them: a caller that needs a digest of the
// file gets it from the transfer itself instead of reading the file again.
//
// Calls come on the downloading thread during Start. A transfer may begin the
// file again (a whole answer after bytes held or refused), which Restart
// announces. Complete comes only when the file is at its local path and its
// bytes are exactly those added since the last Restart; without it the
// observer has seen no whole file (the downloader cannot observe, or the
// transfer failed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class FileBytesObserver {
 public:
  virtual ~FileBytesObserver() = default;

  // The file begins again at its first byte: the bytes added so far are not
  // its.
  virtual void Restart() = 0;
  // The file's next `length` bytes.
  virtual void Add(const uint8_t* data, size_t length) = 0;
  // The file is complete at its local path with the bytes added since the
  // last Restart.
  virtual void Complete() = 0;
};

// Adds the first `length` bytes of the file at `path` (the system's form) to
// `observer`, read block by block. False when the file cannot be opened or
// ends before them; the observer may then have some of them.
[[nodiscard]] bool AddFileBytes(FileBytesObserver& observer, const std::string& path, uint64_t length);
