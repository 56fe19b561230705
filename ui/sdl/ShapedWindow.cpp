/*
 * Makes a hidden, borderless, region-shaped window with a software renderer and one streaming
 * texture, then forwards showing, drawing and dragging to it. Create makes the window, shapes it,
 * moves it, then makes the renderer and texture, destroying what already exists when a later step
 * fails. Present copies a frame into the texture and Refresh draws that texture again, so Refresh
 * repeats the last frame without needing the surface. A drag keeps the pointer's and the window's
 * positions from the press and moves the window by the pointer's travel since then.
 */
#include "ui/sdl/ShapedWindow.h"

#include "ui/sdl/SdlLibraries.h"

namespace {

// Creates the window hidden, shaped when the video driver can.
SDL_Window* CreateWindow(const std::string& title, int width, int height, bool& shaped) {
  // A shaped window is tried first. When it is null, a plain borderless window is made instead,
  // and `shaped` tells Create whether ApplyShape must run.
  if (SDL_Window* window = Sdl().SDL_CreateShapedWindow(title.c_str(), 0, 0, width, height, SDL_WINDOW_HIDDEN)) {
    shaped = true;
    return window;
  }
  shaped = false;
  return Sdl().SDL_CreateWindow(title.c_str(), 0, 0, width, height, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
}

// The software renderer, drawing into the window system's own framebuffer.
// Every frame is drawn by the processor anyway and shown whole, so an
// OpenGL renderer would only add the start of the OpenGL driver (its
// libraries, its shader compiler) to every start with a window.
SDL_Renderer* CreateRenderer(SDL_Window* window) {
  // The hint is set before the renderer is created, so it takes effect for this renderer.
  Sdl().SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return Sdl().SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

// The region as the window's shape: opaque inside, transparent outside.
bool ApplyShape(SDL_Window* window, const WindowRegion& region) {
  SurfacePtr shape = MakeArgbSurface(region.width(), region.height());
  if (!shape) return false;
  for (int y = 0; y < region.height(); ++y) {
    auto* row =
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(shape->pixels) + static_cast<ptrdiff_t>(y) * shape->pitch);
    for (const RegionSpan& span : region.Row(y)) {
      // Pixels inside the region's spans get full alpha, and the rest stay transparent from
      // MakeArgbSurface. With the cutoff of 128 below, those transparent pixels become holes.
      for (int x = span.x0; x < span.x1; ++x) row[x] = 0xFF000000u;
    }
  }
  SDL_WindowShapeMode mode;
  mode.mode = ShapeModeBinarizeAlpha;
  mode.parameters.binarizationCutoff = 128;
  return Sdl().SDL_SetWindowShape(window, shape.get(), &mode) == 0;
}

}  // namespace

std::unique_ptr<ShapedWindow> ShapedWindow::Create(const std::string& title, SDL_Point position,
                                                   const WindowRegion& region) {
  bool shaped = false;
  SDL_Window* window = CreateWindow(title, region.width(), region.height(), shaped);
  if (window == nullptr) return nullptr;
  if (shaped && !ApplyShape(window, region)) {
    Sdl().SDL_DestroyWindow(window);
    return nullptr;
  }
  Sdl().SDL_SetWindowPosition(window, position.x, position.y);
  SDL_Renderer* renderer = CreateRenderer(window);
  SDL_Texture* texture = renderer == nullptr
                             ? nullptr
                             : Sdl().SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                                       region.width(), region.height());
  // A null renderer also ends here, so each failure frees only what was actually made.
  if (texture == nullptr) {
    if (renderer != nullptr) Sdl().SDL_DestroyRenderer(renderer);
    Sdl().SDL_DestroyWindow(window);
    return nullptr;
  }
  return std::unique_ptr<ShapedWindow>(new ShapedWindow(window, renderer, texture));
}

ShapedWindow::~ShapedWindow() {
  Sdl().SDL_DestroyTexture(texture_);
  Sdl().SDL_DestroyRenderer(renderer_);
  Sdl().SDL_DestroyWindow(window_);
}

SDL_Rect ShapedWindow::Bounds() const {
  SDL_Rect bounds{0, 0, 0, 0};
  Sdl().SDL_GetWindowPosition(window_, &bounds.x, &bounds.y);
  Sdl().SDL_GetWindowSize(window_, &bounds.w, &bounds.h);
  return bounds;
}

void ShapedWindow::MoveTo(SDL_Point position) { Sdl().SDL_SetWindowPosition(window_, position.x, position.y); }

void ShapedWindow::Show() { Sdl().SDL_ShowWindow(window_); }

void ShapedWindow::Hide() { Sdl().SDL_HideWindow(window_); }

void ShapedWindow::Present(SDL_Surface* frame) {
  Sdl().SDL_UpdateTexture(texture_, nullptr, frame->pixels, frame->pitch);
  Refresh();
}

void ShapedWindow::Refresh() {
  Sdl().SDL_RenderClear(renderer_);
  Sdl().SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  Sdl().SDL_RenderPresent(renderer_);
}

void ShapedWindow::BeginDrag(SDL_Point pointer) {
  dragPointer_ = pointer;
  Sdl().SDL_GetWindowPosition(window_, &dragWindow_.x, &dragWindow_.y);
  dragging_ = true;
}

void ShapedWindow::FollowDrag(SDL_Point pointer) {
  if (!dragging_) return;
  // Example: a press at screen point (100, 50) with the window at (0, 0), then motion to (130,
  // 45), moves the window to (30, -5).
  MoveTo({dragWindow_.x + pointer.x - dragPointer_.x, dragWindow_.y + pointer.y - dragPointer_.y});
}
