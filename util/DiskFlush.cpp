/*
 * Each call opens its path read-only through OpenForFlush and passes the descriptor to one flush
 * call: syncfs for the whole file system, fsync for a folder's entries, or sync_file_range to
 * start write-back.
 */
#include "util/DiskFlush.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/SystemPath.h"
#include "util/FileTransfer.h"

namespace {

// `path` opened for reading only; a named pipe does not block the open.
UniqueFd OpenForFlush(std::string_view path, int extraFlags) {
  return UniqueFd(open(ToSystemPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | extraFlags));
}

}  // namespace

bool FlushFileSystemOf(std::string_view path) {
  const UniqueFd fd = OpenForFlush(path, 0);
  return fd.valid() && syncfs(fd.get()) == 0;
}

bool FlushFolder(std::string_view folder) {
  const UniqueFd fd = OpenForFlush(folder, O_DIRECTORY);
  return fd.valid() && fsync(fd.get()) == 0;
}

// Offset 0 with length 0 reaches to the file's end, and SYNC_FILE_RANGE_WRITE alone starts the
// writing without waiting for it.
void StartWriteBack(int fd) { static_cast<void>(sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE)); }

void StartWriteBackOf(std::string_view path) {
  const UniqueFd fd = OpenForFlush(path, 0);
  if (fd.valid()) StartWriteBack(fd.get());
}
