// Hand-made ZNT1 frames for the network tests.
#pragma once
#include <cstdint>
#include <vector>

#include "net/net_endpoint.h"
#include "net/net_wire.h"

struct tTestMessage {
  uint8_t ucType;
  uint8_t ucFlags;
  uint16_t usSequence;
  std::vector<uint8_t> payload;
};

inline std::vector<uint8_t> test_frame(uint16_t sequence, uint16_t ack, uint32_t bits, uint64_t token,
                                       uint8_t generation, const std::vector<tTestMessage>& messages) {
  std::vector<uint8_t> f(NET_FRAME_HEADER);
  net_put_u32(f.data(), NET_FRAME_MAGIC);
  net_put_u16(f.data() + 4, sequence);
  net_put_u16(f.data() + 6, ack);
  net_put_u32(f.data() + 8, bits);
  net_put_u64(f.data() + 12, token);
  f[20] = generation;
  f[21] = static_cast<uint8_t>(messages.size());
  for (const tTestMessage& m : messages) {
    uint8_t h[NET_MESSAGE_HEADER];
    h[0] = m.ucType;
    h[1] = m.ucFlags;
    net_put_u16(h + 2, static_cast<uint16_t>(m.payload.size()));
    net_put_u16(h + 4, m.usSequence);
    f.insert(f.end(), h, h + NET_MESSAGE_HEADER);
    f.insert(f.end(), m.payload.begin(), m.payload.end());
  }
  return f;
}

// A payload of `length` bytes that starts with a token and a generation
// (join accept, rejoin request).
inline std::vector<uint8_t> token_payload(uint64_t token, uint8_t generation, int length) {
  std::vector<uint8_t> p(static_cast<size_t>(length));
  net_put_u64(p.data(), token);
  p[8] = generation;
  return p;
}

// A payload whose first four bytes carry a number, to tell messages apart.
inline std::vector<uint8_t> numbered_payload(uint32_t number, int length = 4) {
  std::vector<uint8_t> p(static_cast<size_t>(length));
  net_put_u32(p.data(), number);
  return p;
}
