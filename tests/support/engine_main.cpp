// The main of every test program: the engine is wired as the game wires it,
// then the tests run.
#include <gtest/gtest.h>

#include "app/hooks.h"

int main(int argc, char** argv) {
  install_engine_hooks();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
