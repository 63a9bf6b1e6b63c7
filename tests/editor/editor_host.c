/*
 * A track editor of our own, in plain C, that embeds the engine through
 * libzantor_editor.so and its header alone: it bootstraps on its main thread,
 * initialises on a render worker thread and drives the interface's tables
 * (record sizes and versions, states, results and messages, wrong threads),
 * queries a generated track, renders it in software and exports its
 * geometry.
 *
 *   editor_host DATA_ROOT OUT_DIR
 *
 * DATA_ROOT holds DIDUDAR and TRACKS as zantor-mkdata writes them; OUT_DIR
 * receives the rendered pictures (PPM). Exit status 0 when every check
 * passed.
 */
#define _POSIX_C_SOURCE 200809L
#include <SDL3/SDL_assert.h>
#include <SDL3/SDL_thread.h>
#include <dlfcn.h>
#include <errno.h>
#include <math.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "editor/zantor_editor.h"

/* The software picture of the render check; a change of it is a change of
 * what the editor shows: look at editor_view.ppm before updating it. */
#define GOLDEN_VIEW_HASH 0xb60423e4a2594e95ull

/* Raised from the main thread, the worker and the short-lived threads without a lock. That works
   because the main thread waits while a job runs, so two threads do not count at the same time. */
static int failures = 0;
/* Filled in by main before the worker starts and only read afterwards. data_folder is data_root
   with a folder name added, hence its larger size. */
static char data_root[1024], data_folder[1200], out_dir[1024];

/* Reports and counts, then returns: a failed check does not stop the run, so the checks after it
   are still made and one run can show several failures. */
static void failed(const char* file, int line, const char* format, ...) {
  va_list args;
  fprintf(stderr, "%s:%d: FAILED: ", file, line);
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  fputc('\n', stderr);
  ++failures;
}

/* The do/while makes the macro a single statement, usable under an if without braces. The message
   arguments are evaluated only when the condition is false. */
#define CHECK(condition, ...) \
  do {                        \
    if (!(condition)) failed(__FILE__, __LINE__, __VA_ARGS__); \
  } while (0)

/* A call's result, and the last-error text when it names one. */
static void check_result(const char* file, int line, const char* what, uint32_t result, uint32_t expected,
                         const char* text) {
  /* The call under test has already run, as an argument of this function, so the text read here is
     the one it left. The text is compared only when the result was right, and a null text skips
     the comparison. */
  const char* error = ZantorEd_GetLastError();
  if (result != expected) failed(file, line, "%s gave %u, expected %u (%s)", what, result, expected, error);
  else if (text && strcmp(error, text) != 0) failed(file, line, "%s said \"%s\", expected \"%s\"", what, error, text);
}
/* The call is evaluated once; its source text becomes the name printed in a failure. */
#define EXPECT_RESULT(call, expected, text) check_result(__FILE__, __LINE__, #call, (call), (expected), (text))

/* ---- the assertion handler: records every report, answers "ignore" ---- */

static int assertion_count = 0;
/* Copies of the last report's strings, so that they can be compared after the handler has
   returned. snprintf cuts anything longer than 127 characters. */
static char assertion_condition[128], assertion_function[128];

/* Answering "ignore" lets the library continue past the failed assertion, so the call returns its
   result code and both the report and the code can be checked. */
static SDL_AssertState SDLCALL record_assertion(const SDL_AssertData* data, void* user) {
  (void)user;
  ++assertion_count;
  snprintf(assertion_condition, sizeof assertion_condition, "%s", data->condition ? data->condition : "");
  snprintf(assertion_function, sizeof assertion_function, "%s", data->function ? data->function : "");
  return SDL_ASSERTION_IGNORE;
}

/* A wrong-thread call: result 15, one report with its condition and function. */
static void check_wrong_thread(const char* file, int line, const char* what, uint32_t result, const char* condition,
                               const char* function, int reports_before) {
  if (result != ZANTOR_ED_WRONG_THREAD) failed(file, line, "%s gave %u, expected 15", what, result);
  /* Exactly one more report is required: a call that reports nothing fails here, and so does one
     that reports twice. The recorded strings are compared only when the count is right, since
     otherwise they may belong to another report. */
  if (assertion_count != reports_before + 1)
    failed(file, line, "%s made %d assertion reports", what, assertion_count - reports_before);
  else if (strcmp(assertion_condition, condition) != 0 || strcmp(assertion_function, function) != 0)
    failed(file, line, "%s reported \"%s\" in %s", what, assertion_condition, assertion_function);
}
/* The count is saved in a statement of its own before the call. Passed as two arguments of one
   function, the count and the call could be evaluated in either order, and the count might then
   already include the new report. */
#define EXPECT_WRONG_THREAD(call, condition, function)                                       \
  do {                                                                                       \
    const int reports_before_ = assertion_count;                                             \
    const uint32_t result_ = (call);                                                         \
    check_wrong_thread(__FILE__, __LINE__, #call, result_, condition, function, reports_before_); \
  } while (0)

/* ---- the render worker: one thread that runs the jobs the main thread hands it ---- */

typedef void (*tJob)(void);
/* The hand-over between main and worker is a single slot: job_lock guards pending_job, job_done
   and worker_quit, and job_changed is signalled for changes in either direction. There is no
   queue, so a job must be finished before the next is posted, which on_worker sees to by waiting. */
static pthread_t worker;
static pthread_mutex_t job_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t job_changed = PTHREAD_COND_INITIALIZER;
static tJob pending_job = NULL;
static int job_done = 0, worker_quit = 0;

/* Lives for the whole run, so that the calls handed over by different on_worker calls all come
   from the same thread. The library ties itself to the thread that initialised it. */
static void* worker_main(void* unused) {
  (void)unused;
  pthread_mutex_lock(&job_lock);
  for (;;) {
    while (!pending_job && !worker_quit) pthread_cond_wait(&job_changed, &job_lock);
    /* The quit flag is looked at before the slot, so a job posted together with it would be
       dropped. main sets it only after its last on_worker call has returned. */
    if (worker_quit) break;
    tJob job = pending_job;
    /* The job runs with the lock released. pending_job stays set meanwhile; the loop does not look
       at it again until it has been cleared. */
    pthread_mutex_unlock(&job_lock);
    job();
    pthread_mutex_lock(&job_lock);
    /* Clearing the slot and raising job_done happen under one hold of the lock. Were the slot left
       filled, the loop would run the same job a second time. */
    pending_job = NULL;
    job_done = 1;
    pthread_cond_broadcast(&job_changed);
  }
  pthread_mutex_unlock(&job_lock);
  SDL_CleanupTLS(); /* a thread SDL did not make frees SDL's state itself */
  return NULL;
}

/* Hands a job to the worker and returns when it has finished, so jobs run strictly in the order
   main lists them and main may read what they wrote. It must not be called from within a job: the
   worker would wait for itself. */
static void on_worker(tJob job) {
  pthread_mutex_lock(&job_lock);
  pending_job = job;
  /* Reset under the same lock as the posting; otherwise the flag left by the previous job would
     end the wait below before this job had run. */
  job_done = 0;
  pthread_cond_broadcast(&job_changed);
  while (!job_done) pthread_cond_wait(&job_changed, &job_lock);
  pthread_mutex_unlock(&job_lock);
}

/* Runs a job on a thread of its own (neither main nor the worker). */
static void* run_job(void* job) {
  ((tJob)job)();
  SDL_CleanupTLS();
  return NULL;
}
/* Starts a new thread for the job and joins it before returning, so the job has a thread id that
   is neither main's nor the worker's, yet runs alongside no other test code. */
static void on_other_thread(tJob job) {
  pthread_t t;
  pthread_create(&t, NULL, run_job, (void*)job);
  pthread_join(t, NULL);
}

/* ---- records ---- */

static tZantorEdInitInfo init_info(uint32_t renderer, uint32_t fallback) {
  /* Gives a record the library accepts when the arguments are valid; the refusal tables then spoil
     single fields of it. The asset root points at the static data_folder, so the pointer stays
     good after the record is returned by value. */
  tZantorEdInitInfo info;
  memset(&info, 0, sizeof info);
  info.uiSize = sizeof info;
  info.uiVersion = ZANTOR_ED_INIT_INFO_VERSION;
  info.szAssetRoot = data_folder;
  info.uiPreferredRenderer = renderer;
  info.uiAllowSoftwareFallback = fallback;
  return info;
}

/* The resolution flag is passed on unchecked, which lets record_table ask for the refused value 2.
   Fields not named here stay zero. */
static tEdGraphicsSettings software_settings(uint32_t high_resolution) {
  tEdGraphicsSettings s;
  memset(&s, 0, sizeof s);
  s.uiSize = sizeof s;
  s.uiVersion = ZANTOR_ED_GRAPHICS_SETTINGS_VERSION;
  s.uiRenderer = ZANTOR_ED_RENDERER_SOFTWARE;
  s.fDrawDistance = 1.0f;
  s.uiHighResolution = high_resolution;
  return s;
}

/* The class mask 0x3FFF sets bits 0 to 13, one for each of the 14 surface classes, so by default
   none is filtered out. Callers without a selection pass -1 for both ends. */
static tEdOverlayState overlay_state(uint32_t flags, int32_t start, int32_t end) {
  tEdOverlayState o;
  memset(&o, 0, sizeof o);
  o.uiSize = sizeof o;
  o.uiVersion = ZANTOR_ED_OVERLAY_STATE_VERSION;
  o.uiFlags = flags;
  o.iSelectionStart = start;
  o.iSelectionEnd = end;
  o.uiClassMask = 0x3FFF;
  return o;
}

/* Tracks lie beside the data folder, so the path is built from data_root and not from data_folder.
   It is absolute only if DATA_ROOT was given as an absolute path, which the library demands of
   track paths. */
static void track_path(char* out, size_t size, const char* name) { snprintf(out, size, "%s/TRACKS/%s", data_root, name); }

/* FNV-1a in 64 bits: each byte is xored in first and the product then wraps modulo 2^64. A changed
   byte order or a changed alpha byte therefore changes the hash as well. */
static uint64_t fnv1a64(const uint8_t* data, size_t size) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
  return h;
}

/* Writes the red, green and blue bytes of each pixel and leaves out alpha, which PPM has no place
   for. A file that cannot be opened is passed over without a failure, since the pictures are for
   looking at and the checks work on the buffers. */
static void write_ppm(const char* name, const uint8_t* rgba, int width, int height) {
  char path[1400];
  snprintf(path, sizeof path, "%s/%s", out_dir, name);
  FILE* f = fopen(path, "wb");
  if (!f) return;
  fprintf(f, "P6\n%d %d\n255\n", width, height);
  for (int i = 0; i < width * height; ++i) fwrite(rgba + 4 * i, 1, 3, f);
  fclose(f);
}

/* Size of every picture drawn here: 320 x 200 pixels of 4 bytes, a stride of 1280 bytes and a
   buffer of 256000. */
#define W 320
#define H 200
/* frame_plain is drawn once by render_view without markers and is the baseline that render_markers
   and reference_mesh compare with, so render_view has to run before them. */
static uint8_t frame[W * H * 4], frame_plain[W * H * 4];

/* Counts pixels, not channels: a pixel whose red and green both changed counts once. Alpha is left
   out of the comparison. */
static int differing_pixels(const uint8_t* a, const uint8_t* b) {
  int n = 0;
  for (int i = 0; i < W * H; ++i) n += memcmp(a + 4 * i, b + 4 * i, 3) != 0;
  return n;
}

/* ---- the jobs ---- */

/* Before the bootstrap nothing can start. */
static void init_before_bootstrap(void) {
  /* main runs this job twice, before the first bootstrap and again after the teardown. The second
     run shows that a teardown takes the library back to the state in which Init is refused. */
  tZantorEdInitInfo info = init_info(1, 0);
  EXPECT_RESULT(ZantorEd_Init(&info), ZANTOR_ED_OUT_OF_ORDER, "ZantorEd_Init requires ZantorEd_Bootstrap");
}

static void bootstrap_off_main(void) {
  /* The record itself is valid, so the thread is the only thing wrong. The library is bootstrapped
     but not yet initialised at this point, and the last error can therefore be read from this
     thread. */
  tZantorEdBootstrapInfo info = {sizeof info, 1, 0};
  EXPECT_WRONG_THREAD(ZantorEd_Bootstrap(&info), "bOnMainThread", "ZantorEd_Bootstrap");
  CHECK(strcmp(ZantorEd_GetLastError(), "ZantorEd_Bootstrap must run on the main thread") == 0, "%s",
        ZantorEd_GetLastError());
  EXPECT_WRONG_THREAD(ZantorEd_Teardown(), "bOnMainThread", "ZantorEd_Teardown");
}

/* The init record's table, then the one good call; a second one is out of order. */
static void init_software(void) {
  /* Each row leads to one refusal. The first has both a short size and a wrong version and must be
     answered with the version message, which fixes the order of those two checks. */
  static const struct {
    uint32_t uiSize, uiVersion;
    int iRoot; /* 0 null, 1 empty, 2 the data folder */
    uint32_t uiRenderer, uiFallback, uiResult;
    const char* szText;
  } cases[] = {
      {4, 2, 2, 1, 0, 2, "tZantorEdInitInfo version 2 is unsupported; this core expects 1"},
      {16, 1, 2, 1, 0, 1, "tZantorEdInitInfo size 16 is smaller than the v1 size 24"},
      {24, 1, 0, 1, 0, 1, "tZantorEdInitInfo.szAssetRoot is required"},
      {24, 1, 1, 1, 0, 1, "tZantorEdInitInfo.szAssetRoot is required"},
      {24, 1, 2, 3, 0, 1, "invalid preferred renderer 3"},
      {24, 1, 2, 1, 2, 1, "uiAllowSoftwareFallback must be zero or one"},
  };
  EXPECT_RESULT(ZantorEd_Init(NULL), ZANTOR_ED_INVALID_ARGUMENT, "ZantorEd_Init requires pInfo");
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    tZantorEdInitInfo info = init_info(cases[i].uiRenderer, cases[i].uiFallback);
    info.uiSize = cases[i].uiSize;
    info.uiVersion = cases[i].uiVersion;
    info.szAssetRoot = cases[i].iRoot == 0 ? NULL : cases[i].iRoot == 1 ? "" : data_folder;
    EXPECT_RESULT(ZantorEd_Init(&info), cases[i].uiResult, cases[i].szText);
  }
  /* This call makes the worker the library's render thread; the later calls have to come from it
     until Shutdown. The same record given again is refused, so a host must shut down before it
     initialises anew. */
  tZantorEdInitInfo info = init_info(ZANTOR_ED_RENDERER_SOFTWARE, 0);
  EXPECT_RESULT(ZantorEd_Init(&info), ZANTOR_ED_OK, "");
  EXPECT_RESULT(ZantorEd_Init(&info), ZANTOR_ED_OUT_OF_ORDER, "ZantorEd_Init has already succeeded");
}

/* Called directly by main while the worker holds the initialisation. The reported function is the
   shared thread check and not the entry point that was called. */
static void facade_off_worker(void) {
  EXPECT_WRONG_THREAD(ZantorEd_SetRenderer(1), "bOnWorker", "zantor_ed_require_worker");
  /* QueryRenderers returns a mask and not a result code, so EXPECT_WRONG_THREAD does not fit and
     the reports are counted by hand. The refused answer is an empty mask. */
  int before = assertion_count;
  CHECK(ZantorEd_QueryRenderers() == 0, "QueryRenderers off the worker answered a mask");
  CHECK(assertion_count == before + 1, "QueryRenderers off the worker was not reported");
  CHECK(strcmp(ZantorEd_GetLastError(), "ZantorEd_GetLastError called off the render worker") == 0, "%s",
        ZantorEd_GetLastError());
}

/* Runs on a third thread while the worker holds the initialisation. Not being the main thread is
   not enough for Shutdown: the condition reported is the comparison with the id of the
   initialising thread. */
static void init_from_other_worker(void) {
  tZantorEdInitInfo info = init_info(1, 0);
  EXPECT_WRONG_THREAD(ZantorEd_Init(&info), "bOnWorkerThread", "ZantorEd_Init");
  EXPECT_WRONG_THREAD(ZantorEd_Shutdown(), "s_ullWorkerThreadId == ullCurrentThread", "ZantorEd_Shutdown");
}

/* Every record-taking call: null, an older or newer version, a short size. */
typedef uint32_t (*tRecordCall)(void* record);
/* These wrappers give calls with different parameter types one signature, so that record_table can
   hold them in a table. A void pointer converts to each record type without a cast in C. */
static uint32_t call_settings(void* r) { return ZantorEd_SetGraphicsSettings(r); }
static uint32_t call_camera(void* r) { return ZantorEd_SetCamera(r); }
static uint32_t call_overlay(void* r) { return ZantorEd_SetOverlayState(r); }
static uint32_t call_mesh(void* r) { return ZantorEd_SetReferenceMesh(r); }
static uint32_t call_sizes(void* r) { return ZantorEd_QueryGeometrySizes(r); }
static uint32_t call_tower(void* r) { return ZantorEd_QueryTower(0, r); }

/* Runs after Init and before any track is loaded, so the refusals here do not depend on a scene.
   The last call leaves the library without a reference mesh. */
static void record_table(void) {
  static const struct {
    const char* szType;
    tRecordCall call;
    uint32_t uiVersion, uiSize;
    const char* szNull;
  } records[] = {
      {"tEdGraphicsSettings", call_settings, 2, 44, "ZantorEd_SetGraphicsSettings requires pSettings"},
      {"tEdCameraState", call_camera, 1, 28, "ZantorEd_SetCamera requires pCam"},
      {"tEdOverlayState", call_overlay, 3, 36, "ZantorEd_SetOverlayState requires pState"},
      {"tEdReferenceMesh", call_mesh, 1, 104, "ZantorEd_SetReferenceMesh requires pMesh"},
      {"tEdGeometrySizes", call_sizes, 1, 48, "ZantorEd_QueryGeometrySizes requires pSizesOut"},
      {"tEdTowerInfo", call_tower, 1, 36, "ZantorEd_QueryTower requires pInfoOut"},
  };
  for (size_t i = 0; i < sizeof records / sizeof records[0]; ++i) {
    /* 32 words are 128 bytes, more than the largest record of the table (104), so a call that
       reads its whole record stays inside the buffer. */
    uint32_t buffer[32];
    char text[160];
    EXPECT_RESULT(records[i].call(NULL), ZANTOR_ED_INVALID_ARGUMENT, records[i].szNull);
    /* The version is tested before the size. */
    memset(buffer, 0, sizeof buffer);
    /* Size 4 is wrong too, so only a version check that comes first gives the expected text. For
       the camera record the buffer begins 4, 2 and the message says that version 2 is unsupported
       and 1 expected. */
    buffer[0] = 4;
    buffer[1] = records[i].uiVersion + 1;
    snprintf(text, sizeof text, "%s version %u is unsupported; this core expects %u", records[i].szType,
             records[i].uiVersion + 1, records[i].uiVersion);
    EXPECT_RESULT(records[i].call(buffer), ZANTOR_ED_UNSUPPORTED_VERSION, text);
    /* One word short with the right version: the camera record of 28 bytes is offered as 24. */
    buffer[0] = records[i].uiSize - 4;
    buffer[1] = records[i].uiVersion;
    snprintf(text, sizeof text, "%s size %u is smaller than the v%u size %u", records[i].szType,
             records[i].uiSize - 4, records[i].uiVersion, records[i].uiSize);
    EXPECT_RESULT(records[i].call(buffer), ZANTOR_ED_INVALID_ARGUMENT, text);
  }

  /* Both refusals share one message, so each attempt starts from a fresh valid record; a field
     still spoiled from the attempt before would hide whether the second is detected. */
  tEdGraphicsSettings s = software_settings(0);
  s.fLodBias = NAN;
  EXPECT_RESULT(ZantorEd_SetGraphicsSettings(&s), ZANTOR_ED_INVALID_ARGUMENT, "invalid editor graphics settings");
  s = software_settings(2);
  EXPECT_RESULT(ZantorEd_SetGraphicsSettings(&s), ZANTOR_ED_INVALID_ARGUMENT, "invalid editor graphics settings");
  /* The fields are size, version, x, y, z, yaw and pitch, so the infinite value is the height. */
  tEdCameraState c = {sizeof c, 1, 0, 0, INFINITY, 0, 0};
  EXPECT_RESULT(ZantorEd_SetCamera(&c), ZANTOR_ED_INVALID_ARGUMENT, "camera position and angles must be finite");
  static const struct {
    uint32_t uiFlags, uiClassMask, uiDesign, uiLine;
    const char* szText;
  } overlays[] = {
      {0x20, 0x3FFF, 0, 0, "tEdOverlayState.uiFlags 0x00000020 sets bits API version 1 does not define"},
      {0x4001, 0x3FFF, 0, 0, "tEdOverlayState.uiFlags 0x00004001 sets bits API version 1 does not define"},
      {1, 0x4000, 0, 0, "tEdOverlayState class masks select surface classes beyond 14"},
      {1, 0x3FFF, 14, 0, "tEdOverlayState.uiTestCarDesign 14 is not below 14"},
      {1, 0x3FFF, 0, 4, "tEdOverlayState.uiTestCarAiLine 4 is not below 4"},
  };
  for (size_t i = 0; i < sizeof overlays / sizeof overlays[0]; ++i) {
    tEdOverlayState o = overlay_state(overlays[i].uiFlags, -1, -1);
    o.uiClassMask = overlays[i].uiClassMask;
    o.uiTestCarDesign = overlays[i].uiDesign;
    o.uiTestCarAiLine = overlays[i].uiLine;
    EXPECT_RESULT(ZantorEd_SetOverlayState(&o), ZANTOR_ED_INVALID_ARGUMENT, overlays[i].szText);
  }
  /* The mesh copy takes exactly the 104 bytes of version 1. */
  tEdReferenceMesh m;
  memset(&m, 0, sizeof m);
  /* 28 words are 112 bytes, so the buffer really is as long as the size it declares. For the other
     records this table tries only sizes that are too small; here a larger one is refused, and as a
     version error. */
  uint32_t big[28];
  memset(big, 0, sizeof big);
  big[0] = 112;
  big[1] = 1;
  EXPECT_RESULT(ZantorEd_SetReferenceMesh((const tEdReferenceMesh*)big), ZANTOR_ED_UNSUPPORTED_VERSION,
                "reference mesh replacement failed: invalid version: reference mesh size/version is unsupported");
  m.uiSize = sizeof m;
  m.uiVersion = 1;
  EXPECT_RESULT(ZantorEd_SetReferenceMesh(&m), ZANTOR_ED_OK, ""); /* no vertices: no mesh */
}

/* What needs a scene says so before a track is loaded; the buffer contract
 * is checked before that. */
static void before_any_track(void) {
  /* Each refused row spoils one part of the contract for a 320 x 200 picture. The row with stride
     0x40000000 and 8 rows asks for 2^33 bytes, which wraps to 0 in 32 bits, so a size check done
     in 32-bit arithmetic would let it through. The last row is valid and so gets as far as the
     missing scene. */
  static const struct {
    int bNull;
    uint32_t uiSize, uiStride, uiWidth, uiHeight, uiFlags, uiResult;
  } renders[] = {
      {1, W * H * 4, W * 4, W, H, 0, ZANTOR_ED_INVALID_ARGUMENT},          /* no pixels */
      {0, W * H * 4, W * 4 - 1, W, H, 0, ZANTOR_ED_INVALID_ARGUMENT},      /* stride short of 4 x width */
      {0, W * H * 4 - 1, W * 4, W, H, 0, ZANTOR_ED_INVALID_ARGUMENT},      /* a buffer one byte short */
      {0, W * H * 4, W * 4, W, H, 1, ZANTOR_ED_INVALID_ARGUMENT},          /* flags */
      {0, W * H * 4, W * 4, 0, H, 0, ZANTOR_ED_INVALID_ARGUMENT},          /* no width */
      {0, W * H * 4, W * 4, W, 0, 0, ZANTOR_ED_INVALID_ARGUMENT},          /* no height */
      {0, 0x80000000u, 0x80000000u, W, 1, 0, ZANTOR_ED_INVALID_ARGUMENT},  /* read as negative */
      {0, 0xFFFFFFF0u, 0x40000000u, W, 8, 0, ZANTOR_ED_INVALID_ARGUMENT},  /* 2^32 bytes and more */
      {0, W * H * 4, W * 4, W, H, 0, ZANTOR_ED_NO_SCENE},
  };
  for (size_t i = 0; i < sizeof renders / sizeof renders[0]; ++i)
    EXPECT_RESULT(ZantorEd_RenderRGBA8(renders[i].bNull ? NULL : frame, renders[i].uiSize, renders[i].uiStride,
                                       renders[i].uiWidth, renders[i].uiHeight, renders[i].uiFlags),
                  renders[i].uiResult,
                  renders[i].uiResult == ZANTOR_ED_NO_SCENE ? "there is no renderable scene"
                                                           : "invalid RGBA8 render buffer contract");
  uint32_t count = 99;
  EXPECT_RESULT(ZantorEd_QueryTowerCount(&count), ZANTOR_ED_NO_SCENE, "there is no tower scene");
  /* The null pointer is reported although there is no scene either: the argument is checked before
     the scene. */
  EXPECT_RESULT(ZantorEd_QueryTowerCount(NULL), ZANTOR_ED_INVALID_ARGUMENT, "ZantorEd_QueryTowerCount requires puiCountOut");
  EXPECT_RESULT(ZantorEd_AdvanceStunt(1), ZANTOR_ED_NO_SCENE, "there is no stunt scene to advance");
  EXPECT_RESULT(ZantorEd_FillGeometry(1, NULL, 0, NULL, 0, NULL, 0, NULL, 0), ZANTOR_ED_NO_SCENE,
                "there is no geometry scene");
  /* Unlike the calls above, the size query succeeds without a scene: it answers with state NONE,
     no vertices and an epoch that is already non-zero. */
  tEdGeometrySizes sizes;
  memset(&sizes, 0, sizeof sizes);
  sizes.uiSize = sizeof sizes;
  sizes.uiVersion = 1;
  EXPECT_RESULT(ZantorEd_QueryGeometrySizes(&sizes), ZANTOR_ED_OK, "");
  CHECK(sizes.uiSceneState == ZANTOR_ED_SCENE_NONE && sizes.uiEpoch != 0 && sizes.uiVertexCount == 0,
        "before a load: scene %u epoch %u vertices %u", sizes.uiSceneState, sizes.uiEpoch, sizes.uiVertexCount);
  /* The element sizes let a host confirm that its own structures are laid out as the library's are
     before it allocates arrays of them. */
  CHECK(sizes.uiVertexSize == 32 && sizes.uiPrimitiveSize == 28 && sizes.uiMaterialSize == 40,
        "element sizes %u %u %u", sizes.uiVertexSize, sizes.uiPrimitiveSize, sizes.uiMaterialSize);
  /* Without a GPU back end the windowless GPU renderer is refused. */
  const uint32_t renderers = ZantorEd_QueryRenderers();
  /* The answer is a bit mask: 1 is software alone and 3 is software with the GPU. As an argument
     of SetRenderer, 3 names no renderer and is refused. */
  CHECK(renderers == 1 || renderers == 3, "renderers %u", renderers);
  if (renderers == 1)
    EXPECT_RESULT(ZantorEd_SetRenderer(ZANTOR_ED_RENDERER_GPU), ZANTOR_ED_RENDERER_UNAVAILABLE,
                  "windowless GPU renderer is unavailable");
  EXPECT_RESULT(ZantorEd_SetRenderer(3), ZANTOR_ED_INVALID_ARGUMENT, "invalid renderer 3");
  /* These settings stay in force until the library is shut down, so the pictures up to there, the
     hashed one among them, are drawn in software without high resolution. */
  tEdGraphicsSettings s = software_settings(0);
  EXPECT_RESULT(ZantorEd_SetGraphicsSettings(&s), ZANTOR_ED_OK, "");
}

/* Size and version have to be filled in before the call, as the library checks them even on a
   record it is going to write. The error text is not compared. */
static tEdGeometrySizes query_sizes(void) {
  tEdGeometrySizes sizes;
  memset(&sizes, 0, sizeof sizes);
  sizes.uiSize = sizeof sizes;
  sizes.uiVersion = 1;
  EXPECT_RESULT(ZantorEd_QueryGeometrySizes(&sizes), ZANTOR_ED_OK, NULL);
  return sizes;
}

/* The exported arrays of one epoch. */
typedef struct {
  /* The counts and the epoch the arrays were made for. They belong together: the arrays are only
     as long as these counts say, and the library fills them only while its epoch is still this
     one. */
  tEdGeometrySizes sizes;
  tEdVertex* vertices;
  uint32_t* indices;
  tEdPrimitive* primitives;
  tEdMaterial* materials;
} tGeometry;

/* Asks for the counts, allocates to them and passes the same epoch back. A load between the two
   calls would change the epoch and make the fill fail as stale. The arrays come from calloc, so
   any bytes the library leaves unwritten are zero in every extraction and do not upset the memcmp
   in second_extraction. */
static void fill_geometry(tGeometry* g) {
  g->sizes = query_sizes();
  g->vertices = calloc(g->sizes.uiVertexCount, sizeof *g->vertices);
  g->indices = calloc(g->sizes.uiIndexCount, sizeof *g->indices);
  g->primitives = calloc(g->sizes.uiPrimitiveCount, sizeof *g->primitives);
  g->materials = calloc(g->sizes.uiMaterialCount, sizeof *g->materials);
  EXPECT_RESULT(ZantorEd_FillGeometry(g->sizes.uiEpoch, g->vertices, g->sizes.uiVertexCount, g->indices,
                                      g->sizes.uiIndexCount, g->primitives, g->sizes.uiPrimitiveCount, g->materials,
                                      g->sizes.uiMaterialCount),
                ZANTOR_ED_OK, "");
}

/* Releases the arrays without clearing the pointers, so it must be called once for each
   fill_geometry. */
static void free_geometry(tGeometry* g) {
  free(g->vertices);
  free(g->indices);
  free(g->primitives);
  free(g->materials);
}

static uint32_t loaded_epoch = 0;
/* Filled by geometry, compared by second_extraction after the reload, and released by main when
   the jobs are done. */
static tGeometry first_extraction;

/* A missing track fails and leaves the scene failed; the generated oval loads. */
static void load_tracks(void) {
  char path[1400];
  track_path(path, sizeof path, "NO SUCH TRACK.TRK");
  EXPECT_RESULT(ZantorEd_LoadTrack(path, data_folder), ZANTOR_ED_IO_FAILURE,
                "track staging failed: unable to open track file");
  /* The load counter stays 0 after the failure, although the scene state has changed to
     LOAD_FAILED: it counts successful loads. */
  tEdGeometrySizes sizes = query_sizes();
  CHECK(sizes.uiSceneState == ZANTOR_ED_SCENE_LOAD_FAILED && sizes.uiLoadCounter == 0, "after a failed load: %u %u",
        sizes.uiSceneState, sizes.uiLoadCounter);
  EXPECT_RESULT(ZantorEd_LoadTrack("", data_folder), ZANTOR_ED_INVALID_ARGUMENT,
                "track path and document asset root are required");
  /* 299 characters, over the limit of 259. path still names the missing track, so an answer about
     the folders shows that their length is checked before the track is opened. */
  char long_root[300];
  memset(long_root, 'd', sizeof long_root - 1);
  long_root[sizeof long_root - 1] = '\0';
  EXPECT_RESULT(ZantorEd_LoadTrackWithFallback(path, data_folder, long_root), ZANTOR_ED_INVALID_ARGUMENT,
                "asset roots must be shorter than 260 characters");
  /* A relative path is refused before anything is read: scene and epoch stay. */
  EXPECT_RESULT(ZantorEd_LoadTrack("NO SUCH FOLDER/OVAL.TRK", data_folder), ZANTOR_ED_INVALID_ARGUMENT,
                "track path must be absolute");
  const tEdGeometrySizes relative = query_sizes();
  CHECK(relative.uiEpoch == sizes.uiEpoch && relative.uiSceneState == sizes.uiSceneState,
        "a relative path changed the scene: epoch %u -> %u, state %u -> %u", sizes.uiEpoch, relative.uiEpoch,
        sizes.uiSceneState, relative.uiSceneState);
  track_path(path, sizeof path, "OVAL.TRK");
  EXPECT_RESULT(ZantorEd_LoadTrackWithFallback(path, data_folder, ""), ZANTOR_ED_OK, "");
  /* Kept because sizes is overwritten on the next line; the check needs the epoch from before the
     load to see that it has moved on. */
  const uint32_t failed_epoch = sizes.uiEpoch;
  sizes = query_sizes();
  CHECK(sizes.uiSceneState == ZANTOR_ED_SCENE_LOADED && sizes.uiLoadCounter == 1 && sizes.uiEpoch != failed_epoch,
        "after the load: scene %u, load counter %u, epoch %u", sizes.uiSceneState, sizes.uiLoadCounter, sizes.uiEpoch);
  loaded_epoch = sizes.uiEpoch;
}

/* The generated oval: 64 chunks, a tower on chunks 4, 20, 36 and 52, each
 * 40 x 32 units to the side of its chunk's centre and 12 x 32 above it. */
static void track_queries(void) {
  uint32_t count = 0;
  EXPECT_RESULT(ZantorEd_QueryTowerCount(&count), ZANTOR_ED_OK, "");
  CHECK(count == 4, "%u towers", count);
  for (uint32_t i = 0; i < count; ++i) {
    tEdTowerInfo t;
    /* Filled with a pattern and not with zeros, so a field that the call leaves unwritten shows up
       as a nonsense chunk or position instead of a plausible zero. Size and version are then set
       properly, as the call reads them. */
    memset(&t, 0xAB, sizeof t);
    t.uiSize = 36;
    t.uiVersion = 1;
    EXPECT_RESULT(ZantorEd_QueryTower(i, &t), ZANTOR_ED_OK, "");
    /* Measured in the plane as a length, so the check holds whichever way the track points at that
       chunk: 40 x 32 is 1280 aside and 12 x 32 is 384 up, each within one unit. */
    const double dx = t.fPosition[0] - t.fChunkCentre[0], dy = t.fPosition[1] - t.fChunkCentre[1];
    const double dz = t.fPosition[2] - t.fChunkCentre[2];
    CHECK(t.iChunk == (int32_t)(4 + 16 * i), "tower %u on chunk %d", i, t.iChunk);
    CHECK(fabs(sqrt(dx * dx + dy * dy) - 1280) < 1 && fabs(dz - 384) < 1, "tower %u stands %.1f aside, %.1f up", i,
          sqrt(dx * dx + dy * dy), dz);
  }
  tEdTowerInfo t = {36, 1, 0, {0}, {0}};
  EXPECT_RESULT(ZantorEd_QueryTower(4, &t), ZANTOR_ED_INVALID_ARGUMENT, "tower index 4 is not below tower count 4");
}

static void geometry(void) {
  tGeometry* g = &first_extraction;
  fill_geometry(g);
  const tEdGeometrySizes s = g->sizes;
  /* Each primitive is a quad with four vertices of its own and two triangles, hence 4 vertices and
     6 indices for each; neighbouring quads share no vertices. */
  CHECK(s.uiPrimitiveCount > 0 && s.uiVertexCount == 4 * s.uiPrimitiveCount && s.uiIndexCount == 6 * s.uiPrimitiveCount,
        "%u primitives, %u vertices, %u indices", s.uiPrimitiveCount, s.uiVertexCount, s.uiIndexCount);
  /* One road and two verges on each of the 64 chunks; walls on chunks 8..23. */
  int kinds[14] = {0};
  int bad = 0;
  for (uint32_t q = 0; q < s.uiPrimitiveCount; ++q) {
    const tEdPrimitive* p = &g->primitives[q];
    /* The test keeps an unexpected kind from writing past the 14 counters; such a primitive is
       missing from the totals checked below. */
    if (p->uSurfaceKind < 14) ++kinds[p->uSurfaceKind];
    const uint32_t order[6] = {0, 1, 2, 0, 2, 3};
    /* The two triangles of a quad are 0 1 2 and 0 2 3, counted from its first vertex. For q = 2
       the indices 12 to 17 must read 8, 9, 10, 8, 10, 11. */
    for (int k = 0; k < 6; ++k) bad += g->indices[6 * q + k] != 4 * q + order[k];
    bad += p->uiFirstIndex != 6 * q || p->uiIndexCount != 6 || p->uZero != 0;
    /* The first material must exist. The second may also be -1, so a reader of the primitives has
       to test it before using it as an index. */
    bad += p->iMaterial < 0 || (uint32_t)p->iMaterial >= s.uiMaterialCount;
    bad += p->iSecondMaterial < -1 || p->iSecondMaterial >= (int32_t)s.uiMaterialCount;
  }
  CHECK(bad == 0, "%d malformed primitives or indices", bad);
  CHECK(kinds[0] == 64 && kinds[1] == 64 && kinds[2] == 64, "road %d, verges %d and %d", kinds[0], kinds[1], kinds[2]);
  /* Chunks 8 to 23 with both ends included are 16 chunks, each with one wall of either kind. */
  CHECK(kinds[3] == 16 && kinds[4] == 16, "walls %d and %d", kinds[3], kinds[4]);
  int unit = 0;
  for (uint32_t v = 0; v < s.uiVertexCount; ++v) {
    const tEdVertex* x = &g->vertices[v];
    /* The tolerance allows for the normals being stored as floats. A zero normal fails the test,
       as its length is off by 1. */
    unit += fabs(sqrt(x->fNx * x->fNx + x->fNy * x->fNy + x->fNz * x->fNz) - 1) < 1e-3;
  }
  CHECK(unit == (int)s.uiVertexCount, "%d of %u normals are unit length", unit, s.uiVertexCount);

  /* The table of FillGeometry's refusals. */
  tEdVertex* v = g->vertices;
  uint32_t* ix = g->indices;
  tEdPrimitive* p = g->primitives;
  tEdMaterial* m = g->materials;
  const uint32_t vc = s.uiVertexCount, ic = s.uiIndexCount, pc = s.uiPrimitiveCount, mc = s.uiMaterialCount;
  char text[200];
  /* Each call from here on has one fault, and the buffers are the real ones of this scene. Epoch
     minus 1 stands for a host that kept its counts across a change of scene. */
  snprintf(text, sizeof text, "geometry epoch %u is stale; current epoch is %u", s.uiEpoch - 1, s.uiEpoch);
  EXPECT_RESULT(ZantorEd_FillGeometry(s.uiEpoch - 1, v, vc, ix, ic, p, pc, m, mc), ZANTOR_ED_STALE_EPOCH, text);
  EXPECT_RESULT(ZantorEd_FillGeometry(s.uiEpoch, v, vc, NULL, ic, p, pc, m, mc), ZANTOR_ED_INVALID_ARGUMENT,
                "ZantorEd_FillGeometry requires every buffer the scene needs");
  /* The message names all four needs whichever buffer is short, so the same text serves for one
     material too few and for one vertex too few. */
  snprintf(text, sizeof text, "geometry needs %u vertices, %u indices, %u primitives, and %u materials", vc, ic, pc, mc);
  EXPECT_RESULT(ZantorEd_FillGeometry(s.uiEpoch, v, vc, ix, ic, p, pc, m, mc - 1), ZANTOR_ED_BUFFERS_TOO_SMALL, text);
  EXPECT_RESULT(ZantorEd_FillGeometry(s.uiEpoch, v, vc - 1, ix, ic, p, pc, m, mc), ZANTOR_ED_BUFFERS_TOO_SMALL, text);

  /* The stunt sections move within their limit. */
  EXPECT_RESULT(ZantorEd_AdvanceStunt(257), ZANTOR_ED_INVALID_ARGUMENT,
                "stunt tick count 257 exceeds the per-call limit 256");
  /* A step of zero ticks is accepted, so a host need not treat a pause specially. */
  EXPECT_RESULT(ZantorEd_AdvanceStunt(0), ZANTOR_ED_OK, "");
  EXPECT_RESULT(ZantorEd_AdvanceStunt(0), ZANTOR_ED_OK, "");
}

/* A second extraction (a reload is a new epoch) gives the same bytes. */
static void second_extraction(void) {
  char path[1400];
  track_path(path, sizeof path, "OVAL.TRK");
  EXPECT_RESULT(ZantorEd_LoadTrack(path, data_folder), ZANTOR_ED_OK, "");
  tGeometry g;
  fill_geometry(&g);
  const tGeometry* f = &first_extraction;
  /* The counter reads 2 because only successful loads are counted and this is the second. */
  CHECK(g.sizes.uiEpoch != f->sizes.uiEpoch && g.sizes.uiLoadCounter == 2, "epoch %u, load %u", g.sizes.uiEpoch,
        g.sizes.uiLoadCounter);
  CHECK(g.sizes.uiVertexCount == f->sizes.uiVertexCount && g.sizes.uiMaterialCount == f->sizes.uiMaterialCount,
        "counts changed");
  if (g.sizes.uiVertexCount == f->sizes.uiVertexCount && g.sizes.uiMaterialCount == f->sizes.uiMaterialCount) {
    /* Whole structures are compared byte by byte, with any padding in them, which works because
       both extractions were filled into zeroed memory. */
    CHECK(memcmp(g.vertices, f->vertices, sizeof(tEdVertex) * g.sizes.uiVertexCount) == 0, "vertices differ");
    CHECK(memcmp(g.indices, f->indices, sizeof(uint32_t) * g.sizes.uiIndexCount) == 0, "indices differ");
    CHECK(memcmp(g.primitives, f->primitives, sizeof(tEdPrimitive) * g.sizes.uiPrimitiveCount) == 0,
          "primitives differ");
    CHECK(memcmp(g.materials, f->materials, sizeof(tEdMaterial) * g.sizes.uiMaterialCount) == 0, "materials differ");
  }
  /* Releases this extraction only; the first one stays for main to release. */
  free_geometry(&g);
}

/* The camera above the road of tower 0's chunk, looking along the track to
 * tower 1's chunk. */
static void place_camera(void) {
  /* Needs a loaded track with at least two towers. The towers serve here to find the centres of
     two chunks, which the library hands out with them. */
  tEdTowerInfo a = {36, 1, 0, {0}, {0}}, b = {36, 1, 0, {0}, {0}};
  EXPECT_RESULT(ZantorEd_QueryTower(0, &a), ZANTOR_ED_OK, "");
  EXPECT_RESULT(ZantorEd_QueryTower(1, &b), ZANTOR_ED_OK, "");
  /* atan2 takes the difference in y first and gives radians; the record wants degrees. A second
     chunk straight along +y gives 90. */
  const double yaw = atan2(b.fChunkCentre[1] - a.fChunkCentre[1], b.fChunkCentre[0] - a.fChunkCentre[0]);
  tEdCameraState c = {sizeof c, 1, a.fChunkCentre[0], a.fChunkCentre[1], a.fChunkCentre[2] + 900,
                      (float)(yaw * 180.0 / 3.14159265358979), -12.0f};
  EXPECT_RESULT(ZantorEd_SetCamera(&c), ZANTOR_ED_OK, "");
}

/* Passes a buffer without gaps between the rows, so pixels must have room for 256000 bytes. The
   overlays, camera and mesh last set decide what is drawn. */
static void render(uint8_t* pixels) {
  EXPECT_RESULT(ZantorEd_RenderRGBA8(pixels, W * H * 4, W * 4, W, H, 0), ZANTOR_ED_OK, "");
}

/* Stops at 256 colours, so the result is a lower bound on rich pictures, enough for the small
   thresholds it is compared with. Only the first n entries of seen are read, so what an earlier
   call left there does no harm. */
static int distinct_colours(const uint8_t* pixels) {
  static uint32_t seen[256];
  int n = 0;
  for (int i = 0; i < W * H && n < 256; ++i) {
    const uint32_t c = (uint32_t)pixels[4 * i] << 16 | (uint32_t)pixels[4 * i + 1] << 8 | pixels[4 * i + 2];
    int known = 0;
    for (int k = 0; k < n && !known; ++k) known = seen[k] == c;
    if (!known) seen[n++] = c;
  }
  return n;
}

/* The picture: the track from the camera, then with the lane lines and the
 * test car six chunks ahead on lane 1. */
static void render_view(void) {
  place_camera();
  tEdOverlayState plain = overlay_state(ZANTOR_ED_OVERLAY_CLASS_FILTER, -1, -1);
  EXPECT_RESULT(ZantorEd_SetOverlayState(&plain), ZANTOR_ED_OK, "");
  render(frame_plain);
  /* A picture left blank or drawn with a few flat colours fails here, before the exact hash is
     looked at. */
  CHECK(distinct_colours(frame_plain) > 12, "the plain view has %d colours", distinct_colours(frame_plain));
  write_ppm("editor_plain.ppm", frame_plain, W, H);

  /* The camera stands on tower 0's chunk, number 4, so the range 10 to 10 places the test car six
     chunks ahead. The selection flag is not set, so the range itself is not asked to be
     highlighted. */
  tEdOverlayState o = overlay_state(ZANTOR_ED_OVERLAY_CLASS_FILTER | ZANTOR_ED_OVERLAY_LANES | ZANTOR_ED_OVERLAY_AI_LINE |
                                        ZANTOR_ED_OVERLAY_TEST_CAR,
                                    10, 10);
  o.uiTestCarDesign = 3;
  o.uiTestCarAiLine = 1;
  EXPECT_RESULT(ZantorEd_SetOverlayState(&o), ZANTOR_ED_OK, "");
  render(frame);
  write_ppm("editor_view.ppm", frame, W, H);
  /* The picture is written before its hash is checked, so the file named in the message is there
     to be looked at after a mismatch. */
  const uint64_t hash = fnv1a64(frame, sizeof frame);
  CHECK(hash == GOLDEN_VIEW_HASH, "editor view hash 0x%016llx; look at %s/editor_view.ppm", (unsigned long long)hash,
        out_dir);
  CHECK(differing_pixels(frame, frame_plain) > 400, "the overlays changed %d pixels", differing_pixels(frame, frame_plain));

  /* The same again gives the same picture. */
  uint8_t* again = malloc(sizeof frame);
  render(again);
  CHECK(memcmp(again, frame, sizeof frame) == 0, "a second render differs");
  free(again);
}

/* The chunk markers: the selected chunks highlighted, the left verges in the
 * class highlight, signs on the flagged chunks and the moving section, the
 * towers, and the test car turned round in its alternate colours. */
static void render_markers(void) {
  /* The camera is still the one render_view placed. The selection is given with its start above
     its end (9, 7), and the library has to accept it in that order. */
  tEdOverlayState o = overlay_state(ZANTOR_ED_OVERLAY_CLASS_FILTER | ZANTOR_ED_OVERLAY_CLASS_HIGHLIGHT |
                                        ZANTOR_ED_OVERLAY_SELECTION | ZANTOR_ED_OVERLAY_FLAGGED_SIGNS |
                                        ZANTOR_ED_OVERLAY_MOVING_SIGNS | ZANTOR_ED_OVERLAY_TOWERS |
                                        ZANTOR_ED_OVERLAY_TEST_CAR | ZANTOR_ED_OVERLAY_TEST_CAR_REVERSED |
                                        ZANTOR_ED_OVERLAY_TEST_CAR_ALTERNATE,
                                    9, 7);
  /* Bit k of a class mask stands for surface kind k as counted in geometry, so bit 1 is the left
     verge. */
  o.uiHighlightClassMask = 1u << 1;
  o.uiTestCarDesign = 3;
  o.uiTestCarAiLine = 2;
  EXPECT_RESULT(ZantorEd_SetOverlayState(&o), ZANTOR_ED_OK, "");
  /* Static because 256000 bytes would take a large piece of the worker's stack. */
  static uint8_t markers[W * H * 4];
  render(markers);
  write_ppm("editor_markers.ppm", markers, W, H);
  /* 2000 of the 64000 pixels are about 3 percent: low enough not to depend on exact drawing, high
     enough that markers which are not drawn at all fail. */
  CHECK(differing_pixels(markers, frame_plain) > 2000, "the markers changed %d pixels",
        differing_pixels(markers, frame_plain));
  /* Hiding every class but the road leaves less of the picture drawn. */
  o = overlay_state(ZANTOR_ED_OVERLAY_CLASS_FILTER, -1, -1);
  /* Bit 0 alone, the road. The record was rebuilt just above, so the marker flags of the first
     picture are gone as well. */
  o.uiClassMask = 1;
  EXPECT_RESULT(ZantorEd_SetOverlayState(&o), ZANTOR_ED_OK, "");
  render(markers);
  write_ppm("editor_road_only.ppm", markers, W, H);
  CHECK(differing_pixels(markers, frame_plain) > 2000, "hiding classes changed %d pixels",
        differing_pixels(markers, frame_plain));
}

/* A reference mesh from memory: a large red-textured triangle over the road
 * ahead; an index outside the vertices is refused and keeps the mesh. */
static void reference_mesh(void) {
  tEdTowerInfo a = {36, 1, 0, {0}, {0}};
  ZantorEd_QueryTower(0, &a);
  /* Each vertex is a position, a normal and a pair of texture coordinates. The normals are left
     zero. */
  tEdVertex v[3] = {{0, 0, 0, 0, 0, 0, 0, 0}, {4000, 0, 0, 0, 0, 0, 1, 0}, {0, 4000, 0, 0, 0, 0, 0, 1}};
  const uint8_t red[4] = {255, 0, 0, 255};
  /* Index 3 is the first one past three vertices; the two before it are valid, so the check has to
     look at every index and not only at the first. */
  uint32_t bad_indices[3] = {0, 1, 3};
  tEdReferenceMesh m;
  memset(&m, 0, sizeof m);
  m.uiSize = sizeof m;
  m.uiVersion = 1;
  /* No indices are given, and the three vertices must still be drawn as a triangle: the count of
     red pixels below would otherwise stay near zero. */
  m.pVertices = v;
  m.uiVertexCount = 3;
  m.pTexturePixels = red;
  m.uiTextureWidth = m.uiTextureHeight = 1;
  m.uiTextureStride = 4;
  for (int k = 0; k < 3; ++k) {
    /* The mesh is laid at the centre of tower 0's chunk, the one render_view put the camera over,
       so it comes out in view only while that camera is in force. */
    m.fTranslation[k] = a.fChunkCentre[k];
    m.fScale[k] = 1;
  }
  /* Raised above the chunk's centre so that it does not lie in the surface of the road. */
  m.fTranslation[2] += 50;
  EXPECT_RESULT(ZantorEd_SetReferenceMesh(&m), ZANTOR_ED_OK, "");
  tEdOverlayState o = overlay_state(ZANTOR_ED_OVERLAY_CLASS_FILTER | ZANTOR_ED_OVERLAY_REFERENCE_MESH, -1, -1);
  EXPECT_RESULT(ZantorEd_SetOverlayState(&o), ZANTOR_ED_OK, "");
  static uint8_t with_mesh[W * H * 4];
  render(with_mesh);
  write_ppm("editor_mesh.ppm", with_mesh, W, H);
  /* Counts the pixels that are red now and were not red in the plain view, so red already in the
     scenery does not help the mesh to pass. */
  int reddish = 0;
  for (int i = 0; i < W * H; ++i)
    reddish += with_mesh[4 * i] > 200 && with_mesh[4 * i + 1] < 80 && with_mesh[4 * i + 2] < 80 &&
               !(frame_plain[4 * i] > 200 && frame_plain[4 * i + 1] < 80 && frame_plain[4 * i + 2] < 80);
  CHECK(reddish > 500, "the red reference mesh covers %d pixels", reddish);

  /* The record is otherwise the accepted one. After the refusal the picture is drawn again and
     must match byte for byte, which shows that the old mesh was not thrown away before the new one
     had been checked. */
  m.pIndices = bad_indices;
  m.uiIndexCount = 3;
  EXPECT_RESULT(ZantorEd_SetReferenceMesh(&m), ZANTOR_ED_INVALID_ARGUMENT,
                "reference mesh replacement failed: invalid index: reference index is outside the vertex array");
  static uint8_t still[W * H * 4];
  render(still);
  CHECK(memcmp(still, with_mesh, sizeof still) == 0, "a refused mesh changed the picture");

  /* The same triangle from an OBJ file of the host's. */
  char path[1400];
  snprintf(path, sizeof path, "%s/triangle.obj", out_dir);
  FILE* f = fopen(path, "w");
  if (f) {
    /* OBJ counts from 1, and each corner of the face pairs a position with a texture coordinate,
       so these are the same three vertices as in the array above. */
    fputs("# one triangle\nv 0 0 0\nv 4000 0 0\nv 0 4000 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n", f);
    fclose(f);
  }
  /* The geometry now comes from the file, so the record is cleared of its own. The texture,
     translation and scale stay, which puts the file's triangle in the same place in the same red. */
  m.pVertices = NULL;
  m.uiVertexCount = 0;
  m.pIndices = NULL;
  m.uiIndexCount = 0;
  /* The placement is a mesh record under the same rules, checked before the
   * file is read: 112 bytes are refused as by ZantorEd_SetReferenceMesh. */
  uint32_t big[28];
  memset(big, 0, sizeof big);
  /* The copied record is valid and the 8 bytes after it are zero, so the declared size is the only
     thing that can be refused. */
  memcpy(big, &m, sizeof m);
  big[0] = 112;
  char missing[1400];
  snprintf(missing, sizeof missing, "%s/missing.obj", out_dir);
  for (int i = 0; i < 2; ++i)
    EXPECT_RESULT(ZantorEd_LoadReferenceObj(i ? missing : path, (const tEdReferenceMesh*)big),
                  ZANTOR_ED_UNSUPPORTED_VERSION,
                  "reference mesh replacement failed: invalid version: reference mesh size/version is unsupported");
  EXPECT_RESULT(ZantorEd_LoadReferenceObj(path, &m), ZANTOR_ED_OK, "");
  render(still);
  CHECK(memcmp(still, with_mesh, sizeof still) == 0, "the OBJ triangle is drawn unlike the same triangle from memory");
  snprintf(path, sizeof path, "%s/missing.obj", out_dir);
  EXPECT_RESULT(ZantorEd_LoadReferenceObj(path, &m), ZANTOR_ED_IO_FAILURE,
                "reference OBJ import failed: I/O failed: unable to open reference OBJ");
  /* A record without vertices removes the mesh; the vertex count was set to zero further up. */
  m.uiSize = sizeof m;
  m.uiVersion = 1;
  m.pVertices = NULL;
  EXPECT_RESULT(ZantorEd_SetReferenceMesh(&m), ZANTOR_ED_OK, "");
}

static void unload(void) {
  EXPECT_RESULT(ZantorEd_UnloadTrack(), ZANTOR_ED_OK, "");
  /* The size query still answers after unloading, with no vertices, while FillGeometry reports the
     missing scene. */
  tEdGeometrySizes s = query_sizes();
  CHECK(s.uiSceneState == ZANTOR_ED_SCENE_NONE && s.uiVertexCount == 0, "after unloading: scene %u", s.uiSceneState);
  EXPECT_RESULT(ZantorEd_FillGeometry(s.uiEpoch, NULL, 0, NULL, 0, NULL, 0, NULL, 0), ZANTOR_ED_NO_SCENE,
                "there is no geometry scene");
}

static void shutdown_worker(void) {
  EXPECT_RESULT(ZantorEd_Shutdown(), ZANTOR_ED_OK, "");
  EXPECT_RESULT(ZantorEd_Shutdown(), ZANTOR_ED_OUT_OF_ORDER, "ZantorEd_Shutdown has no initialization to release");
  /* The null pointer that gave INVALID_ARGUMENT in before_any_track now gives NOT_INITIALIZED:
     initialisation is checked before the arguments. */
  EXPECT_RESULT(ZantorEd_QueryTowerCount(NULL), ZANTOR_ED_NOT_INITIALIZED, "zantor-core is not initialized");
}

/* Of the pixels either picture shows as its sky (its top-left pixel's
 * colour), the share both show as sky, in percent. */
static int sky_agreement(const uint8_t* a, const uint8_t* b) {
  /* Each picture is compared with its own top-left pixel, so the two skies may differ in shade.
     With 40000 pixels sky in either and 38000 in both the result is 95; the division rounds down.
     The view must have sky in that corner for the number to mean anything. */
  int either = 0, both = 0;
  for (int i = 0; i < W * H; ++i) {
    const int sa = memcmp(a + 4 * i, a, 3) == 0, sb = memcmp(b + 4 * i, b, 3) == 0;
    either += sa || sb;
    both += sa && sb;
  }
  return either ? 100 * both / either : 0;
}

/* A preferred GPU renderer: refused without the fallback where there is
 * none, software with it; where there is one, the windowless GPU renders
 * the plain view of render_view into the host's buffer. */
static void preferred_gpu(void) {
  char path[1400];
  track_path(path, sizeof path, "OVAL.TRK");
  /* A new initialisation on the same worker, possible because shutdown_worker released the first
     one. Init succeeds even where there is no GPU; the refusal comes when a track is loaded. */
  tZantorEdInitInfo info = init_info(ZANTOR_ED_RENDERER_GPU, 0);
  EXPECT_RESULT(ZantorEd_Init(&info), ZANTOR_ED_OK, "");
  const uint32_t renderers = ZantorEd_QueryRenderers();
  if (renderers == 1) {
    EXPECT_RESULT(ZantorEd_LoadTrack(path, data_folder), ZANTOR_ED_RENDERER_UNAVAILABLE, NULL);
    /* The fallback is part of the init record, so changing it takes a shutdown and a second Init. */
    EXPECT_RESULT(ZantorEd_Shutdown(), ZANTOR_ED_OK, "");
    info = init_info(ZANTOR_ED_RENDERER_GPU, 1);
    EXPECT_RESULT(ZantorEd_Init(&info), ZANTOR_ED_OK, "");
  }
  EXPECT_RESULT(ZantorEd_LoadTrack(path, data_folder), ZANTOR_ED_OK, "");
  place_camera();
  tEdOverlayState plain = overlay_state(ZANTOR_ED_OVERLAY_CLASS_FILTER, -1, -1);
  EXPECT_RESULT(ZantorEd_SetOverlayState(&plain), ZANTOR_ED_OK, "");
  static uint8_t pixels[W * H * 4];
  render(pixels);
  CHECK(distinct_colours(pixels) > 12, "the preferred renderer's picture has %d colours", distinct_colours(pixels));
  if (renderers == 3) {
    write_ppm("editor_gpu_plain.ppm", pixels, W, H);
    /* The road alone (the buildings near the camera are drawn in depth
     * order on the GPU and in painter's order in software): the GPU and
     * the software picture show the sky in the same places. */
    tEdOverlayState road = overlay_state(ZANTOR_ED_OVERLAY_CLASS_FILTER, -1, -1);
    road.uiClassMask = 1;
    EXPECT_RESULT(ZantorEd_SetOverlayState(&road), ZANTOR_ED_OK, "");
    static uint8_t gpu[W * H * 4], software[W * H * 4];
    render(gpu);
    /* Only the renderer changes: track, camera and overlay are not set again, so both pictures are
       taken of the same view. */
    EXPECT_RESULT(ZantorEd_SetRenderer(ZANTOR_ED_RENDERER_SOFTWARE), ZANTOR_ED_OK, "");
    render(software);
    write_ppm("editor_gpu_high.ppm", gpu, W, H);
    write_ppm("editor_software_high.ppm", software, W, H);
    const int agreement = sky_agreement(gpu, software);
    /* The two renderers need not agree to the pixel, along edges for instance, so a share of 90
       percent is asked for and not equal bytes. */
    CHECK(agreement >= 90, "GPU and software agree on %d%% of the sky; look at %s/editor_gpu_high.ppm", agreement,
          out_dir);
  }
  /* Has to come before main's Teardown, which is refused while the library is initialised. */
  EXPECT_RESULT(ZantorEd_Shutdown(), ZANTOR_ED_OK, "");
}

/* Runs the jobs in an order they depend on: refusals before the bootstrap, the bootstrap on this
   thread, Init on the worker, the track jobs, shutdown, a second life with the GPU preferred, and
   teardown. Exit status 2 means that the run could not be set up, 1 that a check failed. */
int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: editor_host DATA_ROOT OUT_DIR\n");
    return 2;
  }
  snprintf(data_root, sizeof data_root, "%s", argv[1]);
  snprintf(data_folder, sizeof data_folder, "%s/DIDUDAR", data_root);
  snprintf(out_dir, sizeof out_dir, "%s", argv[2]);
  /* A folder left from an earlier run is accepted, and pictures of the same name in it are
     overwritten. */
  if (mkdir(out_dir, 0755) != 0 && errno != EEXIST) {
    fprintf(stderr, "cannot make %s\n", out_dir);
    return 2;
  }
  /* Without a display the engine still boots, on SDL's dummy video driver
   * (and then without a GPU). */
  if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) setenv("SDL_VIDEO_DRIVER", "dummy", 1);
  /* The X library SDL loads for video keeps some state for good: held
   * loaded, the sanitizer build's leak suppressions can name it. */
  dlopen("libX11.so.6", RTLD_NOW | RTLD_NODELETE);
  /* Nobody can answer a prompt here: wrong threads are counted instead. */
  SDL_SetAssertionHandler(record_assertion, NULL);
  /* Started after the paths are filled in and the assertion handler is installed, as the jobs rely
     on both. */
  pthread_create(&worker, NULL, worker_main, NULL);

  on_worker(init_before_bootstrap);
  EXPECT_RESULT(ZantorEd_Bootstrap(NULL), ZANTOR_ED_INVALID_ARGUMENT, "ZantorEd_Bootstrap requires pInfo");
  /* The record starts with two faults and is put right one field at a time, which shows the order
     of the checks: version, then size, then flags. */
  tZantorEdBootstrapInfo boot = {4, 2, 0};
  EXPECT_RESULT(ZantorEd_Bootstrap(&boot), ZANTOR_ED_UNSUPPORTED_VERSION,
                "tZantorEdBootstrapInfo version 2 is unsupported; this core expects 1");
  boot.uiVersion = 1;
  EXPECT_RESULT(ZantorEd_Bootstrap(&boot), ZANTOR_ED_INVALID_ARGUMENT,
                "tZantorEdBootstrapInfo size 4 is smaller than the v1 size 12");
  boot.uiSize = 12;
  boot.uiFlags = 1;
  EXPECT_RESULT(ZantorEd_Bootstrap(&boot), ZANTOR_ED_INVALID_ARGUMENT, "tZantorEdBootstrapInfo.uiFlags must be zero");
  boot.uiFlags = 0;
  EXPECT_RESULT(ZantorEd_Bootstrap(&boot), ZANTOR_ED_OK, "");
  /* Unlike Init, a repeated Bootstrap succeeds. */
  EXPECT_RESULT(ZantorEd_Bootstrap(&boot), ZANTOR_ED_OK, "");
  on_other_thread(bootstrap_off_main);
  tZantorEdInitInfo info = init_info(1, 0);
  /* The main thread may bootstrap but not initialise; the record is valid, so the thread alone is
     refused. */
  EXPECT_WRONG_THREAD(ZantorEd_Init(&info), "bOnWorkerThread", "ZantorEd_Init");
  EXPECT_WRONG_THREAD(ZantorEd_Shutdown(), "bOnWorkerThread", "ZantorEd_Shutdown");

  on_worker(init_software);
  /* Called without on_worker on purpose: it is meant to run on the main thread, after
     init_software has tied the library to the worker. */
  facade_off_worker();
  on_other_thread(init_from_other_worker);
  /* Off the worker the last error is not readable while initialised. */
  EXPECT_RESULT(ZantorEd_Teardown(), ZANTOR_ED_OUT_OF_ORDER, "ZantorEd_GetLastError called off the render worker");
  /* From here the order matters. before_any_track needs a library without a scene, geometry fills
     the extraction that second_extraction compares, and render_view sets the camera and the plain
     picture that render_markers and reference_mesh build on. */
  on_worker(record_table);
  on_worker(before_any_track);
  on_worker(load_tracks);
  on_worker(track_queries);
  on_worker(geometry);
  on_worker(second_extraction);
  on_worker(render_view);
  on_worker(render_markers);
  on_worker(reference_mesh);
  on_worker(unload);
  on_worker(shutdown_worker);
  on_worker(preferred_gpu);
  free_geometry(&first_extraction);

  /* Accepted now that the worker has shut the library down, and a repeat is accepted too, as with
     Bootstrap. */
  EXPECT_RESULT(ZantorEd_Teardown(), ZANTOR_ED_OK, "");
  EXPECT_RESULT(ZantorEd_Teardown(), ZANTOR_ED_OK, "");
  on_worker(init_before_bootstrap);

  /* The flag is set under the lock so that the worker cannot test it, find it clear and go to
     sleep just after the broadcast. The worker has no job left at this point. */
  pthread_mutex_lock(&job_lock);
  worker_quit = 1;
  pthread_cond_broadcast(&job_changed);
  pthread_mutex_unlock(&job_lock);
  pthread_join(worker, NULL);
  if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
  else printf("editor host: every check passed\n");
  return failures ? 1 : 0;
}
