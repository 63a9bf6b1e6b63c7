// Numbers and lines as the generator writes them into track files.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

// A number as the track file writes it: at most three decimals, no trailing zeros.
inline std::string track_number(double v) {
  char b[48];
  std::snprintf(b, sizeof b, "%.3f", v);
  std::string s = b;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

inline std::string track_number(int v) { return std::to_string(v); }

// One record line: the values separated by blanks.
inline void track_line(std::string& out, const std::vector<std::string>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ' ';
    out += values[i];
  }
  out += '\n';
}
