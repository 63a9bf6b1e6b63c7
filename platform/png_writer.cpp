/*
 * Turns pixel arrays in memory into PNG files. Palette pictures go row by row through libpng, RGBA
 * pictures through an SDL surface that is filled here and handed to SDL3_image. The palette passes
 * through palette_colour first, the same conversion that the window's frames use. The temporary
 * name is the target path plus ".tmp", so two writes to one path must not run at the same time.
 */
#include "platform/png_writer.h"

#include <SDL3/SDL_surface.h>
#include <SDL3_image/SDL_image.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/present.h"

// Saves the surface and destroys it; 0 when the PNG is in place.
static int save_surface(SDL_Surface* surface, const char* path) {
  std::string temporary = std::string(path) + ".tmp";
  bool saved = IMG_SavePNG(surface, temporary.c_str());
  // Freed before the result is looked at, so that a failed save does not leak the surface.
  SDL_DestroySurface(surface);
  if (saved && std::rename(temporary.c_str(), path) == 0) return 0;
  std::remove(temporary.c_str());
  return 1;
}

// Copies row by row because SDL may pad its rows: pitch can be larger than row_bytes, while the
// source rows are packed.
static void copy_rows(SDL_Surface* surface, const uint8_t* pixels, size_t row_bytes, int height) {
  for (int y = 0; y < height; ++y)
    std::memcpy(static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch,
                pixels + static_cast<size_t>(y) * row_bytes, row_bytes);
}

// Indexed pictures are written with libpng as true 8-bit palette PNGs at a
// fast compression level: snapshot runs write hundreds of 640x400 frames a
// second, which a 32-bit conversion and a slow deflate would not allow.
static bool encode_indexed(FILE* file, const uint8_t* pixels, const png_color* colours, int width, int height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(png ? &png : nullptr, nullptr);
    return false;
  }
  // libpng reports an error by jumping back here with a nonzero value. Objects with destructors
  // must not be created below this line, since the jump would skip them, and png and info must
  // keep their values.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, 1);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // All 256 entries are written, so every byte value in the rows is a valid index.
  png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(pixels + static_cast<size_t>(y) * static_cast<size_t>(width)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

int write_png_indexed(const char* path, const uint8_t* pixels, const uint8_t* palette, int width, int height) {
  if (!path || !pixels || !palette || width <= 0 || height <= 0) return 1;
  png_color colours[256];
  for (int i = 0; i < 256; ++i) {
    uint8_t rgba[4];
    palette_colour(palette, static_cast<uint8_t>(i), rgba);
    colours[i] = png_color{rgba[0], rgba[1], rgba[2]};
  }
  const std::string temporary = std::string(path) + ".tmp";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) return 1;
  bool ok = encode_indexed(file, pixels, colours, width, height);
  // Buffered data may reach the disk only at the close, so a full disk can show up here first.
  if (std::fclose(file) != 0) ok = false;
  if (ok && std::rename(temporary.c_str(), path) == 0) return 0;
  std::remove(temporary.c_str());
  return 1;
}

int write_png_rgba(const char* path, const uint8_t* pixels, int width, int height) {
  if (!path || !pixels || width <= 0 || height <= 0) return 1;
  // The format name describes a packed 32-bit value; on a little-endian machine its bytes lie as
  // red, green, blue, alpha, which lets the rows be copied unchanged.
  SDL_Surface* surface = SDL_CreateSurface(width, height, SDL_PIXELFORMAT_ABGR8888);
  if (!surface) return 1;
  copy_rows(surface, pixels, static_cast<size_t>(width) * 4, height);
  return save_surface(surface, path);
}
