#include "ui/sdl/WindowFont.h"

#include <cmath>
#include <string_view>

#include "ui/sdl/SdlLibraries.h"
#include "ui/sdl/SdlSurface.h"

namespace {

// The family the windows ask for, under its Chinese and its English name.
constexpr const char* kWindowFamilies[] = {"微软雅黑", "Microsoft YaHei"};
// The Japanese font preferred when the window font is missing.
constexpr const char* kJapaneseFamily = "IPAPGothic";
// The em of "微软雅黑" per pixel of its cell: 2048 units per em in a cell of
// 2167 units of ascent and 536 of descent.
constexpr double kEmPerCell = 2048.0 / (2167 + 536);

struct PatternDeleter {
  void operator()(FcPattern* pattern) const { Sdl().FcPatternDestroy(pattern); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

// fontconfig's best match for `family` (and `language` when given). It always
// finds something, so callers check what it found.
PatternPtr Match(const char* family, const char* language) {
  PatternPtr pattern(Sdl().FcPatternCreate());
  if (!pattern) return nullptr;
  Sdl().FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  if (language != nullptr) Sdl().FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>(language));
  Sdl().FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  Sdl().FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  return PatternPtr(Sdl().FcFontMatch(nullptr, pattern.get(), &result));
}

bool HasFamily(FcPattern* font, std::string_view family) {
  FcChar8* name = nullptr;
  for (int i = 0; Sdl().FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (family == reinterpret_cast<const char*>(name)) return true;
  }
  return false;
}

bool SupportsJapanese(FcPattern* font) {
  FcLangSet* languages = nullptr;
  return Sdl().FcPatternGetLangSet(font, FC_LANG, 0, &languages) == FcResultMatch &&
         Sdl().FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang;
}

std::optional<WindowFont::File> FileOf(FcPattern* font) {
  FcChar8* path = nullptr;
  if (Sdl().FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch) return std::nullopt;
  int index = 0;
  Sdl().FcPatternGetInteger(font, FC_INDEX, 0, &index);
  return WindowFont::File{reinterpret_cast<const char*>(path), index};
}

}  // namespace

std::optional<WindowFont::File> WindowFont::Find() {
  for (const char* family : kWindowFamilies) {
    PatternPtr font = Match(family, nullptr);
    if (font && HasFamily(font.get(), family)) return FileOf(font.get());
  }
  PatternPtr japanese = Match(kJapaneseFamily, "ja");
  if (japanese && SupportsJapanese(japanese.get())) return FileOf(japanese.get());
  return std::nullopt;
}

std::unique_ptr<WindowFont> WindowFont::Open(const File& file, int cellHeight) {
  // SDL2_ttf's size is the em in pixels.
  const int em = static_cast<int>(std::lround(cellHeight * kEmPerCell));
  TTF_Font* font = Sdl().TTF_OpenFontIndex(file.path.c_str(), em, file.index);
  if (font == nullptr) return nullptr;
  return std::unique_ptr<WindowFont>(new WindowFont(font, cellHeight));
}

WindowFont::~WindowFont() { Sdl().TTF_CloseFont(font_); }

int WindowFont::Measure(std::string_view text) const {
  int width = 0;
  int height = 0;
  Sdl().TTF_SizeUTF8(font_, std::string(text).c_str(), &width, &height);
  return width;
}

void WindowFont::DrawLine(SDL_Surface* target, std::string_view text, SDL_Point at, SDL_Color colour) const {
  if (text.empty()) return;
  SurfacePtr rendered(Sdl().TTF_RenderUTF8_Blended(font_, std::string(text).c_str(), colour));
  if (!rendered) return;
  SDL_Rect place{at.x, at.y, rendered->w, rendered->h};
  Sdl().SDL_UpperBlit(rendered.get(), nullptr, target, &place);
}
