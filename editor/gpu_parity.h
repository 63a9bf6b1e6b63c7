// GPU parity checks between back ends, run from the command line.
#pragma once

// Runs every parity scenario on the named back end; the process exit code
// (0 only when every scenario passed).
int run_fs1_gpu_parity(const char* backend);
