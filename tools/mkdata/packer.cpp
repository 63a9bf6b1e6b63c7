#include "tools/mkdata/packer.h"

// Placeholder until the encoder lands.
std::vector<uint8_t> pack_data(const uint8_t* data, size_t size) { return std::vector<uint8_t>(data, data + size); }
