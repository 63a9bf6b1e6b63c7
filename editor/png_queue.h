// PNG files of snapshot mode written on worker threads while the next frame
// is drawn. A write copies the frame and its palette, so the caller may draw
// over them at once; results come back in the order the writes were queued,
// so what a run prints about them keeps the order of its frames.
#pragma once
#include <cstdint>

// What became of one queued write: 0 when the PNG is in place (as
// write_png_indexed returns).
using tPngWritten = void (*)(const char* path, int32_t frame, int rc);

// Queues an indexed PNG of `pixels` (width x height bytes) with its 768-byte
// palette; waits first while too many writes are in flight. Without worker
// threads (one processor) the PNG is written at once.
void png_queue_write(const char* path, int32_t frame, const uint8_t* pixels, const uint8_t* palette, int width,
                     int height);
// Hands every finished write at the head of the queue to `done`, oldest
// first; with `wait`, waits until every queued write has finished.
void png_queue_collect(bool wait, tPngWritten done);
