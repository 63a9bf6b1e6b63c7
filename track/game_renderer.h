// The game renderer facade: the only door to the 3-D view's renderers.
#pragma once

struct tGameRenderer;
// The race's facade; null in the pure software path of older screens.
extern tGameRenderer* renderer;
