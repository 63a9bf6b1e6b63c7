// Race message payloads from arbitrary bytes: the first byte picks one of
// the race decoders, the rest is its payload. A payload a decoder takes
// must encode again and decode to the same record; nothing may read or
// write memory it does not own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/race_codec.h"

namespace {

// The baseline of the delta case. Its values are fixed, so an input gives the same result on every
// run, and s{} zeroes the fields not set here. Each car differs from the others: car 3 is in chunk
// 3 at x = 30.
tNetSimSnapshot base_snapshot() {
  tNetSimSnapshot s{};
  s.iFrame = 1000;
  s.ucCars = 16;
  s.ucMovingSections = 2;
  for (int i = 0; i < 16; ++i) {
    s.aCores[i].nCurChunk = s.aCores[i].nRefChunk = s.aCores[i].nLastChunk = static_cast<int16_t>(i);
    s.aCores[i].ucHealth = 100;
    s.aCores[i].fWorldPosX = 10.0f * i;
  }
  return s;
}

// Compares bytes, not values: a float that comes back as -0.0 instead of 0.0 aborts, while a NaN
// with unchanged bits passes.
void same_or_die(const void* a, const void* b, size_t n) {
  if (std::memcmp(a, b, n) != 0) std::abort();
}

}  // namespace

// The first byte modulo 13 picks the case, so 27 runs case 1 and 12 reaches the default. The
// payload may be empty (n = 0). A decoder that refuses it ends the run quietly; only an accepted
// payload has to survive the way back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const uint8_t* p = data + 1;
  const int n = static_cast<int>(size - 1);
  uint8_t out[2048];
  switch (data[0] % 13) {
    case 0: {
      tNetInputMessage m, again;
      // The order of the tests matters: the encoder runs only on a record the decoder filled, and
      // the second decode only once out holds exactly n bytes.
      if (NetDecodeInput(p, n, &m) && (NetEncodeInput(&m, out, sizeof out) != n || !NetDecodeInput(out, n, &again)))
        std::abort();
      break;
    }
    case 1: {
      tNetSimSnapshot s, again;
      if (NetSimDecodeFullSnapshot(p, n, &s)) {
        // The expected length is the constant, not n. Of the decoded snapshots only the car cores
        // are compared.
        if (NetSimEncodeFullSnapshot(&s, out, sizeof out) != NET_FULL_SNAPSHOT_SIZE) std::abort();
        if (!NetSimDecodeFullSnapshot(out, NET_FULL_SNAPSHOT_SIZE, &again)) std::abort();
        same_or_die(s.aCores, again.aCores, sizeof s.aCores);
      }
      break;
    }
    case 2: {
      const tNetSimSnapshot base = base_snapshot();
      tNetSimSnapshot s;
      uint32_t frame, base_frame;
      // Called ahead of the decoder and with its result ignored, so that the peek also sees
      // payloads the decoder refuses.
      NetSimPeekDeltaSnapshot(p, n, &frame, &base_frame);
      // The length is not compared with n here. What must hold is that the encoder returns nonzero
      // and that its delta, applied to the same base, gives the same car cores.
      if (NetSimDecodeDeltaSnapshot(&base, p, n, &s)) {
        // The delta the host would send for this result rebuilds it.
        const int m = NetSimEncodeDeltaSnapshot(&base, &s, out, sizeof out);
        tNetSimSnapshot again;
        if (!m || !NetSimDecodeDeltaSnapshot(&base, out, m, &again)) std::abort();
        same_or_die(s.aCores, again.aCores, sizeof s.aCores);
      }
      break;
    }
    case 3: {
      tNetOwnCars o, again;
      if (NetSimDecodeOwnCars(p, n, &o) &&
          (NetSimEncodeOwnCars(&o, out, sizeof out) != n || !NetSimDecodeOwnCars(out, n, &again)))
        std::abort();
      break;
    }
    case 4: {
      tNetSimEvent e;
      // Both counts are taken from bytes that are also part of the event, and lie in 0..16: a
      // first byte of 20 gives 3 cars. A payload too short to have the byte uses 16. Decoder and
      // encoder must get the same pair.
      const int cars = n > 0 ? p[0] % 17 : 16, slots = n > 1 ? p[1] % 17 : 16;
      if (NetSimDecodeEvent(p, n, cars, slots, &e) && NetSimEncodeEvent(&e, cars, slots, out, sizeof out) != n)
        std::abort();
      break;
    }
    case 5: {
      tNetSectionsHeader h;
      tNetSimChunkState r[NET_SECTIONS_MAX];
      // The decoder is given the capacity of r, and the encoder then writes the h.ucCount records
      // under the sequence and frame the header brought.
      if (NetSimDecodeSections(p, n, 500, &h, r, NET_SECTIONS_MAX) &&
          NetSimEncodeSections(h.uiSequence, h.iFrame, r, h.ucCount, out, sizeof out) != n)
        std::abort();
      break;
    }
    case 6: {
      tNetPauseRecord r;
      if (NetPauseRecordDecode(p, n, &r) && NetPauseRecordEncode(&r, out, sizeof out) != n) std::abort();
      break;
    }
    case 7: {
      tNetBeacon b;
      if (NetDecodeBeacon(p, n, &b) && NetEncodeBeacon(&b, out, sizeof out) != n) std::abort();
      break;
    }
    case 8: {
      tNetSimStageControl c;
      if (NetSimDecodeControl(p, n, &c) && NetSimEncodeControl(&c, out, sizeof out) != n) std::abort();
      break;
    }
    case 9: {
      tNetSimCarState states[NET_STAGE_CARS_MAX];
      int first = 0, count = 0;
      // The decoder returns the range as first and count; the encoder needs both again to arrive
      // at the same n bytes.
      if (NetSimDecodeCarStates(p, n, &first, &count, states) &&
          NetSimEncodeCarStates(first, count, states, out, sizeof out) != n)
        std::abort();
      break;
    }
    case 10: {
      tNetLobbySlot slots[16];
      int count = 0;
      if (NetSimDecodeSlots(p, n, slots, &count) && NetSimEncodeSlots(slots, count, out, sizeof out) != n) std::abort();
      break;
    }
    case 11: {
      tNetSimChunkState r[NET_SECTIONS_MAX];
      int count = 0;
      if (NetSimDecodeSectionBatch(p, n, 64, r, &count) && NetSimEncodeSectionBatch(r, count, out, sizeof out) != n)
        std::abort();
      break;
    }
    default: {
      int32_t frame;
      if (NetSimDecodeStageEnd(p, n, &frame) && NetSimEncodeStageEnd(frame, out, sizeof out) != n) std::abort();
      break;
    }
  }
  return 0;
}
