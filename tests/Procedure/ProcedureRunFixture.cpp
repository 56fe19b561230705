/*
 * Sets up a sandboxed game folder with a launcher subfolder, a download service bound to a main
 * window, and a server root that tests publish version trees into. The window's messages are
 * recorded in arrival order, and downloads made through Download() are logged. Tests can then
 * compare Trace(), the launch log lines and the downloaded URLs with what they expect. Free
 * helpers build the version-list text and the protected buffers that tests use as expected data.
 */
#include "tests/Procedure/ProcedureRunFixture.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "Procedure/ProcedureMessages.h"
#include "patch/PatchMessages.h"
#include "patch/ProtectedFile.h"
#include "platform/Clock.h"
#include "tests/Procedure/LaunchLogLines.h"
#include "tools/publisher/ServerTreePublisher.h"

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// Selects what Describe appends: wParam, lParam, both as numbers, or the text the message carried
// in wParam (kTextW) or lParam (kTextL).
enum class Arg { kNone, kWParam, kLParam, kBoth, kTextW, kTextL };

struct MessageForm {
  const char* name;
  Arg arg;
};

// The table is built once, on first use; Describe prints ids missing from it as hex numbers.
const std::map<MessageId, MessageForm>& MessageForms() {
  static const std::map<MessageId, MessageForm> forms = {
      {UM_LATEST_VERSION, {"latest", Arg::kTextW}},
      {UM_CURRENT_VERSION, {"current", Arg::kTextW}},
      {UM_REPAIR_COMPARE_PERCENT, {"percent", Arg::kWParam}},
      {UM_REPAIR_ABORTED, {"aborted", Arg::kWParam}},
      {UM_REPAIR_FILE_TOTAL, {"total", Arg::kWParam}},
      {UM_REPAIR_FILE_STEP, {"step", Arg::kBoth}},
      {UM_REPAIR_FILE_NAME, {"name", Arg::kTextW}},
      {UM_INSTALL_TOTAL_SIZE, {"install total", Arg::kTextL}},
      {UM_INSTALL_PAGE_COUNT, {"install count", Arg::kLParam}},
      {UM_INSTALL_DONE_SIZE, {"install done", Arg::kTextL}},
      {UM_INSTALL_PAGE_INDEX, {"install index", Arg::kLParam}},
      {UM_INSTALL_TIMER_START, {"install timer", Arg::kNone}},
      {UM_GAMEPATCH_UPDATING, {"patch updating", Arg::kNone}},
      {UM_GAMEPATCH_DOWNLOAD_BEGIN, {"patch begin", Arg::kNone}},
      {UM_GAMEPATCH_TOTAL_SIZE, {"patch total", Arg::kTextL}},
      {UM_GAMEPATCH_COUNT, {"patch count", Arg::kLParam}},
      {UM_GAMEPATCH_DONE_SIZE, {"patch done", Arg::kTextL}},
      {UM_GAMEPATCH_INDEX, {"patch index", Arg::kLParam}},
      {UM_UPDATE_FILE_NAME, {"applier name", Arg::kTextL}},
      {UM_PAGE_NAME, {"applier page", Arg::kTextL}},
  };
  return forms;
}

// Inclusive range check, so both UM_UPDATE_FILES_BEGIN and UM_PAGES_DONE count as applier
// messages.
bool IsApplierMessage(MessageId id) { return id >= UM_UPDATE_FILES_BEGIN && id <= UM_PAGES_DONE; }

// For example, id 1024 gives "0x400".
std::string Hex(MessageId id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", id);
  return text;
}

// For example, a step message with wParam 3 and lParam 10 gives "step 3 10". Text forms append the
// text copied when the message arrived, not the live pointer.
std::string Describe(const SeenMessage& seen) {
  const auto form = MessageForms().find(seen.message.id);
  if (form == MessageForms().end()) return "message " + Hex(seen.message.id);
  std::string line = form->second.name;
  switch (form->second.arg) {
    case Arg::kNone: break;
    case Arg::kWParam: line += " " + std::to_string(seen.message.wParam); break;
    case Arg::kLParam: line += " " + std::to_string(seen.message.lParam); break;
    case Arg::kBoth:
      line += " " + std::to_string(seen.message.wParam) + " " + std::to_string(seen.message.lParam);
      break;
    case Arg::kTextW:
    case Arg::kTextL: line += " " + seen.text; break;
  }
  return line;
}

fs::path MakeFolder(const fs::path& folder) {
  fs::create_directories(folder);
  return folder;
}

}  // namespace

// "%lf" prints six decimals, so 1024 bytes gives "1024.000000".
std::string SizeText(double bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%lf", bytes);
  return text;
}

// Turns backslashes into slashes, so a list name such as "data\a.pak" becomes the relative path
// "data/a.pak".
fs::path ListPath(const std::string& name) {
  std::string path = name;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// The line holds name, MD5, CRC, byte count and check flag, comma-separated in that order, all
// computed from the file's bytes.
std::string ListEntry(const ListedFile& file) {
  return file.name + "," + Md5Of(file.bytes) + "," + CrcOf(file.bytes) + "," + std::to_string(file.bytes.size()) + "," +
         std::to_string(file.checkFlag);
}

// For version "1.0" with one file the text starts
// "[Version]\r\nVersion=1.0\r\n[FileList]\r\nFileCount=1\r\nFile0=". Entries are numbered from
// File0 and every line ends in CRLF.
std::string VersionListText(const std::string& version, const std::vector<ListedFile>& files) {
  std::string text =
      "[Version]\r\nVersion=" + version + "\r\n[FileList]\r\nFileCount=" + std::to_string(files.size()) + "\r\n";
  for (size_t i = 0; i < files.size(); ++i) text += "File" + std::to_string(i) + "=" + ListEntry(files[i]) + "\r\n";
  return text;
}

// A key is built fresh on each call and then applied to the plain bytes.
std::string Protected(const std::string& plain) {
  ProtectionKey key;
  BuildProtectionKey(key);
  return ProtectBuffer(key, plain);
}

// Each folder initialiser uses the one before it: game inside the sandbox, launcher inside game,
// and cwd_ built from the launcher folder. The service is built on the transfer created just
// before it.
ProcedureRunTest::ProcedureRunTest()
    : game_(MakeFolder(sandbox_.path() / "game")),
      launcher_(MakeFolder(game_ / "launcher")),
      cwd_(launcher_),
      transfer_(CAutoDownload_Curl::Create()),
      service_(transfer_.get(), GetTickCount32) {
  // Text arguments arrive as raw pointers, so their text is copied into the SeenMessage at once.
  // onSeen_ then receives the stored copy, not the message itself.
  main_.onMessage = [this](const Message& message) {
    SeenMessage seen{message, ""};
    const auto form = MessageForms().find(message.id);
    if (form != MessageForms().end() && form->second.arg == Arg::kTextW) {
      seen.text = reinterpret_cast<const char*>(message.wParam);
    }
    if (form != MessageForms().end() && form->second.arg == Arg::kTextL) {
      seen.text = reinterpret_cast<const char*>(message.lParam);
    }
    seen_.push_back(seen);
    if (onSeen_) onSeen_(seen_.back());
  };
  service_.Init(main_.window());
}

// Builds a loopback base URL on a port from FreeLocalPort, with the same KVMETRA folder that
// Served uses.
std::string ProcedureRunTest::UnreachableBase() const {
  return "http://127.0.0.1:" + std::to_string(FreeLocalPort()) + "/KVMETRA";
}

fs::path ProcedureRunTest::Served(const std::string& relative) const {
  return serverRoot_.path() / "KVMETRA" / relative;
}

// Each version's files are written to sources/<kind>/<version> and passed to PublishServerTree.
// smallPackages caps packages at 4096 bytes, so larger versions split into several packages. On a
// failed publish, ASSERT_TRUE ends this method and reports the error.
void ProcedureRunTest::Publish(const std::vector<VersionInput>& launcherVersions,
                               const std::vector<VersionInput>& gameVersions, bool smallPackages) {
  PublishSettings settings;
  settings.outputFolder = (serverRoot_.path() / "KVMETRA").string();
  const auto write = [this](const std::string& kind, const std::vector<VersionInput>& versions) {
    std::vector<VersionSource> sources;
    for (const VersionInput& input : versions) {
      const fs::path folder = sources_.path() / kind / input.version;
      fs::create_directories(folder);
      Install(folder, input.files);
      sources.push_back({input.version, folder.string()});
    }
    return sources;
  };
  settings.launcherVersions = write("launcher", launcherVersions);
  settings.gameVersions = write("game", gameVersions);
  if (smallPackages) settings.maxPackageSize = 4096;
  std::string error;
  ASSERT_TRUE(PublishServerTree(settings, error)) << error;
}

// Probes prefix0.zip, prefix1.zip and so on, stopping at the first missing index, so any package
// after a gap is not listed. Each entry pairs the file name with its size.
std::vector<std::pair<std::string, int64_t>> ProcedureRunTest::ServedPackages(const std::string& relative,
                                                                              const std::string& prefix) const {
  std::vector<std::pair<std::string, int64_t>> packages;
  for (int i = 0;; ++i) {
    const fs::path package = Served(relative) / (prefix + std::to_string(i) + ".zip");
    if (!fs::exists(package)) return packages;
    packages.emplace_back(package.filename().string(), static_cast<int64_t>(fs::file_size(package)));
  }
}

void ProcedureRunTest::CopyServed(const std::string& relative, const fs::path& destination) const {
  fs::create_directories(destination);
  // overwrite_existing lets a second copy into the same destination replace files already there.
  fs::copy(Served(relative), destination, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

void ProcedureRunTest::Install(const fs::path& folder, const VersionFiles& files) {
  for (const auto& [name, bytes] : files) WriteFile(folder / name, bytes);
}

// Skip names match only top-level entries; a skipped directory is not descended into. Keys are
// '/'-separated paths relative to folder, and only regular files are read.
VersionFiles ProcedureRunTest::FolderFiles(const fs::path& folder, const std::vector<std::string>& skip) {
  VersionFiles files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), folder).generic_string();
    if (it.depth() == 0 && std::find(skip.begin(), skip.end(), name) != skip.end()) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) files[name] = ReadFile(it->path());
  }
  return files;
}

// The returned function captures this, so it must not outlive the fixture. Every call, failed or
// not, is appended to downloads_ with its result.
DownloadFunction ProcedureRunTest::Download() {
  return [this](const std::string& url, const std::string& localPath, int32_t cookie, uint64_t maxBytes,
                std::string* md5) {
    const bool ok = service_.DownloadFile(url, localPath, cookie, maxBytes, md5);
    downloads_.push_back({url, localPath, cookie, maxBytes, ok});
    return ok;
  };
}

std::vector<std::string> ProcedureRunTest::Trace(bool withApplier) const {
  std::vector<std::string> lines;
  for (const SeenMessage& seen : seen_) {
    const MessageId id = seen.message.id;
    // Byte, speed and retry messages are always left out of the trace.
    if (id == UM_DOWNLOAD_BYTES || id == UM_DOWNLOAD_SPEED || id == UM_DOWNLOAD_RETRY) continue;
    if (!withApplier && IsApplierMessage(id)) continue;
    lines.push_back(Describe(seen));
  }
  return lines;
}

std::vector<std::string> ProcedureRunTest::LogLines() const { return LaunchLogLines(launcher_); }

std::vector<std::string> ProcedureRunTest::LogLinesStartingWith(const std::string& prefix) const {
  std::vector<std::string> lines = LogLines();
  // Removes every line that does not begin with prefix, keeping the others in log order.
  std::erase_if(lines, [&prefix](const std::string& line) { return !line.starts_with(prefix); });
  return lines;
}

std::vector<std::string> ProcedureRunTest::DownloadedUrls() const {
  std::vector<std::string> urls;
  for (const DownloadCall& call : downloads_) urls.push_back(call.url);
  return urls;
}

int ProcedureRunTest::DownloadsOf(const std::string& suffix) const {
  int count = 0;
  // Matches by URL suffix, so "package0.zip" counts every URL that ends in it, whatever its
  // folder.
  for (const DownloadCall& call : downloads_) count += call.url.ends_with(suffix) ? 1 : 0;
  return count;
}

}  // namespace testsupport
