/*
 * Converts the race structs to and from fixed little-endian byte layouts. Snapshots pass through a
 * 1104-byte image: write_image and read_image map the struct to it, the delta encoder compares two
 * images and writes what differs, and the delta decoder patches the image of its base and hands
 * the result to NetSimDecodeFullSnapshot, so both snapshot kinds end in the same checks. The other
 * decoders read into locals or write directly once their checks have passed, so a rejected payload
 * leaves the caller's output as it was. No state is kept between calls; a delta is tied to its
 * base by the frame number alone.
 */
#include "net/race_codec.h"

#include <cstring>

#include "net/net_wire.h"

namespace {

// Offsets into the full image. Moving sections take 6 bytes each from byte 32 up to the cores, so
// the 48 bytes between hold 8 of them; 16 cores of 64 bytes from byte 80 end at 1104, which is
// NET_FULL_SNAPSHOT_SIZE.
constexpr int MOVING_AT = 32;
constexpr int CORES_AT = 80;

// ---- full snapshot image ----

void write_image(const tNetSimSnapshot& s, uint8_t* o) {
  // Clearing first gives bytes 28..31 and the entries beyond the counts one fixed value. The delta
  // encoder compares images with memcmp, so leftover bytes here would show up as changes.
  std::memset(o, 0, NET_FULL_SNAPSHOT_SIZE);
  net_put_u32(o, static_cast<uint32_t>(s.iFrame));
  net_put_u32(o + 4, s.uiEventSequence);
  net_put_u32(o + 8, static_cast<uint32_t>(s.iSeed));
  net_put_u32(o + 12, static_cast<uint32_t>(s.iTickCount));
  net_put_u32(o + 16, static_cast<uint32_t>(s.iCountdown));
  o[20] = s.ucStarted;
  o[21] = s.ucRacing;
  net_put_u16(o + 22, static_cast<uint16_t>(s.nAnimAngle));
  o[24] = s.ucCars;
  o[25] = s.ucPhase;
  o[26] = s.ucPaused;
  o[27] = s.ucMovingSections;
  // The count is bounded again by the array size, so even an unchecked struct cannot drive the
  // writes past the moving section area. The car loop below does the same with 16.
  for (int i = 0; i < s.ucMovingSections && i < NET_SIM_MAX_MOVING_SECTIONS; ++i)
    NetSimWriteMoving(&s.aMoving[i], o + MOVING_AT + 6 * i);
  for (int i = 0; i < s.ucCars && i < 16; ++i) NetSimWriteCore(&s.aCores[i], o + CORES_AT + 64 * i);
}

void read_image(const uint8_t* in, tNetSimSnapshot* s) {
  // Entries at or beyond the counts are not read from the image, so this is what makes them zero
  // in the struct.
  std::memset(s, 0, sizeof *s);
  s->iFrame = static_cast<int32_t>(net_get_u32(in));
  s->uiEventSequence = net_get_u32(in + 4);
  s->iSeed = static_cast<int32_t>(net_get_u32(in + 8));
  s->iTickCount = static_cast<int32_t>(net_get_u32(in + 12));
  s->iCountdown = static_cast<int32_t>(net_get_u32(in + 16));
  s->ucStarted = in[20];
  s->ucRacing = in[21];
  s->nAnimAngle = static_cast<int16_t>(net_get_u16(in + 22));
  s->ucCars = in[24];
  s->ucPhase = in[25];
  s->ucPaused = in[26];
  s->ucMovingSections = in[27];
  for (int i = 0; i < s->ucMovingSections && i < NET_SIM_MAX_MOVING_SECTIONS; ++i)
    NetSimReadMoving(in + MOVING_AT + 6 * i, &s->aMoving[i]);
  for (int i = 0; i < s->ucCars && i < 16; ++i) NetSimReadCore(in + CORES_AT + 64 * i, &s->aCores[i]);
}

// Checks each record and refuses a list that names the same chunk twice. The validity call has to
// stay ahead of the lookup, because nChunk is used as an index into seen.
bool chunk_list_valid(const tNetSimChunkState* r, int count, int limit) {
  bool seen[NET_SIM_MAX_CHUNKS] = {};
  for (int i = 0; i < count; ++i) {
    if (!NetSimChunkStateValid(&r[i], limit)) return false;
    if (seen[r[i].nChunk]) return false;
    seen[r[i].nChunk] = true;
  }
  return true;
}

bool slot_valid(const tNetLobbySlot& s) {
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&s);
  // State 0 is an empty slot: both cars must be NET_NO_CAR and raw bytes 3 and 4 zero. The rules
  // for cars, gearbox and name below apply to states 2..6 only, and state 1 is refused.
  if (s.ucState == 0)
    return s.ucCar1 == NET_NO_CAR && s.ucCar2 == NET_NO_CAR && raw[3] == 0 && raw[4] == 0;
  if (s.ucState < 2 || s.ucState > 6) return false;
  if (s.ucCar1 > 15) return false;
  // The second car is optional but may not equal the first. With ucCar1 = 3, a ucCar2 of 3 or 16
  // fails, while 4 or NET_NO_CAR passes.
  if (s.ucCar2 == s.ucCar1 || (s.ucCar2 > 15 && s.ucCar2 != NET_NO_CAR)) return false;
  if (s.ucGearbox != 1 && s.ucGearbox != 2) return false;
  return NetSimCheckName(s.aName) != 0;
}

// Adds the rule between slots: a car belongs to one slot at most. If slot 0 holds cars 3 and 5 and
// slot 2 holds car 5, the second sight of 5 refuses the list. slot_valid must run first, since it
// keeps the index into used at 15 or below.
bool slots_valid(const tNetLobbySlot* slots, int count) {
  bool used[16] = {};
  for (int i = 0; i < count; ++i) {
    if (!slot_valid(slots[i])) return false;
    if (slots[i].ucState == 0) continue;
    const uint8_t cars[2] = {slots[i].ucCar1, slots[i].ucCar2};
    for (uint8_t c : cars) {
      if (c == NET_NO_CAR) continue;
      if (used[c]) return false;
      used[c] = true;
    }
  }
  return true;
}

}  // namespace

// ---- input ----

int NetEncodeInput(const tNetInputMessage* in, uint8_t* out, int capacity) {
  if (!in || !out || in->ucFrames < 1 || in->ucFrames > NET_INPUT_MAX_FRAMES || in->ucCars < 1 || in->ucCars > 2)
    return 0;
  // The size follows from the two counts: 8 frames of 2 cars give 10 + 4 * 8 * 2 = 74 bytes, 3
  // frames of 1 car give 22.
  const int length = NET_INPUT_HEADER + 4 * in->ucFrames * in->ucCars;
  if (capacity < length) return 0;
  net_put_u32(out, static_cast<uint32_t>(in->iFirstFrame));
  net_put_u32(out + 4, static_cast<uint32_t>(in->iAckFrame));
  out[8] = in->ucFrames;
  out[9] = in->ucCars;
  int at = NET_INPUT_HEADER;
  // Words are packed by frame, then by car. With one car there is no gap for the second, so the
  // decoder must walk in the same order with the same counts.
  for (int f = 0; f < in->ucFrames; ++f)
    for (int c = 0; c < in->ucCars; ++c, at += 4) net_put_u32(out + at, in->auiWords[f][c]);
  return length;
}

int NetDecodeInput(const uint8_t* p, int length, tNetInputMessage* out) {
  if (!p || !out || length < NET_INPUT_HEADER) return 0;
  const uint8_t frames = p[8], cars = p[9];
  if (frames < 1 || frames > NET_INPUT_MAX_FRAMES || cars < 1 || cars > 2) return 0;
  // An exact match is required, so neither a short nor an overlong payload passes. The range check
  // above must come first, as frames and cars also index auiWords below.
  if (length != NET_INPUT_HEADER + 4 * frames * cars) return 0;
  tNetInputMessage m;
  std::memset(&m, 0, sizeof m);
  m.iFirstFrame = static_cast<int32_t>(net_get_u32(p));
  m.iAckFrame = static_cast<int32_t>(net_get_u32(p + 4));
  m.ucFrames = frames;
  m.ucCars = cars;
  int at = NET_INPUT_HEADER;
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < cars; ++c, at += 4) m.auiWords[f][c] = net_get_u32(p + at);
  *out = m;
  return 1;
}

// ---- snapshots ----

int NetSimEncodeFullSnapshot(const tNetSimSnapshot* s, uint8_t* out, int capacity) {
  // The snapshot is validated before the image is written, so out is untouched when 0 is returned.
  if (!s || !out || capacity < NET_FULL_SNAPSHOT_SIZE || !NetSimSnapshotValid(s)) return 0;
  write_image(*s, out);
  return NET_FULL_SNAPSHOT_SIZE;
}

int NetSimDecodeFullSnapshot(const uint8_t* p, int length, tNetSimSnapshot* out) {
  if (!p || !out || length != NET_FULL_SNAPSHOT_SIZE) return 0;
  // Counts, flags and phase are tested on the raw bytes before the struct is built;
  // NetSimSnapshotValid then judges the assembled snapshot. The delta decoder relies on this line
  // to refuse counts it has only clamped.
  if (p[24] > 16 || p[25] > 3 || p[26] > 1 || p[27] > NET_SIM_MAX_MOVING_SECTIONS || p[20] > 1 || p[21] > 1) return 0;
  tNetSimSnapshot s;
  read_image(p, &s);
  if (!NetSimSnapshotValid(&s)) return 0;
  *out = s;
  return 1;
}

// Writes a 36-byte header, then the changed moving sections, then for each changed car a 32-bit
// field mask followed by the changed fields in table order. Comparing images rather than structs
// keeps struct padding out of the result. The work is done in a local buffer, so out is written
// only when the whole delta fits.
int NetSimEncodeDeltaSnapshot(const tNetSimSnapshot* base, const tNetSimSnapshot* cur, uint8_t* out, int capacity) {
  if (!base || !cur || !out || !NetSimSnapshotValid(base) || !NetSimSnapshotValid(cur)) return 0;
  uint8_t a[NET_FULL_SNAPSHOT_SIZE], b[NET_FULL_SNAPSHOT_SIZE];
  write_image(*base, a);
  write_image(*cur, b);
  uint8_t buffer[NET_DELTA_MAX];
  // The header is the first 28 bytes of the image with the base frame inserted after the frame, so
  // each later field sits 4 bytes further on: the tick count is at 12 in the image and at 16 here.
  // The decoder's block copies depend on this shift.
  net_put_u32(buffer, static_cast<uint32_t>(cur->iFrame));
  net_put_u32(buffer + 4, static_cast<uint32_t>(base->iFrame));
  net_put_u32(buffer + 8, cur->uiEventSequence);
  net_put_u32(buffer + 12, static_cast<uint32_t>(cur->iSeed));
  net_put_u32(buffer + 16, static_cast<uint32_t>(cur->iTickCount));
  net_put_u32(buffer + 20, static_cast<uint32_t>(cur->iCountdown));
  buffer[24] = cur->ucStarted;
  buffer[25] = cur->ucRacing;
  net_put_u16(buffer + 26, static_cast<uint16_t>(cur->nAnimAngle));
  buffer[28] = cur->ucCars;
  buffer[29] = cur->ucPhase;
  buffer[30] = cur->ucPaused;
  buffer[31] = cur->ucMovingSections;
  int at = NET_DELTA_HEADER;
  uint16_t moving_mask = 0;
  // All entries are compared, including those beyond the counts. If the current snapshot has fewer
  // sections than the base, the dropped ones differ as zeros and are sent too.
  for (int i = 0; i < NET_SIM_MAX_MOVING_SECTIONS; ++i) {
    const int o = MOVING_AT + 6 * i;
    if (std::memcmp(a + o, b + o, 6) == 0) continue;
    if (at + 6 > NET_DELTA_MAX) return 0;
    moving_mask = static_cast<uint16_t>(moving_mask | (1u << i));
    std::memcpy(buffer + at, b + o, 6);
    at += 6;
  }
  uint16_t car_mask = 0;
  for (int n = 0; n < 16; ++n) {
    const uint8_t* ca = a + CORES_AT + 64 * n;
    const uint8_t* cb = b + CORES_AT + 64 * n;
    uint32_t fields = 0;
    int bytes = 0;
    // A first pass collects the mask and the byte total, because the mask precedes the values and
    // the space must be checked before anything is written. NET_DELTA_MAX is the sum 36 + 8 * 6 +
    // 16 * (4 + 64) = 1172.
    for (int f = 0; f < NET_SIM_CORE_FIELDS; ++f) {
      const tNetSimField& d = net_sim_core_fields[f];
      if (std::memcmp(ca + d.ucOffset, cb + d.ucOffset, d.ucSize) == 0) continue;
      fields |= 1u << f;
      bytes += d.ucSize;
    }
    // An unchanged car costs no bytes at all; its clear bit in car_mask tells the decoder to keep
    // the base's core.
    if (!fields) continue;
    if (at + 4 + bytes > NET_DELTA_MAX) return 0;
    car_mask = static_cast<uint16_t>(car_mask | (1u << n));
    net_put_u32(buffer + at, fields);
    at += 4;
    for (int f = 0; f < NET_SIM_CORE_FIELDS; ++f) {
      if (!(fields & (1u << f))) continue;
      const tNetSimField& d = net_sim_core_fields[f];
      std::memcpy(buffer + at, cb + d.ucOffset, d.ucSize);
      at += d.ucSize;
    }
  }
  // The masks belong to the header but are known only after both loops, so they are filled in
  // last.
  net_put_u16(buffer + 32, car_mask);
  net_put_u16(buffer + 34, moving_mask);
  if (at > capacity) return 0;
  std::memcpy(out, buffer, static_cast<size_t>(at));
  return at;
}

// Reads the two frame numbers without decoding, so a caller can learn which base a delta needs.
// Only the length is checked, so success here does not mean that the delta will decode. Either
// output pointer may be null.
int NetSimPeekDeltaSnapshot(const uint8_t* p, int length, uint32_t* frame, uint32_t* base_frame) {
  if (!p || length < NET_DELTA_HEADER || length > NET_DELTA_MAX) return 0;
  if (frame) *frame = net_get_u32(p);
  if (base_frame) *base_frame = net_get_u32(p + 4);
  return 1;
}

// Rebuilds the current snapshot by laying the delta over the image of the base. Sections and cars
// must be read in the encoder's order, since the payload carries no offsets, only masks.
int NetSimDecodeDeltaSnapshot(const tNetSimSnapshot* base, const uint8_t* p, int length, tNetSimSnapshot* out) {
  if (!base || !p || !out || !NetSimSnapshotValid(base)) return 0;
  if (length < NET_DELTA_HEADER || length > NET_DELTA_MAX) return 0;
  const uint16_t car_mask = net_get_u16(p + 32), moving_mask = net_get_u16(p + 34);
  // Only 8 moving sections exist, so a bit from 8 upwards names none; the loop below would pass
  // over it silently.
  if (moving_mask > 255) return 0;
  // The delta is meaningful only against the snapshot it was made from, and base must therefore be
  // the one whose frame it names.
  if (static_cast<int32_t>(net_get_u32(p + 4)) != base->iFrame) return 0;
  uint8_t image[NET_FULL_SNAPSHOT_SIZE];
  write_image(*base, image);
  std::memcpy(image, p, 4);  // frame
  // These 20 bytes run on through the flags and the angle at image bytes 20..23; the next copy
  // writes the same values there again and adds the four bytes of counts, phase and pause.
  std::memcpy(image + 4, p + 8, 20);  // event sequence, seed, tick count, countdown
  std::memcpy(image + 20, p + 24, 8);  // flags, angle, counts
  int at = NET_DELTA_HEADER;
  for (int i = 0; i < NET_SIM_MAX_MOVING_SECTIONS; ++i) {
    if (!(moving_mask & (1u << i))) continue;
    if (at + 6 > length) return 0;
    std::memcpy(image + MOVING_AT + 6 * i, p + at, 6);
    at += 6;
  }
  for (int n = 0; n < 16; ++n) {
    if (!(car_mask & (1u << n))) continue;
    if (at + 4 > length) return 0;
    const uint32_t fields = net_get_u32(p + at);
    at += 4;
    // The top bit of a field mask must be clear; the whole delta is refused otherwise.
    if (fields & 0x80000000u) return 0;
    uint8_t* core = image + CORES_AT + 64 * n;
    for (int f = 0; f < NET_SIM_CORE_FIELDS; ++f) {
      if (!(fields & (1u << f))) continue;
      const tNetSimField& d = net_sim_core_fields[f];
      // Each field is checked against the remaining length, since a car's size is known only by
      // walking its mask.
      if (at + d.ucSize > length) return 0;
      std::memcpy(core + d.ucOffset, p + at, d.ucSize);
      at += d.ucSize;
    }
  }
  // The masks must account for every byte, so data left over after the last car rejects the delta.
  if (at != length) return 0;
  // Entries beyond the counts read as zero, as in a full snapshot.
  const int cars = image[24] > 16 ? 16 : image[24];
  // Clamping keeps the sizes of the two clears below from going negative. A car count of 200
  // becomes 16 and clears nothing, and the final decode then refuses the raw 200.
  const int moving = image[27] > NET_SIM_MAX_MOVING_SECTIONS ? NET_SIM_MAX_MOVING_SECTIONS : image[27];
  // With 3 sections this clears 30 bytes from offset 50; with 14 cars the next line clears 128
  // bytes from offset 976. Without it, a car or section that the base had and the current snapshot
  // lacks could survive from the base's image.
  std::memset(image + MOVING_AT + 6 * moving, 0, static_cast<size_t>(6 * (NET_SIM_MAX_MOVING_SECTIONS - moving)));
  std::memset(image + CORES_AT + 64 * cars, 0, static_cast<size_t>(64 * (16 - cars)));
  return NetSimDecodeFullSnapshot(image, NET_FULL_SNAPSHOT_SIZE, out);
}

// ---- own cars ----

int NetSimEncodeOwnCars(const tNetOwnCars* in, uint8_t* out, int capacity) {
  if (!in || !out || in->ucCount < 1 || in->ucCount > 2) return 0;
  // One car gives 8 + 100 = 108 bytes, two give 208. Each record is the car number, three zero
  // bytes and the tail from byte 4.
  const int length = NET_OWN_CARS_HEADER + NET_OWN_CAR_SIZE * in->ucCount;
  if (capacity < length) return 0;
  for (int i = 0; i < in->ucCount; ++i)
    if (in->aucCars[i] > 15) return 0;
  if (in->ucCount == 2 && in->aucCars[0] == in->aucCars[1]) return 0;
  // Sets the reserved bytes to zero, in the header and in each record; the decoder refuses them
  // otherwise.
  std::memset(out, 0, static_cast<size_t>(length));
  net_put_u32(out, static_cast<uint32_t>(in->iFrame));
  out[4] = in->ucCount;
  for (int i = 0; i < in->ucCount; ++i) {
    uint8_t* r = out + NET_OWN_CARS_HEADER + NET_OWN_CAR_SIZE * i;
    r[0] = in->aucCars[i];
    NetSimWriteTail(&in->aTails[i], r + 4);
  }
  return length;
}

int NetSimDecodeOwnCars(const uint8_t* p, int length, tNetOwnCars* out) {
  if (!p || !out || length < NET_OWN_CARS_HEADER) return 0;
  const uint8_t count = p[4];
  if (count < 1 || count > 2 || !net_all_zero(p + 5, 3) || length != NET_OWN_CARS_HEADER + NET_OWN_CAR_SIZE * count)
    return 0;
  tNetOwnCars m;
  std::memset(&m, 0, sizeof m);
  m.iFrame = static_cast<int32_t>(net_get_u32(p));
  m.ucCount = count;
  for (int i = 0; i < count; ++i) {
    const uint8_t* r = p + NET_OWN_CARS_HEADER + NET_OWN_CAR_SIZE * i;
    if (r[0] > 15 || !net_all_zero(r + 1, 3)) return 0;
    m.aucCars[i] = r[0];
    NetSimReadTail(r + 4, &m.aTails[i]);
  }
  if (count == 2 && m.aucCars[0] == m.aucCars[1]) return 0;
  *out = m;
  return 1;
}

// ---- events ----

int NetSimCheckEvent(const tNetSimEvent* e, int cars, int slots) {
  if (!e || cars < 1 || cars > 16 || slots < 1 || slots > 16) return 0;
  if (!e->uiSequence || e->ucKind < 1 || e->ucKind > 13 || e->ucZero) return 0;
  // 255 stands for none and can't clash with a real index, as cars and slots are at most 16.
  if (e->ucCar != 255 && e->ucCar >= cars) return 0;
  if (e->ucOwner != 255 && e->ucOwner >= slots) return 0;
  const bool car = e->ucCar != 255, owner = e->ucOwner != 255;
  const int32_t v = e->iValue, v2 = e->iValue2;
  switch (e->ucKind) {
    case NET_EVENT_LAP:
      return car && v >= 1 && v <= 127 && v2 >= 0;
    // In a race of 4 cars, iValue may be 0..3 and iValue2 1..4, so iValue2 = 5 is refused.
    case NET_EVENT_FINISHED:
      return car && v >= 0 && v < cars && v2 >= 1 && v2 <= cars;
    case NET_EVENT_ELIMINATED:
      return car && v >= 0 && v < cars && v2 >= 1 && v2 <= cars;
    case NET_EVENT_PLAYER_LEFT:
      if (!car || !owner) return 0;
      // With iValue2 = 2, iValue must name another car of the race; with 1 it must be -1. Other
      // combinations fail.
      if (v2 == 2) return v >= 0 && v < cars && v != e->ucCar;
      return v2 == 1 && v == -1;
    case NET_EVENT_PHASE:
      return !car && !owner && (v == 1 || v == 2) && v2 == 0;
    case NET_EVENT_RESULTS:
      return !car && !owner && v >= 0 && v <= cars && v2 >= 0 && v2 <= v;
    case NET_EVENT_TAKEDOWN:
      return car && v >= -1 && v < cars && v2 >= 1 && v2 <= 255;
    // Kinds without a case, 4..7, 9 and 13, pass with any values once the common checks above
    // hold.
    default:
      return 1;
  }
}

int NetSimEncodeEvent(const tNetSimEvent* e, int cars, int slots, uint8_t* out, int capacity) {
  if (!out || capacity < NET_EVENT_SIZE || !NetSimCheckEvent(e, cars, slots)) return 0;
  net_put_u32(out, e->uiSequence);
  net_put_u32(out + 4, static_cast<uint32_t>(e->iFrame));
  out[8] = e->ucKind;
  out[9] = e->ucCar;
  out[10] = e->ucOwner;
  out[11] = 0;
  net_put_u32(out + 12, static_cast<uint32_t>(e->iValue));
  net_put_u32(out + 16, static_cast<uint32_t>(e->iValue2));
  return NET_EVENT_SIZE;
}

int NetSimDecodeEvent(const uint8_t* p, int length, int cars, int slots, tNetSimEvent* out) {
  if (!p || !out || length != NET_EVENT_SIZE) return 0;
  tNetSimEvent e;
  e.uiSequence = net_get_u32(p);
  e.iFrame = static_cast<int32_t>(net_get_u32(p + 4));
  e.ucKind = p[8];
  e.ucCar = p[9];
  e.ucOwner = p[10];
  // The reserved byte is carried into the struct so that NetSimCheckEvent refuses a payload where
  // it is not zero.
  e.ucZero = p[11];
  e.iValue = static_cast<int32_t>(net_get_u32(p + 12));
  e.iValue2 = static_cast<int32_t>(net_get_u32(p + 16));
  if (!NetSimCheckEvent(&e, cars, slots)) return 0;
  *out = e;
  return 1;
}

// ---- sections ----

int NetSimEncodeSections(uint32_t sequence, int32_t frame, const tNetSimChunkState* r, int count, uint8_t* out,
                         int capacity) {
  if (!r || !out || !sequence || count < 1 || count > NET_SECTIONS_MAX) return 0;
  const int length = NET_SECTIONS_HEADER + NET_SIM_CHUNK_STATE_SIZE * count;
  // The encoder tests against NET_SIM_MAX_CHUNKS, while the decoder uses its caller's limit, so a
  // list that encodes may still be refused by a receiver with a lower limit.
  if (capacity < length || !chunk_list_valid(r, count, NET_SIM_MAX_CHUNKS)) return 0;
  net_put_u32(out, sequence);
  net_put_u32(out + 4, static_cast<uint32_t>(frame));
  out[8] = static_cast<uint8_t>(count);
  out[9] = out[10] = out[11] = 0;
  for (int i = 0; i < count; ++i) NetSimWriteChunk(&r[i], out + NET_SECTIONS_HEADER + NET_SIM_CHUNK_STATE_SIZE * i);
  return length;
}

int NetSimDecodeSections(const uint8_t* p, int length, int limit, tNetSectionsHeader* header, tNetSimChunkState* r,
                         int capacity) {
  if (!p || !header || !r || length < NET_SECTIONS_HEADER) return 0;
  const uint8_t count = p[8];
  // The count must be bounded before the records are read: NET_SECTIONS_MAX protects the local
  // array and capacity the caller's.
  if (count < 1 || count > NET_SECTIONS_MAX || count > capacity || !net_all_zero(p + 9, 3)) return 0;
  if (length != NET_SECTIONS_HEADER + NET_SIM_CHUNK_STATE_SIZE * count) return 0;
  const uint32_t sequence = net_get_u32(p);
  if (!sequence) return 0;
  tNetSimChunkState records[NET_SECTIONS_MAX];
  for (int i = 0; i < count; ++i) NetSimReadChunk(p + NET_SECTIONS_HEADER + NET_SIM_CHUNK_STATE_SIZE * i, &records[i]);
  if (!chunk_list_valid(records, count, limit)) return 0;
  header->uiSequence = sequence;
  header->iFrame = static_cast<int32_t>(net_get_u32(p + 4));
  header->ucCount = count;
  std::memcpy(r, records, sizeof(tNetSimChunkState) * count);
  return 1;
}

// ---- pause and beacon ----

int NetPauseRecordEncode(const tNetPauseRecord* r, uint8_t* out, int capacity) {
  // Sequence 0 is refused here and in the decoder, so it never appears in a valid pause record.
  if (!r || !out || capacity < NET_PAUSE_SIZE || !r->usSequence || r->ucPaused > 1) return 0;
  net_put_u16(out, r->usSequence);
  out[2] = r->ucPaused;
  out[3] = 0;
  net_put_u32(out + 4, static_cast<uint32_t>(r->iFrame));
  return NET_PAUSE_SIZE;
}

int NetPauseRecordDecode(const uint8_t* p, int length, tNetPauseRecord* out) {
  if (!p || !out || length != NET_PAUSE_SIZE) return 0;
  const uint16_t sequence = net_get_u16(p);
  if (!sequence || p[2] > 1 || p[3]) return 0;
  out->usSequence = sequence;
  out->ucPaused = p[2];
  out->ucZero = 0;
  out->iFrame = static_cast<int32_t>(net_get_u32(p + 4));
  return 1;
}

int NetEncodeBeacon(const tNetBeacon* b, uint8_t* out, int capacity) {
  if (!b || !out || capacity < NET_BEACON_SIZE) return 0;
  net_put_u32(out, static_cast<uint32_t>(b->iHostFrame));
  net_put_u16(out + 4, b->usMisses);
  net_put_u16(out + 6, b->usTooEarly);
  // The lead is signed and travels as its 16-bit pattern: -3 is sent as 65533, and the decoder's
  // cast brings back -3.
  net_put_u16(out + 8, static_cast<uint16_t>(b->nLead));
  net_put_u16(out + 10, 0);
  return NET_BEACON_SIZE;
}

int NetDecodeBeacon(const uint8_t* p, int length, tNetBeacon* out) {
  if (!p || !out || length != NET_BEACON_SIZE || p[10] || p[11]) return 0;
  out->iHostFrame = static_cast<int32_t>(net_get_u32(p));
  out->usMisses = net_get_u16(p + 4);
  out->usTooEarly = net_get_u16(p + 6);
  out->nLead = static_cast<int16_t>(net_get_u16(p + 8));
  return 1;
}

// ---- stage ----

static bool control_valid(const tNetSimStageControl& c) {
  if (c.ucStarted > 1 || c.ucRacing > 1 || c.nAnimAngle < 0 || c.nAnimAngle > 16383 || c.ucPhase > 3 ||
      c.ucPaused > 1)
    return false;
  // The message count is the car count divided by 7, rounded up: 7 cars need (7 + 6) / 7 = 1, 8
  // need 2 and 16 need 3. A control that disagrees with its own car count is refused.
  if (c.ucCars < 1 || c.ucCars > 16 || c.ucCarMessages != (c.ucCars + NET_STAGE_CARS_MAX - 1) / NET_STAGE_CARS_MAX)
    return false;
  return c.ucSlots >= 1 && c.ucSlots <= 16 && c.ucSectionMessages < 9;
}

// Writes bytes 12..23 of the control record and is also called by the encoder, so the two forms
// stay identical. The decoder reads these fields by itself, so a change of layout here must be
// repeated there. c must not be null.
void NetSimControlCompact(const tNetSimStageControl* c, uint8_t out[12]) {
  net_put_u32(out, static_cast<uint32_t>(c->iTickCount));
  net_put_u32(out + 4, static_cast<uint32_t>(c->iCountdown));
  out[8] = c->ucStarted;
  out[9] = c->ucRacing;
  net_put_u16(out + 10, static_cast<uint16_t>(c->nAnimAngle));
}

int NetSimEncodeControl(const tNetSimStageControl* c, uint8_t* out, int capacity) {
  if (!c || !out || capacity < NET_STAGE_CONTROL_SIZE || !control_valid(*c)) return 0;
  net_put_u32(out, static_cast<uint32_t>(c->iFrame));
  net_put_u32(out + 4, c->uiEventSequence);
  net_put_u32(out + 8, static_cast<uint32_t>(c->iSeed));
  NetSimControlCompact(c, out + 12);
  net_put_u16(out + 24, c->usPauseSequence);
  out[26] = c->ucPhase;
  out[27] = c->ucPaused;
  // All 8 entries are sent, with no count, so the fields after them keep fixed places: 28 + 6 * 8
  // = 76.
  for (int i = 0; i < NET_SIM_MAX_MOVING_SECTIONS; ++i) NetSimWriteMoving(&c->aMoving[i], out + 28 + 6 * i);
  out[76] = c->ucCars;
  out[77] = c->ucCarMessages;
  out[78] = c->ucSlots;
  out[79] = c->ucSectionMessages;
  return NET_STAGE_CONTROL_SIZE;
}

int NetSimDecodeControl(const uint8_t* p, int length, tNetSimStageControl* out) {
  if (!p || !out || length != NET_STAGE_CONTROL_SIZE) return 0;
  tNetSimStageControl c;
  std::memset(&c, 0, sizeof c);
  c.iFrame = static_cast<int32_t>(net_get_u32(p));
  c.uiEventSequence = net_get_u32(p + 4);
  c.iSeed = static_cast<int32_t>(net_get_u32(p + 8));
  c.iTickCount = static_cast<int32_t>(net_get_u32(p + 12));
  c.iCountdown = static_cast<int32_t>(net_get_u32(p + 16));
  c.ucStarted = p[20];
  c.ucRacing = p[21];
  c.nAnimAngle = static_cast<int16_t>(net_get_u16(p + 22));
  c.usPauseSequence = net_get_u16(p + 24);
  c.ucPhase = p[26];
  c.ucPaused = p[27];
  for (int i = 0; i < NET_SIM_MAX_MOVING_SECTIONS; ++i) NetSimReadMoving(p + 28 + 6 * i, &c.aMoving[i]);
  c.ucCars = p[76];
  c.ucCarMessages = p[77];
  c.ucSlots = p[78];
  c.ucSectionMessages = p[79];
  if (!control_valid(c)) return 0;
  *out = c;
  return 1;
}

int NetSimEncodeCarStates(int first, int count, const tNetSimCarState* states, uint8_t* out, int capacity) {
  // The sum is checked as well as the parts, because a batch must end within 16 cars: first 14
  // with 2 cars passes, with 3 it fails.
  if (!states || !out || first < 0 || first > 15 || count < 1 || count > NET_STAGE_CARS_MAX || first + count > 16)
    return 0;
  const int length = 2 + NET_SIM_CAR_STATE_SIZE * count;
  if (capacity < length) return 0;
  out[0] = static_cast<uint8_t>(first);
  out[1] = static_cast<uint8_t>(count);
  for (int i = 0; i < count; ++i) NetSimCopyCarState(&states[i], out + 2 + NET_SIM_CAR_STATE_SIZE * i, NET_SIM_CAR_STATE_SIZE);
  return length;
}

int NetSimDecodeCarStates(const uint8_t* p, int length, int* first, int* count, tNetSimCarState* states) {
  if (!p || !first || !count || !states || length < 2) return 0;
  const int f = p[0], n = p[1];
  if (f > 15 || n < 1 || n > NET_STAGE_CARS_MAX || f + n > 16 || length != 2 + NET_SIM_CAR_STATE_SIZE * n) return 0;
  // Entries are stored from states[0], not from states[first]; the caller places them by first.
  // The count comes from the payload, so states needs room for NET_STAGE_CARS_MAX entries.
  for (int i = 0; i < n; ++i) NetSimReadCarState(p + 2 + NET_SIM_CAR_STATE_SIZE * i, NET_SIM_CAR_STATE_SIZE, &states[i]);
  *first = f;
  *count = n;
  return 1;
}

// Accepts up to 8 characters in the range 32..126, followed by zeros to the end of a 9-byte field.
// All 9 bytes may be read, so a shorter buffer must not be passed. "AB" needs 7 zero bytes after
// it, 8 characters need 1, and an empty name passes.
int NetSimCheckName(const char* name) {
  if (!name) return 0;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(name);
  int n = 0;
  while (n < 8 && b[n]) {
    if (b[n] < 32 || b[n] > 126) return 0;
    ++n;
  }
  return net_all_zero(b + n, static_cast<unsigned>(9 - n)) ? 1 : 0;
}

int NetSimEncodeSlots(const tNetLobbySlot* slots, int count, uint8_t* out, int capacity) {
  if (!slots || !out || count < 1 || count > 16 || capacity < NET_LOBBY_SLOT_SIZE * count || !slots_valid(slots, count))
    return 0;
  // The slots are sent as raw struct bytes, so the memory layout of tNetLobbySlot is the wire
  // format, and moving a member changes the payload.
  std::memcpy(out, slots, static_cast<size_t>(NET_LOBBY_SLOT_SIZE * count));
  return NET_LOBBY_SLOT_SIZE * count;
}

int NetSimDecodeSlots(const uint8_t* p, int length, tNetLobbySlot* slots, int* count) {
  if (!p || !slots || !count || length < NET_LOBBY_SLOT_SIZE || length > NET_LOBBY_SLOT_SIZE * 16 ||
      length % NET_LOBBY_SLOT_SIZE)
    return 0;
  // No count is sent; it follows from the length, which was checked to be a whole number of slots
  // from 1 to 16. slots must have room for 16, as there is no capacity parameter.
  const int n = length / NET_LOBBY_SLOT_SIZE;
  tNetLobbySlot copy[16];
  std::memcpy(copy, p, static_cast<size_t>(length));
  if (!slots_valid(copy, n)) return 0;
  std::memcpy(slots, copy, static_cast<size_t>(length));
  *count = n;
  return 1;
}

// Same records as NetSimEncodeSections, behind a 4-byte header that holds the count alone, without
// sequence or frame.
int NetSimEncodeSectionBatch(const tNetSimChunkState* r, int count, uint8_t* out, int capacity) {
  if (!r || !out || count < 1 || count > NET_SECTIONS_MAX) return 0;
  const int length = NET_STAGE_SECTIONS_HEADER + NET_SIM_CHUNK_STATE_SIZE * count;
  if (capacity < length || !chunk_list_valid(r, count, NET_SIM_MAX_CHUNKS)) return 0;
  out[0] = static_cast<uint8_t>(count);
  out[1] = out[2] = out[3] = 0;
  for (int i = 0; i < count; ++i) NetSimWriteChunk(&r[i], out + NET_STAGE_SECTIONS_HEADER + NET_SIM_CHUNK_STATE_SIZE * i);
  return length;
}

int NetSimDecodeSectionBatch(const uint8_t* p, int length, int limit, tNetSimChunkState* r, int* count) {
  if (!p || !r || !count || length < NET_STAGE_SECTIONS_HEADER) return 0;
  const int n = p[0];
  // r has no capacity argument, so the caller must provide room for NET_SECTIONS_MAX records, the
  // largest count let through here.
  if (n < 1 || n > NET_SECTIONS_MAX || !net_all_zero(p + 1, 3) ||
      length != NET_STAGE_SECTIONS_HEADER + NET_SIM_CHUNK_STATE_SIZE * n)
    return 0;
  tNetSimChunkState records[NET_SECTIONS_MAX];
  for (int i = 0; i < n; ++i)
    NetSimReadChunk(p + NET_STAGE_SECTIONS_HEADER + NET_SIM_CHUNK_STATE_SIZE * i, &records[i]);
  if (!chunk_list_valid(records, n, limit)) return 0;
  std::memcpy(r, records, sizeof(tNetSimChunkState) * n);
  *count = n;
  return 1;
}

int NetSimEncodeStageEnd(int32_t frame, uint8_t* out, int capacity) {
  if (!out || capacity < NET_STAGE_END_SIZE) return 0;
  net_put_u32(out, static_cast<uint32_t>(frame));
  return NET_STAGE_END_SIZE;
}

// Only the length is checked; any frame value is accepted, negative ones included.
int NetSimDecodeStageEnd(const uint8_t* p, int length, int32_t* frame) {
  if (!p || !frame || length != NET_STAGE_END_SIZE) return 0;
  *frame = static_cast<int32_t>(net_get_u32(p));
  return 1;
}
