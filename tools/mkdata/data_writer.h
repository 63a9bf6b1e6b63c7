// Writing the generated files: every file goes to a temporary name first and
// is renamed into place, so a failed run never leaves a half-written file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<uint8_t> tBytes;

// One generator run: the data root and the first failure (empty while all is
// well). Writers do nothing once a failure is recorded.
struct tDataWriter {
  std::string sRoot;   // ROOT; the data folder is ROOT/DIDUDAR
  std::string sError;  // first failure, empty when none
};

// Writes `bytes` to ROOT/`relative_path` as they are.
void put_file(tDataWriter& writer, const std::string& relative_path, const tBytes& bytes);
void put_text_file(tDataWriter& writer, const std::string& relative_path, const std::string& text);
// Writes the packed form of `bytes` (pictures, texture packs, samples, music).
void put_packed_file(tDataWriter& writer, const std::string& relative_path, const tBytes& bytes);

// Little-endian field writers for the binary formats.
void append_u16(tBytes& out, uint32_t value);
void append_u32(tBytes& out, uint32_t value);
void store_u32(tBytes& out, size_t offset, uint32_t value);
