/*
 * Moves a race from idle through armed and running to released, handing out one frame number per
 * call on the way, and keeps the phase and pause record beside it. The NetRaceRunState functions
 * work on a record the caller passes in; the NetRaceRun functions use the one shared net_race_run.
 * A call that comes in the wrong state changes nothing.
 */
#include "net/race_run.h"

#include <cstring>

tNetRaceRunState net_race_run;

void NetRaceRunStateInit(tNetRaceRunState* r) {
  if (!r) return;
  r->iStartFrame = 0;
  r->iState = NET_RUN_IDLE;
}

int NetRaceRunStateArm(tNetRaceRunState* r, int start_frame) {
  if (!r || r->iState != NET_RUN_IDLE) return 0;
  r->iStartFrame = start_frame;
  r->iState = NET_RUN_ARMED;
  return 1;
}

int NetRaceRunStateStart(tNetRaceRunState* r, int frame) {
  if (!r || r->iState != NET_RUN_ARMED || frame != r->iStartFrame) return 0;
  // With start frame 100 the first NextFrame hands out 100 and leaves 101 as the next. The last
  // frame is set too, so a release before that call records 100.
  r->iNextFrame = r->iLastFrame = frame;
  r->iState = NET_RUN_RUNNING;
  return 1;
}

int NetRaceRunStateNextFrame(tNetRaceRunState* r, int* frame) {
  if (!r || !frame || (r->iState != NET_RUN_RUNNING && r->iState != NET_RUN_RELEASED)) return 0;
  *frame = r->iNextFrame;
  r->iLastFrame = r->iNextFrame;
  // Frame numbers are 32-bit on the wire; the count stops at the top.
  if (r->iNextFrame < INT32_MAX) ++r->iNextFrame;
  return 1;
}

void NetRaceRunStateOnGameFrame(tNetRaceRunState* r, int game_frame) {
  if (!r || game_frame != NET_RUN_RELEASE_GAME_FRAME || r->iState != NET_RUN_RUNNING) return;
  r->iReleasedFrame = r->iLastFrame;
  r->iState = NET_RUN_RELEASED;
}

int NetRaceRunStateGet(const tNetRaceRunState* r) { return r ? r->iState : NET_RUN_IDLE; }
int NetRaceRunStateReleasedFrame(const tNetRaceRunState* r) { return r ? r->iReleasedFrame : 0; }

void NetRaceRunReset() { std::memset(&net_race_run, 0, sizeof net_race_run); }
int NetRaceRunArm(int start_frame) { return NetRaceRunStateArm(&net_race_run, start_frame); }
int NetRaceRunStart(int frame) { return NetRaceRunStateStart(&net_race_run, frame); }
int NetRaceRunNextFrame(int* frame) { return NetRaceRunStateNextFrame(&net_race_run, frame); }
void NetRaceRunOnGameFrame(int game_frame) { NetRaceRunStateOnGameFrame(&net_race_run, game_frame); }
int NetRaceRunGetState() { return NetRaceRunStateGet(&net_race_run); }
int NetRaceRunReleasedFrame() { return NetRaceRunStateReleasedFrame(&net_race_run); }

int NetRaceRunFollow(int next_frame) {
  if (net_race_run.iState != NET_RUN_RUNNING && net_race_run.iState != NET_RUN_RELEASED) return 0;
  net_race_run.iNextFrame = next_frame;
  return 1;
}

void NetPauseRecordInit(tNetRacePhase* r) {
  if (r) std::memset(r, 0, sizeof *r);
}

int NetRacePhaseAdvance(tNetRacePhase* r, int phase) {
  // The phase climbs one step at a time: from 1 only 2 is taken, so a repeat or a jump to 3 is
  // refused.
  if (!r || phase > 3 || phase != r->ucPhase + 1) return 0;
  r->ucPhase = static_cast<uint8_t>(phase);
  return 1;
}

int NetRacePhaseValid(int phase) { return phase >= 0 && phase < 4; }

int NetPauseRecordAccept(tNetRacePhase* r, uint16_t sequence, int paused) {
  if (!r || paused < 0 || paused > 1 || sequence == 0) return 0;
  // The signed 16-bit difference survives the wrap: 1 after 65535 gives 2 and is newer, while a
  // repeat gives 0 and is dropped.
  if (static_cast<int16_t>(static_cast<uint16_t>(sequence - r->usPauseSequence)) <= 0) return 0;
  r->usPauseSequence = sequence;
  r->ucPaused = static_cast<uint8_t>(paused);
  return 1;
}
