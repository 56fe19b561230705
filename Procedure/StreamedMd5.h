// The MD5 text of a downloaded file, computed from its bytes as the
// downloader writes them, so that checking it needs no second read of the
// file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "patch/checksum/QoChecksumIncremental.h"
#include "transfer/FileBytesObserver.h"

class StreamedMd5 final : public FileBytesObserver {
 public:
  StreamedMd5() : stream_(GetMd5Incremental()) {}

  void Restart() override;
  void Add(const uint8_t* data, size_t length) override { stream_.Add(data, length); }
  void Complete() override;

  // The upper-case hex text, as MakeFileHex gives it for the file, once the
  // downloader completed the file; empty otherwise.
  const std::string& Text() const { return text_; }

 private:
  QoChecksumIncremental::Stream stream_;
  std::string text_;
};
