/*
 * Collects mouse, wheel and touch events into the shared pointer_state and answers a screen's
 * questions about what lies under the pointer. Events store raw window positions and raise
 * counters; hotspots_begin then maps the last position and the last click into logical
 * coordinates, and registered rectangles are tested against those two mapped points. The
 * once-queries compare the running counters with the seen ones, so a click that arrives between
 * frames waits until a screen asks. Hover and click ids are complete when the frame's rectangles
 * have all been registered.
 */
#include "platform/pointer.h"

#include <SDL3/SDL_mouse.h>
#include <SDL3/SDL_video.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/keyboard.h"
#include "base/screen.h"
#include "platform/platform.h"

tPointerState pointer_state;

void pointer_reset_state() {
  pointer_state = tPointerState{};
  pointer_state.iLogicalWidth = 640;
  pointer_state.iLogicalHeight = 400;
  pointer_state.iHovered = pointer_state.iClicked = HOTSPOT_NONE;
}

namespace {

// Sets up the registry before the first event or frame.
struct tPointerStart {
  // Runs during static initialisation; pointer_state is defined above in the same file and so
  // exists already. Without it the hovered and clicked ids would start as 0, which a screen may
  // use as a real id.
  tPointerStart() { pointer_reset_state(); }
} pointer_start;

// SDL gives mouse positions in window coordinates, which differ from pixels on high-density
// displays, so this asks for the window size and not the pixel size. After false the sizes must
// not be used as divisors.
bool window_size(int* width, int* height) {
  SDL_Window* window = ZANTORGetWindow();
  *width = *height = 0;
  if (!window || !SDL_GetWindowSize(window, width, height)) return false;
  return *width > 0 && *height > 0;
}

// Registers the rectangle x0, y0, w x h (w and h positive); true when the
// pointer is inside it.
bool register_rect(int id, int x0, int y0, int w, int h) {
  tPointerState& p = pointer_state;
  // The right and bottom edges lie outside: x0 = 80 with w = 20 covers 80 to 99, so neighbouring
  // rectangles share no pixel.
  auto contains = [&](int px, int py) { return px >= x0 && px < x0 + w && py >= y0 && py < y0 + h; };
  // Tested before the early return below, because the pointer may have left the rectangle since
  // the click. Where rectangles overlap, the one registered last wins, for click and hover alike.
  if (p.iClickInside && contains(p.iClickMappedX, p.iClickMappedY)) p.iClicked = id;
  if (!p.iMappedInside || !contains(p.iMappedX, p.iMappedY)) return false;
  p.iHovered = id;
  p.bHoverValid = 1;
  p.iHoverX = x0;
  p.iHoverY = y0;
  p.iHoverWidth = w;
  p.iHoverHeight = h;
  return true;
}

// SDL gives finger positions as fractions of the window: 0.25 in a window 1280 wide becomes 320.
void touch_position(const SDL_TouchFingerEvent& f, int width, int height, float* x, float* y) {
  *x = f.x * static_cast<float>(width);
  *y = f.y * static_cast<float>(height);
}

// Follows one finger by its id from touch-down to release. The touch-down moves the pointer and
// sets the held state, but the click is counted at the release, when it is known that the finger
// did not drag.
void handle_finger(const SDL_Event& e) {
  tPointerState& p = pointer_state;
  int width, height;
  if (!window_size(&width, &height)) return;
  const SDL_TouchFingerEvent& f = e.tfinger;
  float x, y;
  touch_position(f, width, height, &x, &y);
  switch (e.type) {
    case SDL_EVENT_FINGER_DOWN:
      if (p.bTouchActive) return;  // one finger at a time
      p.bTouchActive = 1;
      p.bTouchDragged = 0;
      p.uiTouchFinger = f.fingerID;
      p.fTouchStartX = p.fTouchLastX = x;
      p.fTouchStartY = p.fTouchLastY = y;
      p.bHeld = 1;
      p.fX = x;
      p.fY = y;
      p.bKnown = 1;
      ++p.iMoves;
      return;
    case SDL_EVENT_FINGER_MOTION: {
      if (!p.bTouchActive || f.fingerID != p.uiTouchFinger) return;
      float dx, dy, sx, sy;
      // The whole way from the touch-down decides whether this is a drag, while the wheel is fed
      // with the step since the last event; feeding it the whole way would count early movement
      // again and again. Once dragging, a step of 6 units down adds 6 / 24 = 0.25 of a wheel step.
      map_window_delta(p.fTouchStartX, p.fTouchStartY, x, y, &dx, &dy);
      map_window_delta(p.fTouchLastX, p.fTouchLastY, x, y, &sx, &sy);
      // Stays set until the next touch-down, so a finger that drags and returns to its start is
      // still no tap.
      if (std::fabs(dx) > TOUCH_DRAG_UNITS || std::fabs(dy) > TOUCH_DRAG_UNITS) p.bTouchDragged = 1;
      // A vertical drag scrolls.
      if (p.bTouchDragged && std::fabs(dy) > std::fabs(dx)) p.fWheel += sy / TOUCH_UNITS_PER_WHEEL_STEP;
      p.fTouchLastX = x;
      p.fTouchLastY = y;
      p.fX = x;
      p.fY = y;
      p.bKnown = 1;
      ++p.iMoves;
      return;
    }
    case SDL_EVENT_FINGER_UP:
    case SDL_EVENT_FINGER_CANCELED:
      if (!p.bTouchActive || f.fingerID != p.uiTouchFinger) return;
      p.fX = x;
      p.fY = y;
      ++p.iMoves;
      p.bKnown = 1;
      p.bHeld = 0;
      // A cancelled touch ends the hold like a release but never clicks.
      if (e.type == SDL_EVENT_FINGER_UP && !p.bTouchDragged) {  // a tap is a click
        p.fClickX = x;
        p.fClickY = y;
        ++p.iClicks;
      }
      p.bTouchActive = 0;
      p.uiTouchFinger = 0;
      return;
    default:
      return;
  }
}

}  // namespace

void map_window_point(float x, float y, int* logical_x, int* logical_y, int* inside) {
  *logical_x = *logical_y = *inside = 0;
  int width, height;
  if (!window_size(&width, &height)) return;
  const double lw = pointer_state.iLogicalWidth, lh = pointer_state.iLogicalHeight;
  double picture_w, picture_h, left = 0, top = 0;
  // A window wider than the logical screen has bars left and right, otherwise above and below.
  // With 640 x 400 in a 1280 x 720 window the picture is 1152 x 720 and left is 64, so window x =
  // 640 maps to (640 - 64) * 640 / 1152 = 320.
  if (static_cast<double>(width) / height > lw / lh) {
    picture_h = height;
    picture_w = lw / lh * height;
    left = (width - picture_w) / 2;
  } else {
    picture_w = width;
    picture_h = width * lh / lw;
    top = (height - picture_h) / 2;
  }
  if (picture_w <= 0 || picture_h <= 0) return;
  const double lx = (x - left) * lw / picture_w;
  // Written as a negated range so that a value that is not a number is rejected too. The upper
  // bound is exclusive, which keeps the truncated result at most one below the logical size.
  if (!(lx >= 0 && lx < lw)) return;
  const double ly = (y - top) * lh / picture_h;
  if (!(ly >= 0 && ly < lh)) return;
  *logical_x = static_cast<int>(lx);
  *logical_y = static_cast<int>(ly);
  *inside = -1;
}

int map_window_point_checked(float x, float y, int* logical_x, int* logical_y) {
  if (!logical_x || !logical_y) return 0;
  int inside;
  map_window_point(x, y, logical_x, logical_y, &inside);
  return inside;
}

void map_window_delta(float x0, float y0, float x1, float y1, float* dx, float* dy) {
  int ax, ay, a_inside, bx, by, b_inside;
  map_window_point(x0, y0, &ax, &ay, &a_inside);
  map_window_point(x1, y1, &bx, &by, &b_inside);
  if (a_inside && b_inside) {
    *dx = static_cast<float>(bx - ax);
    *dy = static_cast<float>(by - ay);
    return;
  }
  // A point on the bars maps to 0, 0 and gives no usable difference, so the movement is scaled by
  // the whole window instead: 64 across a window 1280 wide is 32 units of a 640 wide screen.
  int width, height;
  if (window_size(&width, &height)) {
    *dx = static_cast<float>(pointer_state.iLogicalWidth) * (x1 - x0) / static_cast<float>(width);
    *dy = static_cast<float>(pointer_state.iLogicalHeight) * (y1 - y0) / static_cast<float>(height);
    return;
  }
  *dx = x1 - x0;
  *dy = y1 - y0;
}

void pointer_logical_size(int* width, int* height) {
  if (width) *width = pointer_state.iLogicalWidth;
  if (height) *height = pointer_state.iLogicalHeight;
}

void pointer_handle_event(const SDL_Event* event) {
  if (!event) return;
  tPointerState& p = pointer_state;
  const SDL_Event& e = *event;
  switch (e.type) {
    case SDL_EVENT_MOUSE_MOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) return;  // touch arrives as finger events
      p.fX = e.motion.x;
      p.fY = e.motion.y;
      p.bKnown = 1;
      ++p.iMoves;
      return;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
      // SDL can also send mouse events made from touches; taking them besides the finger events
      // would count one tap twice.
      if (e.button.which == SDL_TOUCH_MOUSEID) return;
      p.fX = e.button.x;
      p.fY = e.button.y;
      p.bKnown = 1;
      if (e.button.button != SDL_BUTTON_LEFT) return;
      if (e.type == SDL_EVENT_MOUSE_BUTTON_UP) {
        p.bHeld = 0;
        return;
      }
      p.bHeld = 1;
      p.fClickX = e.button.x;
      p.fClickY = e.button.y;
      ++p.iClicks;
      return;
    case SDL_EVENT_MOUSE_WHEEL:
      if (e.wheel.which == SDL_TOUCH_MOUSEID) return;
      p.fWheel += e.wheel.y;
      return;
    case SDL_EVENT_FINGER_DOWN:
    case SDL_EVENT_FINGER_UP:
    case SDL_EVENT_FINGER_MOTION:
    case SDL_EVENT_FINGER_CANCELED:
      handle_finger(e);
      return;
    default:
      return;
  }
}

void hotspots_begin(int logical_width, int logical_height) {
  tPointerState& p = pointer_state;
  if (logical_width > 0) p.iLogicalWidth = logical_width;
  if (logical_height > 0) p.iLogicalHeight = logical_height;
  // Before the first event the mouse may already rest over the window, so its position is asked
  // for once.
  if (!p.bKnown) {
    SDL_GetMouseState(&p.fX, &p.fY);
    p.bKnown = 1;
  }
  map_window_point(p.fX, p.fY, &p.iMappedX, &p.iMappedY, &p.iMappedInside);
  // The last click is mapped anew each frame with the current logical size, so iClicked can name
  // the same hot-spot for many frames. The seen-click counter is what tells a new click from an
  // old one.
  map_window_point(p.fClickX, p.fClickY, &p.iClickMappedX, &p.iClickMappedY, &p.iClickInside);
  // Before the first click there is no click position to hit.
  if (p.iClicks == 0) p.iClickInside = 0;
  p.iHovered = p.iClicked = HOTSPOT_NONE;
  p.bHoverValid = 0;
}

int hotspot_rect(int id, int x, int y, int width, int height) {
  if (width == 0 || height == 0) return 0;
  // With x = 100 and width = -20 the rectangle starts at 80 and is 20 wide.
  const int x0 = width < 0 ? x + width : x;
  const int y0 = height < 0 ? y + height : y;
  return register_rect(id, x0, y0, std::abs(width), std::abs(height)) ? 1 : 0;
}

void hotspot_list_row(int id, int y) { hotspot_rect(id, 0, y, 176, 22); }

bool clipped_hover(int id, int width, int height, int* x, int* y, int* w, int* h) {
  const tPointerState& p = pointer_state;
  if (!p.bHoverValid || p.iHovered != id) return false;
  if (width <= 0) width = p.iLogicalWidth;
  if (height <= 0) height = p.iLogicalHeight;
  int left = p.iHoverX, top = p.iHoverY;
  int right = p.iHoverX + p.iHoverWidth, bottom = p.iHoverY + p.iHoverHeight;
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, width);
  bottom = std::min(bottom, height);
  // A strip thinner than 2 in either direction is refused, and the outputs are then left
  // untouched.
  if (right - left < 2 || bottom - top < 2) return false;
  *x = left;
  *y = top;
  *w = right - left;
  *h = bottom - top;
  return true;
}

int hotspot_hovered() { return pointer_state.iHovered; }
int hotspot_clicked() { return pointer_state.iClicked; }

// Ask after the frame's rectangles are registered: the movement is used up even when no hot-spot
// lies under the pointer.
int pointer_moved_hotspot() {
  tPointerState& p = pointer_state;
  if (p.iMoves == p.iMovesSeen) return HOTSPOT_NONE;
  p.iMovesSeen = p.iMoves;
  return p.iHovered;
}

// A click beside all hot-spots is used up as well and gives -1.
int hotspot_click_once() {
  tPointerState& p = pointer_state;
  if (p.iClicks == p.iClicksSeen) return HOTSPOT_NONE;
  p.iClicksSeen = p.iClicks;
  return p.iClicked;
}

int pointer_clicked() {
  tPointerState& p = pointer_state;
  if (p.iClicks == p.iClicksSeen) return 0;
  p.iClicksSeen = p.iClicks;
  return -1;
}

int pointer_click_x() { return pointer_state.iClickMappedX; }

int pointer_wheel_steps() {
  tPointerState& p = pointer_state;
  // The whole steps at once, the fraction kept for later. No menu scrolls
  // further than this in one frame; a sum beyond it (or one that is not a
  // number, from a broken driver) is dropped whole.
  constexpr float MOST_STEPS = 65536.0f;
  // Truncation goes towards zero, so both directions behave alike: -1.75 yields -1 step and keeps
  // -0.75.
  const float whole = std::trunc(p.fWheel);
  if (!(whole >= -MOST_STEPS && whole <= MOST_STEPS)) {
    p.fWheel = 0.0f;
    return 0;
  }
  p.fWheel -= whole;
  return static_cast<int>(whole);
}

int pointer_button_held() { return pointer_state.bHeld ? -1 : 0; }

// Ending the touch here makes the rest of a finger still on the screen ignored until a new
// touch-down. The click position itself stays, so hotspots_begin may still let iClicked be set
// again; the once-queries stay quiet because the click counts as seen.
void pointer_reset_click() {
  tPointerState& p = pointer_state;
  p.iClicked = HOTSPOT_NONE;
  p.bHeld = 0;
  p.bTouchActive = 0;
  p.bTouchDragged = 1;
  p.uiTouchFinger = 0;
  p.iClicksSeen = p.iClicks;
}

void click_as_enter() {
  key_event(SCAN_ENTER);
  key_event(SCAN_ENTER | 0x80);
}
