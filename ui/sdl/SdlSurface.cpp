/*
 * Makes SDL surfaces and converts between them and pictures: surfaces are ARGB8888 and pictures
 * are packed RGB24.
 */
#include "ui/sdl/SdlSurface.h"

#include <cstring>

#include "ui/sdl/SdlLibraries.h"

SurfacePtr MakeArgbSurface(int width, int height) {
  return SurfacePtr(Sdl().SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
}

SurfacePtr SurfaceFromPicture(const Picture& picture) {
  // Wraps the picture's own bytes without copying them, rows being width * 3 bytes. The conversion
  // below makes the surface that does not depend on the picture.
  SurfacePtr view(Sdl().SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(picture.rgb.data()), picture.width,
                                                           picture.height, 24, picture.width * 3,
                                                           SDL_PIXELFORMAT_RGB24));
  if (!view) return nullptr;
  return SurfacePtr(Sdl().SDL_ConvertSurfaceFormat(view.get(), SDL_PIXELFORMAT_ARGB8888, 0));
}

Picture PictureFromSurface(SDL_Surface* surface) {
  SurfacePtr rgb(Sdl().SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGB24, 0));
  if (!rgb) return {};
  Picture picture(rgb->w, rgb->h);
  // Copies one row at a time because the surface's pitch may exceed width * 3, while the picture's
  // rows are packed.
  const size_t rowBytes = static_cast<size_t>(rgb->w) * 3;
  for (int y = 0; y < rgb->h; ++y) {
    std::memcpy(picture.rgb.data() + static_cast<size_t>(y) * rowBytes,
                static_cast<const uint8_t*>(rgb->pixels) + static_cast<ptrdiff_t>(y) * rgb->pitch, rowBytes);
  }
  return picture;
}
