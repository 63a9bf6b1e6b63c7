/*
 * Packs a buffer greedily in one pass from front to back. At each position choose() picks the code
 * with the greatest saving, either a pattern continued from the bytes just before or a match found
 * through hash chains, and run() emits it or leaves the byte pending as a literal. Pending
 * literals are flushed before the next code, so the output keeps input order. A position enters
 * the chains only after choose() has looked at it, so matches point backwards.
 */
#include "tools/mkdata/packer.h"

#include <algorithm>

namespace {
// The limits follow from the code bytes: a literal count stays below 0x40, where the byte
// progressions start; distance less 3 fits 13 bits (8194 - 3 = 8191) and copy length less 5 fits
// one byte (260 - 5 = 255).
constexpr size_t MAX_LITERAL = 63;
constexpr size_t MIN_DISTANCE = 3;
constexpr size_t MAX_DISTANCE = 8194;
constexpr size_t MAX_COPY = 260;
constexpr int HASH_BITS = 15;
constexpr int CHAIN_LIMIT = 48;

// One way to encode the bytes at the current position.
struct tChoice {
  size_t uiLength = 0;  // bytes it produces
  size_t uiCost = 0;    // instruction bytes
  uint8_t aCode[3] = {};

  long saving() const { return static_cast<long>(uiLength) - static_cast<long>(uiCost); }
};

// A tie keeps the earlier candidate, and an empty best saves 0, so a code that gains nothing is
// not taken.
void consider(tChoice& best, const tChoice& c) {
  if (c.uiLength && c.saving() > best.saving()) best = c;
}

class tPacker {
 public:
  tPacker(const uint8_t* data, size_t size) : pData(data), uiSize(size), aHead(1u << HASH_BITS, -1), aPrev(size, -1) {}

  std::vector<uint8_t> run() {
    for (int k = 0; k < 4; ++k) aOut.push_back(static_cast<uint8_t>(uiSize >> (8 * k)));
    size_t i = 0;
    while (i < uiSize) {
      tChoice best = choose(i);
      if (best.saving() <= 0) {
        insert(i);
        ++i;
        continue;
      }
      flush_literals(i);
      aOut.insert(aOut.end(), best.aCode, best.aCode + best.uiCost);
      // Positions inside the encoded stretch are indexed too, so later matches can start there.
      for (size_t k = 0; k < best.uiLength; ++k) insert(i + k);
      i += best.uiLength;
      uiLiteralStart = i;
    }
    flush_literals(uiSize);
    aOut.push_back(0x00);
    return aOut;
  }

 private:
  const uint8_t* pData;
  size_t uiSize;
  std::vector<int32_t> aHead, aPrev;
  std::vector<uint8_t> aOut;
  size_t uiLiteralStart = 0;

  uint32_t hash_at(size_t p) const {
    const uint32_t v = pData[p] | pData[p + 1] << 8 | pData[p + 2] << 16;
    return (v * 2654435761u) >> (32 - HASH_BITS);
  }

  void insert(size_t p) {
    // hash_at() reads three bytes, so the last two positions stay out of the chains.
    if (p + 2 >= uiSize) return;
    const uint32_t h = hash_at(p);
    aPrev[p] = aHead[h];
    aHead[h] = static_cast<int32_t>(p);
  }

  void flush_literals(size_t end) {
    while (uiLiteralStart < end) {
      const size_t n = std::min(MAX_LITERAL, end - uiLiteralStart);
      aOut.push_back(static_cast<uint8_t>(n));
      aOut.insert(aOut.end(), pData + uiLiteralStart, pData + uiLiteralStart + n);
      uiLiteralStart += n;
    }
  }

  tChoice choose(size_t i) const {
    tChoice best;
    const size_t left = uiSize - i;
    if (i >= 1) {  // byte repeat
      size_t k = 0;
      while (k < 18 && k < left && pData[i + k] == pData[i - 1]) ++k;
      if (k >= 3) consider(best, {k, 1, {static_cast<uint8_t>(0x60 | (k - 3))}});
    }
    if (i >= 2) {  // byte progression
      const uint8_t d = static_cast<uint8_t>(pData[i - 1] - pData[i - 2]);
      uint8_t v = pData[i - 1];
      size_t k = 0;
      while (k < 18 && k < left && pData[i + k] == static_cast<uint8_t>(v + d)) {
        v = static_cast<uint8_t>(v + d);
        ++k;
      }
      if (k >= 3) consider(best, {k, 1, {static_cast<uint8_t>(0x40 | (k - 3))}});
      size_t w = 0;  // word repeat
      while (w < 17 && 2 * w + 1 < left && pData[i + 2 * w] == pData[i - 2] && pData[i + 2 * w + 1] == pData[i - 1])
        ++w;
      if (w >= 2) consider(best, {2 * w, 1, {static_cast<uint8_t>(0x70 | (w - 2))}});
    }
    if (i >= 4) {  // word progression
      // Little-endian words: after 0A 00 0C 00 the step is 2, so a following 0E 00 10 00 gives w =
      // 2 and the single byte 0x50.
      uint16_t v = static_cast<uint16_t>(pData[i - 2] | pData[i - 1] << 8);
      const uint16_t d = static_cast<uint16_t>(v - (pData[i - 4] | pData[i - 3] << 8));
      size_t w = 0;
      while (w < 17 && 2 * w + 1 < left) {
        const uint16_t next = static_cast<uint16_t>(v + d);
        if (pData[i + 2 * w] != static_cast<uint8_t>(next) || pData[i + 2 * w + 1] != static_cast<uint8_t>(next >> 8))
          break;
        v = next;
        ++w;
      }
      if (w >= 2) consider(best, {2 * w, 1, {static_cast<uint8_t>(0x50 | (w - 2))}});
    }
    if (left >= 3) consider_references(i, best);
    return best;
  }

  void consider_references(size_t i, tChoice& best) const {
    const size_t limit = std::min(MAX_COPY, uiSize - i);
    int chain = 0;
    for (int32_t p = aHead[hash_at(i)]; p >= 0 && chain < CHAIN_LIMIT; p = aPrev[p], ++chain) {
      const size_t distance = i - static_cast<size_t>(p);
      // Distances only grow along a chain, so the rest would be too far as well.
      if (distance > MAX_DISTANCE) break;
      if (distance < MIN_DISTANCE) continue;
      // The match may run past i into the bytes being encoded, so a decoder must copy byte by
      // byte, forwards.
      size_t n = 0;
      while (n < limit && pData[p + n] == pData[i + n]) ++n;
      const size_t dv = distance - 3;
      if (n >= 3 && distance <= 66) consider(best, {3, 1, {static_cast<uint8_t>(0x80 | dv)}});
      if (n >= 4 && distance <= 1026) {
        const size_t m = std::min<size_t>(n, 11);
        // For example, 6 bytes at distance 300 give dv = 297 = 0x129 and the bytes 0xC9 0x29.
        consider(best, {m, 2, {static_cast<uint8_t>(0xC0 | (m - 4) << 2 | dv >> 8), static_cast<uint8_t>(dv)}});
      }
      if (n >= 5) {
        consider(best, {n, 3, {static_cast<uint8_t>(0xE0 | dv >> 8), static_cast<uint8_t>(dv),
                               static_cast<uint8_t>(n - 5)}});
      }
      // Candidates come nearest first: a farther one can match no longer and
      // costs no less, so the chain ends at a match of the greatest length.
      if (n == limit) break;
    }
  }
};
}  // namespace

std::vector<uint8_t> pack_data(const uint8_t* data, size_t size) { return tPacker(data, size).run(); }
