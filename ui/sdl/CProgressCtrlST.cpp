/*
 * Draws a progress bar onto an SDL surface. SetRange and SetPos hold the bar's state. FillRect
 * turns the position into a filled rectangle inside a one-pixel border. Paint clears the client
 * area to the background colour and tiles the fill picture across that rectangle; without a
 * picture it paints only the background.
 */
#include "ui/sdl/CProgressCtrlST.h"

#include <algorithm>
#include <cstdlib>

#include "ui/sdl/SdlLibraries.h"

void CProgressCtrlST::SetRange(int lower, int upper) {
  lower_ = lower;
  upper_ = upper;
  range_ = std::abs(upper - lower);
  // A zero range is raised to 1 so FillRect never divides by zero.
  if (range_ == 0) range_ = 1;
}

void CProgressCtrlST::SetPos(int position) {
  pos_ = std::clamp(position, std::min(lower_, upper_), std::max(lower_, upper_));
}

int CProgressCtrlST::SetBitmap(Picture picture) {
  bitmap_ = Picture();
  if (picture.empty()) return 1;
  bitmap_ = std::move(picture);
  return 0;
}

SDL_Rect CProgressCtrlST::FillRect(int width, int height) const {
  const SDL_Rect inner{1, 1, width - 2, height - 2};
  // With range 0..1000 and position 250 this gives (0+250)*100/1000 = 25. For a 321-pixel client
  // the inner width is 319, so the fill is 3.19*25, or 79 pixels.
  const int percentage = static_cast<int>((std::abs(lower_) + pos_) * 100.0 / range_);
  const int fillWidth = static_cast<int>((inner.w / 100.0) * percentage);
  int right = inner.x + fillWidth;
  // Only a percentage above 100 passes the inner edge; the fill is then cut to one pixel short of
  // it. At exactly 100 it fills the inner width.
  if (right > inner.x + inner.w) right = inner.x + inner.w - 1;
  return {inner.x, inner.y, std::max(right - inner.x, 0), inner.h};
}

void CProgressCtrlST::Paint(SDL_Surface* target, const SDL_Rect& client) const {
  SDL_Rect area = client;
  Sdl().SDL_FillRect(target, &area, Sdl().SDL_MapRGB(target->format, kBackground.r, kBackground.g, kBackground.b));
  if (bitmap_.empty()) return;
  const SDL_Rect fill = FillRect(client.w, client.h);
  // The surface wraps the picture's own pixel memory, so bitmap_ must not change before the tile
  // is freed below. SDL takes a non-const pointer here.
  SDL_Surface* tile =
      Sdl().SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(bitmap_.rgb.data()), bitmap_.width, bitmap_.height,
                                               24, bitmap_.width * 3, SDL_PIXELFORMAT_RGB24);
  if (tile == nullptr) return;
  const SDL_Rect fillOnTarget{client.x + fill.x, client.y + fill.y, fill.w, fill.h};
  SDL_Rect previousClip;
  Sdl().SDL_GetClipRect(target, &previousClip);
  // Clipping to the fill lets whole tiles be blitted while only the filled part shows. The
  // caller's clip is put back afterward.
  Sdl().SDL_SetClipRect(target, &fillOnTarget);
  for (int y = fillOnTarget.y; y < fillOnTarget.y + fillOnTarget.h; y += bitmap_.height) {
    for (int x = fillOnTarget.x; x < fillOnTarget.x + fillOnTarget.w; x += bitmap_.width) {
      SDL_Rect at{x, y, bitmap_.width, bitmap_.height};
      Sdl().SDL_UpperBlit(tile, nullptr, target, &at);
    }
  }
  Sdl().SDL_SetClipRect(target, &previousClip);
  Sdl().SDL_FreeSurface(tile);
}
