#include "patch/UnzipPackage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zzip/zzip.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "patch/SafeName.h"
#include "platform/DiskSpace.h"
#include "platform/SystemPath.h"
#include "util/FileTransfer.h"
#include "util/FileUtil.h"

namespace {

constexpr size_t kPieceSize = 0xA00000;  // 10 MiB
// Packages declaring at least this much are extracted by two threads.
constexpr uint64_t kParallelBytes = 16 * 1024 * 1024;

struct DirCloser {
  void operator()(ZZIP_DIR* dir) const { zzip_dir_close(dir); }
};
struct EntryCloser {
  void operator()(ZZIP_FILE* file) const { zzip_file_close(file); }
};
bool IsFolderName(std::string_view name) { return name.back() == '/' || name.back() == '\\'; }

// A file entry of the package and where it goes.
struct PlannedEntry {
  std::string name;    // in the archive
  std::string local;   // file-system name below the destination
  std::string target;  // where it is written
  bool held = false;   // the held entry, written to its own path
};

// Every file entry must stay inside the destination, out of the launcher's
// own folder (when the destination holds it), and be the only entry of its
// name: entries are opened by their exact name, so a second entry of one name
// could not be told from the first. One that fails refuses the whole package
// before anything is written. Lists the file entries in the archive's order
// and adds up the sizes they declare.
bool PlanEntries(ZZIP_DIR* dir, std::string_view destFolder, const HeldEntry* held, std::vector<PlannedEntry>& entries,
                 uint64_t& declaredBytes) {
  bool usable = true;
  std::set<std::string> names;
  const LauncherFolderGuard launcherFolder(destFolder);
  declaredBytes = 0;
  while (const ZZIP_DIRENT* entry = zzip_readdir(dir)) {
    const std::string name = entry->d_name != nullptr ? entry->d_name : "";
    if (name.empty() || IsFolderName(name)) continue;
    PlannedEntry planned{name, {}, {}, false};
    if (!LocalNameOf(name, planned.local) || launcherFolder.Enters(planned.local) ||
        !names.insert(planned.local).second)
      usable = false;
    if (entry->st_size < 0) usable = false;
    declaredBytes += static_cast<uint64_t>(std::max(entry->st_size, 0));
    planned.held = held != nullptr && planned.local == held->name;
    planned.target = planned.held ? std::string(held->path) : std::string(destFolder) + "\\" + planned.local;
    entries.push_back(std::move(planned));
  }
  return usable;
}

// Writes the entry `name` to `target`.
bool ExtractEntry(ZZIP_DIR* dir, const char* name, const std::string& target, std::vector<char>& buffer,
                  Durability durability) {
  // The exact name: a lookup without regard to case would give "data/a.txt"
  // the bytes of an earlier "Data/A.txt".
  std::unique_ptr<ZZIP_FILE, EntryCloser> entry(zzip_file_open(dir, name, 0));
  if (!entry) return false;
  ZZIP_STAT entryStat{};
  if (zzip_file_stat(entry.get(), &entryStat) != 0 || entryStat.st_size < 0) return false;

  // A folder that cannot be made fails the entry's file creation below.
  static_cast<void>(CreateDirectoryForPath(target, true));
  // Replaces what is there, like fopen "wb", but only once the entry is
  // complete (an extraction cut short leaves the old file), keeping the
  // permission bits of a file it replaces. A read-only file (owner write bit
  // clear) is refused, whoever runs the launcher.
  const std::string systemTarget = ToSystemPath(target);
  struct stat existing {};
  const bool replaces = stat(systemTarget.c_str(), &existing) == 0;
  if (replaces && S_ISDIR(existing.st_mode)) return false;
  if (replaces && S_ISREG(existing.st_mode) && (existing.st_mode & S_IWUSR) == 0) return false;
  FileReplacement out(target, 0666);
  if (!out.valid() || (replaces && fchmod(out.fd(), existing.st_mode & 07777) != 0)) return false;

  auto remaining = static_cast<size_t>(entryStat.st_size);
  if (remaining > 0 && buffer.empty()) buffer.resize(kPieceSize);
  while (remaining > 0) {
    size_t piece = std::min(remaining, kPieceSize);
    zzip_ssize_t got = zzip_file_read(entry.get(), buffer.data(), piece);
    if (got < 0 || static_cast<size_t>(got) != piece) return false;
    if (!WriteFileBytes(out.fd(), buffer.data(), piece)) return false;
    remaining -= piece;
  }
  return out.Commit(durability);
}

}  // namespace

bool UnzipPackage(std::string_view zipPath, std::string_view destFolder, std::vector<std::string>* extracted,
                  const HeldEntry* held, Durability durability) {
  if (zipPath.empty() || destFolder.empty()) return false;
  const std::string systemZipPath = ToSystemPath(zipPath);
  zzip_error_t error{};
  std::unique_ptr<ZZIP_DIR, DirCloser> dir(zzip_dir_open(systemZipPath.c_str(), &error));
  if (!dir) return false;
  uint64_t declaredBytes = 0;
  std::vector<PlannedEntry> entries;
  if (!PlanEntries(dir.get(), destFolder, held, entries, declaredBytes)) return false;
  // A small archive of zeros may declare gigabytes: what it declares must fit
  // before anything is written, and each entry stops at its declared size.
  uint64_t freeBytes = 0;
  if (GetDiskFreeBytesFor(destFolder, freeBytes) && declaredBytes > freeBytes) return false;

  // Writing the files into the page cache costs more than reading the
  // archive: a large package is written by two threads, each with its own
  // handle on the archive, taking the entries in turn.
  std::atomic<size_t> next = 0;
  std::atomic<bool> failed = false;
  std::vector<char> written(entries.size(), 0);
  const auto extractSome = [&](ZZIP_DIR* handle) {
    std::vector<char> buffer;  // one piece buffer per thread for the whole package
    for (size_t i = next++; i < entries.size() && !failed; i = next++) {
      if (ExtractEntry(handle, entries[i].name.c_str(), entries[i].target, buffer, durability)) {
        written[i] = 1;
      } else {
        failed = true;
      }
    }
  };
  std::optional<std::thread> second;
  std::unique_ptr<ZZIP_DIR, DirCloser> secondDir;
  if (entries.size() > 1 && declaredBytes >= kParallelBytes && std::thread::hardware_concurrency() > 1) {
    secondDir.reset(zzip_dir_open(systemZipPath.c_str(), &error));
    try {
      if (secondDir) second.emplace(extractSome, secondDir.get());
    } catch (const std::system_error&) {
      // No second thread: this one extracts every entry.
    }
  }
  extractSome(dir.get());
  if (second) second->join();

  for (size_t i = 0; i < entries.size(); ++i) {
    if (extracted != nullptr && written[i] && !entries[i].held) extracted->push_back(std::move(entries[i].local));
  }
  return !failed;
}
