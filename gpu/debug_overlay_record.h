// The overlay's record and the module state beside it, shared by the
// overlay's own modules (gpu/debug_overlay.cpp: life, events, rendering;
// gpu/overlay_canvas.cpp: the software rasteriser; gpu/overlay_settings.cpp:
// the settings windows) and their tests. Everything else uses
// gpu/debug_overlay.h.
#pragma once
#include <SDL3/SDL_gpu.h>

#include <cstdint>

#include "gpu/debug_overlay.h"
#include "gpu/nuklear_config.h"

constexpr int OVERLAY_CANVAS_WIDTH = 1280, OVERLAY_CANVAS_HEIGHT = 800;
constexpr uint32_t OVERLAY_CANVAS_BYTES = OVERLAY_CANVAS_WIDTH * OVERLAY_CANVAS_HEIGHT * 4;
constexpr int OVERLAY_HINT_STRIP = 61;     // canvas rows 0..61 hold the hint bar
constexpr float OVERLAY_GESTURE_PIXELS = 24;
constexpr float OVERLAY_SCROLL_PIXELS = 72;  // finger travel of one scroll step
constexpr int OVERLAY_MAX_LABELS = 512;
constexpr int OVERLAY_LABEL_COLUMNS = 5, OVERLAY_LABEL_ROWS = 25;
constexpr int OVERLAY_LABEL_CELL_WIDTH = 240, OVERLAY_LABEL_CELL_HEIGHT = 32;

struct tDebugOverlay {
  SDL_GPUDevice* pDevice;  // borrowed, as is the window
  SDL_Window* pWindow;
  uint8_t bVisible;

  nk_context ctx;
  nk_font_atlas atlas;
  nk_font* pFont;
  int32_t nAtlasWidth, nAtlasHeight;
  uint8_t* pAtlasPixels;  // RGBA; glyphs are read from the alpha

  uint8_t* pCanvas;  // 1280 x 800 RGBA, row-major

  SDL_GPUTexture* pTexture;
  SDL_GPUTransferBuffer* pTransfer;
  SDL_GPUGraphicsPipeline* pPipeline;
  SDL_GPUSampler* pSampler;

  uint32_t uiHash;      // of the command list last rasterised
  uint8_t bHashKnown;   // 0: the canvas must be redrawn whatever the hash
  uint8_t bInputOpen;   // nk_input_begin was called for the coming frame

  // Touch: one tracked finger, which gesture it makes and whether it holds
  // the left button.
  uint8_t bTracking;
  uint64_t ulFinger;
  uint8_t bScrolling;
  uint8_t bDragging;
  uint8_t bHeld;
  float fStartX, fStartY;
  float fLastX, fLastY;

  // A tap's release, one rendered frame after its press.
  uint8_t bTapPending;
  int32_t nTapCountdown;
  float fTapX, fTapY;

  // A press on the hint bar, held until its release hides the overlay.
  uint8_t bCapture;
  uint8_t bCaptureByFinger;
  uint64_t ulCaptureFinger;
  uint32_t uiCaptureMouse;
  uint8_t uCaptureButton;

  // What the frames did (for the tests and the statistics): canvases
  // rasterised, uploads, composites.
  uint32_t uiRasterised, uiUploads, uiComposites;
  // Not part of the drawing: the colour format the pipeline targets.
  SDL_GPUTextureFormat eColourFormat;
};

struct tOverlayLabel {
  float fX, fY;  // 0..1 across the letterboxed frame
  char szText[128];
};

// One frame of the GUI up to its drawing: a pending tap's release, the
// frame's input closed, and while visible the hint bar and the settings
// windows; the commands then wait in the context (debug_overlay_render
// draws and clears them).
void overlay_build_frame(tDebugOverlay* overlay);

// The module's label list and pick outline.
extern tOverlayLabel overlay_labels[OVERLAY_MAX_LABELS];
extern int32_t overlay_label_count;

// The canvas rasteriser (gpu/overlay_canvas.cpp).
// Blends a source pixel of Nuklear colour c into the canvas at (x, y);
// pixels outside the canvas are skipped.
void overlay_blend_pixel(uint8_t* canvas, int x, int y, nk_color c);
// Walks the context's command list and draws what the canvas shows of it.
void overlay_rasterise_commands(tDebugOverlay* overlay);
// The labels, or the pick outline.
void overlay_draw_labels(tDebugOverlay* overlay);
void overlay_draw_pick_outline(tDebugOverlay* overlay);
// Text from (x, y) in a colour, glyph by glyph.
void overlay_draw_text(tDebugOverlay* overlay, const char* text, int length, float x, float y, nk_color colour);
// 32-bit FNV-1a.
uint32_t overlay_hash(const void* data, size_t size);

// Whether the pick outline is shown, for the render step.
bool overlay_pick_outline_shown();
void overlay_hide_pick_outline();
