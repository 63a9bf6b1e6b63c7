// The VR frame loop: one pass of the game's loop body inside one OpenXR
// frame, the runtime's events and the session state around it, the layer
// list at its end, and the orderly shutdown of the runtime.
#include <SDL3/SDL.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/run_modes.h"
#include "core/control_tick.h"
#include "core/run_loop.h"
#include "platform/settings.h"
#include "track/game_renderer.h"
#include "track/track_data.h"
#include "vr/vr.h"
#include "vr/vr_eyes.h"
#include "vr/vr_input.h"
#include "vr/vr_log.h"
#include "vr/vr_quads.h"
#include "vr/vr_runtime.h"
#include "vr/vr_view.h"

namespace {

// Starts the orderly exit once; later calls return at the latch. It makes no OpenXR call itself:
// it sets the game's own quit flags, and from its next call on vr_frame() takes the quitting
// branch, which runs loop passes without headset frames until the game is done.
void ask_game_to_shut_down() {
  if (g_vr.quitting) return;
  g_vr.quitting = true;
  vr_log("INFO", "asking the game to shut down (OpenXR is ending the session)");
  quit_requested = 1;
  racing = 0;
}

// Turns a failed OpenXR call into the orderly exit. The exit status of 1 also ends the wait for
// the session in vr_shutdown(), since a runtime that has failed may never report the stop.
void frame_call_failed(const char* call, XrResult result) {
  vr_log("ERROR", "%s failed (XrResult=%d); shutting down", call, static_cast<int>(result));
  g_vr.exit_status = 1;
  ask_game_to_shut_down();
}

double seconds_since(uint64_t start_ms) { return static_cast<double>(SDL_GetTicks() - start_ms) / 1000.0; }

// VR menu mode: the player's car on the frames that log their figures, and
// every gear change in the race.
void log_player_car(int n) {
  // An index outside the car table falls back to slot 0, so that logging cannot read past the
  // array.
  const int slot = player1_car >= 0 && player1_car < CAR_SLOTS ? player1_car : 0;
  const tCar& c = Car[slot];
  if (n == 1 || n % 60 == 0) {
    vr_log("INFO", "frame %d player car %d pos=(%.1f,%.1f,%.1f) speed=%.2f frontend state=%d racing=%d", n, slot,
           c.pos[0], c.pos[1], c.pos[2], c.speed, static_cast<int>(game_state), racing);
    vr_log("INFO",
           "frame %d player car state: race_started=%d countdown=%d gear=%d throttle=%d engine_start_timer=%d "
           "rpm=%.2f power=%.1f base_speed=%.2f",
           n, race_started, countdown, c.gear, c.throttle, c.engine_start_timer, c.rpm, c.power, c.base_speed);
  }
  // Outside the race the stored gear is a marker that no real gear equals. The first race frame
  // therefore logs a change, with the marker printed as gear 0.
  if (game_state != GAME_STATE_RACE) {
    g_vr.last_gear = INT32_MIN;
    return;
  }
  if (c.gear != g_vr.last_gear) {
    vr_log("INFO", "race: player gear %d -> %d (race_started=%d countdown=%d speed=%.2f throttle=%d)",
           g_vr.last_gear == INT32_MIN ? 0 : g_vr.last_gear, c.gear, race_started, countdown, c.speed, c.throttle);
    g_vr.last_gear = c.gear;
  }
}

}  // namespace

// Drains the runtime's event queue and carries out the session changes it asks for. True means the
// program has to shut down; vr_frame() passes that on to the game, while vr_shutdown() calls this
// only to let the session end and ignores the result.
bool vr_poll_events() {
  bool shut_down = false;
  XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
  for (;;) {
    // The runtime writes the event's own type over the buffer, so the type and chain pointer are
    // set again before every poll.
    event.type = XR_TYPE_EVENT_DATA_BUFFER;
    event.next = nullptr;
    const XrResult result = xrPollEvent(g_vr.instance, &event);
    // An empty queue is reported by a success code other than XR_SUCCESS, so leaving the loop is
    // normal and only a failure code leads to the shutdown.
    if (result != XR_SUCCESS) {
      if (XR_FAILED(result)) {
        frame_call_failed("xrPollEvent", result);
        shut_down = true;
      }
      break;
    }
    if (event.type == XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING) {
      vr_log("ERROR", "OpenXR instance loss pending; shutting down");
      g_vr.exit_status = 1;
      ask_game_to_shut_down();
      shut_down = true;
    } else if (event.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
      // The buffer may be read as the specific event only after its type has been checked.
      const auto& changed = reinterpret_cast<const XrEventDataSessionStateChanged&>(event);
      const uint32_t actions = vr_session_on_state(&g_vr.tracker, static_cast<uint32_t>(changed.state));
      vr_log("INFO", "session state -> %d (actions=0x%x)", static_cast<int>(changed.state), actions);
      if (actions & VR_SESSION_BEGIN) {
        XrSessionBeginInfo begin{XR_TYPE_SESSION_BEGIN_INFO};
        begin.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
        const XrResult r = xrBeginSession(g_vr.session, &begin);
        if (XR_FAILED(r)) {
          frame_call_failed("xrBeginSession", r);
          shut_down = true;
        } else {
          // Marked only after xrBeginSession succeeded: vr_frame() waits for and begins frames as
          // soon as the tracker says running.
          vr_session_mark_running(&g_vr.tracker);
        }
      }
      if (actions & VR_SESSION_END) {
        const XrResult r = xrEndSession(g_vr.session);
        vr_log(XR_FAILED(r) ? "WARN" : "INFO", "xrEndSession -> XrResult=%d", static_cast<int>(r));
        // Marked stopped even when xrEndSession failed, so that vr_frame() submits nothing more
        // and the wait in vr_shutdown() comes to an end.
        vr_session_mark_stopped(&g_vr.tracker);
      }
      if (actions & VR_SESSION_QUIT) shut_down = true;
    } else if (event.type == XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED) {
      vr_input_log_profiles();
    }
    // Other events are ignored.
  }
  return shut_down;
}

// Runs one turn of the outer loop: events, then wait, begin, input, views, the game's pass, layers
// and end. False tells the caller to stop, either because the game's loop is finished or because
// the session or instance is gone. A failed frame call still returns true, so that the next call
// can take the quitting branch.
bool vr_frame() {
  if (g_vr.instance && vr_poll_events()) ask_game_to_shut_down();
  // While quitting, the game still gets its passes so that it can leave its current state, but no
  // frame is opened. The views are invalid, no eye counts as rendered and the controls are passed
  // on as unfocused.
  if (g_vr.quitting) {
    g_vr.views_valid = false;
    g_vr.eyes_rendered = 0;
    vr_input_update(false);
    const bool more = run_state_loop_once();
    return more && g_vr.instance;
  }
  // Without a running session there is no xrWaitFrame to set the pace, so the short sleep keeps
  // this from spinning. The game does not advance meanwhile; the next call polls again for the
  // event that starts the session.
  if (!vr_session_running(&g_vr.tracker)) {
    SDL_Delay(10);
    return true;
  }

  g_vr.frame_state = XrFrameState{XR_TYPE_FRAME_STATE};
  XrFrameWaitInfo wait{XR_TYPE_FRAME_WAIT_INFO};
  // Blocks until the runtime wants the next frame, which paces the whole loop. The predicted
  // display time it returns serves both the view lookup and xrEndFrame below, so that the poses
  // match the moment the picture is shown.
  XrResult result = xrWaitFrame(g_vr.session, &wait, &g_vr.frame_state);
  if (XR_FAILED(result)) {
    frame_call_failed("xrWaitFrame", result);
    return true;
  }
  XrFrameBeginInfo begin{XR_TYPE_FRAME_BEGIN_INFO};
  result = xrBeginFrame(g_vr.session, &begin);
  if (XR_FAILED(result)) {
    frame_call_failed("xrBeginFrame", result);
    return true;
  }
  // From here until xrEndFrame the frame is owed an end. vr_shutdown() reads this flag to close it
  // if the shutdown comes in between.
  g_vr.frame_open = true;
  g_vr.frame_begin_counter = SDL_GetPerformanceCounter();
  // Read before the game's pass, so that the pass works with this frame's controls. Without focus
  // they are pushed as released.
  vr_input_update(vr_session_focused(&g_vr.tracker));

  g_vr.views_valid = g_vr.frame_state.shouldRender == XR_TRUE;
  if (g_vr.views_valid && !vr_locate_views(g_vr.frame_state.predictedDisplayTime, g_vr.views))
    g_vr.views_valid = false;
  // Cleared before the pass; a value other than zero afterwards means that this frame has a new
  // picture.
  g_vr.eyes_rendered = 0;

  // Test freeze: a negative start frame turns it off, and once the request is set this block is
  // not entered again. The effect count compared is that of the last frame, because this frame is
  // not drawn yet.
  if (g_vr_freeze_from >= 0 && g_vr.presented_frames >= g_vr_freeze_from && !g_vr_freeze_request) {
    // A negative minimum means that the environment has not been read yet; without the variable
    // the minimum is 0 and the freeze engages at once.
    if (g_vr.freeze_min_effects < 0) {
      const char* v = std::getenv("ZANTOR_VR_FREEZE_MIN_EFFECTS");
      g_vr.freeze_min_effects = v ? std::atoi(v) : 0;
    }
    if (g_vr_eye_figures.effects >= g_vr.freeze_min_effects) {
      g_vr_freeze_request = 1;
      vr_bld_diag_reset();
      vr_bld_diag_reset_vertices();
      vr_log("INFO", "test freeze engaged at presented frame %d (eye0 effects in view last frame=%d)",
             g_vr.presented_frames, g_vr_eye_figures.effects);
    }
  }

  const bool more = run_state_loop_once();
  const uint64_t pass_end = SDL_GetPerformanceCounter();
  // The pass may have torn the session down. vr_shutdown() has then closed the open frame, and
  // nothing below may use the session.
  if (!g_vr.session) return false;

  if (game_state != g_vr.last_logged_state) {
    vr_log("INFO", "frontend state %d -> %d (racing=%d, presented frames=%d)", static_cast<int>(g_vr.last_logged_state),
           static_cast<int>(game_state), racing, g_vr.presented_frames);
    g_vr.last_logged_state = game_state;
  }

  vr_quads_update();

  // A request still pending after the pass has used up one frame. With frames_left at 3, the third
  // such pass brings it to 0 and drops the request, so it cannot wait forever on screens that
  // render nothing.
  if (g_vr_screenshot.pending && --g_vr_screenshot.frames_left <= 0) {
    g_vr_screenshot.pending = false;
    vr_log("INFO", "screenshot: request dropped, nothing was rendered to capture (frontend state %d)",
           static_cast<int>(game_state));
  }
  g_vr_screenshot.now = false;

  // The list holds pointers only, so the projection and whatever the quads append must stay alive
  // until xrEndFrame has returned.
  std::vector<const XrCompositionLayerBaseHeader*> layers;
  XrCompositionLayerProjection projection{XR_TYPE_COMPOSITION_LAYER_PROJECTION};
  // The demo mode has no menus: while the next demo race loads, the headset
  // shows the last picture again (the eyes' swapchains still hold it)
  // rather than going black.
  if (g_vr.eyes_rendered) g_vr.eyes_held = g_vr.eyes_rendered;
  // A new picture wins; without one, demo mode reuses the held eye count and any other mode gets
  // 0. With nothing rendered and 2 eyes held, the demo submits 2 views and a menu submits no
  // projection layer.
  const uint32_t eyes = g_vr.eyes_rendered ? g_vr.eyes_rendered : g_vr_demo ? g_vr.eyes_held : 0;
  if (eyes) {
    projection.space = g_vr.local_space;
    projection.layerFlags = 0;
    // Only two projection views exist, whatever the view count.
    projection.viewCount = eyes < 2 ? eyes : 2;
    projection.views = g_vr.projection_views;
    layers.push_back(reinterpret_cast<const XrCompositionLayerBaseHeader*>(&projection));
  }
  // Appended after the projection because the runtime composites layers in list order, which puts
  // the quads over the 3D picture.
  vr_quads_append_layers(layers);
  XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
  end.displayTime = g_vr.frame_state.predictedDisplayTime;
  end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  end.layerCount = static_cast<uint32_t>(layers.size());
  // A frame without layers is still ended: every begun frame needs its xrEndFrame, even with
  // nothing to show.
  end.layers = layers.empty() ? nullptr : layers.data();
  result = xrEndFrame(g_vr.session, &end);
  // Cleared before the result is checked, so that vr_shutdown() does not end the same frame again
  // after a failure.
  g_vr.frame_open = false;
  if (XR_FAILED(result)) {
    frame_call_failed("xrEndFrame", result);
    return true;
  }

  if (g_vr.eyes_rendered) {
    if (g_vr.empty_run_ticks) {
      vr_log("INFO",
             "empty run ended: %d ticks in %.1f s (frontend state=%d, racing=%d, next presented frame=%d)",
             g_vr.empty_run_ticks, seconds_since(g_vr.empty_run_start_ms), static_cast<int>(game_state), racing,
             g_vr.presented_frames + 1);
      g_vr.empty_run_ticks = 0;
    }
    ++g_vr.presented_frames;
    const int n = g_vr.presented_frames;
    int32_t kinds[11];
    game_render_take_quad_kind_stats(kinds);  // this frame's, both eyes
    if (n == 1 || n % 60 == 0) {
      vr_log("INFO",
             "draw kinds frame %d (both eyes): opaque=%d blend=%d building=%d bfBuilding=%d sign=%d signBk=%d tree=%d "
             "wall=%d bfWall=%d shadow=%d trackDarken=%d iniSignsOnTop=%d(ignored in VR)",
             n, kinds[0], kinds[1], kinds[2], kinds[3], kinds[4], kinds[5], kinds[6], kinds[7], kinds[8], kinds[9],
             kinds[10], static_cast<int>(g_signs_on_top));
      int commands = 0, vertices = 0;
      game_render_get_draw_stats(renderer, &commands, &vertices);
      // Measures from just after xrBeginFrame to the end of the game's pass, leaving out the
      // runtime's wait and the submission. At a counter frequency of 1,000,000, a difference of
      // 8,000 gives 8.00 ms.
      const double cpu_ms = static_cast<double>(pass_end - g_vr.frame_begin_counter) * 1000.0 /
                            static_cast<double>(SDL_GetPerformanceFrequency());
      const tVrView& v = g_vr.views[0];
      const int cars = race_car_count;
      vr_log("INFO",
             "frame %d submitted (views=%u layerCount=%u) view[0] pos=(%.3f,%.3f,%.3f) ori=(%.3f,%.3f,%.3f,%.3f) "
             "chunks=%d cars=%d buildings=%d drawCmds=%d vertices=%d cpuMs=%.2f chunksBeyondFar=%d/%d "
             "maxChunkDepth=%.0f effects=%d",
             n, g_vr.eyes_rendered, end.layerCount, v.position.x, v.position.y, v.position.z, v.orientation.x,
             v.orientation.y, v.orientation.z, v.orientation.w, chunk_count, cars, building_count, commands, vertices,
             cpu_ms, g_vr_eye_figures.chunks_beyond_far, g_vr_eye_figures.chunks_in_front,
             g_vr_eye_figures.max_chunk_depth, g_vr_eye_figures.effects);
    }
    if (g_vr_menu_mode) log_player_car(n);
    // Counts presented frames only, so loading screens without a picture do not use up the limit.
    if (g_vr_frames > 0 && n == g_vr_frames && !quit_requested) {
      vr_log("INFO", "--vr-frames %d reached, requesting quit", g_vr_frames);
      quit_requested = 1;
      racing = 0;
    }
    if (g_vr.test_exit_after > 0 && g_vr.test_exit_after == n) {
      // Only asks the runtime to end the session; the state changes that follow arrive through
      // vr_poll_events() like a real exit.
      const XrResult r = xrRequestExitSession(g_vr.session);
      vr_log("INFO", "test hook: xrRequestExitSession after %d frames -> XrResult=%d", n, static_cast<int>(r));
    }
  } else {
    ++g_vr.empty_frames;
    const uint64_t now = SDL_GetTicks();
    // The first tick of a run sets both times. The run is then logged at most every 5 seconds, and
    // the next rendered frame logs its total and sets the tick count back to 0.
    if (!g_vr.empty_run_ticks) {
      g_vr.empty_run_start_ms = g_vr.empty_run_last_log_ms = now;
      vr_log("INFO",
             "empty run started: ticks submitted %s (after %d presented frames, shouldRender=%d, frontend state=%d, "
             "racing=%d)",
             eyes ? "with the last picture again" : "without a projection layer", g_vr.presented_frames,
             g_vr.frame_state.shouldRender ? 1 : 0, static_cast<int>(game_state), racing);
    }
    ++g_vr.empty_run_ticks;
    if (now - g_vr.empty_run_last_log_ms >= 5000) {
      g_vr.empty_run_last_log_ms = now;
      vr_log("INFO", "empty run continuing: %d ticks, %.1f s so far (shouldRender=%d, frontend state=%d, racing=%d)",
             g_vr.empty_run_ticks, seconds_since(g_vr.empty_run_start_ms), g_vr.frame_state.shouldRender ? 1 : 0,
             static_cast<int>(game_state), racing);
    }
  }
  return more;
}

// Tears everything down from the dependents to the owners: GPU work, Vulkan objects, swapchains,
// spaces, the open frame, the session and at last the instance. The cleared instance makes a
// second call return at once.
void vr_shutdown() {
  if (!g_vr.instance) return;
  if (g_vr.empty_run_ticks)
    vr_log("INFO", "empty run still open at shutdown: %d ticks in %.1f s", g_vr.empty_run_ticks,
           seconds_since(g_vr.empty_run_start_ms));
  vr_log("INFO", "shutdown (frames with layer=%d, empty frames=%d)", g_vr.presented_frames, g_vr.empty_frames);

  // The GPU may still be working on submitted commands, and their buffers and images must not be
  // destroyed under it.
  if (g_vr.vk_device) vkDeviceWaitIdle(g_vr.vk_device);
  if (g_vr.command_pool) {
    if (g_vr.command_buffer) vkFreeCommandBuffers(g_vr.vk_device, g_vr.command_pool, 1, &g_vr.command_buffer);
    vkDestroyCommandPool(g_vr.vk_device, g_vr.command_pool, nullptr);
  }
  g_vr.command_buffer = VK_NULL_HANDLE;
  g_vr.command_pool = VK_NULL_HANDLE;

  vr_quads_destroy();
  vr_eyes_release();

  // Needs the old view count, which is therefore reset only after the loop. The array may be null
  // if setup stopped early.
  for (uint32_t i = 0; g_vr.eye_swapchains && i < g_vr.view_count; ++i)
    if (g_vr.eye_swapchains[i]) xrDestroySwapchain(g_vr.eye_swapchains[i]);
  SDL_free(g_vr.eye_swapchains);
  SDL_free(g_vr.view_configs);
  g_vr.eye_swapchains = nullptr;
  g_vr.view_configs = nullptr;
  g_vr.view_count = 0;
  if (g_vr.local_space) xrDestroySpace(g_vr.local_space);
  if (g_vr.view_space) xrDestroySpace(g_vr.view_space);
  g_vr.local_space = g_vr.view_space = XR_NULL_HANDLE;

  // Closes the frame left open by a shutdown between xrBeginFrame and xrEndFrame, without layers.
  // A failure is only logged, because the teardown has to go on.
  if (g_vr.frame_open && g_vr.session) {
    XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
    end.displayTime = g_vr.frame_state.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    const XrResult r = xrEndFrame(g_vr.session, &end);
    if (XR_FAILED(r))
      vr_log("WARN", "vr_shutdown(): closing the still-open frame failed (XrResult=%d); continuing",
             static_cast<int>(r));
    g_vr.frame_open = false;
  }

  if (g_vr.session && vr_session_running(&g_vr.tracker) && !vr_session_is_ending(&g_vr.tracker)) {
    bool requested = true;
    // When the claim is refused no second request is sent, but the wait below still runs, since
    // requested starts as true.
    if (vr_session_claim_exit_request(&g_vr.tracker)) {
      const XrResult r = xrRequestExitSession(g_vr.session);
      vr_log(XR_FAILED(r) ? "WARN" : "INFO", "xrRequestExitSession -> XrResult=%d", static_cast<int>(r));
      requested = XR_SUCCEEDED(r);
    }
    if (requested) {
      const uint64_t start = SDL_GetTicks();
      // Polling is what ends the session here: vr_poll_events() calls xrEndSession when the
      // tracker asks for it. The wait also stops on a failure, shown by the exit status, or after
      // 2 seconds if the runtime stays silent.
      while (vr_session_running(&g_vr.tracker) && g_vr.exit_status == 0 && SDL_GetTicks() - start < 2000) {
        vr_poll_events();
        if (!vr_session_running(&g_vr.tracker)) break;
        SDL_Delay(10);
      }
      if (vr_session_running(&g_vr.tracker))
        vr_log("WARN", "the runtime did not report STOPPING within %d ms; destroying the session directly", 2000);
      else
        vr_log("INFO", "session ended after %llu ms", static_cast<unsigned long long>(SDL_GetTicks() - start));
    }
  }

  // The action set goes while its instance still exists; the session and then the instance follow,
  // children before parent.
  vr_input_destroy();
  if (g_vr.session) xrDestroySession(g_vr.session);
  g_vr.session = XR_NULL_HANDLE;
  xrDestroyInstance(g_vr.instance);
  g_vr.instance = XR_NULL_HANDLE;
  vr_session_reset();
}
