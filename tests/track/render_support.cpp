/*
 * Prepares input for rendering tests and examines the frame they leave behind. The frame lives in
 * the globals screen_buffer, screen_width and screen_height, so reset_frame has to run before
 * pixels are read or a picture is saved. Fixture bytes are built in memory, and write_file puts
 * them on disk, where a relative path lands in the scratch folder while one is alive. Saving a
 * picture also reads master_palette, so a palette must be in place by then.
 */
#include "tests/track/render_support.h"

#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "base/buffers.h"
#include "base/checksums.h"
#include "base/screen.h"

uint64_t fnv1a(const uint8_t* data, size_t size) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

void reset_frame(int width, int height, uint8_t fill) {
  if (!screen_buffer) screen_buffer = static_cast<uint8_t*>(getbuffer(SCREEN_BUFFER_SIZE));
  // The whole buffer is filled, not just width x height, so a hash over SCREEN_BUFFER_SIZE doesn't
  // depend on what an earlier test drew.
  std::memset(screen_buffer, fill, SCREEN_BUFFER_SIZE);
  screen_width = width;
  screen_height = height;
}

uint8_t frame_pixel(int x, int y) { return screen_buffer[y * screen_width + x]; }

std::vector<std::pair<int, int>> changed_pixels(uint8_t background) {
  std::vector<std::pair<int, int>> out;
  for (int y = 0; y < screen_height; ++y)
    for (int x = 0; x < screen_width; ++x)
      if (frame_pixel(x, y) != background) out.emplace_back(x, y);
  return out;
}

// Layout: the unpacked size in four bytes, low byte first, then runs of a count byte and up to 63
// raw bytes, then a 0. 100 bytes give 4 + (1 + 63) + (1 + 37) + 1 = 107; empty data gives five
// zero bytes.
std::vector<uint8_t> pack_literals(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  uint32_t n = static_cast<uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
  for (size_t at = 0; at < data.size(); at += 63) {
    size_t run = std::min<size_t>(63, data.size() - at);
    out.push_back(static_cast<uint8_t>(run));
    out.insert(out.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + run));
  }
  out.push_back(0);
  return out;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

tScratchFolder::tScratchFolder() {
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/zantor-render-XXXXXX";
  path_ = mkdtemp(pattern);
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

tScratchFolder::~tScratchFolder() {
  // Leave the folder before deleting it, so the process isn't left in a removed working folder.
  std::filesystem::current_path(previous_);
  std::filesystem::remove_all(path_);
}

std::vector<uint8_t> palette_file(uint8_t (*component)(int index, int channel)) {
  std::vector<uint8_t> bytes(768);
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) bytes[i * 3 + c] = component(i, c);
  return bytes;
}

// One 12-byte header per block (width, height, offset from the sheet's start) comes before all
// pixels. Blocks of 8 and 64 pixels get offsets 24 and 32 in a sheet of 96 bytes.
uint8_t* make_block_sheet(const std::vector<tTestBlock>& blocks) {
  size_t size = 12 * blocks.size();
  for (const tTestBlock& b : blocks) size += b.pixels.size();
  uint8_t* sheet = static_cast<uint8_t*>(getbuffer(static_cast<uint32_t>(size)));
  size_t offset = 12 * blocks.size();
  for (size_t i = 0; i < blocks.size(); ++i) {
    int32_t header[3] = {blocks[i].width, blocks[i].height, static_cast<int32_t>(offset)};
    std::memcpy(sheet + 12 * i, header, 12);
    std::memcpy(sheet + offset, blocks[i].pixels.data(), blocks[i].pixels.size());
    offset += blocks[i].pixels.size();
  }
  return sheet;
}

bool save_frame_png(const char* name, int width, int height) {
  const char* dir = std::getenv("ZANTOR_TEST_PNG_DIR");
  if (!dir || !*dir) return true;
  SDL_Surface* surface = SDL_CreateSurface(width, height, SDL_PIXELFORMAT_INDEX8);
  if (!surface) return false;
  SDL_Palette* palette = SDL_CreateSurfacePalette(surface);
  SDL_Color colours[256];
  for (int i = 0; i < 256; ++i) {
    const uint8_t* c = master_palette + 3 * i;
    colours[i] = {static_cast<Uint8>(c[0] * 255 / 63), static_cast<Uint8>(c[2] * 255 / 63),
                  static_cast<Uint8>(c[1] * 255 / 63), 255};
  }
  SDL_SetPaletteColors(palette, colours, 0, 256);
  // Copied row by row because the surface's pitch may exceed the width and the frame's rows are
  // screen_width apart.
  for (int y = 0; y < height; ++y)
    std::memcpy(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch, screen_buffer + y * screen_width,
                static_cast<size_t>(width));
  std::string path = std::string(dir) + "/" + name + ".png";
  bool ok = IMG_SavePNG(surface, path.c_str());
  SDL_DestroySurface(surface);
  return ok;
}

uint64_t png_rgba_hash(const std::string& path) {
  SDL_Surface* loaded = IMG_Load(path.c_str());
  if (!loaded) return 0;
  SDL_Surface* rgba = SDL_ConvertSurface(loaded, SDL_PIXELFORMAT_ABGR8888);
  SDL_DestroySurface(loaded);
  if (!rgba) return 0;
  uint64_t hash = FNV1A64_BASIS;
  // Each row continues the previous row's hash and skips the pitch padding, whose bytes aren't
  // part of the picture.
  for (int y = 0; y < rgba->h; ++y)
    hash = fnv1a64(static_cast<uint8_t*>(rgba->pixels) + y * rgba->pitch, static_cast<size_t>(rgba->w) * 4, hash);
  SDL_DestroySurface(rgba);
  return hash;
}
