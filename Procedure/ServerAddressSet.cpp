/*
 * Downloads a file through three server bases, trying them in turn from a starting base until one
 * succeeds. DownloadSigned adds a signature check when the launcher requires one.
 * DownloadFromFoldersFrom rotates over the folder prefixes and returns the base that served the
 * file. DownloadVerified uses that base to move one that gave a wrong MD5 to the end of its next
 * attempt.
 */
#include "Procedure/ServerAddressSet.h"

#include <utility>

#include "Procedure/MetadataSignature.h"
#include "patch/checksum/QoChecksum.h"
#include "util/LaunchLog.h"

namespace {

// Each attempt may ask all three bases, so a verified download can make up to nine requests.
constexpr int kVerifiedAttempts = 3;

}  // namespace

ServerAddressSet::ServerAddressSet(const ProcedurePaths& paths, DownloadFunction download)
    : paths_(paths), download_(std::move(download)) {}

void ServerAddressSet::SetBase(int number, std::string base) {
  // `number` is 1-based; at() throws std::out_of_range outside 1 to kServerBaseCount instead of
  // writing past sets_.
  sets_.at(number - 1) = MakeServerAddresses(paths_, std::move(base));
}

bool ServerAddressSet::DownloadFirstFrom(int number, const std::string& localPath, int32_t cookie,
                                         uint64_t maxBytes) const {
  return DownloadSigned(Addresses(number).firstDownload, paths_.firstDownloadSuffix, localPath, cookie, maxBytes);
}

bool ServerAddressSet::DownloadFirst(const std::string& localPath, int32_t cookie, uint64_t maxBytes) const {
  for (int number = 1; number <= kServerBaseCount; ++number) {
    if (DownloadFirstFrom(number, localPath, cookie, maxBytes)) return true;
  }
  return false;
}

bool ServerAddressSet::DownloadFromFolders(const std::string& relative, const std::string& localPath, int32_t cookie,
                                           uint64_t maxBytes) const {
  return DownloadFromFoldersFrom(1, relative, localPath, cookie, maxBytes, true, nullptr) != 0;
}

int ServerAddressSet::DownloadFromFoldersFrom(int first, const std::string& relative, const std::string& localPath,
                                              int32_t cookie, uint64_t maxBytes, bool signedFile,
                                              std::string* md5) const {
  for (int i = 0; i < kServerBaseCount; ++i) {
    // This rotates the order of bases: with first = 2 the order is 2, 3, 1, since (2 - 1 + 2) % 3
    // + 1 = 1 when i = 2.
    const int number = (first - 1 + i) % kServerBaseCount + 1;
    const std::string address = Addresses(number).folderPrefix + relative;
    const bool done =
        signedFile ? DownloadSigned(address, std::string(paths_.folderSuffix) + relative, localPath, cookie, maxBytes)
                   : download_(address, localPath, cookie, maxBytes, md5);
    if (done) return number;
  }
  return 0;
}

bool ServerAddressSet::DownloadSigned(const std::string& address, std::string_view pathBelowBase,
                                      const std::string& localPath, int32_t cookie, uint64_t maxBytes) const {
  if (!download_(address, localPath, cookie, maxBytes, nullptr)) return false;
  if (!MetadataSignaturesRequired()) return true;
  // The signature file is fetched with the same procedure cookie, but its size bound comes from
  // the checker, not from maxBytes.
  const SignatureFetch fetch = [this, cookie](const std::string& url, const std::string& path, uint64_t bound) {
    return download_(url, path, cookie, bound, nullptr);
  };
  return CheckMetadataSignature(fetch, address, localPath, pathBelowBase);
}

bool ServerAddressSet::DownloadVerified(const std::string& relative, const std::string& localPath,
                                        const std::string& md5, int32_t cookie, const VerifiedDownloadLog& log,
                                        uint64_t maxBytes) const {
  // An address that gave wrong bytes is asked last in the next attempt, so a
  // damaged copy on one server does not hide a good copy on the next.
  int first = 1;
  for (int attempt = 0; attempt < kVerifiedAttempts; ++attempt) {
    std::string actual;
    const int number = DownloadFromFoldersFrom(first, relative, localPath, cookie, maxBytes, false, &actual);
    // When no base answered, the attempt is spent and the rotation start stays the same.
    if (number == 0) {
      if (log.downloadFailedLine != 0) {
        WriteSourceLineLog(log.sourceName, log.downloadFailedLine, "DownloadFile");
      }
      continue;
    }
    // Without a text from the download, the file is read for it.
    if ((!actual.empty() || GetMd5Checksum().MakeFileHex(localPath, actual)) && actual == md5) return true;
    WriteSourceLineLogSpaced(log.sourceName, log.md5WarningLine, "DownFile Md5 Warning  ");
    // The next attempt starts after the bad base: a bad base 3 gives 3 % 3 + 1 = 1, so base 3 is
    // asked last.
    first = number % kServerBaseCount + 1;
  }
  return false;
}
