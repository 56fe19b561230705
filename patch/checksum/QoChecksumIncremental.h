// The six Make operations of QoChecksum, written once for every digest class
// over an incremental hash state that the class provides. Each call builds its
// own state, so an object holds nothing between calls and may be used from any
// thread. Outputs are written only on success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "patch/checksum/QoChecksum.h"

class QoChecksumIncremental : public QoChecksum {
 public:
  bool MakeBufferDigest(const void* data, size_t length, uint8_t* digest) const override;
  bool MakeBufferHex(const void* data, size_t length, std::string& out) const override;
  bool MakeStringDigest(const std::string& text, uint8_t* digest) const override;
  bool MakeStringHex(const std::string& text, std::string& out) const override;
  // Files are read in binary mode, block by block (never whole into memory).
  // False also when the path names a folder or anything else that is not a
  // regular file, or when the file cannot be opened or read to its end.
  bool MakeFileDigest(const std::string& path, uint8_t* digest) const override;
  bool MakeFileHex(const std::string& path, std::string& out) const override;
  // MakeFileHex of a file that must hold `size` bytes: false, writing
  // nothing, also when the opened file holds another number (which saves
  // opening it once more just to ask its size).
  bool MakeFileHexOfSize(const std::string& path, uint64_t size, std::string& out) const;

  // Several digests of one file, read once: each class's upper-case hex text
  // (as its MakeFileHex gives it) is appended to its output. False, writing
  // nothing, when MakeFileHex would fail.
  struct FileHex {
    const QoChecksumIncremental& checksum;
    std::string& out;
  };
  [[nodiscard]] static bool MakeFileHexes(const std::string& path, std::initializer_list<FileHex> digests);

  // One digest computation: bytes in, raw digest out.
  class State {
   public:
    virtual ~State() = default;
    virtual void Update(const uint8_t* data, size_t length) = 0;
    // Writes DigestSize() bytes.
    virtual void Final(uint8_t* digest) = 0;
    // A state whose digest of two parts can be joined from the parts hashed
    // apart (the CRC) gives a fresh state for a later part; the others give
    // null and take their bytes in order.
    virtual std::unique_ptr<State> NewPart() const { return nullptr; }
    // Continues this state with the `length` bytes that `part` (from
    // NewPart) took.
    virtual void Append(const State& /*part*/, uint64_t /*length*/) {}
  };

  // A digest of bytes that come piece by piece (a file while it downloads):
  // its text is the one MakeFileHex gives for a file of those bytes.
  class Stream {
   public:
    explicit Stream(const QoChecksumIncremental& checksum) : checksum_(checksum), state_(checksum.NewState()) {}
    // Forgets the bytes added so far.
    void Restart() { state_ = checksum_.NewState(); }
    void Add(const uint8_t* data, size_t length) { state_->Update(data, length); }
    // Appends the upper-case hex digest of the bytes added since the start
    // or the last Restart (no bytes: the digest of none), then restarts.
    void AppendHex(std::string& out);

   private:
    const QoChecksumIncremental& checksum_;
    std::unique_ptr<State> state_;
  };

 protected:
  virtual std::unique_ptr<State> NewState() const = 0;
  // Raw digest size in bytes, at most kLargestDigestSize.
  virtual size_t DigestSize() const = 0;

 private:
  // Digest of the file's bytes; false when it cannot be read to its end or
  // does not have the expected size.
  bool DigestFile(const std::string& path, uint8_t* digest, std::optional<uint64_t> expectedSize = std::nullopt) const;
  // Appends the upper-case hex text of a raw digest of this class.
  void AppendDigestHex(const uint8_t* digest, std::string& out) const;
};

// The shared instances of GetMd5Checksum and GetCrcChecksum, for their
// streams and MakeFileHexes.
const QoChecksumIncremental& GetMd5Incremental();
const QoChecksumIncremental& GetCrcIncremental();
