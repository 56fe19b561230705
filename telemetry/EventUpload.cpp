#include "telemetry/EventUpload.h"

#include <mutex>

#include "util/CurlLibrary.h"
#include "util/Encoding.h"
#include "util/LaunchLog.h"
#include "util/ServerTrust.h"

namespace {

constexpr const char* kUploadPath = "/tova-bi-log-service/UploadHttpServlet";
constexpr const char* kAppKey = "4729163058214";

struct SettingsHolder {
  std::mutex mutex;
  EventUploadSettings settings;
};

SettingsHolder& Settings() {
  static SettingsHolder* holder = new SettingsHolder;  // never destroyed: reports may outlive main
  return *holder;
}

// libcurl's process-wide set-up, done once and kept for the life of the
// process: undoing it after each upload could tear it down under a transfer
// that another thread or module is running.
bool CurlReady() {
  static const bool ready = OpenCurlLibrary() && Curl().global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

// libcurl reads 0 as "no bound"; the bounds here are always at least 1 ms.
long BoundMs(std::chrono::milliseconds bound) { return bound.count() > 0 ? static_cast<long>(bound.count()) : 1L; }

// Only whether a "0" arrived matters, so nothing of the reply is kept, and
// the transfer ends (a short count) at the first "0": a long or endless reply
// costs no more than its beginning.
size_t NoteReply(char* data, size_t size, size_t count, void* sawZero) {
  size_t length = size * count;
  if (std::string_view(data, length).find('0') == std::string_view::npos) return length;
  *static_cast<bool*>(sawZero) = true;
  return 0;
}

}  // namespace

void SetEventUploadSettings(const EventUploadSettings& settings) {
  SettingsHolder& holder = Settings();
  std::lock_guard<std::mutex> lock(holder.mutex);
  holder.settings = settings;
}

EventUploadSettings GetEventUploadSettings() {
  SettingsHolder& holder = Settings();
  std::lock_guard<std::mutex> lock(holder.mutex);
  return holder.settings;
}

bool PostEventLog(std::string_view type, std::u16string_view log, const EventUploadSettings& settings) {
  return PostEventLogOutcome(type, log, settings) == UploadOutcome::kAccepted;
}

UploadOutcome PostEventLogOutcome(std::string_view type, std::u16string_view log, const EventUploadSettings& settings) {
  if (!CurlReady()) return UploadOutcome::kRefused;
  CURL* curl = Curl().easy_init();
  if (curl == nullptr) return UploadOutcome::kRefused;

  const std::string url = settings.baseUrl + kUploadPath;
  const std::string body = std::string("appkey=") + kAppKey + "&type=" + std::string(type) + "&log=" + WideToUtf8(log);
  curl_slist* headers = Curl().slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
  // No "Expect: 100-continue" on larger bodies: the content type stays the
  // only header added to libcurl's own.
  if (curl_slist* more = headers ? Curl().slist_append(headers, "Expect:") : nullptr) headers = more;
  bool sawZero = false;

  Curl().easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "POST");
  Curl().easy_setopt(curl, CURLOPT_URL, url.c_str());
  Curl().easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  Curl().easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  Curl().easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  Curl().easy_setopt(curl, CURLOPT_WRITEFUNCTION, NoteReply);
  Curl().easy_setopt(curl, CURLOPT_WRITEDATA, &sawZero);
  Curl().easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  Curl().easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, BoundMs(settings.connectTimeout));
  Curl().easy_setopt(curl, CURLOPT_TIMEOUT_MS, BoundMs(settings.totalTimeout));

  // An HTTPS service must show a certificate the launcher trusts.
  const bool trustSet = SetServerTrust(curl, url) == CURLE_OK;

  WriteLaunchLog("%s", body.c_str());
  UploadOutcome outcome = UploadOutcome::kRefused;
  if (headers != nullptr && trustSet) {
    const CURLcode code = Curl().easy_perform(curl);
    if (sawZero) {
      outcome = UploadOutcome::kAccepted;
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
      outcome = UploadOutcome::kTimedOut;
    }
  }

  Curl().slist_free_all(headers);
  Curl().easy_cleanup(curl);
  return outcome;
}
