/*
 * Binds the SDL, SDL_ttf, SDL_image and fontconfig functions into one table. Both accessors read
 * the same function-local static, so the binding attempt and its log line happen once per process.
 */
#include "ui/sdl/SdlLibraries.h"

#include "platform/RuntimeLibraries.h"
#include "util/LaunchLog.h"

namespace {

const LibraryTable<SdlLibraries>& Libraries() {
  static const LibraryTable<SdlLibraries> table = [] {
    // By their run-time names, each with the libraries it needs.
    auto bound = BindLibraryTable<SdlLibraries>(
        {"libSDL2-2.0.so.0", "libSDL2_ttf-2.0.so.0", "libSDL2_image-2.0.so.0", "libfontconfig.so.1"},
        [](RuntimeLibraries& libraries, SdlLibraries& functions) {
#define LAUNCHER_SDL_BIND(name) &&libraries.Bind(#name, functions.name)
          // Each listed function adds "&& libraries.Bind(...)" after true, so the lambda answers
          // true only when every function bound.
          return true LAUNCHER_SDL_FUNCTIONS(LAUNCHER_SDL_BIND);
#undef LAUNCHER_SDL_BIND
        });
    if (!bound.complete) WriteLaunchLog("the window cannot be shown: %s", bound.error.c_str());
    return bound;
  }();
  return table;
}

}  // namespace

bool OpenSdlLibraries() { return Libraries().complete; }

const SdlLibraries& Sdl() { return Libraries().functions; }
