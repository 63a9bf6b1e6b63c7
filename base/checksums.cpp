/*
 * Computes both checksums one byte at a time. Only the CRC needs a lookup table, which the first
 * update call fills.
 */
#include "base/checksums.h"

uint64_t fnv1a64(const void* data, size_t size, uint64_t hash) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    // FNV-1a mixes the byte in before multiplying; the reverse order would give different hashes.
    hash ^= p[i];
    hash *= FNV1A64_PRIME;
  }
  return hash;
}

static uint32_t crc_table[256];
static bool crc_table_built = false;

// The table is built on first use.
static void build_crc_table() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_table[n] = c;
  }
  crc_table_built = true;
}

uint32_t crc32_update(uint32_t crc, const void* data, size_t size) {
  if (!crc_table_built) build_crc_table();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // One table entry stands for the eight single-bit steps of a byte.
  for (size_t i = 0; i < size; ++i) crc = crc_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint32_t crc32_bytes(const void* data, size_t size) { return ~crc32_update(0xFFFFFFFFu, data, size); }
