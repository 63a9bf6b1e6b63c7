// The two checksums of track data: the 64-bit FNV-1a hash that fingerprints a
// decoded track (and the loaded arrays) for the track-loading checks, and the
// standard CRC-32 that identifies a community track file between peers, in the
// settings file and in the lap records.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint64_t FNV1A64_BASIS = 0xcbf29ce484222325ull;
constexpr uint64_t FNV1A64_PRIME = 0x100000001b3ull;

// Continues an FNV-1a 64 hash `hash` over `size` bytes (start with the basis).
uint64_t fnv1a64(const void* data, size_t size, uint64_t hash = FNV1A64_BASIS);

// Continues a CRC-32 (reflected polynomial 0xEDB88320) over `size` bytes. The
// running value is kept complemented: start with 0xFFFFFFFF and complement the
// final value, as crc32_bytes does.
uint32_t crc32_update(uint32_t crc, const void* data, size_t size);
// The CRC-32 of `size` bytes (the checksum of zlib and PNG).
uint32_t crc32_bytes(const void* data, size_t size);
