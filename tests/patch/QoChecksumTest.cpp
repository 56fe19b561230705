/*
 * Checks the CRC, MD5, SHA1 and SHA256 checksum objects reached through shared getters. Each must
 * give the same digest from a buffer, a string or a file, as hex text or raw bytes; only SHA1's
 * string text is lower case. Refused inputs must leave every output untouched. Large files are
 * checked against the md5sum, sha1sum and sha256sum tools and against a bit-by-bit CRC-32 written
 * here. The incremental streams and the one-read-for-two-digests path must match the texts
 * MakeFileHex gives, and Crc32Update and Crc32Combine are tested across lengths, offsets and
 * splits.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "patch/checksum/Crc32.h"
#include "patch/checksum/QoChecksum.h"
#include "patch/checksum/QoChecksumIncremental.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBytes.h"

using testsupport::CurrentDirScope;
using testsupport::RandomBytes;
using testsupport::ReadFile;
using testsupport::RunShell;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// One row per algorithm: the getter of its shared instance, its raw digest length in bytes, and
// the value GetType must return (1 for CRC, 3 for each of the three hashes).
struct Algorithm {
  const char* name;
  const QoChecksum& (*get)();
  size_t digestSize;
  int type;
};

const Algorithm kAlgorithms[] = {
    {"CRC", GetCrcChecksum, 4, 1},
    {"MD5", GetMd5Checksum, 16, 3},
    {"SHA1", GetSha1Checksum, 20, 3},
    {"SHA256", GetSha256Checksum, 32, 3},
};

std::string ToUpper(std::string text) {
  // Each char is cast to unsigned char before toupper, since a negative value other than EOF is
  // undefined for it.
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

// Two upper-case digits per byte, high nibble first, so byte 0x2A gives "2A"; upper case is what
// the hex methods produce.
std::string Hex(const uint8_t* bytes, size_t length) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// Bit-by-bit CRC-32 (reflected 0xEDB88320), as an independent reference.
uint32_t ReferenceCrc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    // The mask 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
    // polynomial is XORed in only for set bits and without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Hex text of the CRC, least significant byte first.
std::string CrcText(uint32_t crc) {
  // For the CRC of "123456789", 0xCBF43926, the bytes are 26 39 F4 CB and the text is "2639F4CB",
  // the same text the known-digest cases expect.
  uint8_t bytes[4] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc >> 16),
                      static_cast<uint8_t>(crc >> 24)};
  return Hex(bytes, 4);
}

// First word of a "sum file" tool's output, upper case.
std::string ToolDigest(const std::string& tool, const std::string& path, const TempDir& dir) {
  // The digest tools print the digest, a space and the name, so the text before the first space is
  // the digest; output goes to a file in the test's own folder.
  std::string outPath = (dir.path() / "tool.out").string();
  // A failing tool fails the test, but the function still returns whatever the output file holds.
  EXPECT_EQ(RunShell(tool + " '" + path + "' > '" + outPath + "'"), 0);
  std::string out = ReadFile(outPath);
  return ToUpper(out.substr(0, out.find(' ')));
}

}  // namespace

TEST(QoChecksum, SharedInstancesAndTypes) {
  for (const auto& a : kAlgorithms) {
    // Two calls must return the same object, not two equal ones.
    EXPECT_EQ(&a.get(), &a.get()) << a.name;
    EXPECT_EQ(a.get().GetType(), a.type) << a.name;
  }
  // MD5 and SHA1 share type 3, so they are also checked to be distinct objects.
  EXPECT_NE(static_cast<const void*>(&GetMd5Checksum()), static_cast<const void*>(&GetSha1Checksum()));
}

TEST(QoChecksum, KnownDigestsOfBuffersStringsAndFiles) {
  struct Case {
    const QoChecksum& (*get)();
    std::string input;
    std::string bufferHex;  // also the file form
    std::string stringHex;
  } cases[] = {
      {GetCrcChecksum, "123456789", "2639F4CB", "2639F4CB"},
      {GetCrcChecksum, "a", "43BEB7E8", "43BEB7E8"},
      {GetMd5Checksum, "abc", "900150983CD24FB0D6963F7D28E17F72", "900150983CD24FB0D6963F7D28E17F72"},
      {GetMd5Checksum, "message digest", "F96B697D7CB7938D525A2F31AAF161D0", "F96B697D7CB7938D525A2F31AAF161D0"},
      {GetSha1Checksum, "abc", "A9993E364706816ABA3E25717850C26C9CD0D89D", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {GetSha256Checksum, "abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD",
       "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
  };
  TempDir dir;
  // The file names below are relative, so they are looked up in dir.
  CurrentDirScope cwd(dir.path());
  for (const auto& c : cases) {
    const QoChecksum& sum = c.get();
    std::string buffer = "prefix:";
    ASSERT_TRUE(sum.MakeBufferHex(c.input.data(), c.input.size(), buffer)) << c.input;
    EXPECT_EQ(buffer, "prefix:" + c.bufferHex);  // appended, earlier text kept

    std::string text;
    ASSERT_TRUE(sum.MakeStringHex(c.input, text));
    EXPECT_EQ(text, c.stringHex);

    // Written under data/, so the backslash in the name passed below must act as a separator for
    // the file to be found.
    WriteFile(dir.path() / "data" / "input.bin", c.input);
    std::string file;
    ASSERT_TRUE(sum.MakeFileHex("data\\input.bin", file));  // system path form
    EXPECT_EQ(file, c.bufferHex);

    // Each array is sized for the largest digest, but only the digest's own length is compared.
    uint8_t fromBuffer[QoChecksum::kLargestDigestSize] = {}, fromString[QoChecksum::kLargestDigestSize] = {},
            fromFile[QoChecksum::kLargestDigestSize] = {};
    ASSERT_TRUE(sum.MakeBufferDigest(c.input.data(), c.input.size(), fromBuffer));
    ASSERT_TRUE(sum.MakeStringDigest(c.input, fromString));
    ASSERT_TRUE(sum.MakeFileDigest("data\\input.bin", fromFile));
    // Two hex digits per byte: 8 digits give CRC's 4 bytes, 64 give SHA256's 32.
    size_t size = c.bufferHex.size() / 2;
    EXPECT_EQ(Hex(fromBuffer, size), c.bufferHex);
    EXPECT_EQ(Hex(fromString, size), c.bufferHex);
    EXPECT_EQ(Hex(fromFile, size), c.bufferHex);
  }
}

TEST(QoChecksum, CrcFileDigestIsLeastSignificantByteFirst) {
  TempDir dir;
  WriteFile(dir.path() / "digits", "123456789");
  // The fifth byte, 0x77, is a sentinel that shows how many bytes the CRC writes.
  uint8_t digest[5] = {0, 0, 0, 0, 0x77};
  ASSERT_TRUE(GetCrcChecksum().MakeFileDigest((dir.path() / "digits").string(), digest));
  const uint8_t expected[5] = {0x26, 0x39, 0xF4, 0xCB, 0x77};  // nothing written past 4 bytes
  EXPECT_EQ(0, memcmp(digest, expected, 5));
}

// An empty file is hashed, although empty buffers and strings are refused; CRC gives 00000000
// because the all-ones start is inverted at the end with no bytes between.
TEST(QoChecksum, EmptyFileHasTheDigestOfNothing) {
  TempDir dir;
  WriteFile(dir.path() / "empty", "");
  const std::string path = (dir.path() / "empty").string();
  const std::pair<const QoChecksum& (*)(), std::string> cases[] = {
      {GetCrcChecksum, "00000000"},
      {GetMd5Checksum, "D41D8CD98F00B204E9800998ECF8427E"},
      {GetSha1Checksum, "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
  };
  for (const auto& [get, expected] : cases) {
    std::string hex;
    EXPECT_TRUE(get().MakeFileHex(path, hex));
    EXPECT_EQ(hex, expected);
    uint8_t digest[QoChecksum::kLargestDigestSize];
    EXPECT_TRUE(get().MakeFileDigest(path, digest));
    EXPECT_EQ(Hex(digest, expected.size() / 2), expected);
  }
}

// Each refusal must come before any write: out keeps "keep" and every digest byte keeps 0x5A
// through all calls, for all four algorithms.
TEST(QoChecksum, RefusedInputsLeaveOutputsUnchanged) {
  TempDir dir;
  const std::string missing = (dir.path() / "missing.bin").string();
  const std::string folder = dir.str();
  const std::string fifo = (dir.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const char data[] = "abc";
  for (const auto& a : kAlgorithms) {
    const QoChecksum& sum = a.get();
    SCOPED_TRACE(a.name);
    std::string out = "keep";
    uint8_t digest[QoChecksum::kLargestDigestSize];
    memset(digest, 0x5A, sizeof digest);

    EXPECT_FALSE(sum.MakeFileHex(missing, out));
    EXPECT_FALSE(sum.MakeFileDigest(missing, digest));
    EXPECT_FALSE(sum.MakeFileHex(folder, out));
    EXPECT_FALSE(sum.MakeFileDigest(folder, digest));
    EXPECT_FALSE(sum.MakeFileHex(fifo, out));  // refused at once, without waiting for a writer
    EXPECT_FALSE(sum.MakeFileHex("", out));
    EXPECT_FALSE(sum.MakeFileDigest("", digest));

    // Zero length and null pointers are refused for buffers and strings alike, unlike the empty
    // file.
    EXPECT_FALSE(sum.MakeBufferDigest(data, 0, digest));
    EXPECT_FALSE(sum.MakeBufferDigest(nullptr, 3, digest));
    EXPECT_FALSE(sum.MakeBufferDigest(data, 3, nullptr));
    EXPECT_FALSE(sum.MakeBufferHex(data, 0, out));
    EXPECT_FALSE(sum.MakeBufferHex(nullptr, 3, out));
    EXPECT_FALSE(sum.MakeStringDigest("", digest));
    EXPECT_FALSE(sum.MakeStringDigest("abc", nullptr));
    EXPECT_FALSE(sum.MakeStringHex("", out));

    EXPECT_EQ(out, "keep");
    for (uint8_t byte : digest) EXPECT_EQ(byte, 0x5A);
  }
}

TEST(QoChecksum, ReadErrorFails) {
  // Opening succeeds but reading from offset 0 fails with EIO.
  std::string out;
  EXPECT_FALSE(GetMd5Checksum().MakeFileHex("/proc/self/mem", out));
  // The output started empty, so this shows nothing was appended after the failed read.
  EXPECT_EQ(out, "");
}

// A stream fed in pieces and one read for two digests give the texts that
// MakeFileHex gives for the file, for no bytes, a few and more than the
// read-ahead threshold; a stream starts again after its text. A file that
// cannot be read leaves both outputs as they were.
TEST(QoChecksum, StreamsAndOneReadForTwoDigestsGiveTheFileTexts) {
  TempDir dir;
  const std::string path = (dir.path() / "file.bin").string();
  // The sizes are 0, 100 and 9437191 bytes.
  for (size_t size : {size_t{0}, size_t{100}, size_t{9} * 1024 * 1024 + 7}) {
    SCOPED_TRACE(size);
    const std::string bytes = RandomBytes(size, 99);
    WriteFile(path, bytes);
    std::string md5, crc;
    ASSERT_TRUE(GetMd5Checksum().MakeFileHex(path, md5));
    ASSERT_TRUE(GetCrcChecksum().MakeFileHex(path, crc));

    QoChecksumIncremental::Stream stream(GetMd5Incremental());
    // A piece is one byte more than 4096, so piece edges never fall on 4096-byte boundaries. The
    // 100-byte file is added as one piece of 100 bytes; the empty file adds none.
    constexpr size_t kPiece = 4097;
    for (size_t at = 0; at < size; at += kPiece) {
      stream.Add(reinterpret_cast<const uint8_t*>(bytes.data()) + at, std::min(kPiece, size - at));
    }
    std::string streamed;
    // The first AppendHex gives the text of everything added. The second call on the same stream
    // gives MD5 of no bytes, the value the empty-file test expects.
    stream.AppendHex(streamed);
    EXPECT_EQ(streamed, md5);
    std::string again;
    stream.AppendHex(again);
    EXPECT_EQ(again, "D41D8CD98F00B204E9800998ECF8427E");

    std::string both[2] = {"md5:", "crc:"};
    // Each pair names an incremental algorithm and the string its text is appended to; the "md5:"
    // and "crc:" prefixes show that text is appended.
    ASSERT_TRUE(
        QoChecksumIncremental::MakeFileHexes(path, {{GetMd5Incremental(), both[0]}, {GetCrcIncremental(), both[1]}}));
    EXPECT_EQ(both[0], "md5:" + md5);
    EXPECT_EQ(both[1], "crc:" + crc);
  }
  std::string md5 = "keep", crc = "keep";
  EXPECT_FALSE(QoChecksumIncremental::MakeFileHexes((dir.path() / "missing").string(),
                                                    {{GetMd5Incremental(), md5}, {GetCrcIncremental(), crc}}));
  EXPECT_EQ(md5 + crc, "keepkeep");
}

// A file of the expected size gives the text MakeFileHex gives, small or
// large (read in halves); any other size, a missing file or a folder gives
// false and leaves the output as it was.
TEST(QoChecksum, FileHexOfSizeHashesOnlyAFileOfThatSize) {
  TempDir dir;
  const std::string path = (dir.path() / "file.bin").string();
  const QoChecksumIncremental& crc = GetCrcIncremental();
  // The sizes are 1 byte and 9437191 bytes.
  for (uint64_t size : {uint64_t{1}, uint64_t{9} * 1024 * 1024 + 7}) {
    SCOPED_TRACE(size);
    WriteFile(path, RandomBytes(size, 5));
    std::string expected, out;
    ASSERT_TRUE(crc.MakeFileHex(path, expected));
    EXPECT_TRUE(crc.MakeFileHexOfSize(path, size, out));
    EXPECT_EQ(out, expected);
    // For the 1-byte file the wrong sizes are 0 and 2; for the large one, one byte less and one
    // byte more.
    for (uint64_t other : {uint64_t{0}, size - 1, size + 1}) {
      std::string kept = "keep";
      EXPECT_FALSE(crc.MakeFileHexOfSize(path, other, kept)) << other;
      EXPECT_EQ(kept, "keep");
    }
  }
  std::string kept = "keep";
  EXPECT_FALSE(crc.MakeFileHexOfSize((dir.path() / "missing").string(), 0, kept));
  // A folder is refused even when asked for size 0.
  EXPECT_FALSE(crc.MakeFileHexOfSize(dir.str(), 0, kept));
  EXPECT_EQ(kept, "keep");
}

// Files much larger than one read block, with sizes that end inside a block,
// against independent tools and a bit-by-bit CRC.
TEST(QoChecksum, LargeFilesMatchIndependentDigests) {
  TempDir dir;
  for (size_t size : {size_t{9} * 1024 * 1024 + 7, size_t{2} * 1024 * 1024 + 1}) {
    SCOPED_TRACE(size);
    const std::string bytes = RandomBytes(size, 1234);
    const std::string path = (dir.path() / "large.bin").string();
    WriteFile(path, bytes);

    std::string crc, md5, sha1, sha256;
    ASSERT_TRUE(GetCrcChecksum().MakeFileHex(path, crc));
    ASSERT_TRUE(GetMd5Checksum().MakeFileHex(path, md5));
    ASSERT_TRUE(GetSha1Checksum().MakeFileHex(path, sha1));
    ASSERT_TRUE(GetSha256Checksum().MakeFileHex(path, sha256));
    // CrcText puts the reference in the same lowest-byte-first order as MakeFileHex.
    EXPECT_EQ(crc, CrcText(ReferenceCrc32(bytes)));
    EXPECT_EQ(md5, ToolDigest("md5sum", path, dir));
    EXPECT_EQ(sha1, ToolDigest("sha1sum", path, dir));
    EXPECT_EQ(sha256, ToolDigest("sha256sum", path, dir));
  }
}

// The CRC against the bit-by-bit one: lengths around the folding's round
// (256 bytes) and its threshold (512), start offsets that leave the loads
// unaligned, and inputs split anywhere: updated with a running CRC entering
// the folding, or hashed apart and combined.
TEST(Crc32, MatchesTheBitByBitCrcForEveryLengthOffsetAndSplit) {
  // 70000 bytes cover the farthest read, 65549 bytes from offset 63.
  const std::string bytes = RandomBytes(70000, 99);
  for (size_t length : {0, 1, 15, 16, 255, 256, 511, 512, 513, 767, 768, 769, 1024, 4099, 65536 + 13}) {
    for (size_t offset : {0, 1, 63}) {
      SCOPED_TRACE(std::to_string(length) + " bytes at " + std::to_string(offset));
      const uint32_t expected = ReferenceCrc32(bytes.substr(offset, length));
      const auto* data = reinterpret_cast<const uint8_t*>(bytes.data()) + offset;
      EXPECT_EQ(Crc32Update(0, data, length), expected);
      // The splits are at 3, at the middle and at 600 bytes from the end, each clamped to length.
      // Length 0 splits at 0 three times; length 513 splits at 3, 256 and 0.
      for (size_t split : {std::min<size_t>(length, 3), length / 2, length - std::min<size_t>(length, 600)}) {
        // The first part's CRC is passed as the running value for the second part.
        EXPECT_EQ(Crc32Update(Crc32Update(0, data, split), data + split, length - split), expected) << split;
        // Crc32Combine joins two CRCs computed from zero, given the second part's length.
        EXPECT_EQ(
            Crc32Combine(Crc32Update(0, data, split), Crc32Update(0, data + split, length - split), length - split),
            expected)
            << split;
      }
    }
  }
}

// Four threads each hash their own file five times through the one shared MD5 object. Each thread
// writes only its own slot of got.
TEST(QoChecksum, SharedInstancesHashConcurrently) {
  TempDir dir;
  constexpr int kThreads = 4;
  std::vector<std::string> paths, expected(kThreads), got(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // The sizes differ by t and each file ends with its number, so every thread expects a
    // different text.
    std::string bytes = RandomBytes(300 * 1024 + t, 1234) + std::to_string(t);
    paths.push_back((dir.path() / ("f" + std::to_string(t))).string());
    WriteFile(paths.back(), bytes);
    ASSERT_TRUE(GetMd5Checksum().MakeBufferHex(bytes.data(), bytes.size(), expected[t]));
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        std::string hex;
        // A failed hash, or a text that changes between rounds, puts "mismatch" in the slot, which
        // the final comparison then rejects.
        if (!GetMd5Checksum().MakeFileHex(paths[t], hex) || (round > 0 && hex != got[t])) {
          got[t] = "mismatch";
          return;
        }
        got[t] = hex;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(got, expected);
}
