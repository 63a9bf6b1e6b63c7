// The crash handler: when the process faults it writes a dump file with a
// short build-information text, tells on the error stream where it lies, and
// ends with the signal's default action. Installing it prepares every path
// and text in advance (the handler only uses async-signal-safe calls) and
// prunes old dumps, keeping the ten newest in each dump folder.
//
// Dumps are "zantor-crash-YYYYMMDD-HHMMSS.dmp", named at installation, in the
// executable's folder, or when that cannot be written in the folder
// "ZANTOR/crashes" of the folder that LOCALAPPDATA names (when it is set).
#pragma once

constexpr int CRASH_DUMPS_KEPT = 10;

// Installs the handler on SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, unless
// ZANTOR_NO_CRASH_HANDLER is true or ZANTOR_CRASH_HANDLER is set and false.
// `data_root` is not used: the dump folders do not depend on it.
void crash_handler_install(const char* data_root = nullptr);
// True once the handler is installed in this process.
bool crash_handler_is_installed();
// 1 when the variable is set to anything but "", "0", "false", "FALSE", "no"
// or "NO"; else 0.
int env_flag_true(const char* name);
// Deletes all but the ten newest "zantor-crash-*" files of the folder (the
// names carry the time); nothing for an empty folder name.
void crash_dump_prune(const char* folder);
