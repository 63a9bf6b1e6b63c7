// Menu pointer input: the mouse, the wheel and touch, mapped from window
// coordinates into the screen's logical coordinates (640 x 400 for the menus,
// the view size in the race) through the same letterbox as the picture, and
// the per-frame hot-spot registry. A screen starts each frame with
// hotspots_begin, registers the rectangles it draws (each with an id of its
// own choice; -1 means none), then asks which id is hovered or clicked.
// The ids -1003..-1001 are kept for the platform's pointer-mode controls.
// The hot-spots of texts and the hover outline are drawn by
// track/hotspot_drawing.h. Main thread only.
#pragma once
#include <SDL3/SDL_events.h>

#include <cstdint>

constexpr int HOTSPOT_NONE = -1;
constexpr float TOUCH_DRAG_UNITS = 12.0f;        // a finger that moves further drags
constexpr float TOUCH_UNITS_PER_WHEEL_STEP = 24.0f;

struct tPointerState {
  int32_t iLogicalWidth, iLogicalHeight;  // the logical screen the hot-spots are given in
  float fX, fY;                           // last pointer position, window coordinates
  uint8_t bKnown;                         // a position has been seen
  int32_t iMoves;                         // pointer movements so far
  uint8_t bHeld;                          // primary button or the tracked finger is down
  float fClickX, fClickY;                 // window position of the last click
  int32_t iClicks;                        // clicks and taps so far
  float fWheel;                           // wheel steps not yet taken (fractions kept)
  int32_t iMappedX, iMappedY, iMappedInside;
  int32_t iClickMappedX, iClickMappedY, iClickInside;
  int32_t iHovered, iClicked;             // ids of this frame
  uint8_t bHoverValid;
  int32_t iHoverX, iHoverY, iHoverWidth, iHoverHeight;
  int32_t iMovesSeen, iClicksSeen;        // as last reported by the once-queries
  uint8_t bTouchActive, bTouchDragged;
  uint64_t uiTouchFinger;
  float fTouchStartX, fTouchStartY, fTouchLastX, fTouchLastY;
};
extern tPointerState pointer_state;

// Back to the start-up state (logical size 640 x 400, nothing seen).
void pointer_reset_state();

// Window point to logical point: *inside is -1 when the point lies on the
// picture, else 0 with both coordinates 0.
void map_window_point(float x, float y, int* logical_x, int* logical_y, int* inside);
int map_window_point_checked(float x, float y, int* logical_x, int* logical_y);
// The movement from (x0, y0) to (x1, y1) in logical units.
void map_window_delta(float x0, float y0, float x1, float y1, float* dx, float* dy);
void pointer_logical_size(int* width, int* height);

// Every event that the overlay did not take (the event pump); null is ignored.
void pointer_handle_event(const SDL_Event* event);

// Registration, once per frame while the screen draws. Sizes of 0 or less
// keep the previous logical size.
void hotspots_begin(int logical_width, int logical_height);
// Negative sizes extend left or up. Nonzero when the pointer is inside.
int hotspot_rect(int id, int x, int y, int width, int height);
// The hover rectangle of `id` clipped to width x height (0 or less: the
// logical size); false when it is too small to outline or belongs to another
// id. The hot-spot drawing outlines it.
bool clipped_hover(int id, int width, int height, int* x, int* y, int* w, int* h);
// A list row: 176 x 22 from the left edge.
void hotspot_list_row(int id, int y);
// Queries. hotspot_click_once and pointer_clicked share one seen-click
// counter: a new click is reported once, to whichever asks first. A screen
// asks pointer_clicked once a frame and takes the id from hotspot_clicked.
int hotspot_hovered();
int hotspot_clicked();
int pointer_moved_hotspot();  // the hovered id once after each movement, else -1
int hotspot_click_once();     // the clicked id once after each click, else -1
int pointer_clicked();        // -1 once after each new click, else 0
int pointer_click_x();
int pointer_wheel_steps();    // whole steps since the last call, positive up
int pointer_button_held();    // -1 while held, else 0
// Forgets the pending click, the held state and the touch.
void pointer_reset_click();
// Queues Return's make and break codes, so that a click acts like Return.
void click_as_enter();
