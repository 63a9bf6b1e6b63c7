// The key-line rewrite of ZANTOR.INI on arbitrary file bytes: no crash, and
// a rewritten text holds every line and comes out of a second rewrite as it
// went in.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/ini_rewriter.h"

namespace {

const char* const KEYS[3] = {"P1left", "P1up", "P1downgear"};
const char* const LINES[3] = {"P1left=axis;index=0;dir=-1", "P1up=axis;index=5;dir=1", "P1downgear=button;index=9"};

bool holds(const tIniText& t, const char* line) {
  const size_t n = std::strlen(line);
  for (size_t i = 0; i + n <= t.uiSize; ++i)
    if (std::memcmp(t.pData + i, line, n) == 0) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tIniText once{};
  const int result = ini_rewrite_input_text(reinterpret_cast<const char*>(data), size, KEYS, LINES, 3, &once);
  if (result == INI_REPLACE_CHANGED) {
    for (const char* line : LINES)
      if (!holds(once, line)) __builtin_trap();
    tIniText twice{};
    if (ini_rewrite_input_text(once.pData, once.uiSize, KEYS, LINES, 3, &twice) != INI_REPLACE_CHANGED ||
        twice.uiSize != once.uiSize || (once.uiSize && std::memcmp(twice.pData, once.pData, once.uiSize) != 0))
      __builtin_trap();
    ini_text_free(&twice);
  } else if (result != INI_REPLACE_NOT_TEXT) {
    __builtin_trap();
  }
  ini_text_free(&once);
  return 0;
}
