#include "patch/checksum/Crc32.h"

#include <immintrin.h>
#include <libdeflate.h>
#include <zlib.h>

// Long inputs are folded 16 bytes at a time with carry-less multiplication:
// a 16-byte lane standing for the polynomial R moves d bytes forward as
// R * x^(8d) mod P, which two 64x32-bit products give, and is added (xor)
// to the lane that is there. Sixteen lanes in four 512-bit registers take
// 256 bytes a round; at the end they fold into one lane, whose 16 bytes and
// the last bytes are an input with the same CRC, left to libdeflate (about
// 14 GB/s against 40 here on the machines we measured).

namespace {

constexpr uint64_t kPolynomial = 0x104C11DB7;  // x^32 + ... + 1, not reflected
constexpr size_t kRoundBytes = 256;

constexpr uint32_t Reverse32(uint32_t value) {
  uint32_t reversed = 0;
  for (int bit = 0; bit < 32; ++bit) reversed |= ((value >> bit) & 1u) << (31 - bit);
  return reversed;
}

// x^n mod P, bit-reflected into the upper half of a 64-bit lane: the form
// whose carry-less product with a reflected 64-bit lane is the reflected
// product shifted by one bit, which the exponent's -1 below makes up for.
constexpr uint64_t ReflectedPower(unsigned n) {
  uint64_t remainder = 1;
  for (unsigned i = 0; i < n; ++i) {
    remainder <<= 1;
    if (remainder & (uint64_t{1} << 32)) remainder ^= kPolynomial;
  }
  return uint64_t{Reverse32(static_cast<uint32_t>(remainder))} << 32;
}

// The multipliers that move a lane `distance` bytes forward: its first 8
// bytes (the higher powers) by x^(8d+64), its last 8 by x^(8d).
struct FoldBy {
  uint64_t first;
  uint64_t last;
  constexpr explicit FoldBy(unsigned distance)
      : first(ReflectedPower(8 * distance + 63)), last(ReflectedPower(8 * distance - 1)) {}
};

// Evaluated by the compiler: the loops use them as literals.
constexpr FoldBy kByRound(kRoundBytes), kBy64(64), kBy48(48), kBy32(32), kBy16(16);

#define CRC32_WIDE_TARGET __attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1")))

CRC32_WIDE_TARGET inline __m128i Fold(__m128i lane, FoldBy by, __m128i next) {
  const __m128i k = _mm_set_epi64x(static_cast<long long>(by.last), static_cast<long long>(by.first));
  return _mm_ternarylogic_epi64(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11), next, 0x96);
}

CRC32_WIDE_TARGET inline __m512i Fold(__m512i lanes, FoldBy by, __m512i next) {
  const auto first = static_cast<long long>(by.first), last = static_cast<long long>(by.last);
  const __m512i k = _mm512_set_epi64(last, first, last, first, last, first, last, first);
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(lanes, k, 0x00), _mm512_clmulepi64_epi128(lanes, k, 0x11),
                                   next, 0x96);
}

// For length >= 2 * kRoundBytes.
CRC32_WIDE_TARGET uint32_t FoldedCrc32(uint32_t crc, const uint8_t* data, size_t length) {
  __m512i lanes[4];
  for (int i = 0; i < 4; ++i) lanes[i] = _mm512_loadu_si512(data + 64 * i);
  // The running CRC, uninverted, enters as an xor into the first 4 bytes.
  lanes[0] = _mm512_xor_si512(lanes[0], _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(~crc))));
  data += kRoundBytes;
  length -= kRoundBytes;
  for (; length >= kRoundBytes; data += kRoundBytes, length -= kRoundBytes) {
    for (int i = 0; i < 4; ++i) lanes[i] = Fold(lanes[i], kByRound, _mm512_loadu_si512(data + 64 * i));
  }
  __m512i all = lanes[0];
  for (int i = 1; i < 4; ++i) all = Fold(all, kBy64, lanes[i]);
  alignas(64) __m128i four[4];
  _mm512_store_si512(four, all);
  __m128i one = Fold(four[0], kBy48, four[3]);
  one = Fold(four[1], kBy32, one);
  one = Fold(four[2], kBy16, one);
  uint8_t folded[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), one);
  // The folded lane stands for everything before it with the CRC entered,
  // so it is hashed from an uninverted zero (libdeflate's ~0xFFFFFFFF).
  return libdeflate_crc32(libdeflate_crc32(0xFFFFFFFFu, folded, sizeof folded), data, length);
}

bool HasWideFolding() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("vpclmulqdq");
}

}  // namespace

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t length) {
  static const bool wide = HasWideFolding();
  if (!wide || length < 2 * kRoundBytes) return libdeflate_crc32(crc, data, length);
  return FoldedCrc32(crc, data, length);
}

uint32_t Crc32Combine(uint32_t first, uint32_t second, uint64_t secondLength) {
  return static_cast<uint32_t>(crc32_combine64(first, second, static_cast<z_off64_t>(secondLength)));
}
