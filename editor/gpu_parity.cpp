#include "editor/gpu_parity.h"

#include <cstdio>

// No GPU renderer is built yet, so no scenario can pass.
int run_fs1_gpu_parity(const char* backend) {
  std::fprintf(stderr, "F-S1: GPU parity on %s: FAIL (no GPU renderer in this build)\n", backend);
  return 1;
}
