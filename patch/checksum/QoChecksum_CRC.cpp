/*
 * Supplies the CRC digest's incremental state. Bytes feed a running CRC-32, parts hashed apart are
 * joined with Crc32Combine, and Final writes the value least significant byte first.
 */
#include "patch/checksum/QoChecksum_CRC.h"

#include "patch/checksum/Crc32.h"

namespace {

class CrcState final : public QoChecksumIncremental::State {
 public:
  void Update(const uint8_t* data, size_t length) override { crc_ = Crc32Update(crc_, data, length); }
  std::unique_ptr<State> NewPart() const override { return std::make_unique<CrcState>(); }
  void Append(const State& part, uint64_t length) override {
    crc_ = Crc32Combine(crc_, static_cast<const CrcState&>(part).crc_, length);
  }
  void Final(uint8_t* digest) override {
    // Byte i holds bits 8i to 8i+7 of the CRC.
    for (size_t i = 0; i < QoChecksum_CRC::kDigestSize; ++i) digest[i] = static_cast<uint8_t>(crc_ >> (8 * i));
  }

 private:
  uint32_t crc_ = 0;  // Crc32Update applies the initial and final inversion itself
};

}  // namespace

std::unique_ptr<QoChecksumIncremental::State> QoChecksum_CRC::NewState() const { return std::make_unique<CrcState>(); }
