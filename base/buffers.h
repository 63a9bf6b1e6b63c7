// Tracked buffer allocator: the game's large buffers (screen, pictures,
// texture packs, track files, samples, file images) come from a fixed table of
// 128 slots, so the game can report what it holds and find every buffer again
// at shutdown. Main thread only.
#pragma once
#include <cstdint>

struct tTrackedBlock {
  void* pBuf;        // start of the buffer; null = slot free
  uint32_t uiSize;   // size in bytes as requested
  void* pAlsoBuf;    // second pointer of the slot; always null here
  int32_t iRegsDi;   // extra value of the slot; always 0 here
};

constexpr int TRACKED_BLOCK_COUNT = 128;

extern tTrackedBlock tracked_blocks[TRACKED_BLOCK_COUNT];
extern int32_t mem_used;      // bytes held in live slots
extern int32_t mem_used_low;  // "low" memory of the DOS game; stays 0
extern int32_t hibuffers;     // live tracked buffers

// Empties the whole table without freeing anything (start-up, before any
// allocation).
void clear_tracked_blocks();

// A buffer of `size` bytes, or null when the heap refuses. When every slot is
// taken, writes the exhaustion dump and ends the program with an error.
void* getbuffer(uint32_t size);
// As getbuffer, but returns null (after the dump) when every slot is taken.
void* trybuffer(uint32_t size);
// The requested size of the buffer that starts at `p`; 0 for null or a pointer
// that starts no tracked buffer.
uint32_t tracked_block_size(const void* p);
// Frees the tracked buffer that *var points to and sets *var to null; does
// nothing when var or *var is null.
void release_tracked_buffer(void** var);
template <typename T>
inline void release_buffer(T** var) {
  release_tracked_buffer(reinterpret_cast<void**>(var));
}
// Appends the table to "zantor-mem-blocks.log" in the working folder.
void dump_memory_blocks(const char* reason, uint32_t size);

// Plain heap blocks outside the table (kept for completeness; unused).
void* untracked_alloc(uint32_t size);
void untracked_free(void* p);
