// The editor interface's entry points (editor/zantor_editor.h), the editor
// library's own entry as main is the program's: the wiring at boot, the
// record checks, the result codes and last-error text, the thread rules and
// the core's states. The work behind the calls is in editor_render, the
// overlay state, the editor view and the reference mesh.
#define SDL_MAIN_HANDLED 1
#include <SDL3/SDL_assert.h>
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_main.h>
#include <SDL3/SDL_thread.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/hooks.h"
#include "editor/editor_overlay.h"
#include "editor/editor_render.h"
#include "editor/editor_view.h"
#include "editor/reference_mesh.h"
#include "editor/zantor_editor.h"
#include "track/track_stage.h"

// Records cross the interface as raw bytes through memcpy, with no swapping of fields, so a build
// with another byte order must fail here rather than misread sizes and versions.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the interface's records are little-endian");

namespace {

// Bootstrap moves NONE to BOOTSTRAPPED. Init goes through INITIALISING to INITIALISED or
// INIT_FAILED, Shutdown returns either of those to BOOTSTRAPPED, and Teardown goes back to NONE.
// Each entry point tests this state before it changes anything.
enum tCoreState : uint32_t {
  CORE_NONE = 0,
  CORE_BOOTSTRAPPED = 1,
  // Held only while ZantorEd_Init is past its checks. Another thread that calls in meanwhile is
  // refused: lifecycle calls as out of order or on the wrong thread, the rest as not initialised.
  CORE_INITIALISING = 2,
  CORE_INITIALISED = 3,
  CORE_INIT_FAILED = 4,  // owned by the worker that failed
};

// The largest count one call accepts: 256 runs, 257 is refused as a whole rather than cut down.
constexpr uint32_t MAX_STUNT_TICKS = 256;
// Includes the terminator, so a longer message is cut to 511 characters.
constexpr size_t LAST_ERROR_SIZE = 512;
// Counts the terminator: a root of 259 characters passes and one of 260 is refused.
constexpr uint32_t ASSET_ROOT_LIMIT = 260;

// The state and the thread ids may be read from both threads (a host asking
// for the last error, a call made on the wrong thread); everything else
// belongs to the thread the rules give it.
std::atomic<uint32_t> s_uiCoreState{CORE_NONE};
// 0 until the first successful bootstrap. Teardown leaves it set, so a later bootstrap has to come
// from the same thread.
std::atomic<SDL_ThreadID> s_ullBootstrapThreadId{0};
// 0 while no worker owns the core. ZantorEd_Init stores it before the state becomes INITIALISED or
// INIT_FAILED, so a reader that sees either state also finds its owner here.
std::atomic<SDL_ThreadID> s_ullWorkerThreadId{0};
// Set once this code holds a reference on SDL's video subsystem, so that teardown gives back just
// that one.
bool s_bBootstrapStartedVideo = false;
// An owned strdup copy, so the host's string may go away after ZantorEd_Init. It is freed by
// shutdown or by the next init, and serves as the fallback root of ZantorEd_LoadTrack.
char* s_szAssetRoot = nullptr;
// Handed to each track load. It changes after a renderer switch or a settings change only when
// that succeeded, so a failed switch does not affect the next load.
uint32_t s_uiPreferredRenderer = ZANTOR_ED_RENDERER_GPU;
uint32_t s_uiAllowSoftwareFallback = 0;
uint32_t s_uiSceneState = ZANTOR_ED_SCENE_NONE;
// Names the current scene contents. It advances on a load, a failed load, an unload, an init and a
// shutdown, which makes geometry sizes a host queried earlier recognisably stale.
uint32_t s_uiEpoch = 0;
// Advances on successful loads only, and shutdown does not reset it. From epoch 5 and counter 2, a
// good load gives 6 and 3, while a load that fails in staging gives 6 and 2.
uint32_t s_uiLoadCounter = 0;
// Each thread has its own last-error text: a call that arrives on the wrong
// thread reports there and never writes into the text the worker is using.
thread_local char s_szLastError[LAST_ERROR_SIZE] = "";
// Owns the staged data of the loaded track. It is freed when the scene is dropped, when another
// track replaces it, and at shutdown.
tTrackStage s_sStage = {};
// A cache of the extracted geometry, usable only while its uiEpoch equals s_uiEpoch;
// ensure_geometry is the one place that fills it.
tEditorGeometry s_sGeometry = {};

// Counters that never read 0: after 0xFFFFFFFF comes 1.
void advance(uint32_t* counter) {
  ++*counter;
  if (*counter == 0) *counter = 1;
}

// Called first by each entry point except ZantorEd_GetLastError, so that text from an earlier call
// on this thread is not taken for the result of the current one.
void clear_error() { s_szLastError[0] = '\0'; }

// The attribute makes the compiler check the arguments, from the third on, against the format
// string in the second.
uint32_t fail(uint32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Writes this thread's text and hands the code back, so a caller can report and return in one
// statement. No argument may point into s_szLastError, because vsnprintf must not read from the
// buffer it writes.
uint32_t fail(uint32_t code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(s_szLastError, sizeof s_szLastError, format, args);
  va_end(args);
  return code;
}

SDL_ThreadID current_thread() { return SDL_GetCurrentThreadID(); }

// The bootstrap thread: the one an earlier bootstrap recorded, else SDL's
// main thread.
bool on_bootstrap_thread() {
  const SDL_ThreadID recorded = s_ullBootstrapThreadId.load();
  return recorded ? current_thread() == recorded : SDL_IsMainThread();
}

// One report site of SDL's assertion handler (SDL keeps the records it was
// given, so each site has its own).
#define ASSERT_SITE(condition_text)                                                      \
  ([]() -> SDL_AssertData* {                                                             \
    static SDL_AssertData site = {false, 0, condition_text, nullptr, 0, nullptr, nullptr}; \
    return &site;                                                                        \
  }())

// A call on the wrong thread: reported through SDL's assertion handler (a
// "retry" answer reports again, "break" stops in the debugger), then
// refused.
uint32_t wrong_thread(SDL_AssertData* site, const char* function, int line, const char* message) {
  // Only a "retry" answer goes round again; every other answer leaves the loop.
  for (;;) {
    const SDL_AssertState answer = SDL_ReportAssertion(site, function, __FILE__, line);
    if (answer == SDL_ASSERTION_RETRY) continue;
    // When the debugger lets the program continue, the call is still refused below.
    if (answer == SDL_ASSERTION_BREAK) SDL_TriggerBreakpoint();
    break;
  }
  // The text goes through "%s" so that a percent sign in it would not be read as a format.
  return fail(ZANTOR_ED_WRONG_THREAD, "%s", message);
}

// The checks of every call after the lifecycle ones: an initialised core,
// called on its render worker. 0 lets the call go on.
uint32_t facade_checks() {
  // The state comes before the thread, because the worker id only names an owner once the core is
  // initialised. A call after shutdown therefore gets "not initialized" and raises no assertion.
  if (s_uiCoreState.load() != CORE_INITIALISED) return fail(ZANTOR_ED_NOT_INITIALIZED, "zantor-core is not initialized");
  if (current_thread() != s_ullWorkerThreadId.load())
    return wrong_thread(ASSERT_SITE("bOnWorker"), "zantor_ed_require_worker", __LINE__,
                        "rendering facade call made off the render worker");
  // Callers use the result as a condition and go on when it is false, so ZANTOR_ED_OK has to stay
  // 0.
  return ZANTOR_ED_OK;
}

// A record's version first, then its size against the version's.
uint32_t check_record(const void* record, const char* type, uint32_t version, uint32_t size) {
  // The records passed here begin with uiSize and then uiVersion. Only these eight bytes are read
  // before the record is accepted, so a record shorter than the expected one is not read past its
  // end.
  uint32_t header[2];
  std::memcpy(header, record, sizeof header);
  // The expected size belongs to one version, so with another version the size comparison would
  // mean nothing.
  if (header[1] != version)
    return fail(ZANTOR_ED_UNSUPPORTED_VERSION, "%s version %u is unsupported; this core expects %u", type, header[1],
                version);
  // A larger record passes: callers copy only the bytes of the struct they know and ignore the
  // rest.
  if (header[0] < size)
    return fail(ZANTOR_ED_INVALID_ARGUMENT, "%s size %u is smaller than the v%u size %u", type, header[0], version,
                size);
  return ZANTOR_ED_OK;
}

// Goes with each advance of the epoch, so buffers of a scene that is gone are not kept until the
// next extraction.
void forget_geometry() { editor_geometry_release(&s_sGeometry); }

// The geometry of the current epoch, extracted when it is missing.
uint32_t ensure_geometry() {
  // Both tests are needed: an extraction has to exist, and it has to belong to the scene that is
  // loaded now.
  if (s_sGeometry.bValid && s_sGeometry.uiEpoch == s_uiEpoch) return ZANTOR_ED_OK;
  // The extractor writes its reason straight into the last-error text, so its code is returned as
  // it stands, without a call to fail().
  const int32_t result = extract_track_geometry(&s_sGeometry, s_szLastError, sizeof s_szLastError);
  if (result != 0) return static_cast<uint32_t>(result);
  // Stamped only after success. A failed extraction keeps no current epoch, and the next caller
  // tries again.
  s_sGeometry.uiEpoch = s_uiEpoch;
  return ZANTOR_ED_OK;
}

// Ends the current scene and leaves the given state behind: NONE for an unload, LOAD_FAILED for a
// failed load. The epoch advances even when nothing was loaded.
void drop_scene(uint32_t scene_state) {
  // Has to come first, while the stage and the geometry of the old scene still exist.
  editor_before_scene_drop();
  track_stage_free(&s_sStage);
  s_uiSceneState = scene_state;
  advance(&s_uiEpoch);
  forget_geometry();
}

// Turns a staging code into an interface code. The five ways a file's contents can be wrong become
// one result, and the staging message that load_track adds keeps the difference.
uint32_t stage_result(int32_t code) {
  switch (code) {
    case TRACK_STAGE_INVALID_ARGUMENT: return ZANTOR_ED_INVALID_ARGUMENT;
    case TRACK_STAGE_IO_FAILED: return ZANTOR_ED_IO_FAILURE;
    case TRACK_STAGE_TRUNCATED:
    case TRACK_STAGE_INVALID_SIZE:
    case TRACK_STAGE_INVALID_BACK_REFERENCE:
    case TRACK_STAGE_OUTPUT_OVERFLOW:
    case TRACK_STAGE_MALFORMED_TEXT: return ZANTOR_ED_MALFORMED_TRACK;
    case TRACK_STAGE_OUT_OF_MEMORY: return ZANTOR_ED_OUT_OF_MEMORY;
    // Any code without a case of its own is reported as a general failure.
    default: return ZANTOR_ED_FAILURE;
  }
}

// One field out of range refuses the whole record. The integer fields are unsigned, so an upper
// bound is enough for them. The float limits are inclusive: a draw distance of 0 or 1 and a LOD
// bias of -4 or 4 pass, while NaN and infinities do not.
bool graphics_settings_valid(const tEdGraphicsSettings& s) {
  return (s.uiRenderer == ZANTOR_ED_RENDERER_SOFTWARE || s.uiRenderer == ZANTOR_ED_RENDERER_GPU) &&
         s.uiAntiAliasing <= 3 && s.uiAnisotropy <= 3 && s.uiTextureFilter <= 2 && s.uiTrilinear <= 1 &&
         s.uiTransparentBorders <= 1 && std::isfinite(s.fDrawDistance) && s.fDrawDistance >= 0 &&
         s.fDrawDistance <= 1 && std::isfinite(s.fLodBias) && s.fLodBias >= -4 && s.fLodBias <= 4 &&
         s.uiHighResolution <= 1;
}

// For failures only: every code not named here becomes an invalid argument, and that would include
// REFERENCE_MESH_OK, so callers compare with it first.
uint32_t mesh_result(int32_t code) {
  if (code == REFERENCE_MESH_OUT_OF_MEMORY) return ZANTOR_ED_OUT_OF_MEMORY;
  if (code == REFERENCE_MESH_INVALID_VERSION) return ZANTOR_ED_UNSUPPORTED_VERSION;
  if (code == REFERENCE_MESH_IO_FAILED) return ZANTOR_ED_IO_FAILURE;
  return ZANTOR_ED_INVALID_ARGUMENT;
}

// Stages and loads a track: a failure of either drops the scene.
uint32_t load_track(const char* path, const char* document_root, const char* fallback_root) {
  // The argument checks, down to the absolute-path test, return without touching the scene: after
  // a bad argument the track that was loaded is still there.
  if (!path || !path[0] || !document_root || !document_root[0])
    return fail(ZANTOR_ED_INVALID_ARGUMENT, "track path and document asset root are required");
  // A null or empty fallback means the document root serves as both roots.
  const char* fallback = fallback_root && fallback_root[0] ? fallback_root : document_root;
  // The engine keeps its asset roots in fields of 260 bytes: a longer root
  // would be cut into another folder's name.
  if (std::strlen(document_root) >= ASSET_ROOT_LIMIT || std::strlen(fallback) >= ASSET_ROOT_LIMIT)
    return fail(ZANTOR_ED_INVALID_ARGUMENT, "asset roots must be shorter than %u characters", ASSET_ROOT_LIMIT);
  // Before the file is read: the loader would refuse the path only after
  // staging it, and a malformed file would be reported instead.
  if (!track_path_is_absolute(path)) return fail(ZANTOR_ED_INVALID_ARGUMENT, "track path must be absolute");
  // Staged into a local, so the stage of the current track stays whole until the new one has
  // loaded.
  tTrackStage fresh;
  track_stage_init(&fresh);
  char message[256];
  const int32_t staged = stage_track_file(path, &fresh, message, sizeof message);
  if (staged != TRACK_STAGE_OK) {
    // The old scene goes even though the loader has not run yet, so a host that sees this failure
    // has no earlier track left to draw.
    drop_scene(ZANTOR_ED_SCENE_LOAD_FAILED);
    return fail(stage_result(staged), "track staging failed: %s", message);
  }
  // Takes the renderer choices kept from init and later switches, and writes its reason directly
  // into the last-error text.
  const int32_t loaded = load_editor_track(path, &fresh, document_root, fallback, s_uiPreferredRenderer,
                                           s_uiAllowSoftwareFallback != 0, s_szLastError, sizeof s_szLastError);
  if (loaded != 0) {
    track_stage_free(&fresh);
    // The reason sits in the buffer that fail() is about to write, so it is copied out first;
    // formatting it from its own buffer would be undefined. The copy also outlasts anything
    // drop_scene might write there.
    char reason[LAST_ERROR_SIZE];
    std::snprintf(reason, sizeof reason, "%s", s_szLastError);
    drop_scene(ZANTOR_ED_SCENE_LOAD_FAILED);
    return fail(static_cast<uint32_t>(loaded), "%s", reason);
  }
  // Only now, with the new track loaded, may the old stage go.
  track_stage_free(&s_sStage);
  // A plain struct copy that hands over ownership. fresh must not be freed after this, or s_sStage
  // would point at released memory.
  s_sStage = fresh;
  s_uiSceneState = ZANTOR_ED_SCENE_LOADED;
  // Both counters move here, while drop_scene moves the epoch alone; a host can tell a new track
  // from a lost one by the load counter.
  advance(&s_uiEpoch);
  advance(&s_uiLoadCounter);
  forget_geometry();
  return ZANTOR_ED_OK;
}

}  // namespace

extern "C" {

// Takes the core from NONE to BOOTSTRAPPED. A repeated call still has its thread and record
// checked, then succeeds without wiring or starting video again, so a single teardown undoes any
// number of bootstraps.
ZANTOR_ED_API uint32_t ZantorEd_Bootstrap(const tZantorEdBootstrapInfo* pInfo) {
  clear_error();
  if (!on_bootstrap_thread())
    return wrong_thread(ASSERT_SITE("bOnMainThread"), "ZantorEd_Bootstrap", __LINE__,
                        "ZantorEd_Bootstrap must run on the main thread");
  if (!pInfo) return fail(ZANTOR_ED_INVALID_ARGUMENT, "ZantorEd_Bootstrap requires pInfo");
  if (uint32_t r = check_record(pInfo, "tZantorEdBootstrapInfo", ZANTOR_ED_BOOTSTRAP_INFO_VERSION,
                                sizeof(tZantorEdBootstrapInfo)))
    return r;
  tZantorEdBootstrapInfo info;
  std::memcpy(&info, pInfo, sizeof info);
  if (info.uiFlags != 0) return fail(ZANTOR_ED_INVALID_ARGUMENT, "tZantorEdBootstrapInfo.uiFlags must be zero");
  // Holds for every later state too, including while a worker has the core initialised.
  if (s_uiCoreState.load() != CORE_NONE) return ZANTOR_ED_OK;
  // The engine is wired as the game wires it, before the render worker
  // starts.
  install_engine_hooks();
  // With SDL_MAIN_HANDLED defined, SDL does not provide the program's main, so it has to be told
  // that startup is done before it is initialised.
  SDL_SetMainReady();
  // On failure the state stays NONE and no thread is recorded, so the host may call again.
  if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) return fail(ZANTOR_ED_FAILURE, "SDL video initialization failed: %s", SDL_GetError());
  s_bBootstrapStartedVideo = true;
  // Stored before the state: a thread that sees BOOTSTRAPPED can then already be compared with
  // this id, which is how ZantorEd_Init refuses the bootstrap thread.
  s_ullBootstrapThreadId.store(current_thread());
  s_uiCoreState.store(CORE_BOOTSTRAPPED);
  return ZANTOR_ED_OK;
}

// The last step of the lifecycle. It is refused in the three states that belong to a worker, a
// failed init included, until that worker has called ZantorEd_Shutdown.
ZANTOR_ED_API uint32_t ZantorEd_Teardown(void) {
  clear_error();
  if (!on_bootstrap_thread())
    return wrong_thread(ASSERT_SITE("bOnMainThread"), "ZantorEd_Teardown", __LINE__,
                        "ZantorEd_Teardown must run on the bootstrap thread");
  switch (s_uiCoreState.load()) {
    // With nothing bootstrapped there is nothing to undo, and the call counts as a success.
    case CORE_NONE: return ZANTOR_ED_OK;
    case CORE_BOOTSTRAPPED:
      // SDL counts the users of a subsystem, so this drops only the reference taken at bootstrap;
      // video that the host started itself stays up.
      if (s_bBootstrapStartedVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
      s_bBootstrapStartedVideo = false;
      s_ullWorkerThreadId.store(0);
      s_uiCoreState.store(CORE_NONE);
      return ZANTOR_ED_OK;
    default: return fail(ZANTOR_ED_OUT_OF_ORDER, "ZantorEd_Teardown requires worker shutdown first");
  }
}

// Makes the calling thread the render worker, the only one the scene calls accept afterwards. All
// checks come before the first change, so a refused call leaves the state and the settings as they
// were.
ZANTOR_ED_API uint32_t ZantorEd_Init(const tZantorEdInitInfo* pInfo) {
  clear_error();
  const SDL_ThreadID ullCurrentThread = current_thread();
  // Before any bootstrap the recorded id is 0, which matches no thread, and the call is then
  // refused by the state switch instead.
  if (ullCurrentThread == s_ullBootstrapThreadId.load())
    return wrong_thread(ASSERT_SITE("bOnWorkerThread"), "ZantorEd_Init", __LINE__,
                        "ZantorEd_Init must run on the render worker");
  switch (s_uiCoreState.load()) {
    case CORE_BOOTSTRAPPED: break;
    // The worker whose init failed may try again without a shutdown in between; other threads are
    // turned away.
    case CORE_INIT_FAILED:
      if (s_ullWorkerThreadId.load() != ullCurrentThread)
        return wrong_thread(ASSERT_SITE("s_ullWorkerThreadId == ullCurrentThread"), "ZantorEd_Init", __LINE__,
                            "failed initialization is owned by another worker");
      break;
    case CORE_INITIALISED:
      if (s_ullWorkerThreadId.load() == ullCurrentThread)
        return fail(ZANTOR_ED_OUT_OF_ORDER, "ZantorEd_Init has already succeeded");
      return wrong_thread(ASSERT_SITE("bOnWorkerThread"), "ZantorEd_Init", __LINE__,
                          "ZantorEd_Init called from a different worker");
    default: return fail(ZANTOR_ED_OUT_OF_ORDER, "ZantorEd_Init requires ZantorEd_Bootstrap");
  }
  if (!pInfo) return fail(ZANTOR_ED_INVALID_ARGUMENT, "ZantorEd_Init requires pInfo");
  if (uint32_t r = check_record(pInfo, "tZantorEdInitInfo", ZANTOR_ED_INIT_INFO_VERSION, sizeof(tZantorEdInitInfo)))
    return r;
  tZantorEdInitInfo info;
  std::memcpy(&info, pInfo, sizeof info);
  if (!info.szAssetRoot || !info.szAssetRoot[0])
    return fail(ZANTOR_ED_INVALID_ARGUMENT, "tZantorEdInitInfo.szAssetRoot is required");
  if (info.uiPreferredRenderer != ZANTOR_ED_RENDERER_SOFTWARE && info.uiPreferredRenderer != ZANTOR_ED_RENDERER_GPU)
    return fail(ZANTOR_ED_INVALID_ARGUMENT, "invalid preferred renderer %u", info.uiPreferredRenderer);
  if (info.uiAllowSoftwareFallback > 1)
    return fail(ZANTOR_ED_INVALID_ARGUMENT, "uiAllowSoftwareFallback must be zero or one");

  editor_reset_all();
  forget_geometry();
  // From here until the final store, calls from other threads are refused, so none can see
  // half-set settings.
  s_uiCoreState.store(CORE_INITIALISING);
  s_ullWorkerThreadId.store(ullCurrentThread);
  // Frees the copy of an earlier init. After a shutdown or a failed copy the pointer is null,
  // which free accepts.
  std::free(s_szAssetRoot);
  s_szAssetRoot = strdup(info.szAssetRoot);
  if (!s_szAssetRoot) {
    // The worker id stays set, so this thread alone can retry the init or release it with
    // ZantorEd_Shutdown.
    s_uiCoreState.store(CORE_INIT_FAILED);
    return fail(ZANTOR_ED_OUT_OF_MEMORY, "could not copy the configured asset root");
  }
  s_uiPreferredRenderer = info.uiPreferredRenderer;
  s_uiAllowSoftwareFallback = info.uiAllowSoftwareFallback;
  s_uiSceneState = ZANTOR_ED_SCENE_NONE;
  // The counter runs on across shutdown and init, so an epoch a host kept from an earlier session
  // does not match the new one.
  advance(&s_uiEpoch);
  // Has to be the last store, because facade_checks lets calls through as soon as it reads this
  // state.
  s_uiCoreState.store(CORE_INITIALISED);
  return ZANTOR_ED_OK;
}

// Undoes ZantorEd_Init, a failed one as well, and returns the core to BOOTSTRAPPED. After that any
// thread but the bootstrap one may become the worker.
ZANTOR_ED_API uint32_t ZantorEd_Shutdown(void) {
  clear_error();
  const SDL_ThreadID ullCurrentThread = current_thread();
  if (ullCurrentThread == s_ullBootstrapThreadId.load())
    return wrong_thread(ASSERT_SITE("bOnWorkerThread"), "ZantorEd_Shutdown", __LINE__,
                        "ZantorEd_Shutdown must run on the render worker");
  const uint32_t core = s_uiCoreState.load();
  if (core != CORE_INITIALISED && core != CORE_INIT_FAILED)
    return fail(ZANTOR_ED_OUT_OF_ORDER, "ZantorEd_Shutdown has no initialization to release");
  if (s_ullWorkerThreadId.load() != ullCurrentThread)
    return wrong_thread(ASSERT_SITE("s_ullWorkerThreadId == ullCurrentThread"), "ZantorEd_Shutdown", __LINE__,
                        "ZantorEd_Shutdown called from a different worker");
  editor_reset_all();
  forget_geometry();
  std::free(s_szAssetRoot);
  s_szAssetRoot = nullptr;
  // The renderer choices return to the values they have at program start.
  s_uiPreferredRenderer = ZANTOR_ED_RENDERER_GPU;
  s_uiAllowSoftwareFallback = 0;
  track_stage_free(&s_sStage);
  s_uiSceneState = ZANTOR_ED_SCENE_NONE;
  advance(&s_uiEpoch);
  // Cleared before the state changes: once the core reads BOOTSTRAPPED, another worker may init
  // and store its own id, which a later clear would wipe out.
  s_ullWorkerThreadId.store(0);
  s_uiCoreState.store(CORE_BOOTSTRAPPED);
  return ZANTOR_ED_OK;
}

// Returns the availability value itself, not a result code, so a refused call reads as 0; the
// last-error text tells that from a true 0.
ZANTOR_ED_API uint32_t ZantorEd_QueryRenderers(void) {
  clear_error();
  if (facade_checks()) return 0;
  return editor_renderer_availability();
}

ZANTOR_ED_API uint32_t ZantorEd_SetRenderer(uint32_t uiRenderer) {
  clear_error();
  if (uint32_t r = facade_checks()) return r;
  if (uiRenderer != ZANTOR_ED_RENDERER_SOFTWARE && uiRenderer != ZANTOR_ED_RENDERER_GPU)
    return fail(ZANTOR_ED_INVALID_ARGUMENT, "invalid renderer %u", uiRenderer);
  const int32_t result = switch_renderer(uiRenderer, s_szLastError, sizeof s_szLastError);
  // Remembered for the next track load, and only once the switch has worked.
  if (result == 0) s_uiPreferredRenderer = uiRenderer;
  return static_cast<uint32_t>(result);
}

ZANTOR_ED_API uint32_t ZantorEd_SetGraphicsSettings(const tEdGraphicsSettings* pSettings) {
  clear_error();
  if (uint32_t r = facade_checks()) return r;
  if (!pSettings) return fail(ZANTOR_ED_INVALID_ARGUMENT, "ZantorEd_SetGraphicsSettings requires pSettings");
  if (uint32_t r = check_record(pSettings, "tEdGraphicsSettings", ZANTOR_ED_GRAPHICS_SETTINGS_VERSION,
                                sizeof(tEdGraphicsSettings)))
    return r;
  tEdGraphicsSettings settings;
  std::memcpy(&settings, pSettings, sizeof settings);
  if (!graphics_settings_valid(settings)) return fail(ZANTOR_ED_INVALID_ARGUMENT, "invalid editor graphics settings");
  const int32_t result = apply_graphics_settings(&settings, s_szLastError, sizeof s_szLastError);
  // The record names a renderer too, so success here changes the preferred one just as
  // ZantorEd_SetRenderer does.
  if (result == 0) s_uiPreferredRenderer = settings.uiRenderer;
  return static_cast<uint32_t>(result);
}

ZANTOR_ED_API uint32_t ZantorEd_LoadTrack(const char* szTrackPath, const char* szDocumentRoot) {
  clear_error();
  if (uint32_t r = facade_checks()) return r;
  // The fallback is the asset root given to ZantorEd_Init, which is known not to be empty.
  return load_track(szTrackPath, szDocumentRoot, s_szAssetRoot);
}

ZANTOR_ED_API uint32_t ZantorEd_LoadTrackWithFallback(const char* szTrackPath, const char* szDocumentRoot,
                                                      const char* szFallbackRoot) {
  clear_error();
  if (uint32_t r = facade_checks()) return r;
  // An empty or null fallback here falls back on the document root, not on the asset root from
  // ZantorEd_Init.
  return load_track(szTrackPath, szDocumentRoot, szFallbackRoot);
}

ZANTOR_ED_API uint32_t ZantorEd_UnloadTrack(void) {
  clear_error();
  if (uint32_t r = facade_checks()) return r;
  // Succeeds with no track loaded as well: it turns LOAD_FAILED back into NONE and advances the
  // epoch.
  drop_scene(ZANTOR_ED_SCENE_NONE);
  return ZANTOR_ED_OK;
}

ZANTOR_ED_API uint32_t ZantorEd_SetCamera(const tEdCameraState* pCam) {
  clear_error();
  if (uint32_t r = facade_checks()) return r;
  if (!pCam) return fail(ZANTOR_ED_INVALID_ARGUMENT, "ZantorEd_SetCamera requires pCam");
  if (uint32_t r = check_record(pCam, "tEdCameraState", ZANTOR_ED_CAMERA_STATE_VERSION, sizeof(tEdCameraState)))
    return r;
  tEdCameraState camera;
  std::memcpy(&camera, pCam, sizeof camera);
  // A NaN or an infinity would spread through everything computed from the camera, so one bad
  // component refuses the whole record.
  if (!std::isfinite(camera.fX) || !std::isfinite(camera.fY) || !std::isfinite(camera.fZ) ||
      !std::isfinite(camera.fYawDegrees) || !std::isfinite(camera.fPitchDegrees))
    return fail(ZANTOR_ED_INVALID_ARGUMENT, "camera position and angles must be finite");
  return static_cast<uint32_t>(editor_camera_set(&camera, s_szLastError, sizeof s_szLastError));
}

ZANTOR_ED_API uint32_t ZantorEd_AdvanceStunt(uint32_t uiTicks) {
  clear_error();
  if (uint32_t r = facade_checks()) return r;
  if (s_uiSceneState != ZANTOR_ED_SCENE_LOADED) return fail(ZANTOR_ED_NO_SCENE, "there is no stunt scene to advance");
  if (uiTicks > MAX_STUNT_TICKS)
    return fail(ZANTOR_ED_INVALID_ARGUMENT, "stunt tick count %u exceeds the per-call limit %u", uiTicks,
                MAX_STUNT_TICKS);
  // Zero ticks succeed without extracting geometry, but only with a loaded scene, since the scene
  // test comes first.
  if (uiTicks == 0) return ZANTOR_ED_OK;
  // Done before the stunts move: if the extraction fails, no tick has run.
  if (uint32_t r = ensure_geometry()) return r;
  editor_advance(uiTicks);
  return ZANTOR_ED_OK;
}

ZANTOR_ED_API uint32_t ZantorEd_RenderRGBA8(uint8_t* pPixels, uint32_t uiBufferSize, uint32_t uiRowStride,
                                            uint32_t uiWidth, uint32_t uiHeight, uint32_t uiFlags) {
  clear_error();
  if (uint32_t r = facade_checks()) return r;
  // Sizes and strides are taken as signed 32-bit values: one of 2^31 or
  // more is refused, never wrapped.
  const int64_t stride = static_cast<int32_t>(uiRowStride), size = static_cast<int32_t>(uiBufferSize);
  // Computed in 64 bits, where even the largest height times the largest stride fits; in 32 bits
  // the product could wrap to a small number and pass.
  const int64_t rows = static_cast<int64_t>(uiHeight) * stride;
  // For 640 by 480 the stride must be at least 2560, and with that stride the buffer must hold
  // 2560 * 480 = 1228800 bytes. A longer stride is allowed as padding, but the last row is then
  // counted at full stride too.
  const bool valid = uiWidth < (1u << 30) && uiFlags == 0 && uiWidth != 0 && uiHeight != 0 && pPixels &&
                     stride >= 4 * static_cast<int64_t>(uiWidth) && rows < (int64_t{1} << 32) && rows <= size;
  if (!valid) return fail(ZANTOR_ED_INVALID_ARGUMENT, "invalid RGBA8 render buffer contract");
  // Tested after the buffer, so a bad buffer is reported as such even when no scene is loaded.
  if (s_uiSceneState != ZANTOR_ED_SCENE_LOADED) return fail(ZANTOR_ED_NO_SCENE, "there is no renderable scene");
  return static_cast<uint32_t>(
      render_editor_scene(pPixels, uiBufferSize, uiRowStride, uiWidth, uiHeight, s_szLastError, sizeof s_szLastError));
}

ZANTOR_ED_API uint32_t ZantorEd_SetOverlayState(const tEdOverlayState* pState) {
  clear_error();
  if (uint32_t r = facade_checks()) return r;
  if (!pState) return fail(ZANTOR_ED_INVALID_ARGUMENT, "ZantorEd_SetOverlayState requires pState");
  if (uint32_t r = check_record(pState, "tEdOverlayState", ZANTOR_ED_OVERLAY_STATE_VERSION, sizeof(tEdOverlayState)))
    return r;
  tEdOverlayState state;
  std::memcpy(&state, pState, sizeof state);
  // Unknown bits are refused rather than ignored, so a host learns that a flag it set has no
  // effect here.
  if (state.uiFlags & ~EDITOR_OVERLAY_DEFINED)
    return fail(ZANTOR_ED_INVALID_ARGUMENT, "tEdOverlayState.uiFlags 0x%08x sets bits API version %u does not define",
                state.uiFlags, 1u);
  // Comparing by size finds a stray high bit only while EDITOR_CLASS_MASK is an unbroken run of
  // low bits; a mask with gaps would need a bit test.
  if (state.uiClassMask > EDITOR_CLASS_MASK || state.uiHighlightClassMask > EDITOR_CLASS_MASK)
    return fail(ZANTOR_ED_INVALID_ARGUMENT, "tEdOverlayState class masks select surface classes beyond %u", 14u);
  // Designs 0 to 13 pass. The limit appears again in the message and the two have to change
  // together.
  if (state.uiTestCarDesign >= 14)
    return fail(ZANTOR_ED_INVALID_ARGUMENT, "tEdOverlayState.uiTestCarDesign %u is not below %u", state.uiTestCarDesign,
                14u);
  if (state.uiTestCarAiLine >= 4)
    return fail(ZANTOR_ED_INVALID_ARGUMENT, "tEdOverlayState.uiTestCarAiLine %u is not below %u", state.uiTestCarAiLine,
                4u);
  // Reached only when every field has passed, so a refused record leaves the previous overlay
  // state in force. No scene is needed.
  editor_overlay_set(&state);
  return ZANTOR_ED_OK;
}

ZANTOR_ED_API uint32_t ZantorEd_SetReferenceMesh(const tEdReferenceMesh* pMesh) {
  clear_error();
  if (uint32_t r = facade_checks()) return r;
  if (!pMesh) return fail(ZANTOR_ED_INVALID_ARGUMENT, "ZantorEd_SetReferenceMesh requires pMesh");
  if (uint32_t r = check_record(pMesh, "tEdReferenceMesh", ZANTOR_ED_REFERENCE_MESH_VERSION, sizeof(tEdReferenceMesh)))
    return r;
  // Records are read through copies: a host's record need not be aligned.
  tEdReferenceMesh mesh;
  std::memcpy(&mesh, pMesh, sizeof mesh);
  // Not initialised here: the callee has to leave a terminated string, empty if need be, whenever
  // it returns a failure.
  char message[256];
  const int32_t code = reference_mesh_replace(&mesh, message, sizeof message);
  if (code != REFERENCE_MESH_OK)
    return fail(mesh_result(code), "reference mesh replacement failed: %s%s%s", reference_mesh_result_name(code),
                message[0] ? ": " : "", message);
  return ZANTOR_ED_OK;
}

// Imports the file, puts its arrays into the placement record and sends the result through the
// same replacement as ZantorEd_SetReferenceMesh. Pointers, counts and the normals flag in
// pPlacement do not reach the final mesh.
ZANTOR_ED_API uint32_t ZantorEd_LoadReferenceObj(const char* szObjPath, const tEdReferenceMesh* pPlacement) {
  clear_error();
  if (uint32_t r = facade_checks()) return r;
  if (!szObjPath || !szObjPath[0]) return fail(ZANTOR_ED_INVALID_ARGUMENT, "ZantorEd_LoadReferenceObj requires szObjPath");
  tEdReferenceMesh mesh = {};
  char message[256];
  if (pPlacement) {
    if (uint32_t r = check_record(pPlacement, "tEdReferenceMesh", ZANTOR_ED_REFERENCE_MESH_VERSION,
                                  sizeof(tEdReferenceMesh)))
      return r;
    std::memcpy(&mesh, pPlacement, sizeof mesh);
    // The placement is the record ZantorEd_SetReferenceMesh takes, under
    // its rules, before the file is read.
    if (const int32_t code = reference_mesh_check_record(&mesh, message, sizeof message))
      return fail(mesh_result(code), "reference mesh replacement failed: %s%s%s", reference_mesh_result_name(code),
                  message[0] ? ": " : "", message);
  } else {
    // The record is otherwise all zero, and a scale of 0 would shrink the mesh to a point.
    mesh.fScale[0] = mesh.fScale[1] = mesh.fScale[2] = 1.0f;
  }
  tImportedMesh imported = {};
  int32_t code = import_obj(szObjPath, &imported, message, sizeof message);
  if (code != REFERENCE_MESH_OK)
    return fail(mesh_result(code), "reference OBJ import failed: %s%s%s", reference_mesh_result_name(code),
                message[0] ? ": " : "", message);
  // Needed when there was no placement: size and version are then still 0.
  mesh.uiSize = sizeof mesh;
  mesh.uiVersion = ZANTOR_ED_REFERENCE_MESH_VERSION;
  mesh.pVertices = imported.pVertices;
  mesh.uiVertexCount = imported.uiVertexCount;
  mesh.pIndices = imported.pIndices;
  mesh.uiIndexCount = imported.uiIndexCount;
  // Only the edges flag is kept from the placement. Whether there are normals depends on the
  // imported file, whatever the placement said.
  mesh.uiFlags = (mesh.uiFlags & ZANTOR_ED_MESH_EDGES) | (imported.bNormals ? ZANTOR_ED_MESH_HAS_NORMALS : 0);
  code = reference_mesh_replace(&mesh, message, sizeof message);
  // Released before the result is looked at, so both outcomes free the arrays. Nothing may use the
  // pointers in mesh after this line.
  imported_mesh_release(&imported);
  if (code != REFERENCE_MESH_OK)
    return fail(mesh_result(code), "reference mesh replacement failed: %s%s%s", reference_mesh_result_name(code),
                message[0] ? ": " : "", message);
  return ZANTOR_ED_OK;
}

// The first half of reading geometry: the host takes the counts and the epoch from here, allocates
// its arrays, then passes that epoch to ZantorEd_FillGeometry.
ZANTOR_ED_API uint32_t ZantorEd_QueryGeometrySizes(tEdGeometrySizes* pSizesOut) {
  clear_error();
  if (uint32_t r = facade_checks()) return r;
  if (!pSizesOut) return fail(ZANTOR_ED_INVALID_ARGUMENT, "ZantorEd_QueryGeometrySizes requires pSizesOut");
  // The output record is read as well: the host has to set its size and version before the call.
  if (uint32_t r = check_record(pSizesOut, "tEdGeometrySizes", ZANTOR_ED_GEOMETRY_SIZES_VERSION,
                                sizeof(tEdGeometrySizes)))
    return r;
  tEdGeometrySizes sizes = {};
  sizes.uiSize = sizeof sizes;
  sizes.uiVersion = ZANTOR_ED_GEOMETRY_SIZES_VERSION;
  sizes.uiEpoch = s_uiEpoch;
  sizes.uiLoadCounter = s_uiLoadCounter;
  sizes.uiSceneState = s_uiSceneState;
  // A failed extraction reports no geometry (its reason stays in the
  // last-error text).
  if (s_uiSceneState == ZANTOR_ED_SCENE_LOADED && ensure_geometry() == ZANTOR_ED_OK) {
    // These counts stay 0 without a loaded scene or after a failed extraction, and the call still
    // succeeds.
    sizes.uiVertexCount = s_sGeometry.uiVertexCount;
    sizes.uiIndexCount = s_sGeometry.uiIndexCount;
    sizes.uiPrimitiveCount = s_sGeometry.uiPrimitiveCount;
    sizes.uiMaterialCount = s_sGeometry.uiMaterialCount;
  }
  // The element sizes are filled in for every scene state, so a host can compare them with its own
  // structs before any track is loaded.
  sizes.uiVertexSize = sizeof(tEdVertex);
  sizes.uiPrimitiveSize = sizeof(tEdPrimitive);
  sizes.uiMaterialSize = sizeof(tEdMaterial);
  std::memcpy(pSizesOut, &sizes, sizeof sizes);
  return ZANTOR_ED_OK;
}

ZANTOR_ED_API uint32_t ZantorEd_QueryTowerCount(uint32_t* puiCountOut) {
  clear_error();
  if (uint32_t r = facade_checks()) return r;
  if (!puiCountOut) return fail(ZANTOR_ED_INVALID_ARGUMENT, "ZantorEd_QueryTowerCount requires puiCountOut");
  if (s_uiSceneState != ZANTOR_ED_SCENE_LOADED) return fail(ZANTOR_ED_NO_SCENE, "there is no tower scene");
  const uint32_t count = static_cast<uint32_t>(editor_tower_count());
  std::memcpy(puiCountOut, &count, sizeof count);
  return ZANTOR_ED_OK;
}

ZANTOR_ED_API uint32_t ZantorEd_QueryTower(uint32_t uiIndex, tEdTowerInfo* pInfoOut) {
  clear_error();
  if (uint32_t r = facade_checks()) return r;
  if (!pInfoOut) return fail(ZANTOR_ED_INVALID_ARGUMENT, "ZantorEd_QueryTower requires pInfoOut");
  if (uint32_t r = check_record(pInfoOut, "tEdTowerInfo", ZANTOR_ED_TOWER_INFO_VERSION, sizeof(tEdTowerInfo)))
    return r;
  if (s_uiSceneState != ZANTOR_ED_SCENE_LOADED) return fail(ZANTOR_ED_NO_SCENE, "there is no tower scene");
  const uint32_t count = static_cast<uint32_t>(editor_tower_count());
  // With three towers the indices 0 to 2 pass; with none, every index is refused.
  if (uiIndex >= count)
    return fail(ZANTOR_ED_INVALID_ARGUMENT, "tower index %u is not below tower count %u", uiIndex, count);
  // Built in a local and copied out at the end, so a refused call leaves the host's record as it
  // was.
  tEdTowerInfo info = {};
  info.uiSize = sizeof info;
  info.uiVersion = ZANTOR_ED_TOWER_INFO_VERSION;
  editor_tower(static_cast<int32_t>(uiIndex), &info.iChunk, info.fPosition, info.fChunkCentre);
  std::memcpy(pInfoOut, &info, sizeof info);
  return ZANTOR_ED_OK;
}

// Copies the geometry into the host's arrays all or nothing: every check comes before the first
// copy. Capacities count elements, not bytes.
ZANTOR_ED_API uint32_t ZantorEd_FillGeometry(uint32_t uiEpoch, tEdVertex* pVertices, uint32_t uiVertexCapacity,
                                             uint32_t* pIndices, uint32_t uiIndexCapacity,
                                             tEdPrimitive* pPrimitives, uint32_t uiPrimitiveCapacity,
                                             tEdMaterial* pMaterials, uint32_t uiMaterialCapacity) {
  clear_error();
  if (uint32_t r = facade_checks()) return r;
  if (s_uiSceneState != ZANTOR_ED_SCENE_LOADED) return fail(ZANTOR_ED_NO_SCENE, "there is no geometry scene");
  // The track may have changed since the sizes were queried, and the host's arrays would then be
  // sized for another scene.
  if (uiEpoch != s_uiEpoch)
    return fail(ZANTOR_ED_STALE_EPOCH, "geometry epoch %u is stale; current epoch is %u", uiEpoch, s_uiEpoch);
  if (uint32_t r = ensure_geometry()) return r;
  const tEditorGeometry& g = s_sGeometry;
  // A null array is accepted where the scene has no elements of that kind.
  if ((g.uiVertexCount && !pVertices) || (g.uiIndexCount && !pIndices) || (g.uiPrimitiveCount && !pPrimitives) ||
      (g.uiMaterialCount && !pMaterials))
    return fail(ZANTOR_ED_INVALID_ARGUMENT, "ZantorEd_FillGeometry requires every buffer the scene needs");
  // The message gives all four counts, so the host can correct every array at once.
  if (uiVertexCapacity < g.uiVertexCount || uiIndexCapacity < g.uiIndexCount ||
      uiPrimitiveCapacity < g.uiPrimitiveCount || uiMaterialCapacity < g.uiMaterialCount)
    return fail(ZANTOR_ED_BUFFERS_TOO_SMALL, "geometry needs %u vertices, %u indices, %u primitives, and %u materials",
                g.uiVertexCount, g.uiIndexCount, g.uiPrimitiveCount, g.uiMaterialCount);
  // The count is tested because the pointers may be null when it is 0, and memcpy does not allow
  // null even for zero bytes.
  if (g.uiVertexCount) std::memcpy(pVertices, g.pVertices, sizeof(tEdVertex) * g.uiVertexCount);
  if (g.uiIndexCount) std::memcpy(pIndices, g.pIndices, sizeof(uint32_t) * g.uiIndexCount);
  if (g.uiPrimitiveCount) std::memcpy(pPrimitives, g.pPrimitives, sizeof(tEdPrimitive) * g.uiPrimitiveCount);
  if (g.uiMaterialCount) std::memcpy(pMaterials, g.pMaterials, sizeof(tEdMaterial) * g.uiMaterialCount);
  return ZANTOR_ED_OK;
}

// Leaves the text in place, so it can be read repeatedly. The pointer is to the calling thread's
// own buffer, which the next interface call on that thread clears.
ZANTOR_ED_API const char* ZantorEd_GetLastError(void) {
  // While the core is initialised, other threads get this fixed text even if their own buffer
  // holds a message; in the other states each thread reads its own.
  if (s_uiCoreState.load() == CORE_INITIALISED && current_thread() != s_ullWorkerThreadId.load())
    return "ZantorEd_GetLastError called off the render worker";
  return s_szLastError;
}

}  // extern "C"
