#include "patch/LzmaContainer.h"

#include <unistd.h>

#include <atomic>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "util/LzmaRecord.h"

namespace {

struct RecordPlace {
  int64_t position;   // in the container
  uint32_t length;    // of the record
  int64_t decodedAt;  // where its bytes go in the output
  uint32_t decodedLength;
};

// The records of the container, or nothing when it is not made of whole
// records.
std::optional<std::vector<RecordPlace>> FindRecords(int in, int64_t total) {
  std::vector<RecordPlace> records;
  int64_t position = 0;
  int64_t decodedAt = 0;
  while (position != total) {
    uint8_t probe[kLzmaRecordProbeSize];
    if (pread(in, probe, sizeof probe, position) != static_cast<ssize_t>(sizeof probe)) return std::nullopt;
    if (!HasLzmaRecordMagic(probe, sizeof probe)) return std::nullopt;
    const uint32_t length = ReadLittleEndian32(probe + kLzmaRecordLengthOffset);
    if (length < kLzmaRecordHeaderSize || length > total - position || length > kLzmaRecordMaxLength)
      return std::nullopt;
    const uint32_t decodedLength = ReadLittleEndian32(probe + kLzmaRecordDecodedLengthOffset);
    records.push_back({position, length, decodedAt, decodedLength});
    position += length;
    decodedAt += decodedLength;
  }
  return records;
}

// Reads, decodes and writes one record at its place; the buffers are the
// calling thread's.
bool DecodeRecord(int in, int out, const RecordPlace& place, std::vector<uint8_t>& record) {
  record.resize(place.length);
  if (pread(in, record.data(), place.length, place.position) != static_cast<ssize_t>(place.length)) return false;
  const uint8_t* decoded = nullptr;
  size_t decodedLength = 0;
  if (!UnLzmaBuffer(record.data(), place.length, &decoded, &decodedLength)) return false;
  if (decodedLength != place.decodedLength) return false;
  size_t done = 0;
  while (done < decodedLength) {
    const ssize_t wrote = pwrite(out, decoded + done, decodedLength - done, place.decodedAt + done);
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

}  // namespace

bool DecodeLzmaContainer(int in, int64_t total, int out) {
  const std::optional<std::vector<RecordPlace>> records = FindRecords(in, total);
  if (!records) return false;
  std::atomic<size_t> next = 0;
  std::atomic<bool> failed = false;
  const auto decodeSome = [&] {
    std::vector<uint8_t> record;
    for (size_t i = next++; i < records->size() && !failed; i = next++) {
      if (!DecodeRecord(in, out, (*records)[i], record)) failed = true;
    }
  };
  std::optional<std::thread> second;
  if (records->size() > 1 && std::thread::hardware_concurrency() > 1) {
    try {
      second.emplace(decodeSome);
    } catch (const std::system_error&) {
      // No second thread: this one decodes every record.
    }
  }
  decodeSome();
  if (second) second->join();
  return !failed;
}
