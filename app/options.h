// The command line: the option table, the usage text and the cross-checks.
// Each value lands in the global of the module that uses it; what has no
// other home is kept here.
#pragma once
#include <cstdio>

constexpr int DATA_ROOT_SIZE = 260;

extern char data_root[DATA_ROOT_SIZE];   // --quindlet-root; empty = program folder
extern const char* midi_root;            // --midi-root, or null
extern bool crash_handler_enabled;       // false with --no-crash-handler
extern bool net_slot_given;
extern int net_slot_arg;

void print_usage(FILE* stream, const char* program_name);

// Parses the words of the command line into the globals. Returns -1 to go
// on, or the exit code to end with (after printing help or an error).
int parse_command_line(int argc, char** argv);
// The cross-checks after all words are read; may run the GPU parity checks.
// Returns -1 to go on, or the exit code to end with.
int cross_check_options();
// Back to the defaults (tests parse several command lines in one process).
void reset_command_line();
