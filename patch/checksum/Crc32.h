// CRC-32 of zlib and zip (reflected polynomial 0xEDB88320, inverted before
// and after), fast on processors with 512-bit carry-less multiplication.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC of the bytes so far (`crc`, 0 for none) followed by `length` more.
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t length);

// The CRC of bytes A followed by B from the CRC of A, that of B and B's length.
uint32_t Crc32Combine(uint32_t first, uint32_t second, uint64_t secondLength);
