#include "util/CurlLibrary.h"

#include "platform/RuntimeLibraries.h"
#include "util/LaunchLog.h"

namespace {

const LibraryTable<CurlLibrary>& Library() {
  static const LibraryTable<CurlLibrary> table = [] {
    auto bound =
        BindLibraryTable<CurlLibrary>({"libcurl.so.4"}, [](RuntimeLibraries& libraries, CurlLibrary& functions) {
#define LAUNCHER_CURL_BIND(name) &&libraries.Bind("curl_" #name, functions.name)
          return true LAUNCHER_CURL_FUNCTIONS(LAUNCHER_CURL_BIND);
#undef LAUNCHER_CURL_BIND
        });
    if (!bound.complete) WriteLaunchLog("libcurl cannot be used: %s", bound.error.c_str());
    return bound;
  }();
  return table;
}

}  // namespace

bool OpenCurlLibrary() { return Library().complete; }

const CurlLibrary& Curl() { return Library().functions; }
