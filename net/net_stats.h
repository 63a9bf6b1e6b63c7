// The network statistics of a running network race, as the overlay's
// "Network statistics" view shows them. The race synchronisation writes
// them; the session glue clears the block when a race starts.
#pragma once
#include <cstdint>

struct tNetStats {
  float fRttMs;             // round-trip time
  float fJitterMs;
  int32_t iLossPercent;
  int32_t iSnapshotAgeMs;   // age of the newest snapshot
  int32_t iStalled;         // 1 while remote cars are extrapolated or no snapshot exists
  float fLastCorrection;    // largest position change of an own car in the last correction
  int32_t iCorrections;
  int32_t iDeferred;        // verifications without history for the frame
  int32_t iRampCorrections; // moving sections corrected
  int32_t iReplayTicks;     // ticks replayed in all
  int32_t iReplayDepth;     // frames of the last rollback
  float fReplayCostMs;      // replay time in all
  float fReplayWorstMs;
  int32_t iPredictionMode;  // 1 delayed
  int32_t iModeTransitions;
  uint32_t uiDelayedMs;     // time in delayed mode
  uint32_t uiMissedInputs;
  uint32_t uiEarlyInputs;
  float fRateFactor;
  int32_t iBytesInPerSecond;
  int32_t iBytesOutPerSecond;
};

extern tNetStats net_stats;
