#include "platform/png_writer.h"

#include <SDL3/SDL_surface.h>
#include <SDL3_image/SDL_image.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/present.h"

// Saves the surface and destroys it; 0 when the PNG is in place.
static int save_surface(SDL_Surface* surface, const char* path) {
  std::string temporary = std::string(path) + ".tmp";
  bool saved = IMG_SavePNG(surface, temporary.c_str());
  SDL_DestroySurface(surface);
  if (saved && std::rename(temporary.c_str(), path) == 0) return 0;
  std::remove(temporary.c_str());
  return 1;
}

static void copy_rows(SDL_Surface* surface, const uint8_t* pixels, size_t row_bytes, int height) {
  for (int y = 0; y < height; ++y)
    std::memcpy(static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch,
                pixels + static_cast<size_t>(y) * row_bytes, row_bytes);
}

int write_png_indexed(const char* path, const uint8_t* pixels, const uint8_t* palette, int width, int height) {
  if (!path || !pixels || !palette || width <= 0 || height <= 0) return 1;
  SDL_Surface* surface = SDL_CreateSurface(width, height, SDL_PIXELFORMAT_INDEX8);
  if (!surface) return 1;
  SDL_Palette* colours = SDL_CreateSurfacePalette(surface);
  if (!colours) {
    SDL_DestroySurface(surface);
    return 1;
  }
  SDL_Color table[256];
  for (int i = 0; i < 256; ++i) {
    uint8_t rgba[4];
    palette_colour(palette, static_cast<uint8_t>(i), rgba);
    table[i] = SDL_Color{rgba[0], rgba[1], rgba[2], rgba[3]};
  }
  SDL_SetPaletteColors(colours, table, 0, 256);
  copy_rows(surface, pixels, static_cast<size_t>(width), height);
  return save_surface(surface, path);
}

int write_png_rgba(const char* path, const uint8_t* pixels, int width, int height) {
  if (!path || !pixels || width <= 0 || height <= 0) return 1;
  SDL_Surface* surface = SDL_CreateSurface(width, height, SDL_PIXELFORMAT_ABGR8888);
  if (!surface) return 1;
  copy_rows(surface, pixels, static_cast<size_t>(width) * 4, height);
  return save_surface(surface, path);
}
