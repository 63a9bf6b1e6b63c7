// The facade that keeps the two network stacks apart: legacy entry points
// are counted, and a legacy call while the modern stack is selected (or a
// modern call while the legacy stack is) stops the program with its name.
#include <gtest/gtest.h>

#include "base/net_state.h"
#include "net/net.h"
#include "net/net_legacy.h"
#include "net/net_session.h"

namespace {

class LegacyFacade : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  void TearDown() override { net_mode = NET_MODE_MODERN; }
};

TEST_F(LegacyFacade, LegacyCallsAreCountedAndTheCountersReset) {
  net_mode = NET_MODE_LEGACY;
  net_legacy_reset_counters();
  for (int i = 0; i < 3; i++) ZANTORCommsGetActiveNodes();
  EXPECT_EQ(net_legacy_call_count(), 3);
  EXPECT_EQ(net_legacy_violation_count(), 0);
  net_legacy_reset_counters();
  EXPECT_EQ(net_legacy_call_count(), 0);
  EXPECT_EQ(net_legacy_violation_count(), 0);
}

TEST_F(LegacyFacade, ALegacyEntryPointInModernModeStopsTheProgram) {
  net_mode = NET_MODE_MODERN;
  EXPECT_DEATH(network_initialise_begin(-1),
               "legacy network entry point called in MODERN mode: network_initialise_begin\n"
               ".*Assertion `net_mode != NET_MODE_MODERN' failed");
  // The race's entry points are guarded as much as the menus'.
  EXPECT_DEATH(send_single(0), "called in MODERN mode: send_single\n");
}

TEST_F(LegacyFacade, AModernEntryPointInLegacyModeStopsTheProgram) {
  net_mode = NET_MODE_LEGACY;
  EXPECT_DEATH(net_session_open(),
               "modern network entry point called in LEGACY mode: net_session_open\n"
               ".*Assertion `net_mode != NET_MODE_LEGACY' failed");
}

}  // namespace
