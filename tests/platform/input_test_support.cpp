/*
 * Puts test joysticks in front of the input layer and catches what it logs and writes to disk.
 * Devices are either entries in memory that install() makes the global g_input_devices table, or
 * SDL virtual joysticks that the layer finds itself. SdlJoysticks has to exist before the first
 * VirtualPad and outlive the last. A changed axis, button or hat reaches the table at once through
 * apply(), but a device that comes or goes needs pump_input_events() and then a poll after the
 * rescan delay.
 */
#include "tests/platform/input_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/run_program.h"

InTempDir::InTempDir(const std::string& tag) : dir_(make_temp_dir(tag)) {
  char cwd[PATH_MAX];
  // If the folder cannot be read, previous_ stays empty and the destructor leaves the working
  // folder as it is.
  if (getcwd(cwd, sizeof cwd)) previous_ = cwd;
  EXPECT_EQ(chdir(dir_.c_str()), 0);
}

InTempDir::~InTempDir() {
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) std::perror("chdir");
}

std::string read_text_file(const std::string& path) { return read_file(path); }

static void SDLCALL capture_log(void* user, int, SDL_LogPriority, const char* message) {
  // `user` is the LogCapture itself, so that object must stay where it is while it is registered.
  // The text is copied into `lines`.
  static_cast<LogCapture*>(user)->lines.emplace_back(message);
}

LogCapture::LogCapture() { SDL_SetLogOutputFunction(capture_log, this); }
// Goes back to SDL's default output, not to the function set before, so captures cannot be nested.
LogCapture::~LogCapture() { SDL_SetLogOutputFunction(SDL_GetDefaultLogOutputFunction(), nullptr); }

int LogCapture::count(const std::string& text) const {
  int n = 0;
  // Counts lines that contain the text; a line that has it twice counts once.
  for (const std::string& l : lines) n += l.find(text) != std::string::npos;
  return n;
}

FakeDeviceTable::~FakeDeviceTable() {
  // Runs before table_ is freed, so the input layer is not left with a pointer into it.
  g_input_devices = nullptr;
  g_input_device_count = 0;
}

tInputDevice& FakeDeviceTable::add(const char* name, uint16_t vendor, uint16_t product, uint32_t device_id,
                                   int ordinal) {
  EXPECT_LT(table_.size(), MAX_DEVICES);
  // A deque does not move its elements as it grows at the end, so the state pointers stored in
  // earlier devices stay valid.
  tStorage& s = storage_.emplace_back();
  std::memset(&s, 0, sizeof s);
  tInputDevice& d = table_.emplace_back();
  std::memset(&d, 0, sizeof d);
  d.axes = s.axes;
  d.buttons = s.buttons;
  d.hats = s.hats;
  d.axis_count = 8;
  d.button_count = 16;
  d.hat_count = 2;
  d.vendor = vendor;
  d.product = product;
  d.device_id = device_id;
  d.ordinal = ordinal;
  std::snprintf(d.name, sizeof d.name, "%s", name);
  // A GUID as SDL makes them: from the bus, vendor and product.
  d.guid.data[0] = 0x03;
  // Low byte first: vendor 0x1234 becomes 34 12.
  d.guid.data[4] = static_cast<uint8_t>(vendor);
  d.guid.data[5] = static_cast<uint8_t>(vendor >> 8);
  d.guid.data[8] = static_cast<uint8_t>(product);
  d.guid.data[9] = static_cast<uint8_t>(product >> 8);
  return d;
}

void FakeDeviceTable::install() {
  // A device added after this is not counted until install() is called again.
  g_input_devices = table_.data();
  g_input_device_count = static_cast<int>(table_.size());
}

VirtualPad::VirtualPad(const char* name, bool gamepad, uint32_t axis_mask, uint16_t vendor, uint16_t product) {
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = gamepad ? SDL_JOYSTICK_TYPE_GAMEPAD : SDL_JOYSTICK_TYPE_UNKNOWN;
  desc.vendor_id = vendor;
  desc.product_id = product;
  desc.naxes = 6;
  desc.nbuttons = 15;
  // A gamepad has its d-pad among the buttons, so only the plain joystick gets a hat.
  desc.nhats = gamepad ? 0 : 1;
  if (gamepad) {
    desc.axis_mask = axis_mask;
    // The value is 0x7FFF, one bit for each of the buttons 0 to 14.
    desc.button_mask = (1u << 15) - 1;
  }
  desc.name = name;
  id_ = SDL_AttachVirtualJoystick(&desc);
  EXPECT_NE(id_, 0u) << SDL_GetError();
  handle_ = SDL_OpenJoystick(id_);
  EXPECT_NE(handle_, nullptr) << SDL_GetError();
}

VirtualPad::~VirtualPad() { detach(); }

// Clears both members, so a test may detach early and the destructor then does nothing.
void VirtualPad::detach() {
  if (handle_) SDL_CloseJoystick(handle_);
  handle_ = nullptr;
  if (id_) SDL_DetachVirtualJoystick(id_);
  id_ = 0;
}

void VirtualPad::apply() {
  // The order matters: SDL first takes over the value just set, then the poll copies it into the
  // device table.
  SDL_UpdateJoysticks();
  input_poll_winmm();
}

void VirtualPad::set_axis(int axis, int16_t value) {
  SDL_SetJoystickVirtualAxis(handle_, axis, value);
  apply();
}

void VirtualPad::set_button(int button, bool down) {
  SDL_SetJoystickVirtualButton(handle_, button, down);
  apply();
}

void VirtualPad::set_hat(int hat, uint8_t mask) {
  SDL_SetJoystickVirtualHat(handle_, hat, mask);
  apply();
}

SdlJoysticks::SdlJoysticks() { EXPECT_TRUE(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD)) << SDL_GetError(); }

SdlJoysticks::~SdlJoysticks() {
  // Lets the input layer release its devices while SDL's joystick subsystem is still running.
  input_shutdown();
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD);
}

void pump_input_events() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) input_handle_event(&e);
}

int device_named(const char* name) {
  for (int i = 0; i < g_input_device_count; ++i)
    if (std::strcmp(g_input_devices[i].name, name) == 0) return i;
  return -1;
}
