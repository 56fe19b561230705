// The functions of SDL2, SDL2_ttf, SDL2_image and fontconfig that the
// graphical front-end calls, bound at run time. The program is not linked
// against these libraries: with the seventy more they bring, loading them
// would cost every start more than the rest of an up-to-date run, and a run
// without a display, like the first process image that only copies the
// program and starts the copy, never draws. They are opened when the first
// window is about to be made.
#pragma once

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_shape.h>
#include <SDL_syswm.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

// Every bound function, by its own name (SDL_BlitSurface is SDL's macro for
// SDL_UpperBlit).
#define LAUNCHER_SDL_FUNCTIONS(X)       \
  X(SDL_ConvertSurfaceFormat)           \
  X(SDL_CreateRGBSurfaceWithFormat)     \
  X(SDL_CreateRGBSurfaceWithFormatFrom) \
  X(SDL_CreateRenderer)                 \
  X(SDL_CreateShapedWindow)             \
  X(SDL_CreateTexture)                  \
  X(SDL_CreateWindow)                   \
  X(SDL_DestroyRenderer)                \
  X(SDL_DestroyTexture)                 \
  X(SDL_DestroyWindow)                  \
  X(SDL_EventState)                     \
  X(SDL_FillRect)                       \
  X(SDL_FreeSurface)                    \
  X(SDL_GetClipRect)                    \
  X(SDL_GetGlobalMouseState)            \
  X(SDL_GetWindowID)                    \
  X(SDL_GetWindowPosition)              \
  X(SDL_GetWindowSize)                  \
  X(SDL_HideWindow)                     \
  X(SDL_InitSubSystem)                  \
  X(SDL_MapRGB)                         \
  X(SDL_MinimizeWindow)                 \
  X(SDL_PollEvent)                      \
  X(SDL_QuitSubSystem)                  \
  X(SDL_RWFromConstMem)                 \
  X(SDL_RaiseWindow)                    \
  X(SDL_RenderClear)                    \
  X(SDL_RenderCopy)                     \
  X(SDL_RenderPresent)                  \
  X(SDL_RestoreWindow)                  \
  X(SDL_SetClipRect)                    \
  X(SDL_SetColorKey)                    \
  X(SDL_SetHint)                        \
  X(SDL_SetSurfaceBlendMode)            \
  X(SDL_SetWindowAlwaysOnTop)           \
  X(SDL_SetWindowIcon)                  \
  X(SDL_SetWindowModalFor)              \
  X(SDL_SetWindowPosition)              \
  X(SDL_SetWindowShape)                 \
  X(SDL_ShowWindow)                     \
  X(SDL_UpdateTexture)                  \
  X(SDL_UpperBlit)                      \
  X(TTF_CloseFont)                      \
  X(TTF_Init)                           \
  X(TTF_OpenFontIndex)                  \
  X(TTF_Quit)                           \
  X(TTF_RenderUTF8_Blended)             \
  X(TTF_SizeUTF8)                       \
  X(IMG_Init)                           \
  X(IMG_Load_RW)                        \
  X(IMG_Quit)                           \
  X(FcConfigSubstitute)                 \
  X(FcDefaultSubstitute)                \
  X(FcFontMatch)                        \
  X(FcLangSetHasLang)                   \
  X(FcPatternAddString)                 \
  X(FcPatternCreate)                    \
  X(FcPatternDestroy)                   \
  X(FcPatternGetInteger)                \
  X(FcPatternGetLangSet)                \
  X(FcPatternGetString)

struct SdlLibraries {
#define LAUNCHER_SDL_POINTER(name) decltype(&::name) name = nullptr;
  LAUNCHER_SDL_FUNCTIONS(LAUNCHER_SDL_POINTER)
#undef LAUNCHER_SDL_POINTER
};

// Opens the four libraries and binds every function, once per process (any
// thread). False, with a launch-log line naming what is missing, when a
// library or a function cannot be had; the answer stays the same afterwards.
bool OpenSdlLibraries();

// The bound functions. Only after OpenSdlLibraries answered true: a window
// is made only then.
const SdlLibraries& Sdl();
