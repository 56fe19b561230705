#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Procedure/ServerAddressSet.h"
#include "patch/checksum/QoChecksum.h"
#include "tests/Procedure/LaunchLogLines.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

std::string Md5Of(const std::string& bytes) {
  std::string text;
  EXPECT_TRUE(GetMd5Checksum().MakeStringHex(bytes, text));
  return text;
}

}  // namespace

// A verified download takes the MD5 text its download computed and reads the
// file only when there is none: a download function that writes one file and
// reports the text of another shows which text was compared. Each wrong text
// costs an attempt and its warning line.
TEST(ServerAddressSet, DownloadVerifiedComparesTheStreamedTextOrReadsTheFile) {
  const std::string good = "the package as published";
  const std::string bad = "a damaged copy of it";
  const struct {
    const char* name;
    std::string written;   // the file's bytes at the local path
    std::string streamed;  // the text the download reports; empty: none
    bool verified;
  } cases[] = {
      {"streamed text matches, file differs", bad, Md5Of(good), true},
      {"streamed text differs, file matches", good, Md5Of(bad), false},
      {"no streamed text, file matches", good, "", true},
      {"no streamed text, file differs", bad, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    CurrentDirScope cwd(work.path());
    int downloads = 0;
    bool textAsked = true;
    ServerAddressSet servers(
        kGameInstallPaths, [&](const std::string&, const std::string& localPath, int32_t, uint64_t, std::string* md5) {
          ++downloads;
          textAsked = textAsked && md5 != nullptr;
          WriteFile(work.path() / localPath, c.written);
          if (md5 != nullptr) *md5 = c.streamed;
          return true;
        });
    const VerifiedDownloadLog log{"Procedure\\Fetch.cpp", 0, 42};
    EXPECT_EQ(servers.DownloadVerified("\\1.0\\package0.zip", "package0.zip", Md5Of(good), 7, log, 1000), c.verified);
    EXPECT_TRUE(textAsked);
    EXPECT_EQ(downloads, c.verified ? 1 : 3);
    EXPECT_EQ(
        LaunchLogLines(work.path()),
        std::vector<std::string>(c.verified ? 0 : 3, "FILE =Procedure\\Fetch.cpp, Line =42,DownFile Md5 Warning  "));
  }
}
