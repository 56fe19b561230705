#include "ui/sdl/SdlLibraries.h"

#include <dlfcn.h>

#include <array>

#include "util/LaunchLog.h"

namespace {

// The libraries by their run-time names, each with the libraries it needs.
constexpr std::array kLibraryNames{"libSDL2-2.0.so.0", "libSDL2_ttf-2.0.so.0", "libSDL2_image-2.0.so.0",
                                   "libfontconfig.so.1"};

struct Bound {
  SdlLibraries functions;
  bool complete = false;
};

// The function `name` from the first library that has it.
void* Find(const std::array<void*, kLibraryNames.size()>& handles, const char* name) {
  for (void* handle : handles) {
    if (void* symbol = dlsym(handle, name)) return symbol;
  }
  return nullptr;
}

Bound Bind() {
  Bound bound;
  std::array<void*, kLibraryNames.size()> handles{};
  for (size_t i = 0; i < kLibraryNames.size(); ++i) {
    // The libraries stay loaded for the rest of the process.
    handles[i] = dlopen(kLibraryNames[i], RTLD_NOW | RTLD_LOCAL);
    if (handles[i] == nullptr) {
      WriteLaunchLog("the window cannot be shown: %s", dlerror());
      return bound;
    }
  }
#define LAUNCHER_SDL_BIND(name)                                                      \
  bound.functions.name = reinterpret_cast<decltype(&::name)>(Find(handles, #name));  \
  if (bound.functions.name == nullptr) {                                             \
    WriteLaunchLog("the window cannot be shown: the function %s is missing", #name); \
    return bound;                                                                    \
  }
  LAUNCHER_SDL_FUNCTIONS(LAUNCHER_SDL_BIND)
#undef LAUNCHER_SDL_BIND
  bound.complete = true;
  return bound;
}

const Bound& Libraries() {
  static const Bound bound = Bind();
  return bound;
}

}  // namespace

bool OpenSdlLibraries() { return Libraries().complete; }

const SdlLibraries& Sdl() { return Libraries().functions; }
