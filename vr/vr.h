// VR mode as the game core sees it: the frame loop entry points (the
// command-line settings and the eye views' values are base/run_modes.h's).
#pragma once
#include <cstdint>

#include "base/run_modes.h"  // the VR settings

// The runtime's start-up after the GPU device exists (vr_runtime.h has the
// part before it), one frame of the run loop, the orderly end and the exit
// code of a VR run; vr_log.h has the log and vr_abort.
bool vr_init();
bool vr_frame();
bool vr_poll_events();
void vr_shutdown();
int vr_exit_status();
int vr_input_pad_id();

// What the platform start-up uses of the VR layer: vr_log_open (vr_log.h)
// and vr_prepare_vulkan (vr_runtime.h), which fills the Vulkan options the
// GPU device is created with.
// Attaches and opens the VR virtual game pad; true on success.
bool vr_input_attach_pad(bool windows_backend);
void vr_input_detach_pad();

// What the race drawing and the camera code call while an eye is drawn:
// the race frame hands its view to vr_render_eyes, and the camera code,
// after placing a view's camera, composes the head pose onto it (false,
// nothing changed, without one).
void vr_render_eyes(uint8_t* frame, int32_t car, int32_t camera_type);
bool vr_head_apply_to_camera(float* matrix, float* position, int32_t* yaw, int32_t* pitch, int32_t* roll);
// The car camera from before the head pose, while one is applied: billboard
// code turns its sprites to face it instead of the eye.
bool vr_head_base_camera(float* position, int32_t* yaw);
