/*
 * Hands out heap blocks and records each in a fixed table, where a null start pointer marks a free
 * slot. Both allocators search for a slot first and then share one routine that fills it; release
 * finds the slot again by address. The byte and buffer counters move together with the slots, and
 * a full table is written to a log.
 */
#include "base/buffers.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "base/errors.h"

tTrackedBlock tracked_blocks[TRACKED_BLOCK_COUNT];
int32_t mem_used = 0;
int32_t mem_used_low = 0;
int32_t hibuffers = 0;

void clear_tracked_blocks() {
  for (tTrackedBlock& b : tracked_blocks) b = tTrackedBlock{};
}

static int find_free_slot() {
  for (int i = 0; i < TRACKED_BLOCK_COUNT; ++i)
    if (tracked_blocks[i].pBuf == nullptr) return i;
  return -1;
}

static void* take_slot(int slot, uint32_t size) {
  // malloc(0) may return null or a unique pointer; a zero-sized request still
  // needs a distinct start pointer for the slot.
  void* p = std::malloc(size ? size : 1);
  // Nothing is recorded before this test, so a refused allocation leaves the slot free and the
  // counters unchanged.
  if (!p) return nullptr;
  tracked_blocks[slot] = tTrackedBlock{p, size, nullptr, 0};
  ++hibuffers;
  mem_used += static_cast<int32_t>(size);
  return p;
}

void* getbuffer(uint32_t size) {
  int slot = find_free_slot();
  if (slot < 0) {
    dump_memory_blocks("getbuffer", size);
    // This call must not return: slot is -1 here and take_slot would index the table with it.
    show_error_and_exit("Out of tracked memory blocks while allocating %u bytes", size);
  }
  return take_slot(slot, size);
}

void* trybuffer(uint32_t size) {
  int slot = find_free_slot();
  if (slot < 0) {
    dump_memory_blocks("trybuffer", size);
    return nullptr;
  }
  return take_slot(slot, size);
}

// Matches start addresses only, so a pointer into the middle of a buffer gives 0. A tracked buffer
// requested with size 0 gives 0 too.
uint32_t tracked_block_size(const void* p) {
  if (!p) return 0;
  for (const tTrackedBlock& b : tracked_blocks)
    if (b.pBuf == p) return b.uiSize;
  return 0;
}

void release_tracked_buffer(void** var) {
  if (!var || !*var) return;
  for (tTrackedBlock& b : tracked_blocks) {
    if (b.pBuf != *var) continue;
    // The size is taken off while the slot still holds it; clearing the slot first would lose it.
    mem_used -= static_cast<int32_t>(b.uiSize);
    std::free(b.pBuf);
    b = tTrackedBlock{};
    --hibuffers;
    *var = nullptr;
    return;
  }
  assert(!"release_buffer: pointer is not a tracked buffer");
}

void dump_memory_blocks(const char* reason, uint32_t size) {
  FILE* f = std::fopen("zantor-mem-blocks.log", "a");
  if (!f) return;
  // Counted afresh from the table, so the log can be compared with the running counters.
  int live = 0;
  uint32_t bytes = 0;
  for (const tTrackedBlock& b : tracked_blocks)
    if (b.pBuf) {
      ++live;
      bytes += b.uiSize;
    }
  std::fprintf(f, "ZANTOR memory block tracker exhaustion\n");
  std::fprintf(f, "Reason: %s\n", reason);
  std::fprintf(f, "Requested size: %u\n", size);
  std::fprintf(f, "Active slots: %d/%d\n", live, TRACKED_BLOCK_COUNT);
  std::fprintf(f, "Tracked bytes: %u\n", bytes);
  std::fprintf(f, "mem_used: %d\n", mem_used);
  std::fprintf(f, "mem_used_low: %d\n", mem_used_low);
  std::fprintf(f, "hibuffers: %d\n", hibuffers);
  std::fprintf(f, "\n");
  std::fprintf(f, "slot,pBuf,uiSize,pAlsoBuf,iRegsDi\n");
  for (int i = 0; i < TRACKED_BLOCK_COUNT; ++i) {
    const tTrackedBlock& b = tracked_blocks[i];
    if (b.pBuf) std::fprintf(f, "%d,%p,%u,%p,%d\n", i, b.pBuf, b.uiSize, b.pAlsoBuf, b.iRegsDi);
  }
  std::fprintf(f, "\n");
  std::fclose(f);
}

void* untracked_alloc(uint32_t size) { return std::malloc(size ? size : 1); }

void untracked_free(void* p) {
  std::free(p);
  --hibuffers;
}
