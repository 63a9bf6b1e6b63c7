// Helpers of the rendering tests: the 8-bit frame, hashes of it, packed
// fixture files, a scratch folder to work in, and PNG pictures of a frame.
#pragma once
#include "tests/track/track_fixtures.h"  // write_text
#include <cstdint>
#include <string>
#include <vector>

// FNV-1a, 64 bits.
uint64_t fnv1a(const uint8_t* data, size_t size);

// Allocates the screen buffer when needed, clears it to `fill` and sets the
// screen size to width x height.
void reset_frame(int width, int height, uint8_t fill = 0);
uint8_t frame_pixel(int x, int y);  // row stride screen_width
// Every pixel of the frame's width x height that differs from `background`,
// as (x, y) pairs in row order.
std::vector<std::pair<int, int>> changed_pixels(uint8_t background);

// A packed file made of literal runs, which every packed-data decoder reads.
std::vector<uint8_t> pack_literals(const std::vector<uint8_t>& data);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

// A fresh folder that becomes the working folder for the test's lifetime.
class tScratchFolder {
 public:
  tScratchFolder();
  ~tScratchFolder();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// A 768-byte palette file (red, green, blue) from a function of the index.
std::vector<uint8_t> palette_file(uint8_t (*component)(int index, int channel));

// A block sheet (tracked buffer) of the given blocks, each w x h of pixels.
struct tTestBlock {
  int width, height;
  std::vector<uint8_t> pixels;
};
uint8_t* make_block_sheet(const std::vector<tTestBlock>& blocks);

// Writes the frame as an indexed PNG with the master palette into
// $ZANTOR_TEST_PNG_DIR/<name>.png when that variable is set; true on success
// or when not asked.
bool save_frame_png(const char* name, int width, int height);
// FNV-1a 64 of a PNG file's pixels decoded as RGBA (rows packed); 0 when it
// does not read. The snapshot goldens are taken with it.
uint64_t png_rgba_hash(const std::string& path);
