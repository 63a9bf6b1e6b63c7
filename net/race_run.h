// Two small records that order a modern network race in time. The race
// run state numbers the game ticks with network frame numbers: armed with
// the start frame the lobby agreed on, started when the race begins, one
// frame per tick, released at game frame 145 (the end of the countdown).
// The race control state (pause sequence, race phase, paused) is kept by
// the host and by every client; pause records carry its changes.
// Main thread only.
#pragma once
#include <cstdint>

enum : int32_t { NET_RUN_IDLE = 0, NET_RUN_ARMED = 1, NET_RUN_RUNNING = 2, NET_RUN_RELEASED = 3 };
constexpr int32_t NET_RUN_RELEASE_GAME_FRAME = 145;

struct tNetRaceRunState {
  int32_t iStartFrame;
  int32_t iNextFrame;
  int32_t iLastFrame;
  int32_t iReleasedFrame;
  int32_t iState;
};

struct tNetRacePhase {
  uint16_t usPauseSequence;  // 0 before the first pause record
  uint8_t ucPhase;           // 0 before the start, 1 racing, 2 every player out, 3 over
  uint8_t ucPaused;
};
// The race is over: the host stepped its last frame (the game's own rules
// ended it there) and steps no more; every node ends its race on that frame.
constexpr uint8_t NET_RACE_PHASE_OVER = 3;

extern tNetRaceRunState net_race_run;

void NetRaceRunReset();
int NetRaceRunArm(int start_frame);
int NetRaceRunStart(int frame);
int NetRaceRunNextFrame(int* frame);
void NetRaceRunOnGameFrame(int game_frame);
int NetRaceRunGetState();
int NetRaceRunReleasedFrame();
// After a stage a client's predicted frame jumps ahead: the run state then
// hands out frames from there on (only while running or released).
int NetRaceRunFollow(int next_frame);

void NetRaceRunStateInit(tNetRaceRunState* r);
int NetRaceRunStateArm(tNetRaceRunState* r, int start_frame);
int NetRaceRunStateStart(tNetRaceRunState* r, int frame);
int NetRaceRunStateNextFrame(tNetRaceRunState* r, int* frame);
void NetRaceRunStateOnGameFrame(tNetRaceRunState* r, int game_frame);
int NetRaceRunStateGet(const tNetRaceRunState* r);
int NetRaceRunStateReleasedFrame(const tNetRaceRunState* r);

void NetPauseRecordInit(tNetRacePhase* r);
int NetRacePhaseAdvance(tNetRacePhase* r, int phase);
int NetRacePhaseValid(int phase);
int NetPauseRecordAccept(tNetRacePhase* r, uint16_t sequence, int paused);
