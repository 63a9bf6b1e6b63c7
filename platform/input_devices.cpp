/*
 * Keeps a growable table of open game controllers and refreshes their state whenever
 * input_poll_winmm runs. input_enumerate_devices frees the table and rebuilds it from SDL or from
 * the WinMM calls behind g_winmm_api, then rematches the bindings, polls once and copies the
 * result into the previous-state arrays. SDL events only set a pending flag and a due time, and
 * the poll acts on them. A record is filled in the spot past the last counted one and counted in
 * as the last step, so a half-open device stays outside the table. Devices are closed before the
 * SDL subsystems are quit.
 */
#include "platform/input_devices.h"

#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_stdinc.h>
#include <SDL3/SDL_timer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/run_modes.h"
#include "platform/input_bindings.h"
#include "platform/input_capture.h"
#include "platform/input_menu_keys.h"
#include "platform/winmm_joystick.h"

int g_windows_input_backend = INPUT_BACKEND_SDL;
tInputDevice* g_input_devices = nullptr;
int g_input_device_count = 0;
uint8_t g_input_initialised = 0;
// Set while the table is rebuilt. The enumeration itself polls, and this flag keeps that inner
// poll from running the presence check and starting another enumeration.
uint8_t g_input_enumerating = 0;
uint8_t g_input_rescan_pending = 0;
uint64_t g_input_rescan_due = 0;

static uint64_t (*input_clock)() = nullptr;
static uint64_t input_now_ms() { return input_clock ? input_clock() : SDL_GetTicks(); }
void input_use_clock(uint64_t (*clock)()) { input_clock = clock; }
uint32_t g_winmm_present_mask = 0;
uint64_t g_winmm_next_check = 0;

// Whether this layer started SDL's joystick and gamepad subsystems (and so
// must quit them again).
static bool sdl_subsystems_started = false;

// Starting and quitting use the same flags, which keeps SDL's reference count per subsystem
// balanced.
static constexpr SDL_InitFlags PAD_SUBSYSTEMS = SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD;

// SDL reads this hint when its joystick subsystem starts, so it has to be set before
// start_sdl_subsystems. For WinMM it is "0", which keeps SDL off DirectInput. The override
// priority wins over an environment variable of the same name.
static void set_directinput_hint(int backend) {
  SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_DIRECTINPUT, backend == INPUT_BACKEND_SDL ? "1" : "0", SDL_HINT_OVERRIDE);
}

static bool start_sdl_subsystems(const char* who) {
  if (!SDL_InitSubSystem(PAD_SUBSYSTEMS)) {
    SDL_Log("%s: SDL_InitSubSystem failed: %s", who, SDL_GetError());
    return false;
  }
  sdl_subsystems_started = true;
  return true;
}

// Quits only what start_sdl_subsystems started; after a failed start or under WinMM it does
// nothing.
static void quit_sdl_subsystems() {
  if (!sdl_subsystems_started) return;
  SDL_QuitSubSystem(PAD_SUBSYSTEMS);
  sdl_subsystems_started = false;
}

// The records hold the only pointers to the handles and state arrays kept here, so each device is
// released before the table itself is.
static void free_all_devices() {
  for (int i = 0; i < g_input_device_count; ++i) input_device_free(&g_input_devices[i]);
  std::free(g_input_devices);
  g_input_devices = nullptr;
  g_input_device_count = 0;
}

// A zeroed record after the counted ones, or null when the table cannot grow.
// The record is counted in by the caller once it is complete.
static tInputDevice* append_device_slot() {
  size_t n = static_cast<size_t>(g_input_device_count) + 1;
  // The table may move here, so a record pointer taken earlier is stale afterwards. The state
  // arrays are separate allocations and stay where they are. On failure the old table is still
  // intact and still owned by g_input_devices.
  void* grown = std::realloc(g_input_devices, n * sizeof(tInputDevice));
  if (!grown) return nullptr;
  g_input_devices = static_cast<tInputDevice*>(grown);
  tInputDevice* d = &g_input_devices[g_input_device_count];
  std::memset(d, 0, sizeof *d);
  return d;
}

void InputInit() {
  if (g_input_initialised) return;
  // Set before the enumeration, which returns at once while this flag is 0.
  g_input_initialised = 1;
  input_reset_bindings();
  set_directinput_hint(g_windows_input_backend);
  if (g_windows_input_backend == INPUT_BACKEND_SDL && !start_sdl_subsystems("InputInit")) return;
  input_enumerate_devices();
}

void input_shutdown() {
  if (!g_input_initialised) return;
  input_capture_free_baseline();
  g_input_rescan_pending = 0;
  // The handles must be closed while their subsystem still runs, so this comes before the quit.
  free_all_devices();
  quit_sdl_subsystems();
  g_input_initialised = 0;
}

void InputSetWindowsBackend(int backend) {
  int chosen = backend == INPUT_BACKEND_SDL ? INPUT_BACKEND_SDL : INPUT_BACKEND_WINMM;
  set_directinput_hint(chosen);
  if (chosen == g_windows_input_backend) return;
  g_windows_input_backend = chosen;
  // Before InputInit only the choice is recorded; InputInit then starts with it.
  if (!g_input_initialised) return;
  input_capture_free_baseline();
  free_all_devices();
  g_input_rescan_pending = 0;
  quit_sdl_subsystems();
  if (chosen == INPUT_BACKEND_SDL && !start_sdl_subsystems("InputSetWindowsBackend")) return;
  input_enumerate_devices();
}

int input_get_windows_backend() { return g_windows_input_backend; }

void input_handle_event(const SDL_Event* event) {
  if (!g_input_initialised || !event) return;
  switch (event->type) {
    case SDL_EVENT_JOYSTICK_ADDED:
    case SDL_EVENT_JOYSTICK_REMOVED:
    case SDL_EVENT_GAMEPAD_ADDED:
    case SDL_EVENT_GAMEPAD_REMOVED:
      // A pad announces itself as a joystick and as a gamepad, and a loose
      // plug comes and goes: one enumeration after the last event serves.
      g_input_rescan_pending = 1;
      // Each event moves the due time on: with events at 1000 and 1100 ms, the enumeration falls
      // due at 1350, not 1250.
      g_input_rescan_due = input_now_ms() + INPUT_RESCAN_DELAY_MS;
      break;
    default:
      break;
  }
}

// Opens the device into the uncounted spot after the table. Each failure after that releases what
// was opened and returns with the count unchanged, so the next attempt reuses the spot.
int InputOpenDevice(SDL_JoystickID id, int ordinal) {
  bool is_pad = SDL_IsGamepad(id);
  // Beside WinMM devices only the VR pad, a virtual gamepad, is opened.
  if (g_windows_input_backend == INPUT_BACKEND_WINMM && !is_pad) return 0;
  tInputDevice* d = append_device_slot();
  if (!d) return 0;
  d->is_gamepad = is_pad ? 1 : 0;
  if (is_pad) {
    d->gamepad = SDL_OpenGamepad(id);
    if (!d->gamepad) {
      SDL_Log("InputOpenDevice: SDL_OpenGamepad failed: %s", SDL_GetError());
      input_device_free(d);
      return 0;
    }
    d->joystick = SDL_GetGamepadJoystick(d->gamepad);
    if (!d->joystick) {
      input_device_free(d);
      return 0;
    }
  } else {
    d->joystick = SDL_OpenJoystick(id);
    if (!d->joystick) {
      SDL_Log("InputOpenDevice: SDL_OpenJoystick failed: %s", SDL_GetError());
      input_device_free(d);
      return 0;
    }
  }
  SDL_Joystick* joy = d->joystick;
  d->device_id = SDL_GetJoystickID(joy);
  // An instance id of 0 is SDL's failure value; the id the caller passed in stands in for it, as
  // sdl_devices_changed compares by this field.
  if (d->device_id == 0) d->device_id = id;
  d->guid = SDL_GetJoystickGUID(joy);
  d->vendor = SDL_GetJoystickVendor(joy);
  d->product = SDL_GetJoystickProduct(joy);
  d->version = SDL_GetJoystickProductVersion(joy);
  // SDL answers -1 when a count cannot be had. Clamping to 0 turns that into a device without such
  // inputs, and the loops over the arrays do nothing.
  d->axis_count = SDL_max(SDL_GetNumJoystickAxes(joy), 0);
  d->button_count = SDL_max(SDL_GetNumJoystickButtons(joy), 0);
  d->hat_count = SDL_max(SDL_GetNumJoystickHats(joy), 0);
  d->ordinal = ordinal;
  // On failure the record has already been freed, handle included, so nothing is left to close
  // here.
  if (!input_device_alloc_state(d)) return 0;
  const char* name = SDL_GetJoystickName(joy);
  if (!name) name = SDL_GetJoystickNameForID(id);
  SDL_strlcpy(d->name, name ? name : "", sizeof d->name);
  const char* path = SDL_GetJoystickPath(joy);
  if (!path) path = SDL_GetJoystickPathForID(id);
  SDL_strlcpy(d->path, path ? path : "", sizeof d->path);
  ++g_input_device_count;
  return 1;
}

// 32-bit FNV-1a: the WinMM identity's fingerprint of a device name.
static uint32_t fnv1a32(const char* text, size_t size) {
  uint32_t hash = 0x811C9DC5u;
  // Stops at the terminator or after size bytes, whichever comes first, so a name filling its
  // whole field is not read past its end.
  for (size_t i = 0; i < size && text[i]; ++i) {
    hash ^= static_cast<uint8_t>(text[i]);
    hash *= 0x01000193u;
  }
  return hash;
}

static void put_le16(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

// Packs the identity into fixed byte positions, low byte first, so the same device under the same
// id gives the same GUID in each session. The hash is split over bytes 10 to 13, and byte 3 stays
// 0.
SDL_GUID input_winmm_guid(uint16_t manufacturer, uint16_t product, uint32_t id, const char* name, uint32_t axes,
                          uint32_t buttons) {
  SDL_GUID g{};
  g.data[0] = 0x57;  // "WMM"
  g.data[1] = 0x4D;
  g.data[2] = 0x4D;
  put_le16(&g.data[4], manufacturer);
  put_le16(&g.data[6], product);
  put_le16(&g.data[8], id);
  uint32_t hash = fnv1a32(name ? name : "", WINMM_NAME_SIZE);
  put_le16(&g.data[10], hash);
  put_le16(&g.data[12], hash >> 16);
  g.data[14] = static_cast<uint8_t>(axes);
  g.data[15] = static_cast<uint8_t>(buttons);
  return g;
}

int32_t input_winmm_axis_value(uint32_t raw, uint32_t min, uint32_t max) {
  if (max <= min) return 0;
  if (raw < min) raw = min;
  if (raw > max) raw = max;
  uint64_t range = uint64_t{max} - min;
  // Adding half the range rounds to the nearest step. With a range of 0..1000, raw 500 gives (500
  // * 65535 + 500) / 1000 = 32768, which centres to 0; raw 0 gives -32768 and raw 1000 gives
  // 32767. The product needs 64 bits, since the raw range may span all 32.
  uint64_t scaled = ((uint64_t{raw} - min) * 65535u + range / 2) / range;
  // The quotient is 0..65535; centring it is signed arithmetic.
  int64_t v = static_cast<int64_t>(scaled) - 32768;
  if (v < -32768) v = -32768;
  if (v > 32767) v = 32767;
  return static_cast<int32_t>(v);
}

uint8_t input_winmm_hat_mask(uint32_t pov) {
  static const uint8_t masks[8] = {1, 3, 2, 6, 4, 12, 8, 9};  // up, up-right, ... up-left
  if (pov > 35999) return 0;                                  // centred (65535) or no angle at all
  // Angles are in hundredths of a degree. Adding half a sector centres each sector on its
  // direction: 4500 gives 6750 / 4500 = 1, up-right. The modulo wraps the last half sector back to
  // up: 33750 gives 36000 / 4500 = 8, then 0.
  return masks[((pov + 2250) / 4500) % 8];
}

static uint32_t winmm_presence_mask() {
  uint32_t n = g_winmm_api->num_devs();
  if (n > WINMM_MAX_IDS) n = WINMM_MAX_IDS;
  uint32_t mask = 0;
  for (uint32_t id = 0; id < n; ++id) {
    tWinmmCaps caps;
    tWinmmPosition pos;
    // The driver may list an id with nothing plugged in, so an id counts as present only if it
    // also returns a position.
    if (g_winmm_api->get_caps(id, &caps) && g_winmm_api->get_pos(id, &pos)) mask |= 1u << id;
  }
  return mask;
}

// Asks for capabilities and position again, as the device may have gone since the presence mask
// was taken. In that case no record is added.
static void add_winmm_device(uint32_t id) {
  tWinmmCaps caps{};
  tWinmmPosition pos{};
  if (!g_winmm_api->get_caps(id, &caps) || !g_winmm_api->get_pos(id, &pos)) return;
  // The name is used as a C string below, so it is terminated whatever the driver wrote.
  caps.szPname[WINMM_NAME_SIZE - 1] = '\0';
  tInputDevice* d = append_device_slot();
  if (!d) return;
  d->is_winmm = 1;
  d->winmm_id = id;
  // Id 0 becomes 0x80000001. The added 1 keeps the low part nonzero, and the top bit marks the id
  // as WinMM's.
  d->device_id = (id + 1) | INPUT_WINMM_ID_BIT;
  d->guid = input_winmm_guid(caps.wMid, caps.wPid, id, caps.szPname, caps.wNumAxes, caps.wNumButtons);
  d->vendor = caps.wMid;
  d->product = caps.wPid;
  d->version = 0;
  d->ordinal = static_cast<int32_t>(id);
  d->button_count = static_cast<int32_t>(SDL_min(caps.wNumButtons, uint32_t(INPUT_WINMM_MAX_BUTTONS)));
  d->hat_count = (caps.wCaps & WINMM_HAS_POV) ? 1 : 0;
  // X and Y by the axis count, the others by their capability bits, while
  // fewer than the reported number of axes were taken.
  static const uint32_t extra_caps[4] = {WINMM_HAS_Z, WINMM_HAS_R, WINMM_HAS_U, WINMM_HAS_V};
  int taken = 0;
  for (uint8_t source = 0; source < WINMM_AXES; ++source) {
    bool wanted = source < 2 ? caps.wNumAxes >= source + 1u
                             : (caps.wCaps & extra_caps[source - 2]) && uint32_t(taken) < caps.wNumAxes;
    if (!wanted || caps.axis_max[source] <= caps.axis_min[source]) continue;
    // Axes are packed without gaps, so an axis index is not a position field. A device with three
    // axes and the R capability but not Z gets X, Y and R as axes 0, 1 and 2, with sources 0, 1
    // and 3.
    d->axis_source[taken] = source;
    d->axis_min[taken] = caps.axis_min[source];
    d->axis_max[taken] = caps.axis_max[source];
    ++taken;
  }
  d->axis_count = taken;
  if (!input_device_alloc_state(d)) return;
  SDL_strlcpy(d->name, caps.szPname, sizeof d->name);
  std::snprintf(d->path, sizeof d->path, "winmm:%u:%s", id, d->name);
  // Reads the state before the device is counted in, so its first visible values are real ones and
  // not zeros.
  input_read_winmm_device(d);
  ++g_input_device_count;
}

// The ordinal is the base plus the position in SDL's whole list, which keeps it apart from the
// WinMM ids used as ordinals by the other records. The id list belongs to the caller and is freed
// here.
static void open_vr_pad_beside_winmm() {
  int n = 0;
  SDL_JoystickID* ids = SDL_GetJoysticks(&n);
  if (!ids) return;
  for (int i = 0; i < n; ++i) {
    if (SDL_IsJoystickVirtual(ids[i]) && InputOpenDevice(ids[i], INPUT_VR_PAD_ORDINAL_BASE + i))
      SDL_Log("VR input: opened the VR controller pad next to the WinMM devices");
  }
  SDL_free(ids);
}

// Copies the raw joystick inputs, for gamepads too; the standard gamepad layout is read from the
// gamepad handle instead.
static void read_sdl_device(tInputDevice* d) {
  if (!d->joystick) return;
  for (int i = 0; i < d->axis_count; ++i) d->axes[i] = SDL_GetJoystickAxis(d->joystick, i);
  for (int i = 0; i < d->button_count; ++i) d->buttons[i] = SDL_GetJoystickButton(d->joystick, i) ? 1 : 0;
  for (int i = 0; i < d->hat_count; ++i) d->hats[i] = SDL_GetJoystickHat(d->joystick, i);
}

void input_enumerate_devices() {
  if (!g_input_initialised) return;
  // Cleared first, because the poll further down would otherwise find the rescan still due and
  // enumerate again from inside this call.
  g_input_rescan_pending = 0;
  g_input_enumerating = 1;
  input_capture_free_baseline();  // a capture in progress starts over
  free_all_devices();

  if (g_windows_input_backend == INPUT_BACKEND_SDL) {
    int n = 0;
    SDL_JoystickID* ids = SDL_GetJoysticks(&n);
    if (ids) {
      for (int i = 0; i < n; ++i) InputOpenDevice(ids[i], i);
      SDL_free(ids);
    }
  } else {
    // Later checks compare against this mask and not against the table, so a device that answers
    // but could not be added does not cause a rebuild at every check.
    g_winmm_present_mask = winmm_presence_mask();
    g_winmm_next_check = input_now_ms() + INPUT_WINMM_CHECK_MS;
    for (uint32_t id = 0; id < WINMM_MAX_IDS; ++id)
      if (g_winmm_present_mask & (1u << id)) add_winmm_device(id);
    if (g_vr_mode) open_vr_pad_beside_winmm();
  }

  // The bindings are matched once the table is complete, since rebuilding it can change which
  // index a device has.
  input_match_bindings();
  input_poll_winmm();

  // Inputs held while the list is rebuilt are not new presses.
  input_menu_keys_reset();
  for (int i = 0; i < g_input_device_count; ++i) {
    tInputDevice& d = g_input_devices[i];
    // An array with a count of 0 was never allocated and is null, so the copy is skipped.
    if (d.axis_count > 0) std::memcpy(d.axes_prev, d.axes, sizeof(int32_t) * size_t(d.axis_count));
    if (d.button_count > 0) std::memcpy(d.buttons_prev, d.buttons, size_t(d.button_count));
    if (d.is_gamepad && d.gamepad) {
      for (int b = 0; b < INPUT_PAD_BUTTONS; ++b) {
        SDL_GamepadButton button = static_cast<SDL_GamepadButton>(b);
        d.pad_buttons_prev[b] =
            SDL_GamepadHasButton(d.gamepad, button) && SDL_GetGamepadButton(d.gamepad, button) ? 1 : 0;
      }
    }
  }
  g_input_enumerating = 0;
}

// Whether SDL's list still holds exactly the devices of the table.
static bool sdl_devices_changed() {
  int n = 0;
  SDL_JoystickID* ids = SDL_GetJoysticks(&n);
  // Without a list, the table counts as outdated if it still holds devices or if SDL says a
  // joystick is there.
  if (!ids) return g_input_device_count != 0 || SDL_HasJoystick();
  // Equal counts with each listed id found in the table mean the same set, as instance ids are
  // unique. A device that was unplugged and returned has a new id and so counts as a change.
  bool changed = n != g_input_device_count;
  for (int i = 0; i < n && !changed; ++i) {
    bool known = false;
    for (int k = 0; k < g_input_device_count && !known; ++k)
      known = !g_input_devices[k].is_winmm && g_input_devices[k].device_id == ids[i];
    changed = !known;
  }
  SDL_free(ids);
  return changed;
}

void input_poll_winmm() {
  if (!g_input_initialised) return;
  uint64_t now = input_now_ms();
  if (g_input_rescan_pending && now >= g_input_rescan_due) {
    g_input_rescan_pending = 0;
    // Under WinMM the table cannot be compared with SDL's list, so a due rescan goes ahead without
    // the check. The enumeration has already polled the new devices, hence the return.
    if (g_windows_input_backend == INPUT_BACKEND_WINMM || sdl_devices_changed()) {
      input_enumerate_devices();
      return;
    }
  }
  if (g_windows_input_backend == INPUT_BACKEND_WINMM && !g_input_enumerating && now >= g_winmm_next_check) {
    g_winmm_next_check = now + INPUT_WINMM_CHECK_MS;
    if (winmm_presence_mask() != g_winmm_present_mask) {
      input_enumerate_devices();
      return;
    }
  }
  for (int i = 0; i < g_input_device_count; ++i) {
    tInputDevice* d = &g_input_devices[i];
    if (d->is_winmm)
      input_read_winmm_device(d);
    else
      read_sdl_device(d);
  }
}

void input_read_winmm_device(tInputDevice* device) {
  if (!device) return;
  tWinmmPosition pos{};
  if (!g_winmm_api->get_pos(device->winmm_id, &pos)) {
    // A device that stops answering reads all zeros until the next
    // presence check drops it.
    if (device->axes) std::memset(device->axes, 0, sizeof(int32_t) * size_t(device->axis_count));
    if (device->buttons) std::memset(device->buttons, 0, size_t(device->button_count));
    if (device->hats) std::memset(device->hats, 0, size_t(device->hat_count));
    return;
  }
  for (int i = 0; i < device->axis_count; ++i) {
    // An out-of-range source falls back to field 0, which keeps the index inside axis_pos.
    uint8_t source = device->axis_source[i] < WINMM_AXES ? device->axis_source[i] : 0;
    device->axes[i] = input_winmm_axis_value(pos.axis_pos[source], device->axis_min[i], device->axis_max[i]);
  }
  // button_count was cut to INPUT_WINMM_MAX_BUTTONS, so the shift stays below the 32 bits of the
  // mask.
  for (int i = 0; i < device->button_count; ++i) device->buttons[i] = (pos.dwButtons >> i) & 1u;
  if (device->hat_count > 0) device->hats[0] = input_winmm_hat_mask(pos.dwPOV);
}

int input_device_count() { return g_input_device_count; }

// The pointer holds only until the next enumeration, which frees the table.
const tInputDevice* input_device_at(int index) {
  if (index < 0 || index >= g_input_device_count) return nullptr;
  return &g_input_devices[index];
}

// Expects the three counts to be set. An input kind with a count of 0 keeps its null pointers and
// is no failure.
int input_device_alloc_state(tInputDevice* device) {
  bool ok = true;
  if (device->axis_count > 0) {
    device->axes = static_cast<int32_t*>(std::calloc(size_t(device->axis_count), sizeof(int32_t)));
    device->axes_prev = static_cast<int32_t*>(std::calloc(size_t(device->axis_count), sizeof(int32_t)));
    ok = ok && device->axes && device->axes_prev;
  }
  if (device->button_count > 0) {
    device->buttons = static_cast<uint8_t*>(std::calloc(size_t(device->button_count), 1));
    device->buttons_prev = static_cast<uint8_t*>(std::calloc(size_t(device->button_count), 1));
    ok = ok && device->buttons && device->buttons_prev;
  }
  if (device->hat_count > 0) {
    device->hats = static_cast<uint8_t*>(std::calloc(size_t(device->hat_count), 1));
    ok = ok && device->hats;
  }
  if (!ok) input_device_free(device);
  return ok ? 1 : 0;
}

void input_device_free(tInputDevice* device) {
  if (!device) return;
  std::free(device->axes);
  std::free(device->axes_prev);
  std::free(device->buttons);
  std::free(device->buttons_prev);
  std::free(device->hats);
  // Closing a gamepad also releases the joystick obtained from it, so only one of the two handles
  // is closed.
  if (device->gamepad)
    SDL_CloseGamepad(device->gamepad);
  else if (device->joystick)
    SDL_CloseJoystick(device->joystick);
  // Zeroing the record drops its pointers, so freeing it a second time does nothing.
  std::memset(device, 0, sizeof *device);
}

void input_noop_hook() {}
