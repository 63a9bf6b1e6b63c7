// Runs the real program (or any command) and captures what it printed.
#pragma once
#include <functional>
#include <string>
#include <vector>

struct tProgramResult {
  int exit_code = -1;  // -1 when it did not exit normally
  int signal = 0;      // the signal that ended it, else 0
  std::string out;
  std::string err;
  // Processor time the program used (user + system): unlike the time on the
  // clock, it does not grow when other tests load the machine.
  double cpu_seconds = 0;
};

// Runs `program` with `args` in `cwd` (empty = this folder), with the extra
// environment entries "NAME=value", in a process group of its own; waits at
// most `timeout_s` seconds (three times that in a sanitizer build, and never
// past this test's own time limit), then ends the whole group (SIGTERM, and
// SIGKILL 5 s later) and reports signal 9. Whatever the program left running
// in its group is ended when it ends.
tProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                           const std::string& cwd = "", const std::vector<std::string>& env = {},
                           int timeout_s = 60);

// As run_program, while `watch` looks on: it is called with everything the
// program has written to its error stream so far, each time more arrives and
// at least every 100 ms, with the program's process id, and may act on the
// running program (send it keys, ask it to end with SIGTERM).
using tProgramWatch = std::function<void(const std::string& err, int pid)>;
tProgramResult run_program_watched(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& cwd, const std::vector<std::string>& env, int timeout_s,
                                   const tProgramWatch& watch);

// The zantor binary under test.
inline tProgramResult run_zantor(const std::vector<std::string>& args, const std::string& cwd = "",
                                 const std::vector<std::string>& env = {}, int timeout_s = 60) {
  return run_program(ZANTOR_BINARY, args, cwd, env, timeout_s);
}

inline tProgramResult run_zantor_watched(const std::vector<std::string>& args, int timeout_s,
                                         const tProgramWatch& watch, const std::vector<std::string>& env = {}) {
  return run_program_watched(ZANTOR_BINARY, args, "", env, timeout_s, watch);
}
// A watch that asks the program to end (SIGTERM, which the program takes as
// a quit) once `text` has appeared in its error stream.
tProgramWatch stop_when_logged(const std::string& text);

// Polls `done` every `poll_ms` until it holds, or until this test's own time
// limit is near (as run_program ends a program then); true when it held. For
// waits that take as long as the machine is busy: a sound played in real
// time, a server starting.
bool wait_until_done(const std::function<bool()>& done, int poll_ms = 10);

// The absolute path of a program on PATH, empty when there is none.
std::string program_path(const std::string& name);

// scripts/private-x-display: runs its command on a virtual X display of the
// command's own ("-s" then the server's arguments may come first). Empty
// when Xvfb, xauth or mcookie is missing.
std::string private_x_display();

// A fresh empty folder below the system's temporary folder.
std::string make_temp_dir(const std::string& tag);
// A fresh folder (as make_temp_dir) holding the generator's demo data: the
// data folder DIDUDAR, REPLAYS, TRACKS and the installer's config.ini.
// Empty when the generator failed.
std::string make_demo_data_root(const std::string& tag);
// Runs `call` on a thread of its own: true when it comes back without
// waiting on the named pipe `fifo` (which the caller made in place of a file
// the call reads or writes). A call still there after 10 s waits on it and
// is let go (the pipe's other ends are opened), so that the test fails
// instead of hanging.
bool returns_without_waiting_on_fifo(const std::string& fifo, const std::function<void()>& call);
// Whole file as bytes; empty when it cannot be read.
std::string read_file(const std::string& path);
// Writes `text` as the whole file; false when it could not be written.
bool write_text_file(const std::string& path, const std::string& text);
