// The replay file (.GSS): a header, then one frame per game tick, every
// value little-endian, no magic number. These functions only turn bytes
// into values and back; the header reader checks every field, because
// replay files are exchanged between players and may be corrupt.
#pragma once
#include <cstddef>
#include <cstdint>

struct tCar;

constexpr int REPLAY_MAX_CARS = 16;
constexpr int REPLAY_MAX_CUTS = 100;
constexpr int REPLAY_HEADER_FIXED = 673;  // before the designs and the names
constexpr int REPLAY_CUTS_OFFSET = 4;
constexpr int REPLAY_CUT_COUNT_OFFSET = 604;
constexpr int REPLAY_ABSENT_OFFSET = 605;
constexpr int REPLAY_CAR_FRAME_SIZE = 30;
constexpr int REPLAY_SECTION_WORDS = 8;  // moving sections recorded per frame
constexpr int REPLAY_MAX_VIEW = 8;       // view modes 0..8

#pragma pack(push, 1)
struct tReplayCut {
  uint8_t view;   // a view_mode value
  uint8_t car;    // a car index
  int32_t frame;  // the frame from which the cut applies
};
#pragma pack(pop)
static_assert(sizeof(tReplayCut) == 6);

struct tReplayHeader {
  uint8_t track = 0;
  uint8_t flags = 0;  // bits 0-4 car slots; 5 detail 0x10000; 6 cheat 0x1000; 7 cheat 0x8000
  uint8_t watched_car = 0;
  uint8_t view_mode = 0;
  tReplayCut cuts[REPLAY_MAX_CUTS] = {};
  uint8_t cut_count = 0;
  int32_t absent[16] = {};
  int32_t race_car_count = 0;
  uint8_t designs[REPLAY_MAX_CARS] = {};
  char names[REPLAY_MAX_CARS][9] = {};
};

inline int replay_header_cars(const tReplayHeader& h) { return h.flags & 31; }
inline int32_t replay_header_size_for(int cars) { return REPLAY_HEADER_FIXED + 10 * cars; }
inline int32_t replay_frame_size_for(int32_t present_cars) {
  return present_cars * REPLAY_CAR_FRAME_SIZE + 2 * REPLAY_SECTION_WORDS;
}

// Reads and checks a header from the first `size` bytes of a file; null on
// success, else why the file is refused. Names are always zero-terminated.
const char* replay_parse_header(const uint8_t* data, size_t size, tReplayHeader* out);
// The header's bytes; returns their count (replay_header_size_for).
size_t replay_write_header(const tReplayHeader& h, uint8_t* out);

// One car's 30-byte frame record from its record and its sound bytes. The
// speed is clamped to its 10 bits so that it never spills into the lives.
void replay_pack_car(const tCar& car, uint8_t sound_byte, uint8_t volume_byte, uint8_t out[REPLAY_CAR_FRAME_SIZE]);

// A car frame record as stored, split into its fields.
struct tReplayCarValues {
  float pos[3];
  uint8_t sound_byte, volume_byte;
  int32_t steer_input;
  int16_t chunk;  // >= 0 on that chunk; < 0 off the chunks, minus the chunk left behind
  int16_t roll, pitch, rel_yaw;
  int32_t travel_yaw;
  float speed;
  int8_t lives;
  uint8_t status_flags;
  float rpm;
  float health;
  int32_t control_off;
  int8_t gear;
  int32_t respawn_bit;
  uint8_t wheel_frame, puff_toggle, laps_done, puff_density;
  int16_t life_timer;
};
void replay_unpack_car(const uint8_t in[REPLAY_CAR_FRAME_SIZE], tReplayCarValues* out);

// The encoded sound byte after this tick's event (0 = none): a new event
// changes the byte's sign.
int8_t replay_encode_sound(int8_t last, uint8_t event);

// Little-endian helpers of the format.
inline void put_le16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put_le32(uint8_t* p, uint32_t v) {
  put_le16(p, v);
  put_le16(p + 2, v >> 16);
}
inline uint16_t get_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t get_le32(const uint8_t* p) { return get_le16(p) | static_cast<uint32_t>(get_le16(p + 2)) << 16; }
