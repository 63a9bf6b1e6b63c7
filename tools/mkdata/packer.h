// Encoder of the game's packed data format: a 4-byte little-endian size,
// then literal runs, byte and word repeats, byte and word progressions and
// back-references, ended by 0x00. The same input gives the same bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The packed form of `size` bytes at `data`.
std::vector<uint8_t> pack_data(const uint8_t* data, size_t size);
