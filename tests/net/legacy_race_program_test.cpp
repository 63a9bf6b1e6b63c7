// Legacy LAN races of real zantor processes (tests/net/legacy_race_program.sh):
// each machine in a network namespace of the test's own on one bridge, on
// an X display of its own, driven by key events. Three machines find each
// other by broadcast, number themselves by address, exchange the seed and
// the lap records and race in lock step; the last one loses a tick and gets
// it again, and the race stays the same on every machine. Two machines whose
// stream falls more than 500 ticks apart both end with the sync error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace {

struct tRaceRun {
  tProgramResult result;
  std::vector<std::string> logs;  // machine n's log at n - 1
};

std::string skip_reason() {
  if (private_x_display().empty()) return "needs Xvfb and xauth";
  for (const char* tool : {"xdotool", "ip", "nft", "unshare", "nsenter"})
    if (program_path(tool).empty()) return std::string("needs ") + tool;
  if (run_program("/bin/sh", {"-c", "unshare -n ip link set lo up"}, "", {"PATH=/usr/sbin:/sbin:/usr/bin:/bin"})
          .exit_code != 0)
    return "no network namespaces here";
  return "";
}

tRaceRun run_race(const std::string& name, int machines, const std::string& fault, const std::string& until) {
  tRaceRun run;
  const std::string dir = make_temp_dir("legacy-race-" + name);
  std::vector<std::string> args = {std::string(ZANTOR_SOURCE_DIR) + "/tests/net/legacy_race_program.sh",
                                   dir,
                                   ZANTOR_BINARY,
                                   std::to_string(machines),
                                   fault,
                                   until};
  for (int n = 1; n <= machines; n++) {
    const std::string root = make_demo_data_root("legacy-race-" + name + "-" + std::to_string(n));
    if (root.empty()) return run;
    args.push_back(root);
  }
  // The namespaces are held by the script's processes: they go with it.
  run.result =
      run_program("/bin/sh", args, "", {"PATH=/usr/sbin:/sbin:/usr/bin:/bin", "X_DISPLAY=" + private_x_display()}, 300);
  for (int n = 1; n <= machines; n++) run.logs.push_back(read_file(dir + "/node" + std::to_string(n) + ".log"));
  return run;
}

std::string all_logs(const tRaceRun& run) {
  std::string text = run.result.out + run.result.err;
  for (size_t i = 0; i < run.logs.size(); i++)
    text += "\n--- machine " + std::to_string(i + 1) + " ---\n" + run.logs[i];
  return text;
}

bool has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

// The lock-step hash each machine logged, by race tick.
std::map<int, std::string> hashes(const std::string& log) {
  std::map<int, std::string> by_tick;
  const std::regex line("\\[NET\\] lock step: tick (\\d+) cars ([0-9a-f]{16})");
  for (std::sregex_iterator i(log.begin(), log.end(), line), end; i != end; ++i) by_tick[std::stoi((*i)[1])] = (*i)[2];
  return by_tick;
}

// Every broadcast went to the bridge's network or the limited broadcast
// address, on the discovery port: nothing else was reachable.
void expect_broadcasts_stay_on_the_bridge(const std::string& log) {
  const std::regex line("broadcast init to ([0-9.]+:[0-9]+)");
  std::set<std::string> targets;
  for (std::sregex_iterator i(log.begin(), log.end(), line), end; i != end; ++i) targets.insert((*i)[1]);
  EXPECT_FALSE(targets.empty());
  for (const std::string& t : targets) EXPECT_TRUE(t == "255.255.255.255:7777" || t == "10.30.0.255:7777") << t;
}

TEST(LegacyRaceProgram, ThreeMachinesRaceInLockStepAndALostTickIsSentAgain) {
  const std::string skip = skip_reason();
  if (!skip.empty()) GTEST_SKIP() << skip;
  const tRaceRun run = run_race("three", 3, "drop-once", "[NET] lock step: tick 360 ");
  ASSERT_EQ(run.result.exit_code, 0) << all_logs(run);

  // Numbered by address on every machine: 10.30.0.1 is node 0, the master.
  std::smatch seed;
  ASSERT_TRUE(std::regex_search(run.logs[0], seed, std::regex("send seed=(-?\\d+) from node=0 to 2 nodes")))
      << run.logs[0];
  for (int n = 1; n <= 3; n++) {
    const std::string& log = run.logs[n - 1];
    const std::string node = std::to_string(n - 1);
    EXPECT_TRUE(has(log, "[NET] FoundNodes: wConsoleNode=" + node + " player1_car=" + node + " network_on=3")) << log;
    for (int other = 1; other <= 3; other++) {
      if (other == n) continue;
      EXPECT_TRUE(has(log, "discovered 10.30.0." + std::to_string(other) + ":7777")) << log;
    }
    if (n > 1) {
      EXPECT_TRUE(has(log, "received seed=" + seed[1].str() + " on node=" + node)) << log;
    }
    expect_broadcasts_stay_on_the_bridge(log);
    EXPECT_FALSE(has(log, "sync error")) << log;
  }
  EXPECT_TRUE(has(run.logs[0], "[NET-START] received record from node=1")) << run.logs[0];
  EXPECT_TRUE(has(run.logs[0], "[NET-START] received record from node=2")) << run.logs[0];

  // The lost tick was asked for and sent again.
  EXPECT_TRUE(has(run.logs[2], "[NET] missed ticks: asking the master to resend from tick 200")) << run.logs[2];
  EXPECT_TRUE(std::regex_search(run.logs[0], std::regex("resending \\d+ ticks from tick 200 to node 2")))
      << run.logs[0];

  // The second machine's player accelerated (its car is slot 2), the others
  // did not: in the same tick on every machine.
  for (int n = 1; n <= 3; n++) {
    std::smatch words;
    ASSERT_TRUE(std::regex_search(
        run.logs[n - 1], words,
        std::regex("tick 180 cars [0-9a-f]+ humans car0=-?\\d+/([0-9a-f]{8}) car2=-?\\d+/([0-9a-f]{8}) "
                   "car4=-?\\d+/([0-9a-f]{8})")))
        << run.logs[n - 1];
    EXPECT_EQ(words[1].str(), "00000000") << "machine " << n;
    EXPECT_EQ(std::stoul(words[2].str(), nullptr, 16) & 0x10000u, 0x10000u) << "machine " << n;
    EXPECT_EQ(words[3].str(), "00000000") << "machine " << n;
  }

  // And every machine raced the same race.
  const auto master = hashes(run.logs[0]);
  for (int tick : {180, 360}) {
    ASSERT_TRUE(master.count(tick)) << run.logs[0];
    for (int n = 2; n <= 3; n++) {
      const auto other = hashes(run.logs[n - 1]);
      EXPECT_EQ(other.count(tick) ? other.at(tick) : "", master.at(tick)) << "machine " << n << " tick " << tick;
    }
  }
}

TEST(LegacyRaceProgram, AStreamMoreThanFiveHundredTicksAheadIsASyncErrorOnEveryMachine) {
  const std::string skip = skip_reason();
  if (!skip.empty()) GTEST_SKIP() << skip;
  const tRaceRun run = run_race("gap", 2, "gap", "frames drawn");
  ASSERT_EQ(run.result.exit_code, 0) << all_logs(run);
  EXPECT_TRUE(has(run.logs[1], "[NET] sync error: the master is too far ahead")) << run.logs[1];
  EXPECT_TRUE(has(run.logs[0], "[NET] sync error reported by node 1")) << run.logs[0];
  // Both raced the same race up to the lost tick, and neither went on.
  const auto master = hashes(run.logs[0]), slave = hashes(run.logs[1]);
  ASSERT_TRUE(master.count(180) && slave.count(180)) << all_logs(run);
  EXPECT_EQ(master.at(180), slave.at(180));
  EXPECT_FALSE(slave.count(360)) << run.logs[1];
}

}  // namespace
