// Unpredictable bytes from the operating system for session tokens, join
// tokens, nonces and cookies. Nothing here is ever seeded or stored.
#pragma once
#include <cstdint>

// The token source of the host session, the rendezvous client, the relay
// server and the endpoints: `count` bytes from the system generator. False
// for a null output, a count below 1, or when the system gives nothing.
bool net_random_bytes(void* user, uint8_t* out, int count);

// A random-byte source as the network objects take it.
using tNetRandomCallback = bool (*)(void* user, uint8_t* out, int count);
