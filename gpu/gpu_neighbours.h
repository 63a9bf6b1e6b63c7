// What the GPU scene renderer reads and calls of its neighbours: the game
// core's cars, car models and track chunks (car meshes, shadows and name
// tags), the race's flags, names and texts, the software view's camera and
// screen globals (name tags, the FPS counter, surface labels), the palette
// and the 8-bit screen buffer with the HUD printers, the settings, the
// platform's pick request, swapchain and PNG writer, and the VR eye
// projection.
#pragma once

#include "base/angle_tables.h"
#include "base/car_models.h"
#include "base/cars.h"             // Car, CAR_REMOVED, driver_names
#include "base/game_globals.h"
#include "base/run_modes.h"        // g_vr_mode
#include "base/screen.h"           // screen geometry, VIEWDIST, master_palette, screen_buffer
#include "base/settings.h"         // names_mode, human_flags, detail_flags, player_mode
#include "base/views.h"            // mirror_view
#include "core/car_designs.h"      // car_model_boxes, car_texture_slot
#include "core/car_drawing.h"      // car_shadow_corners
#include "core/control_tick.h"     // race_car_count
#include "core/track_contact.h"    // chunk_point_to_world, chunk_valid
#include "platform/events.h"       // g_pick_request, g_pick_x, g_pick_y
#include "platform/png_writer.h"   // write_png_rgba
#include "platform/present.h"      // acquire_swapchain_texture
#include "platform/settings.h"     // g_fps_display, g_fov_multiplier, g_signs_on_top
#include "track/font_maps.h"       // font1_ascii
#include "track/hud_fonts.h"       // hud_print, hud_target
#include "track/language.h"        // front_texts
#include "track/picture.h"         // hud_pictures, picture_block
#include "track/texture_packs.h"   // texture_sheets
#include "track/track_data.h"      // back_textures
#include "track/track_scene.h"     // car_name_count, view_backwards
#include "track/view_transform.h"  // camera_pos, view_matrix
#include "vr/vr_view.h"            // vr_view_project_point
