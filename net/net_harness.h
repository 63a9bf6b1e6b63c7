// The network test harness: a tool mode for automated tests of the modern
// network stack without a window. With --net-harness it takes over the
// process: a headless race on the given track, a TCP control socket and a
// UDP socket on 127.0.0.1, one test driver whose line commands are each
// answered with one line of JSON. The race commands make the process a
// host or a client of a modern race whose datagrams travel over the UDP
// socket with a 4-byte header ("RH", sender instance, receiver instance);
// the simulation commands step the headless race tick by tick and read
// cars, poses, the random generator and counters. Only for tests: its
// session tokens come from a fixed-seed generator. Single-threaded.
#pragma once
#include <cstdint>

#include "net/net_address.h"

constexpr int NET_HARNESS_HEADER = 4;
constexpr int NET_HARNESS_MAX_LINE = 510;
constexpr int NET_HARNESS_REPLY = 4096;

struct tNetHarness;

// >= 0: the exit code of a harness run; -1: no --net-harness (the program
// starts normally).
int net_harness_run(int argc, char** argv);

// The transport of a harness race, for tests of its rules.
int net_harness_loopback_send(void* harness, const tNetAddress* address, const uint8_t* bytes, int length);
int net_harness_loopback_recv(void* harness, tNetAddress* address, uint8_t* buffer, int capacity);
uint64_t net_harness_clock(void* harness);
bool net_harness_random_bytes(void* harness, uint8_t* out, int count);
// A data frame without its own-car messages (type 15): the new length, or
// -1 when the frame's messages do not add up.
int net_harness_strip_own_cars(const uint8_t* frame, int length, uint8_t* out);
