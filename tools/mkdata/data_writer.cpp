/*
 * Stores byte vectors as files below the writer's root and lays out integers for them. The put
 * functions share sError: the first failure stays there and turns later calls into no-ops, so a
 * caller can check once at the end.
 */
#include "tools/mkdata/data_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/mkdata/packer.h"

void put_file(tDataWriter& writer, const std::string& relative_path, const tBytes& bytes) {
  if (!writer.sError.empty()) return;
  std::string path = writer.sRoot + "/" + relative_path;
  std::string temp = path + ".part";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    writer.sError = "cannot create " + temp + ": " + std::strerror(errno);
    return;
  }
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the expression so that the file is closed even after a short write; it
  // can also report a failed flush.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    writer.sError = "cannot write " + path + ": " + std::strerror(errno);
    std::remove(temp.c_str());
  }
}

void put_text_file(tDataWriter& writer, const std::string& relative_path, const std::string& text) {
  put_file(writer, relative_path, tBytes(text.begin(), text.end()));
}

void put_packed_file(tDataWriter& writer, const std::string& relative_path, const tBytes& bytes) {
  if (!writer.sError.empty()) return;
  put_file(writer, relative_path, pack_data(bytes.data(), bytes.size()));
}

void append_u16(tBytes& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void append_u32(tBytes& out, uint32_t value) {
  // Low half first: 0x12345678 becomes 78 56 34 12.
  append_u16(out, value & 0xFFFF);
  append_u16(out, value >> 16);
}

void store_u32(tBytes& out, size_t offset, uint32_t value) {
  // Overwrites bytes already present; offset + 4 must not exceed out.size().
  for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}
