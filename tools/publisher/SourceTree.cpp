/*
 * Walks a folder recursively and builds a list of the files to publish, sorted by their relative
 * names, each with its path, size and MD5 and CRC hex texts. ScanSourceTree collects the names
 * first, skipping folders and the version list and refusing links and other non-regular entries.
 * It then sorts them and calls DescribeFile for each. The first error stops the scan with a
 * message in `error`, and `files` keeps whatever was described before it.
 */
#include "tools/publisher/SourceTree.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "patch/checksum/QoChecksumIncremental.h"
#include "tools/publisher/PublishRules.h"
#include "tools/publisher/ServerLayout.h"

namespace fs = std::filesystem;

bool DescribeFile(const std::string& name, const std::string& path, SourceFile& file, std::string& error) {
  std::error_code code;
  uintmax_t size = fs::file_size(path, code);
  if (code) {
    error = "cannot read " + path + ": " + code.message();
    return false;
  }
  // The size limit is checked before any bytes are read, so an oversized file is refused without
  // being hashed.
  if (size > static_cast<uintmax_t>(kMaxPublishedSize)) {
    error = path + " is larger than " + std::to_string(kMaxPublishedSize) + " bytes";
    return false;
  }
  file = SourceFile{name, path, static_cast<int64_t>(size), {}, {}};
  // Both texts from one read of the file.
  if (!QoChecksumIncremental::MakeFileHexes(path, {{GetMd5Incremental(), file.md5}, {GetCrcIncremental(), file.crc}})) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}

bool ScanSourceTree(const std::string& folder, std::vector<SourceFile>& files, std::string& error) {
  files.clear();
  std::error_code code;
  fs::recursive_directory_iterator it(folder, code), end;
  if (code) {
    error = "cannot read the folder " + folder + ": " + code.message();
    return false;
  }
  std::vector<std::pair<std::string, std::string>> found;  // name, path
  for (; it != end; it.increment(code)) {
    if (code) break;
    const fs::path& path = it->path();
    // symlink_status reports a link as a link rather than as what it leads to, so a link is
    // refused below instead of being published or followed.
    fs::file_status status = it->symlink_status(code);
    if (code) break;
    if (fs::is_directory(status)) continue;
    // The name is relative and uses forward slashes: "<folder>/data/a.bin" becomes "data/a.bin".
    // That is why only a top-level file can match kVersionListName.
    std::string name = path.lexically_relative(folder).generic_string();
    if (!fs::is_regular_file(status)) {
      error = path.string() + " is not a regular file or folder";
      return false;
    }
    if (name == kVersionListName) continue;
    if (std::string why = CheckFileName(name); !why.empty()) {
      error = "cannot publish " + path.string() + ": " + why;
      return false;
    }
    found.emplace_back(std::move(name), path.string());
  }
  // Iteration errors break out of the loop above and are reported here, so a partly read tree is
  // never published.
  if (code) {
    error = "cannot read the folder " + folder + ": " + code.message();
    return false;
  }

  // Sorting the (name, path) pairs orders the files by name, so the result does not depend on the
  // order in which the folder is listed.
  std::sort(found.begin(), found.end());
  files.reserve(found.size());
  for (auto& [name, path] : found) {
    SourceFile file;
    if (!DescribeFile(name, path, file, error)) return false;
    files.push_back(std::move(file));
  }
  return true;
}
