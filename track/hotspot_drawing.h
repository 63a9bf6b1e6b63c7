// The drawing side of the menu pointer's hot-spots (platform/pointer.h keeps
// the registry): the rectangles that printed texts cover, found from the
// font sheets, and the outline of the hovered hot-spot in the 8-bit frame or
// through the front-end renderer. Main thread only.
#pragma once
#include <cstdint>

struct tFrontendRenderer;

constexpr int HOTSPOT_HIGHLIGHT_COLOUR = 231;

// The rectangle that the front end's printer covers with this text (`font`
// is the font sheet, `offsets` may be null).
void hotspot_text(int id, const uint8_t* font, const char* text, const uint8_t* map, const int32_t* offsets, int x,
                  int y, int align);
// As hotspot_text for a text squeezed into left..right, as the clipped
// printer draws it.
void hotspot_text_fit(int id, const uint8_t* font, const char* text, const uint8_t* map, const int32_t* offsets,
                      int x, int y, int align, int left, int right);
// Outline of the hovered hot-spot `id` into the 8-bit frame, clipped to
// width x height (0 or less: the logical size).
void hotspot_draw_highlight(int id, int width, int height);
void hotspot_draw_highlight_fe(tFrontendRenderer* facade, int id);
