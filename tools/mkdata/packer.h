// Encoder of the game's packed data format.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The packed form of `size` bytes at `data`.
std::vector<uint8_t> pack_data(const uint8_t* data, size_t size);
