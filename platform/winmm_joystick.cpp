#include "platform/winmm_joystick.h"

// No multimedia joysticks on this system: no ids, and every query fails.
static uint32_t no_devs() { return 0; }
static bool no_caps(uint32_t, tWinmmCaps*) { return false; }
static bool no_pos(uint32_t, tWinmmPosition*) { return false; }

static const tWinmmJoystickApi system_winmm_api = {no_devs, no_caps, no_pos};

const tWinmmJoystickApi* g_winmm_api = &system_winmm_api;

void winmm_set_api(const tWinmmJoystickApi* api) { g_winmm_api = api ? api : &system_winmm_api; }
