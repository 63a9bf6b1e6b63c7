// The Windows multimedia joystick interface, as far as the "WinMM" input back
// end reads it: how many joystick ids there are, each id's capabilities and
// its current position. This system has no such interface of its own, so the
// built-in layer reports no joysticks: the back-end setting stays valid and
// simply finds nothing. Tests put a fake interface in its place.
#pragma once
#include <cstdint>

constexpr uint32_t WINMM_MAX_IDS = 32;  // ids 0..31 are all the back end probes
constexpr int WINMM_AXES = 6;           // X, Y, Z, R, U, V
constexpr int WINMM_NAME_SIZE = 32;

// Capability bits of `wCaps`.
constexpr uint32_t WINMM_HAS_Z = 0x1;
constexpr uint32_t WINMM_HAS_R = 0x2;
constexpr uint32_t WINMM_HAS_U = 0x4;
constexpr uint32_t WINMM_HAS_V = 0x8;
constexpr uint32_t WINMM_HAS_POV = 0x10;

// A point-of-view hat reports hundredths of a degree; this is its centre.
constexpr uint32_t WINMM_POV_CENTERED = 65535;

struct tWinmmCaps {
  uint16_t wMid;                  // manufacturer id
  uint16_t wPid;                  // product id
  char szPname[WINMM_NAME_SIZE];  // product name
  uint32_t wNumAxes;
  uint32_t wNumButtons;
  uint32_t wCaps;
  uint32_t axis_min[WINMM_AXES];  // raw range of X, Y, Z, R, U, V
  uint32_t axis_max[WINMM_AXES];
};

struct tWinmmPosition {
  uint32_t axis_pos[WINMM_AXES];  // raw X, Y, Z, R, U, V
  uint32_t dwButtons;             // bit n = button n down
  uint32_t dwPOV;                 // hundredths of a degree, or WINMM_POV_CENTERED
};

struct tWinmmJoystickApi {
  uint32_t (*num_devs)();
  bool (*get_caps)(uint32_t id, tWinmmCaps* caps);
  bool (*get_pos)(uint32_t id, tWinmmPosition* pos);
};

// The interface in use; never null.
extern const tWinmmJoystickApi* g_winmm_api;
// Puts `api` in place of the built-in layer (null restores it).
void winmm_set_api(const tWinmmJoystickApi* api);
