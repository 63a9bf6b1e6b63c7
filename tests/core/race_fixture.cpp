#include "tests/core/race_fixture.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "tests/support/run_program.h"

const std::string& generated_data_folder() {
  static const std::string folder = [] {
    std::string zantor = ZANTOR_BINARY;
    const std::string mkdata = zantor.substr(0, zantor.rfind('/')) + "/tools/zantor-mkdata";
    const std::string root = make_temp_dir("race-data");
    tProgramResult r = run_program(mkdata, {root});
    if (r.exit_code != 0) {
      std::fprintf(stderr, "zantor-mkdata failed: %s\n", r.err.c_str());
      std::abort();
    }
    return root + "/DIDUDAR";
  }();
  return folder;
}

tInDataFolder::tInDataFolder() {
  char old[PATH_MAX];
  if (getcwd(old, sizeof old)) sOld = old;
  if (chdir(generated_data_folder().c_str()) != 0) std::abort();
}

tInDataFolder::~tInDataFolder() {
  if (!sOld.empty() && chdir(sOld.c_str()) != 0) std::perror("chdir");
}
