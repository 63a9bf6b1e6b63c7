// Disc images made by the tests themselves: folder trees of generated
// files, ISO images written by xorriso or genisoimage, raw CD sectors for
// BIN files (data in MODE1/2352 sectors, audio as 16-bit stereo), and the
// helpers that compare what the extractor wrote.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/run_program.h"  // program_path

// Writes `bytes` into a new file; false when it cannot.
bool write_bytes(const std::string& path, const std::string& bytes);

// Deterministic bytes: `count` of them, different for each `seed`.
std::string pattern_bytes(size_t count, uint32_t seed);

// The size and FNV-1a hash of `bytes`, as text that a failed comparison
// can print.
std::string digest(const std::string& bytes);
// Every regular file below `root`, by its path below it ("SUB/X.DAT"),
// with the digest of its bytes. With `fold_case` the paths are upper-cased.
std::map<std::string, std::string> tree_files(const std::string& root, bool fold_case = false);
// What differs between two such listings, one line each; empty when none.
std::string tree_difference(const std::map<std::string, std::string>& got,
                            const std::map<std::string, std::string>& want);
// Every entry (file or folder) below `root`, by its path below it.
std::vector<std::string> tree_entries(const std::string& root);
// Removes `path` and everything below it.
void remove_tree(const std::string& path);

// Writes the test tree under `root`/DIDUDAR: nested folders, files of 0,
// 2048, 5000 (not a multiple of 2048) and 70000 bytes. With `plain_names`
// every name is an upper-case 8.3 name, as a plain ISO 9660 volume holds
// them; otherwise the names mix cases.
void write_test_tree(const std::string& root, bool plain_names);

// Runs a program (from PATH) with `args`; its exit code, or -1 when it
// could not run.
int run_tool(const std::string& name, const std::vector<std::string>& args, std::string* err = nullptr);

// The ISO image's sectors as a MODE1/2352 data track: sync, header with
// the sector's address (from 00:02:00), the 2048 data bytes, the EDC, and
// zeroed ECC bytes (libcdio does not check them).
std::string mode1_2352_track(const std::string& iso);

// The 44-byte header of a WAV file of `data_length` bytes of CD audio,
// byte by byte as the WAV format lays it out.
std::string expected_wav_header(uint32_t data_length);
