/*
 * Wraps descriptors, copies bytes, and replaces files so the old one stays whole until the new one
 * is complete. A FileReplacement writes into an unnamed O_TMPFILE file in the target's folder,
 * then gives it a ".tova-part" name and renames it over the target. Where unnamed files are not
 * supported, it truncates the target in place. Callers construct it, write through its descriptor,
 * and call Commit once; an uncommitted replacement is discarded when destroyed. Copies go through
 * copy_file_range and fall back to pread and write when the kernel cannot copy.
 */
#include "util/FileTransfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/SystemPath.h"
#include "util/FileUtil.h"

namespace {

constexpr size_t kFallbackPiece = size_t{1} << 20;
// The most one copy_file_range call is asked for; an open-ended copy repeats such pieces until the
// kernel returns 0.
constexpr size_t kKernelPiece = size_t{1} << 30;

// Errors for which the kernel cannot copy between these two descriptors, so the buffered copy is
// tried; any other error fails the copy.
bool KernelCannotCopy(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF;
}

// Reads and writes through a buffer; `remaining` < 0 means to the end.
bool CopyThroughBuffer(int in, off_t offset, int out, int64_t remaining) {
  std::vector<char> buffer(kFallbackPiece);
  while (remaining != 0) {
    size_t want = remaining < 0 ? buffer.size() : std::min<size_t>(buffer.size(), static_cast<size_t>(remaining));
    ssize_t got = pread(in, buffer.data(), want, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    // End of input: success only for an open-ended copy; a set length that was not reached fails.
    if (got == 0) return remaining < 0;
    if (!WriteFileBytes(out, buffer.data(), static_cast<size_t>(got))) return false;
    offset += got;
    if (remaining > 0) remaining -= got;
  }
  return true;
}

// The file a symbolic link leads to, which is what writing to the link
// changes; any other path as it is.
std::string FollowedLink(const std::string& path) {
  struct stat st {};
  // lstat does not follow the link, so any path that is not itself a link, or cannot be examined,
  // comes back unchanged.
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string target = resolved;
  free(resolved);
  return target;
}

// An unnamed file in the folder of `path`, or where the file system has
// none, `path` itself created or truncated; `unnamed` tells which.
int OpenReplacement(const std::string& path, unsigned mode, bool& unnamed) {
  // O_TMPFILE opens the folder, not the file; it fails where the file system lacks unnamed files,
  // and the target is then truncated instead.
  const int fd = open(FolderOfFile(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  unnamed = fd >= 0;
  return unnamed ? fd : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
}

}  // namespace

bool UniqueFd::Close() {
  if (fd_ < 0) return false;
  return close(std::exchange(fd_, -1)) == 0;
}

UniqueFd OpenForReading(std::string_view path) {
  return UniqueFd(open(ToSystemPath(path).c_str(), O_RDONLY | O_CLOEXEC));
}

UniqueFd CreateFreshFile(std::string_view path) {
  std::string systemPath = ToSystemPath(path);
  // Unlinking first makes the new file a new inode, so other hard links to the old file keep the
  // old bytes.
  unlink(systemPath.c_str());
  return UniqueFd(open(systemPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
}

FileReplacement::FileReplacement(std::string_view path, unsigned mode)
    : path_(FollowedLink(ToSystemPath(path))), unnamed_(false), fd_(OpenReplacement(path_, mode, unnamed_)) {}

FileReplacement::~FileReplacement() {
  if (done_ || !fd_.valid()) return;
  fd_.Close();
  // An unnamed file disappears when closed; only a file truncated in place has to be removed.
  if (!unnamed_) unlink(path_.c_str());
}

bool FileReplacement::Commit(Durability durability) {
  if (done_ || !fd_.valid()) return false;
  // Marked done before any step can fail, so a failed Commit cannot be repeated and the destructor
  // leaves its results alone.
  done_ = true;
  const bool flush = durability == Durability::kFlushed;
  const bool flushed = !flush || fdatasync(fd_.get()) == 0;
  if (durability == Durability::kWriteBackStarted) StartWriteBack(fd_.get());
  if (!unnamed_) {
    // In-place file: it already has its name; on any failure the partial file is removed.
    if (fd_.Close() && flushed && (!flush || FlushFolder(FolderOfFile(path_)))) return true;
    unlink(path_.c_str());
    return false;
  }
  const std::string part = path_ + ".tova-part";
  const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
  // Linking the /proc/self/fd entry with AT_SYMLINK_FOLLOW names the unnamed file, e.g. "/a/b"
  // gets "/a/b.tova-part".
  bool named = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, part.c_str(), AT_SYMLINK_FOLLOW) == 0;
  // A part file left behind by an earlier run blocks the link; it is removed and the link tried
  // once more.
  if (!named && errno == EEXIST) {
    unlink(part.c_str());
    named = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, part.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }
  const bool written = fd_.Close() && flushed;
  // The rename replaces the target in one step; flushing its folder makes the new name durable.
  if (named && written && rename(part.c_str(), path_.c_str()) == 0) return !flush || FlushFolder(FolderOfFile(path_));
  if (named) unlink(part.c_str());
  return false;
}

bool WriteFileBytes(int fd, const void* data, size_t length) {
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t written = write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as failure, so the loop cannot spin forever.
    if (written <= 0) return false;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

bool CopyFileBytes(int in, int64_t offset, int out, int64_t length) {
  off_t position = offset;
  int64_t remaining = length;
  while (remaining != 0) {
    size_t want = remaining < 0 ? kKernelPiece : std::min<size_t>(kKernelPiece, static_cast<size_t>(remaining));
    ssize_t copied = copy_file_range(in, &position, out, nullptr, want, 0);
    if (copied < 0 && errno == EINTR) continue;
    // The buffered copy goes on from the position and the remaining length that the kernel had
    // reached.
    if (copied < 0) return KernelCannotCopy(errno) && CopyThroughBuffer(in, position, out, remaining);
    if (copied == 0) return remaining < 0;
    if (remaining > 0) remaining -= copied;
  }
  return true;
}

bool LinkOrCopyFile(std::string_view source, std::string_view target) {
  const std::string targetPath = ToSystemPath(target);
  // link fails on an existing target. The hard link shares the source's inode, and the copy is the
  // fallback.
  unlink(targetPath.c_str());
  if (link(ToSystemPath(source).c_str(), targetPath.c_str()) == 0) return true;
  return CopyFileOverwrite(source, target);
}
