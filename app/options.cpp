/*
 * Turns the program's command line into global settings in two passes. The first pass walks the
 * words from left to right, checks each option's argument on its own and stores it, so the order
 * of different options does not matter yet. The second pass makes relative paths absolute, fills
 * in the VR default, refuses combinations that do not fit and hands the network values to the
 * chosen transport. Both passes answer -1 to go on with start-up, and main takes any other value
 * from 0 up as the exit code. The second pass must follow the first and run before start-up enters
 * the data folder, because relative paths are read against the current folder.
 */
#include "app/options.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <deque>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL3/SDL_hints.h>

#include "base/console.h"
#include "base/net_state.h"
#include "base/random.h"
#include "base/run_modes.h"
#include "base/settings.h"
#include "core/direct_track.h"
#include "editor/gpu_parity.h"
#include "editor/snapshot.h"
#include "net/net.h"
#include "net/net_session.h"
#include "platform/files.h"
#include "platform/platform.h"

// An empty string means that the option was not given. The buffer is rewritten in place when the
// path is made absolute, so its size limits the absolute form too, not just the typed one.
char data_root[DATA_ROOT_SIZE] = "";
// Null when not given. It points into argv after parsing and into absolute_path_options after the
// cross-checks.
const char* midi_root = nullptr;
bool crash_handler_enabled = true;
// Tells a given slot from the default, which the number cannot do: 0 and -1 are both values a
// player may type. main uses it to assign net_slot again once the settings are loaded.
bool net_slot_given = false;
int net_slot_arg = 0;

// Values that only the cross-checks use.
static const char* local_ip_arg = nullptr;
// 0 stands for not given, which is unambiguous because port_number accepts nothing below 1. The
// same holds for peer_port_arg.
static int port_arg = 0;
static char peer_host_arg[64] = "";
static int peer_port_arg = 0;
static const char* gpu_parity_backend = nullptr;
static bool reload_cycles_given = false;
// The absolute forms of the path options that are kept as pointers.
static std::deque<std::string> absolute_path_options;

// Needed before a second command line is parsed in one process: malformed paths are appended to
// those already counted, and a flag such as net_slot_given is set by parsing but not cleared by
// it.
void reset_command_line() {
  data_root[0] = '\0';
  midi_root = nullptr;
  crash_handler_enabled = true;
  player1_name_arg[0] = '\0';
  net_slot_given = false;
  net_slot_arg = 0;
  // These pointers may refer to strings in absolute_path_options, so they have to be dropped along
  // with the clear() below.
  direct_track_path = direct_track_asset_root = direct_track_fallback_root = nullptr;
  verify_track_state = false;
  // The entries in reload_malformed_paths stay behind, but readers here stop at the count and so
  // do not touch them.
  reload_malformed_count = 0;
  reload_cycles = 0;
  reload_cycles_given = false;
  local_ip_arg = nullptr;
  port_arg = 0;
  peer_host_arg[0] = '\0';
  peer_port_arg = 0;
  gpu_parity_backend = nullptr;
  absolute_path_options.clear();
  net_mode = NET_MODE_MODERN;
  g_vr_mode = g_vr_demo = g_vr_menu_mode = 0;
  g_vr_scripted_head = g_vr_scripted_input = 0;
  g_vr_frames = 0;
  // Below the range the option accepts, so -1 can only mean not given; the help text says the
  // scale then comes from the car model.
  g_vr_meters_to_world = -1.0f;
  g_vr_eye_dump_dir[0] = '\0';
  g_vr_eye_dump_every = 90;
  g_vr_eye_dump_from = 0;
  // -1 means no freeze, since 0 is a valid first frame to freeze from.
  g_vr_freeze_from = -1;
  g_snapshot_mode = g_snapshot_kind = 0;
  g_snapshot_replay[0] = g_snapshot_scene[0] = g_snapshot_out_dir[0] = '\0';
  g_snapshot_frame_count = 0;
  g_snapshot_frame_max = -1;
}

// The stream is the caller's choice: stdout when help was asked for, stderr after an unknown word.
// The text is kept by hand apart from parse_option, so an option added there needs its line here
// as well. Default ports and the rendezvous host are printed from their constants and follow them
// when they change.
void print_usage(FILE* stream, const char* program_name) {
  console_print(stream, "usage: %s [options]\n\n", program_name);
  console_print(stream, "options:\n");
  console_print(stream, " -h, --help             show this help message and exit\n");
  console_print(stream, " --quindlet-root DIR    specify Quindlet data directory\n");
  console_print(stream, " --midi-root DIR        specify midi data directory\n");
  console_print(stream, " --player1name NAME     set player 1 name (letters, digits, spaces; max 8 chars)\n");
  console_print(stream, " --local-ip IP          legacy local IPv4 address to advertise\n");
  console_print(stream, " --port N               UDP port to bind (default: %d)\n", NET_DEFAULT_PORT);
  console_print(stream, "                        modern clients choose a free port unless specified\n");
  console_print(stream, " --peer IP:PORT         pre-configure a peer for direct connection\n");
  console_print(stream, " --rendezvous HOST[:PORT] rendezvous server (default: %s:%d)\n",
                net_default_rendezvous_host, NET_DEFAULT_RENDEZVOUS_PORT);
  console_print(stream, " --net-slot N           network slot index; use -1 to join as client\n");
  console_print(stream, " --net-mode MODE        multiplayer transport: legacy or modern (default)\n");
  console_print(stream, " --net-local-players N  local players on a modern node: 1 or 2\n");
  console_print(stream, " --no-crash-handler     disable crash dump generation for this run\n");
  console_print(stream, " --snapshot REPLAY      headless replay-capture mode (writes indexed PNGs)\n");
  console_print(stream, " --snapshot-scene NAME render a headless named scene snapshot\n");
  console_print(stream, " --frames N[,M,...]     replay-frame indices to capture (--snapshot only)\n");
  console_print(stream, " --out DIR              output directory for snapshot PNGs (--snapshot only)\n");
  console_print(stream, " --gpu-parity BACKEND   run F-S1 parity (vulkan, direct3d12, or metal)\n");
  console_print(stream, " --vr                    boot into VR mode at the main menu (windowless GPU device)\n");
  console_print(stream, " --vr-demo               with --vr: run the attract-mode demo instead of the menu\n");
  console_print(stream, " --vr-frames N           with --vr: quit cleanly after N stereo frames (default: run until closed)\n");
  console_print(stream, " --vr-meters-to-world V  with --vr: world units per meter (default: derived from the car model)\n");
  console_print(stream, " --vr-fake-head          with --vr: scripted head-pose sweep instead of the headset pose (testing)\n");
  console_print(stream, " --vr-menu               with --vr: boot to the main menu instead of the intro replay; a small\n");
  console_print(stream, "                         desktop window takes keyboard focus (menus stay black in the headset)\n");
  console_print(stream, " --vr-fake-input         with --vr-menu: scripted VR controller input (menus, a short race, safety exit; testing)\n");
  console_print(stream, " --vr-eye-dump-dir DIR   with --vr: write each eye's rendered frame to DIR as PNG every 90 frames\n");
  console_print(stream, " --vr-eye-dump-every N   with --vr-eye-dump-dir: dump every N presented frames instead of 90\n");
  console_print(stream, " --vr-eye-dump-from F    with --vr-eye-dump-dir: no dumps before presented frame F\n");
  console_print(stream, " --vr-freeze-from F      with --vr: freeze game ticks from presented frame F, so only the head moves (testing)\n");
  console_print(stream, " --track-path PATH       load a track directly from an absolute path\n");
  console_print(stream, " --track-asset-root DIR  resolve direct-track assets from this document root first\n");
  console_print(stream, " --track-fallback-root DIR  override the direct-track DIDUDAR fallback root\n");
  console_print(stream, " --verify-track-state    seed populated community state and verify it is preserved\n");
  console_print(stream, " --track-reload-malformed PATH  add a rejected path to the direct-load soak\n");
  console_print(stream, " --track-reload-cycles N repeat valid/malformed/valid reload checks\n");
}

// ---- word parsers ------------------------------------------------------

// The whole word is a base-10 integer.
static bool whole_integer(const char* s, long* out) {
  // An empty word has to be refused here. strtol would return 0 for it with end already at the
  // terminator, and the check below would take that as a valid 0.
  if (!s || !*s) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error would
  // otherwise make a good number fail.
  errno = 0;
  long v = std::strtol(s, &end, 10);
  // The end check refuses trailing text: "12x" stops at the x. On failure *out is left unwritten,
  // so callers test the result before they read the number.
  if (errno != 0 || *end != '\0') return false;
  *out = v;
  return true;
}

// The range is tested on the long, before the cast to int could change the value. On failure *out
// keeps what it had.
static bool port_number(const char* s, int* out) {
  long v;
  if (!whole_integer(s, &v) || v < 1 || v > 65535) return false;
  *out = static_cast<int>(v);
  return true;
}

// Upper-cases a-z, keeps A-Z, 0-9 and blanks, at most 8 of them; false when
// no letter or digit is kept.
static bool filter_player_name(const char* word, char out[9]) {
  // n counts kept characters, not those read, so skipped ones do not use up the limit of 8:
  // "a-b-c-d-e" gives "ABCDE". The ninth byte of out is for the terminator.
  int n = 0;
  bool letter_or_digit = false;
  for (const char* p = word; *p && n < 8; ++p) {
    char c = *p;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    bool alnum = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && c != ' ') continue;
    letter_or_digit |= alnum;
    out[n++] = c;
  }
  out[n] = '\0';
  // out is written even when the result is false: "--" leaves it empty and a word of blanks leaves
  // blanks, so the caller must go by the return value.
  return letter_or_digit;
}

// ---- the option table --------------------------------------------------

namespace {
// A cursor over argv, passed by reference so that parse_option can step over an argument it has
// used. value() returns the next word whatever it looks like, which is how "--net-slot -1" gets
// its negative number.
struct tArgs {
  int argc;
  char** argv;
  int i;  // index of the option word
  // The option's argument, or null when it stands last.
  const char* value() const { return i + 1 < argc ? argv[i + 1] : nullptr; }
};
}  // namespace

// Prints the message and returns 1, so that "return fail(...)" serves both parse_option, where 1
// means failed, and cross_check_options, where 1 is the exit code. The attribute lets the compiler
// check the arguments against the format. A message beyond 1023 characters is cut.
static int fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
static int fail(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  console_print(stderr, "%s\n", text);
  return 1;
}

// Handles the option at a.i. Returns -1 when handled (a.i moved past its
// argument), 1 on failure (message printed), 0 when the word is unknown.
static int parse_option(tArgs& a) {
  const char* opt = a.argv[a.i];
  const char* v = a.value();
  // The whole word must match, so an argument has to be a word of its own: "--port=4000" is
  // unknown, "--port 4000" is not.
  auto is = [opt](const char* name) { return std::strcmp(opt, name) == 0; };
  // Called only by options that have an argument, once it is accepted. Without it the main loop
  // would read the argument as the next option.
  auto take = [&a]() { ++a.i; };

  if (is("--no-crash-handler")) {
    crash_handler_enabled = false;
  } else if (is("--quindlet-root")) {
    if (!v) return fail("ERROR: '--quindlet-root' needs an argument");
    // The length is tested first because snprintf would silently cut the path and so name a
    // different folder. Equal to the buffer size is already too long, as the terminator needs a
    // byte.
    if (std::strlen(v) >= sizeof data_root)
      return fail("ERROR: '--quindlet-root' is longer than %zu characters", sizeof data_root - 1);
    std::snprintf(data_root, sizeof data_root, "%s", v);
    take();
  } else if (is("--midi-root")) {
    if (!v) return fail("ERROR: '--midi-root' needs an argument");
    midi_root = v;
    take();
  } else if (is("--player1name")) {
    if (!v) return fail("ERROR: '--player1name' needs an argument");
    if (!filter_player_name(v, player1_name_arg))
      return fail("ERROR: '--player1name' must contain at least one letter or digit");
    take();
  } else if (is("--local-ip")) {
    if (!v) return fail("ERROR: '--local-ip' needs an argument");
    local_ip_arg = v;
    take();
  } else if (is("--port")) {
    if (!v) return fail("ERROR: '--port' needs an argument");
    if (!port_number(v, &port_arg)) return fail("ERROR: '--port' must be 1-65535");
    take();
  } else if (is("--peer")) {
    if (!v) return fail("ERROR: '--peer' needs an argument");
    char text[64];
    std::snprintf(text, sizeof text, "%s", v);
    // The last colon separates the port, so a host may contain colons itself: "::1:4000" splits
    // into "::1" and 4000. The split is made in a local copy, which leaves argv whole for error
    // messages.
    char* colon = std::strrchr(text, ':');
    if (!colon) return fail("ERROR: '--peer' expects IP:PORT format");
    *colon = '\0';
    if (!port_number(colon + 1, &peer_port_arg)) return fail("ERROR: '--peer' port must be 1-65535");
    std::snprintf(peer_host_arg, sizeof peer_host_arg, "%s", text);
    take();
  } else if (is("--net-slot")) {
    if (!v) return fail("ERROR: '--net-slot' needs an argument");
    long n;
    // A long can be wider than 32 bits, so the limits are tested before the cast narrows the
    // value.
    if (!whole_integer(v, &n) || n < INT32_MIN || n > INT32_MAX) return fail("ERROR: '--net-slot' expects an integer");
    net_slot_arg = static_cast<int32_t>(n);
    net_slot_given = true;
    net_slot = net_slot_arg;
    take();
  } else if (is("--rendezvous")) {
    // The word is passed on unsplit with the default port, for the case where it names only a
    // host.
    if (!v || !net_set_rendezvous_arg(v, NET_DEFAULT_RENDEZVOUS_PORT))
      return fail("ERROR: '--rendezvous' expects a hostname or IP[:PORT]");
    take();
  } else if (is("--net-mode")) {
    if (!v) return fail("ERROR: '--net-mode' needs an argument");
    if (std::strcmp(v, "legacy") == 0) {
      net_mode = NET_MODE_LEGACY;
    } else if (std::strcmp(v, "modern") == 0) {
      net_mode = NET_MODE_MODERN;
    } else {
      return fail("ERROR: '--net-mode' expects legacy or modern");
    }
    take();
  } else if (is("--net-local-players")) {
    if (!v) return fail("ERROR: '--net-local-players' needs an argument");
    long n;
    if (!whole_integer(v, &n) || !net_set_local_players(static_cast<int>(n)))
      return fail("ERROR: '--net-local-players' expects 1 or 2");
    take();
  } else if (is("--snapshot")) {
    if (!v) return fail("ERROR: '--snapshot' needs an argument");
    snapshot_set_replay(v);
    take();
  } else if (is("--snapshot-scene")) {
    if (!v) return fail("ERROR: '--snapshot-scene' needs an argument");
    snapshot_set_scene(v);
    take();
  } else if (is("--frames")) {
    if (!v) return fail("ERROR: '--frames' needs an argument");
    if (parse_frame_list(v) != 0)
      return fail("ERROR: '--frames' must be a comma-separated list of non-negative integers");
    take();
  } else if (is("--out")) {
    if (!v) return fail("ERROR: '--out' needs an argument");
    // A folder name cut to fit would be another folder.
    if (std::strlen(v) >= sizeof g_snapshot_out_dir)
      return fail("ERROR: '--out' is longer than %zu characters", sizeof g_snapshot_out_dir - 1);
    snapshot_set_out_dir(v);
    take();
  } else if (is("--gpu-parity")) {
    if (!v) return fail("ERROR: '--gpu-parity' needs an argument");
    // strcmp gives 0 for a match, so the condition holds only when the word differs from all three
    // names.
    if (std::strcmp(v, "vulkan") && std::strcmp(v, "direct3d12") && std::strcmp(v, "metal"))
      return fail("ERROR: '--gpu-parity' expects vulkan, direct3d12, or metal");
    gpu_parity_backend = v;
    take();
  } else if (is("--vr")) {
    // Whether VR starts in the menu or the demo is left open here, because a later word may still
    // decide it; cross_check_options settles it.
    g_vr_mode = 1;
  } else if (is("--vr-frames")) {
    if (!v) return fail("ERROR: '--vr-frames' needs an argument");
    long n;
    if (!whole_integer(v, &n) || n < 0 || n > 0x7FFFFFFF)
      return fail("ERROR: '--vr-frames' expects a non-negative integer");
    g_vr_frames = static_cast<int32_t>(n);
    take();
  } else if (is("--vr-meters-to-world")) {
    if (!v) return fail("ERROR: '--vr-meters-to-world' needs an argument");
    char* end = nullptr;
    double d = std::strtod(v, &end);
    // end == v means no number was read. strtod also accepts "inf" and "nan", which isfinite
    // refuses. The upper bound is the largest float: 1e39 is a finite double but would not fit the
    // cast below.
    if (end == v || *end != '\0' || !std::isfinite(d) || d <= 0.0 || d > 3.4028234663852886e38)
      return fail("ERROR: '--vr-meters-to-world' expects a positive finite number (at most about 3.4e38)");
    g_vr_meters_to_world = static_cast<float>(d);
    take();
  } else if (is("--vr-fake-head")) {
    g_vr_scripted_head = 1;
  } else if (is("--vr-menu")) {
    g_vr_menu_mode = 1;
  } else if (is("--vr-fake-input")) {
    g_vr_scripted_input = 1;
  } else if (is("--vr-demo")) {
    // Switches VR on by itself, unlike --vr-menu, which is refused later when VR mode is off.
    g_vr_mode = 1;
    g_vr_demo = 1;
  } else if (is("--vr-eye-dump-dir")) {
    if (!v) return fail("ERROR: '--vr-eye-dump-dir' needs an argument");
    if (std::strlen(v) >= sizeof g_vr_eye_dump_dir) return fail("ERROR: '--vr-eye-dump-dir' path is too long");
    std::snprintf(g_vr_eye_dump_dir, sizeof g_vr_eye_dump_dir, "%s", v);
    take();
  } else if (is("--vr-eye-dump-every") || is("--vr-eye-dump-from")) {
    // The two options share this branch and differ in their target and lower limit: an interval of
    // 0 frames is refused, while a first frame of 0 is accepted.
    bool every = is("--vr-eye-dump-every");
    if (!v) return fail("ERROR: '%s' needs an argument", opt);
    long n;
    if (!whole_integer(v, &n) || n < (every ? 1 : 0) || n > 0x7FFFFFFF)
      return fail("ERROR: '%s' expects a %s integer", opt, every ? "positive" : "non-negative");
    (every ? g_vr_eye_dump_every : g_vr_eye_dump_from) = static_cast<int32_t>(n);
    take();
  } else if (is("--vr-freeze-from")) {
    if (!v) return fail("ERROR: '--vr-freeze-from' needs an argument");
    long n;
    if (!whole_integer(v, &n) || n < 0 || n > 0x7FFFFFFF)
      return fail("ERROR: '--vr-freeze-from' expects a non-negative integer");
    g_vr_freeze_from = static_cast<int32_t>(n);
    take();
  } else if (is("--track-path")) {
    if (!v) return fail("ERROR: '--track-path' needs an argument");
    // Only the pointer is kept; the cross-checks use non-null as the sign that a direct track was
    // asked for.
    direct_track_path = v;
    take();
  } else if (is("--track-asset-root")) {
    if (!v) return fail("ERROR: '--track-asset-root' needs an argument");
    direct_track_asset_root = v;
    take();
  } else if (is("--track-fallback-root")) {
    if (!v) return fail("ERROR: '--track-fallback-root' needs an argument");
    direct_track_fallback_root = v;
    take();
  } else if (is("--verify-track-state")) {
    verify_track_state = true;
  } else if (is("--track-reload-malformed")) {
    // The option may be repeated, each time adding a path. Testing the count before the store
    // keeps the index below MAX_RELOAD_MALFORMED.
    if (!v || reload_malformed_count >= MAX_RELOAD_MALFORMED)
      return fail("ERROR: '--track-reload-malformed' needs a path and accepts at most %d paths",
                  MAX_RELOAD_MALFORMED);
    reload_malformed_paths[reload_malformed_count++] = v;
    take();
  } else if (is("--track-reload-cycles")) {
    if (!v) return fail("ERROR: '--track-reload-cycles' needs an argument");
    long n;
    if (!whole_integer(v, &n) || n < 1 || n > 1000) return fail("ERROR: '--track-reload-cycles' expects 1-1000");
    reload_cycles = static_cast<int>(n);
    reload_cycles_given = true;
    take();
  } else {
    return 0;
  }
  return -1;
}

// Returns -1 to go on, 0 after help and 1 after an error. The loop's own step moves past the last
// word used: for "--port 4000 --vr", i is 1, take() makes it 2 and the loop goes on at 3. When an
// option is repeated, most simply overwrite the earlier value.
int parse_command_line(int argc, char** argv) {
  const char* program = argc > 0 ? argv[0] : "zantor";
  tArgs a{argc, argv, 1};
  for (; a.i < argc; ++a.i) {
    const char* w = argv[a.i];
    // Help ends the run as soon as the walk reaches it, so an error in an earlier word is reported
    // instead. A "--help" that stands as another option's argument is not seen here.
    if (std::strcmp(w, "--help") == 0 || std::strcmp(w, "-h") == 0) {
      print_usage(stdout, program);
      return 0;
    }
    int r = parse_option(a);
    if (r == 1) return 1;
    // parse_option prints nothing for an unknown word, so the message is made here; for a result
    // of 1 it has already been printed.
    if (r == 0) {
      console_print(stderr, "ERROR: Unknown argument '%s'\n", w);
      print_usage(stderr, program);
      return 1;
    }
  }
  return -1;
}

// ---- path options --------------------------------------------------------

// A path the player gave relative to the folder the program was started in,
// which start-up leaves for the data folder: `path` from that folder. An
// empty or absolute path stays as it is.
static std::string absolute_path(const char* path) {
  char here[PATH_MAX];
  // If the current folder cannot be read, the path is also returned unchanged. The join below is
  // plain text and resolves nothing: "../a" from /games becomes "/games/../a".
  if (!path[0] || path[0] == '/' || !getcwd(here, sizeof here)) return path;
  return std::string(here) + "/" + path;
}

// A path option held in a buffer of `size` bytes, made absolute in place;
// false (with the message printed) when the absolute path does not fit.
static bool make_absolute(const char* option, char* buffer, size_t size) {
  // The result is built in a separate string, so the buffer is not both source and target of the
  // snprintf below. An empty buffer stays empty and still means not given.
  const std::string absolute = absolute_path(buffer);
  // Room is needed for folder, slash, name and terminator: a folder of 10 characters and a name of
  // 5 make 16, which needs a buffer of at least 17 bytes.
  if (absolute.size() >= size) {
    console_print(stderr, "ERROR: '%s' as an absolute path is longer than %zu characters\n", option, size - 1);
    return false;
  }
  std::snprintf(buffer, size, "%s", absolute.c_str());
  return true;
}

// The overload for options held as pointers, which have no length limit. The reference lets it
// redirect the caller's pointer to the stored copy; null, for an option not given, stays null.
static void make_absolute(const char*& path) {
  if (!path) return;
  // push_back on a deque leaves existing elements where they are, so pointers handed out earlier
  // stay valid. A vector could move its strings when it grows and break them.
  absolute_path_options.push_back(absolute_path(path));
  path = absolute_path_options.back().c_str();
}

// A folder with the same name does not count, nor does a path that stat cannot reach.
static bool regular_file(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Every path option as an absolute path, before start-up changes folder. The
// replay of --snapshot is a file from the starting folder when one is there;
// otherwise it is a name in the data folder, as the game names its replays
// (INTRO1.GSS, ../REPLAYS/NAME.GSS).
static bool make_path_options_absolute() {
  if (!make_absolute("--quindlet-root", data_root, sizeof data_root)) return false;
  if (!make_absolute("--out", g_snapshot_out_dir, sizeof g_snapshot_out_dir)) return false;
  if (!make_absolute("--vr-eye-dump-dir", g_vr_eye_dump_dir, sizeof g_vr_eye_dump_dir)) return false;
  // A relative name with no such file here is left as typed, to be looked up from the data folder
  // later. If it is found, it must also fit its buffer as an absolute path.
  if (g_snapshot_replay[0] && regular_file(g_snapshot_replay) &&
      !make_absolute("--snapshot", g_snapshot_replay, sizeof g_snapshot_replay))
    return false;
  make_absolute(midi_root);
  make_absolute(direct_track_path);
  make_absolute(direct_track_asset_root);
  make_absolute(direct_track_fallback_root);
  for (int i = 0; i < reload_malformed_count; ++i) make_absolute(reload_malformed_paths[i]);
  return true;
}

// Returns -1 to go on with start-up, otherwise the exit code. Path conversion comes first, so the
// steps below that use a folder, the eye-dump folder and the crash handler, get the absolute form.
int cross_check_options() {
  if (!make_path_options_absolute()) return 1;
  bool snapshot = g_snapshot_mode != 0;
  if (g_vr_mode && snapshot)
    return fail("ERROR: '--vr' cannot be combined with '--snapshot' or '--snapshot-scene'");
  if (g_vr_menu_mode && !g_vr_mode) return fail("ERROR: '--vr-menu' requires '--vr'");
  if (g_vr_menu_mode && g_vr_demo) return fail("ERROR: '--vr-menu' cannot be combined with '--vr-demo'");
  // Leaves exactly one of menu and demo set in VR mode. --vr alone gives the menu, --vr with
  // --track-path gives the demo, and an explicit --vr-menu or --vr-demo is kept, with or without a
  // track.
  if (g_vr_mode) {
    if (!g_vr_menu_mode && direct_track_path) {
      g_vr_demo = 1;
    } else if (!g_vr_demo) {
      g_vr_menu_mode = 1;  // the main menu is the VR default
    }
  }
  // Has to follow the defaulting above: for "--vr --vr-fake-input" the menu mode was set only
  // there, and an earlier test would refuse it.
  if (g_vr_scripted_input && !g_vr_menu_mode)
    return fail("ERROR: '--vr-fake-input' requires '--vr-menu' (or '--vr' without '--vr-demo')");
  if (g_vr_mode && g_vr_eye_dump_dir[0]) {
    // Sized for the folder name plus 200 characters of explanation.
    char why[sizeof g_vr_eye_dump_dir + 200];
    if (!make_output_folder(g_vr_eye_dump_dir, why, sizeof why)) return fail("ERROR: '--vr-eye-dump-dir' %s", why);
  }

  // The network values are applied here and not while parsing, because --port or --peer may stand
  // before the --net-mode that decides which transport receives them.
  if (net_mode == NET_MODE_MODERN) {
    if (local_ip_arg) return fail("ERROR: '--local-ip' is only available in legacy mode");
    if (port_arg) net_set_listen_port(port_arg);
    if (peer_host_arg[0] && peer_port_arg && !net_set_direct_peer(peer_host_arg, peer_port_arg))
      return fail("ERROR: invalid modern peer address");
  } else {
    if (local_ip_arg) ZANTORCommsSetLocalIP(local_ip_arg);
    if (port_arg) ZANTORCommsSetLocalPort(port_arg);
    if (peer_host_arg[0] && peer_port_arg) ZANTORCommsSetPeer(peer_host_arg, peer_port_arg);
  }

  if (gpu_parity_backend) {
    // The parity run takes the place of the game: its result is returned from here, before the
    // crash handler is installed or main starts SDL.
    if (!snapshot && !direct_track_path && !g_vr_mode) return run_fs1_gpu_parity(gpu_parity_backend);
    return fail("ERROR: '--gpu-parity' cannot be combined with snapshot, track-path, or vr mode");
  }

  // Any of these options only has meaning for a directly loaded track, so one is enough to require
  // --track-path.
  bool verification = reload_malformed_count > 0 || direct_track_fallback_root || direct_track_asset_root ||
                      verify_track_state || reload_cycles_given;
  if (verification && !direct_track_path)
    return fail("ERROR: direct-track verification options require '--track-path'");
  if (direct_track_fallback_root && !direct_track_asset_root)
    return fail("ERROR: '--track-fallback-root' requires '--track-asset-root'");
  // Both or neither: malformed paths without a cycle count compare true with false and fail, and
  // so does a count without paths.
  if ((reload_malformed_count > 0) != reload_cycles_given)
    return fail("ERROR: the reload soak requires malformed paths and a cycle count");

  if (!snapshot) {
    // Installed only for runs outside snapshot mode; those leave the function here, and the rest
    // concerns snapshots alone.
    if (crash_handler_enabled) crash_handler_install(data_root);
    return -1;
  }
  if (g_snapshot_kind == 1 && !g_snapshot_replay[0]) return fail("ERROR: '--snapshot' requires a replay filename");
  if (g_snapshot_kind == 2 && !g_snapshot_scene[0]) return fail("ERROR: '--snapshot-scene' requires a scene name");
  if (g_snapshot_kind != 1 && g_snapshot_kind != 2)
    return fail("ERROR: snapshot mode requires '--snapshot' or '--snapshot-scene'");
  // The frame list and the output folder are demanded of both kinds, replay and scene.
  if (g_snapshot_frame_count == 0) return fail("ERROR: snapshot mode requires '--frames N[,M,...]'");
  if (!g_snapshot_out_dir[0]) return fail("ERROR: snapshot mode requires '--out DIR'");
  // SDL's dummy video driver opens no real window. The hint has to be set before the video
  // subsystem starts, which main does after this function returns.
  SDL_SetHint("SDL_VIDEO_DRIVER", "dummy");
  // The C library's generator and the game's own both start from a fixed seed, so that repeated
  // captures draw the same random numbers.
  std::srand(0);
  seed_random(0);
  return -1;
}
