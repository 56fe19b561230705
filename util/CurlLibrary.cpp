#include "util/CurlLibrary.h"

#include "util/RuntimeLibraries.h"

namespace {

struct Bound {
  CurlLibrary functions;
  bool complete = false;
};

Bound Bind() {
  const RuntimeLibraries libraries({"libcurl.so.4"}, "libcurl cannot be used");
  Bound bound;
#define LAUNCHER_CURL_BIND(name) &&libraries.Bind("curl_" #name, bound.functions.name)
  bound.complete = libraries.opened() LAUNCHER_CURL_FUNCTIONS(LAUNCHER_CURL_BIND);
#undef LAUNCHER_CURL_BIND
  return bound;
}

const Bound& Library() {
  static const Bound bound = Bind();
  return bound;
}

}  // namespace

bool OpenCurlLibrary() { return Library().complete; }

const CurlLibrary& Curl() { return Library().functions; }
