// The replay header reader and the car frame unpacker on arbitrary bytes:
// a header that is accepted is followed by its frames, each car record
// unpacked and its chunk checked as playback does.
#include <cstddef>
#include <cstdint>

#include "core/replay_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tReplayHeader header;
  if (replay_parse_header(data, size, &header)) return 0;
  const int cars = replay_header_cars(header);
  if (cars < 1 || cars > REPLAY_MAX_CARS || header.race_car_count < 0 || header.race_car_count > cars) __builtin_trap();
  const size_t header_size = static_cast<size_t>(replay_header_size_for(cars));
  const size_t frame_size = static_cast<size_t>(replay_frame_size_for(header.race_car_count));
  for (size_t at = header_size; at + frame_size <= size; at += frame_size) {
    for (int k = 0; k < header.race_car_count; ++k) {
      tReplayCarValues v;
      replay_unpack_car(data + at + k * REPLAY_CAR_FRAME_SIZE, &v);
      if (v.wheel_frame > 4 || v.gear < -2 || v.gear > 5 || v.speed < 0 || v.speed > 1023) __builtin_trap();
    }
  }
  return 0;
}
