#include "track/game_renderer.h"

tGameRenderer* renderer = nullptr;
