/*
 * Lays out and draws the main window's controls over its background from a fixed table of places.
 * Draw copies the whole background, then handles each control in table order. It paints the
 * progress control with the owned bar at the view's position. For every other control it copies
 * the background under the control's room and draws its fitted text there. Fit measures against
 * those same rooms.
 */
#include "ui/sdl/MainWindowCanvas.h"

#include "ui/sdl/FontLadder.h"
#include "ui/sdl/SdlLibraries.h"

namespace {

// A control's rectangle and the room its text is fitted and drawn in.
struct ControlPlace {
  int id;
  SDL_Rect rect;
  SDL_Rect room;  // of the text
};

// The controls in the dialog's order, which is also the order they are drawn
// in. The dark panel's border runs at x 379; rooms end 3 pixels before it.
constexpr ControlPlace kControls[] = {
    {IDC_CURRENT_VERSION_LABEL, {33, 256, 70, 20}, {33, 256, 73, 20}},
    {IDC_CURRENT_VERSION, {110, 256, 70, 20}, {110, 256, 116, 20}},
    {IDC_LATEST_VERSION_LABEL, {230, 256, 70, 20}, {230, 256, 66, 20}},
    {IDC_LATEST_VERSION, {300, 256, 70, 20}, {300, 256, 76, 20}},
    {IDC_COUNT_LABEL, {33, 280, 90, 20}, {33, 280, 73, 20}},
    {IDC_COUNT, {110, 280, 70, 20}, {110, 280, 116, 20}},
    {IDC_SPEED_LABEL, {230, 280, 70, 20}, {230, 280, 66, 20}},
    {IDC_SPEED, {300, 280, 70, 20}, {300, 280, 76, 20}},
    {IDC_PROGRESS, {33, 302, 321, 17}, {0, 0, 0, 0}},
    {IDC_STATUS, {33, 327, 300, 20}, {33, 327, 343, 20}},
    {IDC_PROGRESS_LABEL, {33, 355, 70, 20}, {33, 355, 70, 20}},
    {IDC_PERCENT, {33, 355, 150, 20}, {33, 355, 343, 20}},
};

// A linear search of the table. An unknown id gives null, which ControlRect and TextRoom turn into
// an empty rectangle.
const ControlPlace* Place(int id) {
  for (const ControlPlace& control : kControls) {
    if (control.id == id) return &control;
  }
  return nullptr;
}

}  // namespace

MainWindowCanvas::MainWindowCanvas(const Picture& background, Picture progressFill, const FontLadder& fonts)
    : background_(SurfaceFromPicture(background)), fonts_(fonts) {
  // The range is set once; each Draw's SetPos clamps the view's position into it.
  progress_.SetRange(kProgressLower, kProgressUpper);
  progress_.SetBitmap(std::move(progressFill));
}

SDL_Rect MainWindowCanvas::ControlRect(int id) {
  const ControlPlace* place = Place(id);
  return place != nullptr ? place->rect : SDL_Rect{0, 0, 0, 0};
}

SDL_Rect MainWindowCanvas::TextRoom(int id) {
  const ControlPlace* place = Place(id);
  return place != nullptr ? place->room : SDL_Rect{0, 0, 0, 0};
}

FittedText MainWindowCanvas::Fit(int id, std::string_view text) const {
  const SDL_Rect room = TextRoom(id);
  return fonts_.Fit(text, room.w, room.h);
}

void MainWindowCanvas::Draw(const MainWindowView& view, SDL_Surface* frame) {
  Sdl().SDL_UpperBlit(background_.get(), nullptr, frame, nullptr);
  for (const ControlPlace& control : kControls) {
    // The bar paints its own background over its whole rectangle, so it skips the room copy and
    // the text.
    if (control.id == IDC_PROGRESS) {
      SDL_Rect rect = control.rect;
      progress_.SetPos(view.progressPosition);
      progress_.Paint(frame, rect);
      continue;
    }
    // Both rectangles are copies because SDL_UpperBlit writes clipped results back into its
    // arguments, and the table is constant.
    SDL_Rect source = control.room;
    SDL_Rect room = control.room;
    Sdl().SDL_UpperBlit(background_.get(), &source, frame, &room);
    fonts_.Draw(frame, Fit(control.id, view.Text(control.id)), control.room, kTextColour, false);
  }
}
