/*
 * Converts the replay header and the 30-byte car records between file bytes and structs. The
 * header reader fills a local copy, tests its fields against each other and hands it over only
 * when they agree; the writer puts the same fields back at the same offsets. Car records are
 * packed from a tCar but unpacked into tReplayCarValues, so fields with few bits come back
 * clamped, masked or truncated. Nothing is remembered between calls: the previous sound byte, for
 * one, is passed in by the caller.
 */
#include "core/replay_file.h"

#include <cmath>
#include <cstring>

#include "base/cars.h"
#include "core/car_designs.h"
#include "track/track_catalogue.h"

// Works on a local header and copies it out as the last step, so a refused file leaves `out` as it
// was.
const char* replay_parse_header(const uint8_t* data, size_t size, tReplayHeader* out) {
  if (size < static_cast<size_t>(REPLAY_HEADER_FIXED)) return "the file is shorter than a replay header";
  tReplayHeader h;
  h.track = data[0];
  h.flags = data[1];
  h.watched_car = data[2];
  h.view_mode = data[3];
  std::memcpy(h.cuts, data + REPLAY_CUTS_OFFSET, sizeof h.cuts);
  h.cut_count = data[REPLAY_CUT_COUNT_OFFSET];
  for (int i = 0; i < 16; ++i) h.absent[i] = static_cast<int32_t>(get_le32(data + REPLAY_ABSENT_OFFSET + 4 * i));
  h.race_car_count = static_cast<int32_t>(get_le32(data + REPLAY_ABSENT_OFFSET + 64));
  // The memcpy brought the frame numbers in as raw file bytes; reading each one again through
  // get_le32 gives the right value whatever the byte order of the host.
  for (auto& cut : h.cuts) cut.frame = static_cast<int32_t>(get_le32(reinterpret_cast<const uint8_t*>(&cut.frame)));

  const int cars = replay_header_cars(h);
  // Five bits can say 0..31 but the arrays hold 16, so this must come before `cars` bounds any
  // loop. For 16 cars the next test then asks for 673 + 160 = 833 bytes.
  if (cars < 1 || cars > REPLAY_MAX_CARS) return "the car count is not 1..16";
  if (size < static_cast<size_t>(replay_header_size_for(cars))) return "the header is cut short";
  if (h.track > BUILTIN_TRACK_COUNT) return "the track number is out of range";
  if (h.watched_car >= cars) return "the watched car is not in the race";
  if (h.view_mode > REPLAY_MAX_VIEW) return "the view is out of range";
  if (h.cut_count > REPLAY_MAX_CUTS) return "the cut count is above 100";
  int present = 0;
  for (int i = 0; i < cars; ++i)
    if (!h.absent[i]) ++present;
  // Frames hold records for the present cars alone, so this count decides the frame size; a wrong
  // one would misplace each frame after the first.
  if (h.race_car_count != present) return "the car count does not match the cars present";
  for (int i = 0; i < h.cut_count; ++i) {
    const tReplayCut& c = h.cuts[i];
    if (c.view > REPLAY_MAX_VIEW || c.car >= cars || c.frame < 0) return "a cut is out of range";
    // Strictly rising: two cuts may not share a frame. replay_assemble merges cuts that would end
    // up on the same one.
    if (i > 0 && c.frame <= h.cuts[i - 1].frame) return "the cuts are not in frame order";
  }
  const uint8_t* designs = data + REPLAY_HEADER_FIXED;
  for (int i = 0; i < cars; ++i) {
    if (!car_design_valid(designs[i])) return "a car design is out of range";
    h.designs[i] = designs[i];
    // The names start after the last design. With 4 cars, name 1 is at 673 + 4 + 9 = 686.
    std::memcpy(h.names[i], designs + cars + 9 * i, 9);
    h.names[i][8] = '\0';
  }
  *out = h;
  return nullptr;
}

// `out` needs room for replay_header_size_for(cars) bytes, and the flags must give at most 16
// cars, because designs and names are read by that count. All 100 cut slots are written, used or
// not.
size_t replay_write_header(const tReplayHeader& h, uint8_t* out) {
  const int cars = replay_header_cars(h);
  std::memset(out, 0, replay_header_size_for(cars));
  out[0] = h.track;
  out[1] = h.flags;
  out[2] = h.watched_car;
  out[3] = h.view_mode;
  for (int i = 0; i < REPLAY_MAX_CUTS; ++i) {
    uint8_t* p = out + REPLAY_CUTS_OFFSET + 6 * i;
    p[0] = h.cuts[i].view;
    p[1] = h.cuts[i].car;
    put_le32(p + 2, static_cast<uint32_t>(h.cuts[i].frame));
  }
  out[REPLAY_CUT_COUNT_OFFSET] = h.cut_count;
  for (int i = 0; i < 16; ++i) put_le32(out + REPLAY_ABSENT_OFFSET + 4 * i, static_cast<uint32_t>(h.absent[i]));
  put_le32(out + REPLAY_ABSENT_OFFSET + 64, static_cast<uint32_t>(h.race_car_count));
  for (int i = 0; i < cars; ++i) {
    out[REPLAY_HEADER_FIXED + i] = h.designs[i];
    std::memcpy(out + REPLAY_HEADER_FIXED + cars + 9 * i, h.names[i], 9);
  }
  return static_cast<size_t>(replay_header_size_for(cars));
}

// A float truncated toward zero into the 24 bits of a coordinate; values
// beyond the range (or not a number) keep only their low bits, as the
// format does.
static uint32_t coordinate_bits(float v) {
  // Tested before the cast, since converting a float that int32_t cannot hold is undefined. In
  // range, -1.5 becomes -1 and is stored as 0xFFFFFF.
  if (!std::isfinite(v) || std::fabs(v) >= 2147483648.0f) return 0;
  return static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFFFFFF;
}

static int32_t trunc_clamped(float v, int32_t low, int32_t high) {
  if (!(v >= static_cast<float>(low))) return low;  // also a NaN
  if (v >= static_cast<float>(high)) return high;
  return static_cast<int32_t>(v);
}

void replay_pack_car(const tCar& car, uint8_t sound_byte, uint8_t volume_byte, uint8_t out[REPLAY_CAR_FRAME_SIZE]) {
  put_le32(out + 0, coordinate_bits(car.pos[0]) | static_cast<uint32_t>(sound_byte) << 24);
  put_le32(out + 4, coordinate_bits(car.pos[1]) | static_cast<uint32_t>(volume_byte) << 24);
  put_le32(out + 8, coordinate_bits(car.pos[2]) | static_cast<uint32_t>(car.steer_input & 0xFF) << 24);
  const int32_t chunk = car.cur_chunk == -1 ? -car.ref_chunk : car.cur_chunk;
  put_le16(out + 12, static_cast<uint32_t>(chunk));
  put_le16(out + 14, static_cast<uint32_t>(car.roll + car.roll_offset + car.roll_wobble) & 0x3FFF);
  put_le16(out + 16, static_cast<uint32_t>(car.pitch + car.pitch_offset + car.pitch_wobble) & 0x3FFF);
  put_le16(out + 18, static_cast<uint16_t>(car.rel_yaw));
  put_le16(out + 20, static_cast<uint32_t>(car.travel_yaw));
  const int32_t speed = trunc_clamped(std::fabs(car.speed), 0, 1023);
  // Speed takes bits 0-9, lives + 2 bits 10-12 and two status flags bits 13-14. Speed 300, 3 lives
  // and flag 2 give 300 + 5120 + 8192 = 13612.
  put_le16(out + 22, static_cast<uint32_t>(speed | ((car.lives + 2) & 7) << 10 | (car.status_flags & 6) << 12));
  out[24] = static_cast<uint8_t>(trunc_clamped(car.rpm * 255.0f, 0, 255));
  out[25] = static_cast<uint8_t>((trunc_clamped(car.health, -128, 127) & 0x7F) | (car.control_off & 1) << 7);
  // The parts are added, so one that outgrows its bits carries into the next. Puff 1, wheel frame
  // 2, respawn 1 and gear 3 give 128 + 32 + 8 + 5 = 173.
  out[26] =
      static_cast<uint8_t>((car.puff_toggle << 7) + (car.respawn_toggle << 3) + (car.wheel_frame << 4) + car.gear + 2);
  out[27] = car.laps_done;
  // 255 comes back as -1 through the int8_t cast in replay_unpack_car.
  out[28] = car.life_timer < 0 ? 255 : static_cast<uint8_t>(car.life_timer);
  out[29] = car.puff_density;
}

static float signed24(uint32_t word) {
  // Shifting left drops the byte that shares the word and brings bit 23 to the sign position;
  // shifting back spreads it. 0x05FFFFFF gives -1.
  const int32_t v = static_cast<int32_t>(word << 8) >> 8;
  return static_cast<float>(v);
}

void replay_unpack_car(const uint8_t in[REPLAY_CAR_FRAME_SIZE], tReplayCarValues* out) {
  const uint32_t w0 = get_le32(in), w1 = get_le32(in + 4), w2 = get_le32(in + 8);
  out->pos[0] = signed24(w0);
  out->pos[1] = signed24(w1);
  out->pos[2] = signed24(w2);
  out->sound_byte = static_cast<uint8_t>(w0 >> 24);
  out->volume_byte = static_cast<uint8_t>(w1 >> 24);
  out->steer_input = static_cast<int8_t>(w2 >> 24);
  out->chunk = static_cast<int16_t>(get_le16(in + 12));
  out->roll = static_cast<int16_t>(get_le16(in + 14));
  out->pitch = static_cast<int16_t>(get_le16(in + 16));
  out->rel_yaw = static_cast<int16_t>(get_le16(in + 18));
  out->travel_yaw = static_cast<int16_t>(get_le16(in + 20));
  const uint16_t word = get_le16(in + 22);
  out->speed = static_cast<float>(word & 0x3FF);
  out->status_flags = static_cast<uint8_t>((word >> 12) & 6);
  const int lives_bits = (word >> 10) & 7;
  // Zero bits cannot come from 0 lives, which is stored as 2; such a record is read as 3 lives
  // with no status flags.
  if (lives_bits) {
    out->lives = static_cast<int8_t>(lives_bits - 2);
  } else {
    out->lives = 3;
    out->status_flags = 0;
  }
  out->rpm = in[24] / 255.0f;
  out->health = static_cast<float>(in[25] & 0x7F);
  out->control_off = (in[25] & 0x80) ? -1 : 0;
  out->gear = static_cast<int8_t>((in[26] & 7) - 2);
  out->respawn_bit = (in[26] >> 3) & 1;
  const uint8_t wheel = (in[26] >> 4) & 7;
  out->wheel_frame = wheel < 4 ? wheel : 4;
  out->puff_toggle = in[26] >> 7;
  out->laps_done = in[27];
  out->life_timer = static_cast<int8_t>(in[28]);
  out->puff_density = in[29];
}

int8_t replay_encode_sound(int8_t last, uint8_t event) {
  // Both forms have the magnitude event + 1, so only the sign tells a new event from a held one:
  // event 3 gives 4 after a negative or zero byte and -4 after a positive one.
  if (event == 0) return last;
  return last > 0 ? static_cast<int8_t>(~event) : static_cast<int8_t>(event + 1);
}
