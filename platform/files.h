// File access relative to the data folder. Every name is tried as given, then
// in upper case, then in lower case (at most 260 characters are converted).
#pragma once
#include <cstdio>

FILE* fopen_nocase(const char* path, const char* mode);
int open_nocase(const char* path, int flags);
bool file_exists_nocase(const char* path);
long file_length(const char* path);  // -1 when it does not open
int remove_nocase(const char* path);
// The source is tried in the three spellings, the target is used as given.
int rename_nocase(const char* from, const char* to);
const char* resolve_path(const char* path);
// Replaces the extension behind the last path separator, or appends it.
void replace_extension(char* name, const char* extension);
// Called after a replay, settings or record file was written.
void file_written_hook();
