// The game's side of gamepads and joysticks as menu keys: what the screens
// are doing, handed to the input layer's menu-key mapper each pass.
#pragma once
#include <cstdint>

struct tMenuKeyContext;

// A screen that waits for a yes (Y) or no (Escape) answer sets this while
// the question is shown, so that a pad can answer it.
extern int32_t menu_question_open;

// The hook main installs with input_set_menu_key_context_hook.
void frontend_menu_key_context(tMenuKeyContext* context);
