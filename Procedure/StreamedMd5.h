// The MD5 text of a downloaded file, computed from its bytes as the
// downloader writes them, so that checking it needs no second read of the
// file. The hashing runs on a thread of its own (BackgroundBytes) for a file
// of a megabyte or more, overlapping the transfer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "patch/checksum/QoChecksumIncremental.h"
#include "transfer/FileBytesObserver.h"
#include "util/BackgroundBytes.h"

class StreamedMd5 final : public FileBytesObserver {
 public:
  StreamedMd5()
      : stream_(GetMd5Incremental()),
        relay_([this](const uint8_t* data, size_t length) { stream_.Add(data, length); }) {}

  void Restart() override;
  void Add(const uint8_t* data, size_t length) override { relay_.Add(data, length); }
  void Complete() override;

  // The upper-case hex text, as MakeFileHex gives it for the file, once the
  // downloader completed the file; empty otherwise.
  const std::string& Text() const { return text_; }

 private:
  QoChecksumIncremental::Stream stream_;
  BackgroundBytes relay_;  // feeds stream_; declared after it, so it ends first
  std::string text_;
};
