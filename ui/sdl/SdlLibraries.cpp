#include "ui/sdl/SdlLibraries.h"

#include "util/RuntimeLibraries.h"

namespace {

struct Bound {
  SdlLibraries functions;
  bool complete = false;
};

Bound Bind() {
  // By their run-time names, each with the libraries it needs.
  const RuntimeLibraries libraries(
      {"libSDL2-2.0.so.0", "libSDL2_ttf-2.0.so.0", "libSDL2_image-2.0.so.0", "libfontconfig.so.1"},
      "the window cannot be shown");
  Bound bound;
#define LAUNCHER_SDL_BIND(name) &&libraries.Bind(#name, bound.functions.name)
  bound.complete = libraries.opened() LAUNCHER_SDL_FUNCTIONS(LAUNCHER_SDL_BIND);
#undef LAUNCHER_SDL_BIND
  return bound;
}

const Bound& Libraries() {
  static const Bound bound = Bind();
  return bound;
}

}  // namespace

bool OpenSdlLibraries() { return Libraries().complete; }

const SdlLibraries& Sdl() { return Libraries().functions; }
