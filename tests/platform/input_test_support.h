// Helpers of the platform tests: a temporary working folder, captured SDL
// log lines, a device table of fake joysticks, and SDL virtual pads.
#pragma once
#include <SDL3/SDL.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/input_devices.h"
#include "tests/support/run_program.h"  // write_text_file

// Runs the test inside a fresh empty folder (ZANTOR.INI is read and written
// relative to the working folder) and goes back afterwards.
class InTempDir {
 public:
  explicit InTempDir(const std::string& tag);
  ~InTempDir();
  const std::string& path() const { return dir_; }

 private:
  std::string dir_;
  std::string previous_;
};

std::string read_text_file(const std::string& path);

// Collects SDL log lines while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  int count(const std::string& text) const;
  std::vector<std::string> lines;
};

// A device table of joysticks that only exist in memory: each has 8 axes,
// 16 buttons and 2 hats whose states the test sets directly.
class FakeDeviceTable {
 public:
  static constexpr size_t MAX_DEVICES = 16;
  FakeDeviceTable() { table_.reserve(MAX_DEVICES); }  // references to added devices stay valid
  ~FakeDeviceTable();
  tInputDevice& add(const char* name, uint16_t vendor, uint16_t product, uint32_t device_id, int ordinal);
  // Makes the devices added so far the input layer's table.
  void install();

 private:
  struct tStorage {
    int32_t axes[8];
    uint8_t buttons[16];
    uint8_t hats[2];
  };
  std::vector<tInputDevice> table_;
  std::deque<tStorage> storage_;
};

// An SDL virtual pad, attached on construction and detached on destruction.
// As a gamepad it has the standard buttons 0..14 and the axes given by
// `axis_mask` (bit n = standard axis n).
class VirtualPad {
 public:
  static constexpr uint32_t ALL_AXES = 0x3F;
  static constexpr uint32_t STICKS_ONLY = 0x0F;
  VirtualPad(const char* name, bool gamepad, uint32_t axis_mask = ALL_AXES, uint16_t vendor = 0x1234,
             uint16_t product = 0x5678);
  ~VirtualPad();
  SDL_JoystickID id() const { return id_; }
  // Sets an axis, button or hat of the open virtual device and lets SDL and
  // then the input layer see it.
  void set_axis(int axis, int16_t value);
  void set_button(int button, bool down);
  void set_hat(int hat, uint8_t mask);
  void detach();

 private:
  void apply();
  SDL_JoystickID id_ = 0;
  SDL_Joystick* handle_ = nullptr;  // our own handle, through which the state is set
};

// Starts SDL's joystick and gamepad subsystems for the virtual pads (the
// input layer starts them again, counted) and stops them at the end.
class SdlJoysticks {
 public:
  SdlJoysticks();
  ~SdlJoysticks();
};

// Hands every queued SDL event to the input layer, as the event pump does.
void pump_input_events();
// The position in the device table of the device with this name, or -1.
int device_named(const char* name);
