// Little-endian field access for the wire and file formats of the network
// layer. Every datagram and capture file is little-endian whatever the host.
#pragma once
#include <cstdint>

inline uint16_t net_get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t net_get_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t net_get_u64(const uint8_t* p) {
  return static_cast<uint64_t>(net_get_u32(p)) | (static_cast<uint64_t>(net_get_u32(p + 4)) << 32);
}
inline void net_put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void net_put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void net_put_u64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// True when all n bytes are zero (reserved fields and padding).
inline bool net_all_zero(const uint8_t* p, unsigned n) {
  for (unsigned i = 0; i < n; i++)
    if (p[i]) return false;
  return true;
}

// Milliseconds from `then` to `now`, 0 when the clock reads earlier than
// `then`: times that come back from peers or a replayed file never wrap.
inline uint64_t net_ms_since(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }
