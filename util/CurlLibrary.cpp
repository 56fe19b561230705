#include "util/CurlLibrary.h"

#include <openssl/crypto.h>

#include "platform/RuntimeLibraries.h"
#include "util/LaunchLog.h"

namespace {

// Transfers on other threads (event reports) may still run when the process
// ends (it waits for them only so long). OpenSSL, libcurl's TLS library on
// Debian, would free its global state in an exit handler under such a
// thread; it is told not to, after libcurl brought it in and before
// libcurl's set-up brings it up. The process's memory goes at its end anyway.
// A libcurl built on another TLS library has no OpenSSL to tell.
void KeepTlsStateAtExit(RuntimeLibraries& libraries) {
  decltype(&::OPENSSL_init_crypto) initCrypto = nullptr;
  if (libraries.Bind("OPENSSL_init_crypto", initCrypto)) initCrypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

const LibraryTable<CurlLibrary>& Library() {
  static const LibraryTable<CurlLibrary> table = [] {
    auto bound =
        BindLibraryTable<CurlLibrary>({"libcurl.so.4"}, [](RuntimeLibraries& libraries, CurlLibrary& functions) {
#define LAUNCHER_CURL_BIND(name) &&libraries.Bind("curl_" #name, functions.name)
          const bool complete = true LAUNCHER_CURL_FUNCTIONS(LAUNCHER_CURL_BIND);
#undef LAUNCHER_CURL_BIND
          if (complete) KeepTlsStateAtExit(libraries);
          return complete;
        });
    if (!bound.complete) WriteLaunchLog("libcurl cannot be used: %s", bound.error.c_str());
    return bound;
  }();
  return table;
}

}  // namespace

bool OpenCurlLibrary() { return Library().complete; }

const CurlLibrary& Curl() { return Library().functions; }
