// Console output that reaches the terminal even when the program ends
// without flushing the C streams.
#pragma once
#include <cstdio>

// Formatted output to standard output or standard error (at most 4095 bytes).
void console_print(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
