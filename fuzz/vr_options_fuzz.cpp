// The VR options file on arbitrary bytes: no crash; a rewritten file reads
// back as the record it was written with, and a second rewrite changes
// nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "vr/vr_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // read as a C text: up to a NUL
  tVrOptions read = vr_options_default();
  const int keys = vr_options_parse(text.c_str(), &read);
  if (keys < 0 || keys > 2) __builtin_trap();
  const tVrOptions wanted{static_cast<int32_t>(size % 3), static_cast<int32_t>((size / 3) % 3)};
  static char once[2048], twice[2048];
  const size_t n = vr_options_format(text.c_str(), &wanted, once, sizeof once);
  if (n == 0) {
    if (once[0] != '\0') __builtin_trap();
    return 0;
  }
  if (n >= sizeof once || std::strlen(once) != n) __builtin_trap();
  tVrOptions back{-1, -1};
  if (vr_options_parse(once, &back) != 2 || back.vignette != wanted.vignette || back.hud != wanted.hud)
    __builtin_trap();
  if (vr_options_format(once, &wanted, twice, sizeof twice) != n || std::strcmp(once, twice) != 0) __builtin_trap();
  return 0;
}
