// Stand-in for the packed-data loader until the real one is merged: the same
// calls, but only literal runs are decoded (a packed file made of literal
// runs and the end byte reads exactly as with the full decoder). Any other
// instruction ends the data early. Main thread only; one stream at a time.
#pragma once
#include <cstdint>

// The declared (unpacked) size of a packed file; ends the program with
// "Could not open file %s" when it does not open.
uint32_t packed_file_size(const char* path);
// Unpacks the whole file into dst, which holds the declared size.
void load_packed_into(const char* path, uint8_t* dst);
// Streamed unpacking: each step writes the next n bytes at work + 40000.
void open_packed_stream(const char* path);
void unpack_stream_step(uint8_t* work, uint32_t n);
void close_packed_stream();
