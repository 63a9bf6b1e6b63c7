// The menu renderer's reading of picture sheets on arbitrary bytes: the
// block records and every block's pixels (or the one picture), from a
// buffer of exactly the input's size, so that any read past its end is an
// AddressSanitizer report.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gpu/menu_renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 300000) return 0;
  uint8_t* sheet = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (size) std::memcpy(sheet, data, size);
  uint8_t palette[768];
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i * 7);
  tMenuSheetBlock blocks[MENU_MAX_BLOCKS];
  const uint32_t n = static_cast<uint32_t>(size);
  const int count = menu_sheet_layout(sheet, n, blocks);
  std::vector<uint8_t> rgba;
  if (count == 0) {
    menu_sheet_convert(sheet, n, nullptr, palette, &rgba);
    if (rgba.size() != MENU_PICTURE_PIXELS * 4) std::abort();
  }
  for (int i = 0; i < count; ++i) {
    const tMenuSheetBlock& b = blocks[i];
    if (b.uiReadable && static_cast<uint64_t>(b.uiOffset) + b.uiReadable > n) std::abort();
    menu_sheet_convert(sheet, n, &b, palette, &rgba);
    if (rgba.size() != static_cast<size_t>(b.nWidth) * b.nHeight * 4) std::abort();
  }
  std::free(sheet);
  return 0;
}
