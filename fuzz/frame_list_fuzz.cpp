// The snapshot frame list parser on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "editor/snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  parse_frame_list(text.c_str());
  return 0;
}
