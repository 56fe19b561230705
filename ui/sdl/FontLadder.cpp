/*
 * Opens one font file at several cell heights and fits text to a box by choosing among them
 * through FitText. Open fails unless every height opens. The constructor builds one measuring
 * function per font in the same order, so a FittedText's font index picks the font that Draw uses.
 */
#include "ui/sdl/FontLadder.h"

#include "ui/sdl/SdlLibraries.h"

std::unique_ptr<FontLadder> FontLadder::Open(const WindowFont::File& file, const std::vector<int>& cellHeights) {
  std::vector<std::unique_ptr<WindowFont>> fonts;
  for (const int cellHeight : cellHeights) {
    fonts.push_back(WindowFont::Open(file, cellHeight));
    if (!fonts.back()) return nullptr;
  }
  // An empty height list yields no ladder, since Draw reads the first font.
  if (fonts.empty()) return nullptr;
  return std::unique_ptr<FontLadder>(new FontLadder(std::move(fonts)));
}

FontLadder::FontLadder(std::vector<std::unique_ptr<WindowFont>> fonts) : fonts_(std::move(fonts)) {
  for (const std::unique_ptr<WindowFont>& font : fonts_) {
    const WindowFont* measured = font.get();
    // The lambda keeps a raw pointer into fonts_, which owns the font for the ladder's life.
    measures_.push_back({font->cellHeight(), [measured](std::string_view text) { return measured->Measure(text); }});
  }
}

FittedText FontLadder::Fit(std::string_view text, int width, int height) const {
  return FitText(text, width, height, measures_);
}

void FontLadder::Draw(SDL_Surface* target, const FittedText& fitted, const SDL_Rect& area, SDL_Color colour,
                      bool centred) const {
  const WindowFont& font = *fonts_[fitted.font];
  SDL_Rect previousClip;
  Sdl().SDL_GetClipRect(target, &previousClip);
  Sdl().SDL_SetClipRect(target, &area);
  // A font shorter than the first starts lower by the difference: with a 20-pixel first font and a
  // 16-pixel choice, the first line starts 4 pixels down.
  int y = area.y + fonts_.front()->cellHeight() - font.cellHeight();
  for (const std::string& line : fitted.lines) {
    const int x = centred ? area.x + (area.w - font.Measure(line)) / 2 : area.x;
    font.DrawLine(target, line, {x, y}, colour);
    y += font.cellHeight();
  }
  Sdl().SDL_SetClipRect(target, &previousClip);
}
