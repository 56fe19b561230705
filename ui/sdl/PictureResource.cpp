/*
 * Finds an embedded PNG by id, decodes it with SDL_image and converts it to a Picture. An unknown
 * id, a failed decode or an empty picture all give nothing.
 */
#include "ui/sdl/PictureResource.h"

#include "ui/sdl/EmbeddedPictures.h"
#include "ui/sdl/SdlLibraries.h"
#include "ui/sdl/SdlSurface.h"

std::optional<Picture> LoadPictureResource(int id) {
  for (const EmbeddedPicture& embedded : EmbeddedPictures()) {
    if (embedded.id != id) continue;
    // The final 1 has IMG_Load_RW close the memory stream itself.
    SurfacePtr decoded(Sdl().IMG_Load_RW(Sdl().SDL_RWFromConstMem(embedded.png, static_cast<int>(embedded.size)), 1));
    if (!decoded) return std::nullopt;
    Picture picture = PictureFromSurface(decoded.get());
    if (picture.empty()) return std::nullopt;
    return picture;
  }
  return std::nullopt;
}
