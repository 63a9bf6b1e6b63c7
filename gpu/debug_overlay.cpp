/*
 * Runs a Nuklear GUI on a fixed-size CPU canvas and lays it over the finished picture. Events are
 * mapped onto the letterboxed canvas, and those the hint bar does not take are fed to Nuklear
 * inside an input bracket, which the next frame's build closes. Rendering builds the windows,
 * hashes Nuklear's command memory, redraws and uploads the canvas only when the hash is new or has
 * been voided, and then blends the texture over the target. The bracket must be open for every
 * nk_input call and closed before windows are built.
 */
#include "gpu/debug_overlay.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_touch.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/free_camera.h"
#include "gpu/debug_overlay_record.h"
#include "gpu/pipelines.h"
#include "gpu/screen_shaders.h"
#include "platform/pointer.h"
#include "platform/present.h"

uint8_t g_disable_mipmaps = 0;
uint8_t g_wireframe = 0;
int32_t g_culling_mode = 0;
uint8_t g_pick_textures_png = 0;
uint8_t g_render_stats_log = 0;
// Keeps label mode on without a Shift key held; see label_mode_on.
uint8_t g_surface_debug_labels = 0;
uint8_t g_surface_log = 0;
int32_t g_surface_log_id = -2;
uint8_t g_show_net_stats = 0;

namespace {

constexpr float FONT_HEIGHT = 28;
// Hit testing and compositing both letterbox with this ratio; if they differed, clicks would land
// beside what is drawn.
constexpr float OVERLAY_ASPECT = 1.6f;
constexpr const char* HINT_TEXT = "ZANTOR menu: press ` to toggle";

// What the last rendered frame showed, so that debug_overlay_render can notice the end of label
// mode or of the outline. Not part of the overlay object; creating an overlay resets both.
bool labels_were_on = false;
bool outline_was_shown = false;

void apply_style(nk_context* ctx) {
  // Loads Nuklear's default colours over the whole style, so it has to come before the changes
  // below.
  nk_style_from_table(ctx, nullptr);
  nk_style& s = ctx->style;
  const nk_color header = nk_rgba(40, 40, 40, 200), background = nk_rgba(45, 45, 45, 200),
                 border = nk_rgba(60, 60, 60, 200);
  s.window.header.normal = nk_style_item_color(header);
  s.window.header.hover = nk_style_item_color(header);
  s.window.header.active = nk_style_item_color(header);
  s.window.fixed_background = nk_style_item_color(background);
  s.window.background = background;
  s.window.border_color = border;
  s.window.group_border_color = border;
  s.combo.border = 0;
  s.combo.content_padding = nk_vec2(4, 0);
  s.checkbox.cursor_normal = nk_style_item_color(nk_rgba(220, 220, 220, 255));
  s.checkbox.cursor_hover = nk_style_item_color(nk_rgba(255, 255, 255, 255));
}

bool make_font(tDebugOverlay* o) {
  nk_font_atlas_init_default(&o->atlas);
  nk_font_atlas_begin(&o->atlas);
  o->pFont = nk_font_atlas_add_default(&o->atlas, FONT_HEIGHT, nullptr);
  int w = 0, h = 0;
  const void* image = nk_font_atlas_bake(&o->atlas, &w, &h, NK_FONT_ATLAS_RGBA32);
  if (image && w > 0 && h > 0) {
    // The baked image belongs to the atlas, which frees it when baking ends, so the copy must be
    // taken before that call. Four bytes per pixel, as RGBA32 was asked for.
    o->pAtlasPixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * h * 4));
    if (o->pAtlasPixels) {
      std::memcpy(o->pAtlasPixels, image, static_cast<size_t>(w) * h * 4);
      o->nAtlasWidth = w;
      o->nAtlasHeight = h;
    }
  }
  // The copy's address becomes the font's texture handle, so the copy has to live as long as the
  // font is drawn with. It is null if the copy failed.
  nk_font_atlas_end(&o->atlas, nk_handle_ptr(o->pAtlasPixels), nullptr);
  nk_font_atlas_cleanup(&o->atlas);
  return o->pFont != nullptr;
}

// Without a device nothing is made and the overlay works on its CPU canvas alone. An object that
// cannot be created stays null; upload_canvas and composite test for that and skip their work.
void make_gpu_objects(tDebugOverlay* o) {
  SDL_GPUDevice* device = o->pDevice;
  if (!device) return;
  SDL_GPUTextureCreateInfo texture{};
  texture.type = SDL_GPU_TEXTURETYPE_2D;
  texture.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
  texture.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER;
  texture.width = OVERLAY_CANVAS_WIDTH;
  texture.height = OVERLAY_CANVAS_HEIGHT;
  texture.layer_count_or_depth = 1;
  texture.num_levels = 1;
  texture.sample_count = SDL_GPU_SAMPLECOUNT_1;
  o->pTexture = SDL_CreateGPUTexture(device, &texture);
  SDL_GPUTransferBufferCreateInfo transfer{};
  transfer.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
  // Room for one full canvas, since an upload replaces the whole texture.
  transfer.size = OVERLAY_CANVAS_BYTES;
  o->pTransfer = SDL_CreateGPUTransferBuffer(device, &transfer);

  SDL_GPUShader* vertex =
      screen_shader_create(device, SCREEN_SHADER_FULLSCREEN_VERTEX, SDL_GPU_SHADERSTAGE_VERTEX, 0, 0);
  SDL_GPUShader* fragment =
      screen_shader_create(device, SCREEN_SHADER_OVERLAY_FRAGMENT, SDL_GPU_SHADERSTAGE_FRAGMENT, 1, 0);
  if (vertex && fragment) {
    tGpuPipelineDesc desc;
    desc.pVertexShader = vertex;
    desc.pFragmentShader = fragment;
    desc.eColourFormat = o->eColourFormat;
    // The canvas is cleared to zero alpha before drawing, so blending lets the picture show
    // wherever the GUI drew nothing.
    desc.bAlphaBlend = true;
    o->pPipeline = gpu_pipeline_create(device, desc);
    if (!o->pPipeline) SDL_Log("debug_overlay: failed to create pipeline: %s", SDL_GetError());
  } else {
    SDL_Log("debug_overlay: failed to load overlay shaders");
  }
  if (vertex) SDL_ReleaseGPUShader(device, vertex);
  if (fragment) SDL_ReleaseGPUShader(device, fragment);

  SDL_GPUSamplerCreateInfo sampler{};
  // Linear, because the canvas is stretched to whatever size the letterboxed rectangle has.
  sampler.min_filter = sampler.mag_filter = SDL_GPU_FILTER_LINEAR;
  sampler.mipmap_mode = SDL_GPU_SAMPLERMIPMAPMODE_LINEAR;
  sampler.address_mode_u = sampler.address_mode_v = sampler.address_mode_w = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
  o->pSampler = SDL_CreateGPUSampler(device, &sampler);
}

// Opens the bracket at the first event since the last frame and leaves it open for the others.
// nk_input_begin resets clicks, typed text and scrolling, so a second call within one frame would
// lose what earlier events had put in.
void open_input(tDebugOverlay* o) {
  if (o->bInputOpen) return;
  nk_input_begin(&o->ctx);
  o->bInputOpen = 1;
}

// Also drops a tap still waiting for its release, so that hiding the overlay does not leave one to
// be finished after it is shown again.
void forget_touch(tDebugOverlay* o) {
  o->bTracking = 0;
  o->ulFinger = 0;
  o->bScrolling = o->bDragging = o->bHeld = 0;
  o->bTapPending = 0;
  o->nTapCountdown = 0;
}

void end_capture(tDebugOverlay* o) {
  o->bCapture = 0;
  o->bCaptureByFinger = 0;
  o->ulCaptureFinger = 0;
  o->uiCaptureMouse = 0;
  o->uCaptureButton = 0;
}

// A release of the captured hint-bar press: the overlay goes away.
void release_capture(tDebugOverlay* o) {
  end_capture(o);
  pointer_reset_click();
  debug_overlay_set_visible(o, false);
}

bool is_mouse_event(uint32_t type) {
  return type == SDL_EVENT_MOUSE_MOTION || type == SDL_EVENT_MOUSE_BUTTON_DOWN || type == SDL_EVENT_MOUSE_BUTTON_UP ||
         type == SDL_EVENT_MOUSE_WHEEL;
}

bool is_finger_event(uint32_t type) {
  return type == SDL_EVENT_FINGER_DOWN || type == SDL_EVENT_FINGER_UP || type == SDL_EVENT_FINGER_MOTION ||
         type == SDL_EVENT_FINGER_CANCELED;
}

// SDL marks mouse events it makes from touches with the id SDL_TOUCH_MOUSEID, which callers
// compare with this result. Events that are not from a mouse give 0.
SDL_MouseID mouse_of(const SDL_Event& e) {
  switch (e.type) {
    case SDL_EVENT_MOUSE_MOTION: return e.motion.which;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP: return e.button.which;
    case SDL_EVENT_MOUSE_WHEEL: return e.wheel.which;
    default: return 0;
  }
}

// The hint-bar capture's share of the event; true when it swallowed it.
bool capture_takes(tDebugOverlay* o, const SDL_Event& e) {
  if (!o->bCapture) return false;
  if (o->bCaptureByFinger) {
    // Only the finger that pressed the bar is followed. Its motion is swallowed, and lifting or
    // cancelling it hides the overlay wherever it is by then.
    if ((e.type == SDL_EVENT_FINGER_UP || e.type == SDL_EVENT_FINGER_MOTION || e.type == SDL_EVENT_FINGER_CANCELED) &&
        e.tfinger.fingerID == o->ulCaptureFinger) {
      if (e.type != SDL_EVENT_FINGER_MOTION) release_capture(o);
      return true;
    }
    // The mouse events SDL derives from touches are swallowed too, so the press on the bar does
    // not act a second time.
    return is_mouse_event(e.type) && mouse_of(e) == SDL_TOUCH_MOUSEID;
  }
  if (e.type == SDL_EVENT_MOUSE_MOTION && e.motion.which == o->uiCaptureMouse) return true;
  // All buttons of the capturing mouse are swallowed, but only the one that pressed the bar ends
  // the capture: after a left press, a right click does nothing and the left release hides the
  // overlay.
  if ((e.type == SDL_EVENT_MOUSE_BUTTON_DOWN || e.type == SDL_EVENT_MOUSE_BUTTON_UP) &&
      e.button.which == o->uiCaptureMouse) {
    if (e.type == SDL_EVENT_MOUSE_BUTTON_UP && e.button.button == o->uCaptureButton) release_capture(o);
    return true;
  }
  return false;
}

// The event's position on the canvas; false when it lies outside (or the
// window's size cannot be read).
bool canvas_position(tDebugOverlay* o, const SDL_Event& e, float* cx, float* cy) {
  int pw = 0, ph = 0;
  if (!o->pWindow || !SDL_GetWindowSizeInPixels(o->pWindow, &pw, &ph) || pw <= 0 || ph <= 0) return false;
  float x, y;
  switch (e.type) {
    case SDL_EVENT_MOUSE_MOTION:
      x = e.motion.x;
      y = e.motion.y;
      break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
      x = e.button.x;
      y = e.button.y;
      break;
    default:
      // Wheel, key and text events have no position here and count as outside.
      if (!is_finger_event(e.type)) return false;
      // SDL reports finger positions as fractions of the window: 0.5 in a window 1280 pixels wide
      // is 640.
      x = e.tfinger.x * static_cast<float>(pw);
      y = e.tfinger.y * static_cast<float>(ph);
      break;
  }
  SDL_GPUViewport r;
  letterbox_rect_in_window(static_cast<unsigned>(pw), static_cast<unsigned>(ph), OVERLAY_ASPECT, pw, ph, &r);
  if (r.w <= 0 || r.h <= 0) return false;
  // Undoes the letterboxing. For a rectangle 1728 pixels wide starting at x = 96, an event at x =
  // 960 lies (960 - 96) / 1728 = 0.5 of the way across, the middle of the canvas.
  const float px = (x - r.x) * OVERLAY_CANVAS_WIDTH / r.w, py = (y - r.y) * OVERLAY_CANVAS_HEIGHT / r.h;
  // The upper bounds are exclusive, so the rounded-down results are valid pixel indices. Written
  // as a negated range, the test also turns away NaN.
  if (!(px >= 0 && px < OVERLAY_CANVAS_WIDTH && py >= 0 && py < OVERLAY_CANVAS_HEIGHT)) return false;
  *cx = std::floor(px);
  *cy = std::floor(py);
  return true;
}

// The key as Nuklear's, or NK_KEY_NONE.
nk_keys map_key(SDL_Keycode key) {
  // Taken from the keyboard's present state, not from the event. Ctrl turns the arrows into word
  // steps and A into "select all"; a plain A maps to no key, as letters arrive as text input.
  const bool ctrl = (SDL_GetModState() & SDL_KMOD_CTRL) != 0;
  switch (key) {
    case SDLK_BACKSPACE: return NK_KEY_BACKSPACE;
    case SDLK_RETURN:
    case SDLK_RETURN2: return NK_KEY_ENTER;
    case SDLK_DELETE: return NK_KEY_DEL;
    case SDLK_HOME: return NK_KEY_TEXT_LINE_START;
    case SDLK_END: return NK_KEY_TEXT_LINE_END;
    case SDLK_RIGHT: return ctrl ? NK_KEY_TEXT_WORD_RIGHT : NK_KEY_RIGHT;
    case SDLK_LEFT: return ctrl ? NK_KEY_TEXT_WORD_LEFT : NK_KEY_LEFT;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return NK_KEY_SHIFT;
    case SDLK_A: return ctrl ? NK_KEY_TEXT_SELECT_ALL : NK_KEY_NONE;
    default: return NK_KEY_NONE;
  }
}

void press_left(tDebugOverlay* o, float x, float y, bool down) {
  nk_input_button(&o->ctx, NK_BUTTON_LEFT, static_cast<int>(x), static_cast<int>(y), down ? 1 : 0);
}

void move_pointer(tDebugOverlay* o, float x, float y) {
  nk_input_motion(&o->ctx, static_cast<int>(x), static_cast<int>(y));
}

// A touch stays undecided until it has moved more than OVERLAY_GESTURE_PIXELS on one axis, and
// until then it can still end as a tap. The larger distance then settles it as a scroll or a drag
// until the finger lifts; equal distances make a drag.
void finger_motion(tDebugOverlay* o, float x, float y) {
  if (!o->bScrolling && !o->bDragging) {
    const float dx = std::fabs(x - o->fStartX), dy = std::fabs(y - o->fStartY);
    if (dx > OVERLAY_GESTURE_PIXELS || dy > OVERLAY_GESTURE_PIXELS) {
      if (dy > dx) {
        o->bScrolling = 1;
      } else {
        // A sideways drag presses the button where the finger came down.
        o->bDragging = 1;
        move_pointer(o, o->fStartX, o->fStartY);
        // The button may already be down, for instance from a tap whose release is still pending,
        // so it is not pressed twice.
        if (!o->ctx.input.mouse.buttons[NK_BUTTON_LEFT].down) press_left(o, o->fStartX, o->fStartY, true);
        o->bHeld = 1;
      }
    }
  }
  move_pointer(o, x, y);
  // Scrolls by the step since the last motion, not since the start, so the steps add up to the
  // finger's path. Moving down gives a positive value, which makes the content follow the finger.
  if (o->bScrolling) nk_input_scroll(&o->ctx, nk_vec2(0, (y - o->fLastY) / OVERLAY_SCROLL_PIXELS));
  o->fLastX = x;
  o->fLastY = y;
}

void finger_lifted(tDebugOverlay* o, const SDL_Event& e, bool in_canvas, float x, float y) {
  if (in_canvas) {
    move_pointer(o, x, y);
    if (o->bHeld) {
      press_left(o, x, y, false);
      o->bHeld = 0;
    } else if (e.type == SDL_EVENT_FINGER_UP && !o->bScrolling &&
               std::fabs(x - o->fStartX) <= OVERLAY_GESTURE_PIXELS &&
               std::fabs(y - o->fStartY) <= OVERLAY_GESTURE_PIXELS) {
      // A tap: pressed now, released one rendered frame later, so that the
      // GUI sees the press in a frame of its own.
      press_left(o, x, y, true);
      o->bHeld = 1;
      o->bTapPending = 1;
      o->nTapCountdown = 1;
      o->fTapX = x;
      o->fTapY = y;
    }
  } else if (o->bHeld) {
    // There is no canvas position for this lift, so the button is released at the finger's last
    // place inside; otherwise a widget would stay pressed.
    debug_overlay_pointer_move(o, o->fLastX, o->fLastY);
  }
  o->bTracking = 0;
  o->bScrolling = o->bDragging = 0;
}

// x and y count only when in_canvas is true. Wheel, key and text events pass without it, and the
// tracked finger's lift is handled even outside so that its gesture can end.
void to_nuklear(tDebugOverlay* o, const SDL_Event& e, bool in_canvas, float x, float y) {
  open_input(o);
  nk_context* ctx = &o->ctx;
  switch (e.type) {
    case SDL_EVENT_MOUSE_MOTION:
      if (in_canvas) move_pointer(o, x, y);
      break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
      if (in_canvas && e.button.button == SDL_BUTTON_LEFT)
        press_left(o, x, y, e.type == SDL_EVENT_MOUSE_BUTTON_DOWN);
      break;
    case SDL_EVENT_MOUSE_WHEEL:
      nk_input_scroll(ctx, nk_vec2(e.wheel.x, e.wheel.y));
      break;
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP: {
      const nk_keys key = map_key(e.key.key);
      if (key != NK_KEY_NONE) nk_input_key(ctx, key, e.type == SDL_EVENT_KEY_DOWN ? 1 : 0);
      break;
    }
    case SDL_EVENT_TEXT_INPUT:
      // Each byte a glyph of its own, the rest of the glyph zero: the
      // GUI's one-character call leaves the rest unset and reads it, so a
      // byte of a longer character could join whatever lay there.
      for (const char* c = e.text.text; c && *c; ++c) {
        const nk_glyph glyph = {*c, 0, 0, 0};
        nk_input_glyph(ctx, glyph);
      }
      break;
    case SDL_EVENT_FINGER_DOWN:
      // The first finger owns the gesture and others are ignored until it lifts. Only the pointer
      // moves now: the press waits until motion or lift tells a tap, a drag and a scroll apart.
      if (in_canvas && !o->bTracking) {
        o->bTracking = 1;
        o->ulFinger = e.tfinger.fingerID;
        o->bScrolling = o->bDragging = 0;
        o->fStartX = o->fLastX = x;
        o->fStartY = o->fLastY = y;
        move_pointer(o, x, y);
      }
      break;
    case SDL_EVENT_FINGER_MOTION:
      if (in_canvas && o->bTracking && e.tfinger.fingerID == o->ulFinger) finger_motion(o, x, y);
      break;
    case SDL_EVENT_FINGER_UP:
    case SDL_EVENT_FINGER_CANCELED:
      if (o->bTracking && e.tfinger.fingerID == o->ulFinger) finger_lifted(o, e, in_canvas, x, y);
      break;
    default:
      break;
  }
}

void hint_window(nk_context* ctx) {
  if (nk_begin_titled(ctx, "Toggle Hint", "Toggle Hint", nk_rect(10, 10, 1260, 42),
                      NK_WINDOW_BORDER | NK_WINDOW_NO_SCROLLBAR)) {
    nk_layout_row_dynamic(ctx, 34, 1);
    nk_text_colored(ctx, HINT_TEXT, static_cast<int>(std::strlen(HINT_TEXT)), NK_TEXT_LEFT, ctx->style.text.color);
  }
  // Nuklear requires nk_end after every begin, whatever the begin returned.
  nk_end(ctx);
}

void upload_canvas(tDebugOverlay* o, SDL_GPUCommandBuffer* commands) {
  if (!o->pTransfer || !o->pTexture) return;
  // Cycling gives the buffer fresh memory if the GPU is still reading an earlier frame's canvas,
  // so the write neither waits nor disturbs it.
  void* mapped = SDL_MapGPUTransferBuffer(o->pDevice, o->pTransfer, true);
  if (!mapped) return;
  std::memcpy(mapped, o->pCanvas, OVERLAY_CANVAS_BYTES);
  SDL_UnmapGPUTransferBuffer(o->pDevice, o->pTransfer);
  SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(commands);
  if (!copy) return;
  SDL_GPUTextureTransferInfo source{};
  source.transfer_buffer = o->pTransfer;
  SDL_GPUTextureRegion region{};
  region.texture = o->pTexture;
  region.w = OVERLAY_CANVAS_WIDTH;
  region.h = OVERLAY_CANVAS_HEIGHT;
  region.d = 1;
  // The texture may be cycled as well, because the region covers all of it and no old content is
  // needed.
  SDL_UploadToGPUTexture(copy, &source, &region, true);
  SDL_EndGPUCopyPass(copy);
  ++o->uiUploads;
}

void composite(tDebugOverlay* o, SDL_GPUCommandBuffer* commands, SDL_GPUTexture* target, uint32_t width,
               uint32_t height) {
  if (!o->pPipeline || !o->pSampler || !o->pTexture || !target || width == 0 || height == 0) return;
  SDL_GPUColorTargetInfo colour{};
  colour.texture = target;
  // Loads rather than clears, as the target already holds the picture the overlay goes on.
  colour.load_op = SDL_GPU_LOADOP_LOAD;
  colour.store_op = SDL_GPU_STOREOP_STORE;
  SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &colour, 1, nullptr);
  if (!pass) return;
  SDL_GPUViewport viewport;
  letterbox_rect(width, height, OVERLAY_ASPECT, &viewport);
  SDL_SetGPUViewport(pass, &viewport);
  SDL_BindGPUGraphicsPipeline(pass, o->pPipeline);
  SDL_GPUTextureSamplerBinding binding{o->pTexture, o->pSampler};
  SDL_BindGPUFragmentSamplers(pass, 0, &binding, 1);
  SDL_DrawGPUPrimitives(pass, 3, 1, 0, 0);
  SDL_EndGPURenderPass(pass);
  ++o->uiComposites;
}

// Either Shift key turns labels on while it is held, even when the overlay is hidden; the setting
// keeps them on.
bool label_mode_on() {
  const bool* keys = SDL_GetKeyboardState(nullptr);
  const bool shift = keys && (keys[SDL_SCANCODE_LSHIFT] || keys[SDL_SCANCODE_RSHIFT]);
  return shift || g_surface_debug_labels;
}

}  // namespace

// Returns null only if the overlay itself cannot be allocated. A missing canvas or GPU object
// leaves a null field that the rendering steps check.
tDebugOverlay* debug_overlay_create(SDL_GPUDevice* device, SDL_Window* window) {
  tDebugOverlay* o = static_cast<tDebugOverlay*>(std::calloc(1, sizeof(tDebugOverlay)));
  if (!o) return nullptr;
  o->pDevice = device;
  o->pWindow = window;
  o->eColourFormat =
      device && window ? SDL_GetGPUSwapchainTextureFormat(device, window) : SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
  // The font comes before the context, which is initialised with a pointer to the font's handle
  // inside the atlas.
  make_font(o);
  nk_init_default(&o->ctx, o->pFont ? &o->pFont->handle : nullptr);
  apply_style(&o->ctx);
  if (o->pFont) nk_style_set_font(&o->ctx, &o->pFont->handle);
  o->pCanvas = static_cast<uint8_t*>(std::calloc(OVERLAY_CANVAS_BYTES, 1));
  make_gpu_objects(o);
  labels_were_on = outline_was_shown = false;
  return o;
}

void debug_overlay_destroy(tDebugOverlay* o) {
  if (!o) return;
  // The context goes before the atlas because its style points at the atlas's font.
  nk_free(&o->ctx);
  nk_font_atlas_clear(&o->atlas);
  std::free(o->pAtlasPixels);
  std::free(o->pCanvas);
  if (o->pDevice) {
    if (o->pTexture) SDL_ReleaseGPUTexture(o->pDevice, o->pTexture);
    if (o->pTransfer) SDL_ReleaseGPUTransferBuffer(o->pDevice, o->pTransfer);
    if (o->pPipeline) SDL_ReleaseGPUGraphicsPipeline(o->pDevice, o->pPipeline);
    if (o->pSampler) SDL_ReleaseGPUSampler(o->pDevice, o->pSampler);
  }
  std::free(o);
}

void debug_overlay_set_visible(tDebugOverlay* o, bool visible) {
  // An unchanged state returns early, so a repeated call neither restarts text input nor breaks
  // off a touch in progress.
  if (!o || (o->bVisible != 0) == visible) return;
  o->bVisible = visible ? 1 : 0;
  end_capture(o);
  if (visible) {
    // SDL sends text input events only after this call, and typing into the GUI depends on them.
    if (o->pWindow) SDL_StartTextInput(o->pWindow);
  } else {
    // A hidden overlay may build no further frame, so the bracket is closed here, with any request
    // to grab the mouse dropped first.
    if (o->bInputOpen) {
      o->ctx.input.mouse.grab = 0;
      o->ctx.input.mouse.grabbed = 0;
      o->ctx.input.mouse.ungrab = 0;
      nk_input_end(&o->ctx);
      o->bInputOpen = 0;
    }
    if (o->pWindow) SDL_StopTextInput(o->pWindow);
  }
  forget_touch(o);
  // The free camera may take the mouse only while the overlay is away.
  noclip_set_enabled(visible ? 0 : 1);
}

void debug_overlay_toggle(tDebugOverlay* o) {
  if (o) debug_overlay_set_visible(o, !o->bVisible);
}

bool debug_overlay_is_visible(const tDebugOverlay* o) { return o && o->bVisible; }

// While the overlay is visible, every event of the listed types returns true, even one outside the
// canvas, which marks it as taken. Other types, such as window events, return false, as does
// everything while it is hidden.
bool debug_overlay_handle_event(tDebugOverlay* o, const SDL_Event* event) {
  if (!o || !event || !o->bVisible) return false;
  const SDL_Event& e = *event;
  switch (e.type) {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
    case SDL_EVENT_TEXT_INPUT:
    case SDL_EVENT_MOUSE_MOTION:
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
    case SDL_EVENT_MOUSE_WHEEL:
    case SDL_EVENT_FINGER_DOWN:
    case SDL_EVENT_FINGER_UP:
    case SDL_EVENT_FINGER_MOTION:
    case SDL_EVENT_FINGER_CANCELED:
      break;
    default:
      return false;
  }
  // Comes before the position test, because the release that ends a capture may happen away from
  // the bar or outside the canvas.
  if (capture_takes(o, e)) return true;
  float x = 0, y = 0;
  const bool in_canvas = canvas_position(o, e, &x, &y);
  // Touch reaches the GUI through its finger events only.
  if (is_mouse_event(e.type) && mouse_of(e) == SDL_TOUCH_MOUSEID) return true;
  // The press only starts the capture. Hiding waits for the release: if the overlay went away at
  // once, that release would no longer be taken here.
  if ((e.type == SDL_EVENT_MOUSE_BUTTON_DOWN || e.type == SDL_EVENT_FINGER_DOWN) && in_canvas &&
      y <= OVERLAY_HINT_STRIP) {
    pointer_reset_click();
    o->bCapture = 1;
    if (e.type == SDL_EVENT_FINGER_DOWN) {
      o->bCaptureByFinger = 1;
      o->ulCaptureFinger = e.tfinger.fingerID;
    } else {
      o->uiCaptureMouse = e.button.which;
      o->uCaptureButton = e.button.button;
    }
    return true;
  }
  to_nuklear(o, e, in_canvas, x, y);
  return true;
}

// Also lets go of the left button if it is down, after moving to the given place. Delayed taps and
// fingers lifted outside the canvas rely on this for their release.
void debug_overlay_pointer_move(tDebugOverlay* o, float x, float y) {
  if (!o) return;
  open_input(o);
  move_pointer(o, x, y);
  if (o->ctx.input.mouse.buttons[NK_BUTTON_LEFT].down) press_left(o, x, y, false);
  o->bHeld = 0;
}

void overlay_build_frame(tDebugOverlay* o) {
  // A tap sets the count to 1. The first frame built after it lowers the count to 0 and shows the
  // press; the second finds 0 and sends the release.
  if (o->bTapPending) {
    if (o->nTapCountdown > 0) {
      --o->nTapCountdown;
    } else {
      o->bTapPending = 0;
      debug_overlay_pointer_move(o, o->fTapX, o->fTapY);
    }
  }
  // Opened even when no event came, since the begin clears the last frame's clicks and scrolling,
  // which would otherwise act again.
  open_input(o);
  nk_input_end(&o->ctx);
  o->bInputOpen = 0;
  if (o->bVisible) {
    hint_window(&o->ctx);
    debug_overlay_settings_windows(o);
  }
}

// Needs a command buffer without an open pass, as it may record a copy pass and then a render
// pass. With null commands only the CPU canvas is brought up to date.
void debug_overlay_render(tDebugOverlay* o, SDL_GPUCommandBuffer* commands, SDL_GPUTexture* target, uint32_t width,
                          uint32_t height) {
  const bool labels = label_mode_on();
  // Stands before the null test, so releasing Shift hides the outline even without an overlay.
  if (labels_were_on && !labels) overlay_hide_pick_outline();
  labels_were_on = labels;
  if (!o) return;
  const bool outline = overlay_pick_outline_shown();
  // A hidden overlay still draws for labels or an outline, and for one frame after the outline
  // ends, to redraw the canvas without it.
  if (!labels && !o->bVisible && !outline && !outline_was_shown) return;

  overlay_build_frame(o);
  // Labels and outline are painted straight onto the canvas and do not show in Nuklear's memory,
  // so the hash cannot tell that they changed. Voiding it forces a redraw.
  if (labels || outline || outline_was_shown) o->bHashKnown = 0;
  outline_was_shown = outline;

  // Has to be taken before nk_clear, which resets the memory it covers.
  const uint32_t hash = overlay_hash(o->ctx.memory.memory.ptr, o->ctx.memory.allocated);
  // The same commands as last time: the canvas is still right, so drawing and upload are skipped
  // and the existing texture is composited again.
  if (o->bHashKnown && hash == o->uiHash) {
    nk_clear(&o->ctx);
  } else if (o->pCanvas) {
    o->uiHash = hash;
    o->bHashKnown = 1;
    std::memset(o->pCanvas, 0, OVERLAY_CANVAS_BYTES);
    // Reads the queued commands, so it too must precede nk_clear. Labels or the outline follow and
    // so lie on top of the windows; labels win if both are on.
    overlay_rasterise_commands(o);
    nk_clear(&o->ctx);
    if (labels)
      overlay_draw_labels(o);
    else if (outline)
      overlay_draw_pick_outline(o);
    ++o->uiRasterised;
    if (commands) upload_canvas(o, commands);
  } else {
    // Without a canvas the frame's commands must still be cleared, or they would remain for the
    // next frame.
    nk_clear(&o->ctx);
  }
  // Runs on frames without an upload too, because the overlay has to be blended onto the target
  // each time.
  if (commands) composite(o, commands, target, width, height);
}
