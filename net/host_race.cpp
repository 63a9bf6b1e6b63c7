/*
 * Runs the authoritative side of a network race, from lobby slots to final results. Creating a
 * race hooks it into the lobby and session, and starting it turns the racing slots into peers with
 * cars and takes the track's present state as baseline. Received input then lands in a ring per
 * peer, and a step takes one frame's words from those rings, ticks the game, and compares state
 * before and after to send events, changed chunks and snapshots. Events and chunk messages share
 * one sequence number, which snapshots and stages quote to say what they cover. Slower work
 * (stages, rejoins, departures, beacons) is only marked by callbacks and carried out in the update
 * call. Steps must come in frame order, one at a time.
 */
#include "net/host_race.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/settings.h"
#include "core/car_designs.h"
#include "core/control_tick.h"
#include "core/lap_progress.h"
#include "core/track_contact.h"
#include "net/client_race.h"
#include "net/net_sim.h"
#include "net/net_wire.h"
#include "track/track_data.h"

namespace {

// Rounds up, so a partly filled message or frame still counts as one. It needs a >= 0 and b > 0:
// 21600 / 1000 gives (21600 + 999) / 1000 = 22.
int ceil_div(int64_t a, int64_t b) { return static_cast<int>((a + b - 1) / b); }

int16_t saturate16(int64_t v) {
  return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v);
}

// The sum is made in 64 bits so that a full counter stays at its maximum instead of wrapping to a
// small number.
uint32_t add_sat32(uint32_t a, uint64_t b) {
  const uint64_t s = static_cast<uint64_t>(a) + b;
  return s > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(s);
}

// The beacon's counters are 16 bits wide while the host counts in 32.
uint16_t cap16(uint32_t v) { return v > 65535 ? 65535 : static_cast<uint16_t>(v); }

// The per-car arrays here hold 16 entries, so the game's global count is clamped before it bounds
// a loop.
int cars_in_race() { return numcars < 0 ? 0 : numcars > 16 ? 16 : numcars; }

// A closed connection counts as none, so callers need only one null test.
tNetConnection* open_connection(const tNetHostRace* r, int slot) {
  tNetConnection* c = NetHostSessionPeerConnection(r->pSession, slot);
  return c && !NetConnectionIsClosed(c) ? c : nullptr;
}

// Used when a player leaves and again on rejoin: without it, words stored earlier could still be
// stepped, or the last word repeated, for a car that changed hands.
void clear_inputs(tNetHostRacePeer& p) {
  std::memset(p.aRing, 0, sizeof p.aRing);
  p.auiLastInput[0] = p.auiLastInput[1] = 0;
}

// One message to one peer. A reliable message that does not fit the
// peer's queue would leave a hole in its ordered stream: the peer gets a
// stage, which carries the whole race again.
bool send_to(tNetHostRace* r, int slot, uint8_t type, uint8_t flags, const uint8_t* payload, int length) {
  tNetConnection* c = open_connection(r, slot);
  if (!c) return false;
  if (NetConnectionSend(c, type, flags, payload, length)) return true;
  tNetHostRacePeer& p = r->aPeers[slot];
  p.stats.uiSendFailures++;
  // Unreliable messages get no stage, since a later snapshot or beacon takes the place of a lost
  // one.
  if (flags & NET_MSG_RELIABLE) p.ucStagePending = 1;
  return false;
}

// A slot that waits to rejoin is not active yet and gets nothing here; the stage it receives later
// carries the sequence number reached by then.
void send_to_active(tNetHostRace* r, uint8_t type, const uint8_t* payload, int length) {
  for (int slot = 0; slot < 16; ++slot)
    if (r->aPeers[slot].ucActive && open_connection(r, slot))
      send_to(r, slot, type, NET_MSG_RELIABLE_ORDERED, payload, length);
}

int owner_slot_count(const tNetHostRace* r) { return r->settings.ucMaxPlayers < 1 ? 1 : r->settings.ucMaxPlayers; }

// Counted from the start frame, not from zero: with start 100 and interval 3 the due frames are
// 100, 103, 106. The interval is never zero because creation refuses that.
bool snapshot_frame_due(const tNetHostRace* r, int frame) {
  const int64_t d = static_cast<int64_t>(frame) - r->iStartFrame;
  return d >= 0 && d % r->settings.ucSnapshotInterval == 0;
}

void take_input_message(tNetHostRace* r, int slot, const tNetReceivedMessage& m) {
  tNetHostRacePeer& p = r->aPeers[slot];
  tNetInputMessage in;
  // The words are read by the car's position in the peer's list, so a message with another car
  // count cannot be matched to cars and is dropped whole.
  if (!NetDecodeInput(m.aPayload, m.usLength, &in) || in.ucCars != p.ucCarCount) {
    p.stats.uiBadMessages++;
    return;
  }
  p.stats.uiInputMessages++;
  const int64_t first = in.iFirstFrame;
  // The first message only sets the baseline; otherwise all frames before it would count as
  // skipped.
  if (!p.bHaveMessage) {
    p.bHaveMessage = true;
    p.stats.llFirstFrame = p.stats.llNewestFrame = first;
  } else if (first <= p.stats.llNewestFrame) {
    // Stale affects the statistics only. The message's frames still go through the loop below and
    // may fill a gap in the ring.
    p.stats.uiStaleMessages++;
  } else {
    // With newest 100 and a message starting at 103, this adds 2, for frames 101 and 102.
    p.stats.ullSkippedFrames += static_cast<uint64_t>(first - p.stats.llNewestFrame - 1);
    p.stats.llNewestFrame = first;
  }
  // A peer cannot acknowledge a snapshot that was never sent.
  const int64_t ack = in.iAckFrame;
  // Messages can arrive out of order, so an older acknowledgement must not move the delta base
  // back.
  if (r->bHistory && ack <= r->iNewestSnapshotFrame && ack > p.stats.llAckedFrame) p.stats.llAckedFrame = ack;
  for (int i = 0; i < in.ucFrames; ++i) {
    const int64_t f = first + i;
    const int64_t ahead = f - r->iCurrentFrame;
    // That frame has been stepped already; its input was either used or replaced by a repeat.
    if (ahead < 0) continue;
    // The limit is below the ring size, so the accepted frames, 0 to 47 ahead, all map to
    // different entries and none overwrites another that still waits.
    if (ahead >= NET_HOST_TOO_EARLY) {
      p.stats.uiTooEarly = add_sat32(p.stats.uiTooEarly, 1);
      r->uiTooEarly = add_sat32(r->uiTooEarly, 1);
      continue;
    }
    // The second modulo keeps the index in range for negative frames: -3 % 64 is -3, plus 64 is
    // 61.
    tNetHostInputEntry& e = p.aRing[static_cast<int>(f % NET_HOST_RING + NET_HOST_RING) % NET_HOST_RING];
    // The first word received for a frame stands; later messages that repeat the frame cannot
    // alter it.
    if (e.ucValid && e.iFrame == static_cast<int32_t>(f)) continue;
    e.iFrame = static_cast<int32_t>(f);
    e.ucValid = 1;
    for (int c = 0; c < p.ucCarCount; ++c) {
      uint32_t w = in.auiWords[i][c];
      if (NetHostRaceSanitiseInput(&w, p.aucCars[c])) p.stats.uiSanitised++;
      e.auiWords[c] = w;
    }
  }
  // How far the message's last frame lies ahead of the next step, negative when late. First frame
  // 120 with 4 frames while the host is at 118 gives 120 + 4 - 1 - 118 = 5. The beacon returns
  // this to the client.
  p.nLead = saturate16(first + in.ucFrames - 1 - static_cast<int64_t>(r->iCurrentFrame));
}

// ---- the stage ----

bool send_stage(tNetHostRace* r, int slot) {
  tNetConnection* c = open_connection(r, slot);
  // A false result leaves the peer's pending flag set, so the update call tries again. At frame 0
  // there is no previous frame for the stage to describe.
  if (!c || r->iCurrentFrame == 0 || NetHostLobbySlotCount(r->pLobby) < 1) return false;
  // iCurrentFrame is the next frame to step, so the live state belongs to the one before it.
  const int frame = r->iCurrentFrame - 1;
  tNetSimSnapshot snapshot;
  // Everything is captured before the first message goes out, so a failed capture leaves the peer
  // with no partial stage.
  if (!NetSimCaptureSnapshot(&snapshot, frame, r->uiLastEventSequence, r->phase.ucPhase, r->phase.ucPaused)) return false;
  const int cars = cars_in_race();
  tNetSimCarState states[16];
  for (int i = 0; i < cars; ++i)
    if (!NetSimCaptureCar(i, &states[i])) return false;
  const int slots = NetHostLobbySlotCount(r->pLobby);
  tNetLobbySlot table[16];
  for (int i = 0; i < slots; ++i) NetHostLobbyGetSlot(r->pLobby, i, &table[i]);
  tNetSimChunkState dirty[NET_SIM_MAX_CHUNKS];
  int dirty_count = 0;
  // Only chunks that changed since the start are sent; the others still equal the baseline taken
  // then.
  for (int k = 0; k < r->iChunkCount; ++k)
    if (r->aucDirty[k]) dirty[dirty_count++] = r->aChunks[k];
  const int car_messages = ceil_div(cars, NET_STAGE_CARS_MAX);
  const int section_messages = ceil_div(dirty_count, NET_SECTIONS_MAX);
  // The 3 are the control, slots and end messages. With 2 section and 4 car messages the burst is
  // 2 + 4 + 3 = 9, and it is begun only if all 9 fit beside what is already queued.
  if (NetConnectionPendingReliable(c) + section_messages + car_messages + 3 > NET_MAX_ORDERED_IN_FLIGHT) return false;

  tNetSimStageControl control;
  std::memset(&control, 0, sizeof control);
  control.iFrame = frame;
  control.uiEventSequence = r->uiLastEventSequence;
  control.iSeed = snapshot.iSeed;
  control.iTickCount = snapshot.iTickCount;
  control.iCountdown = snapshot.iCountdown;
  control.ucStarted = snapshot.ucStarted;
  control.ucRacing = snapshot.ucRacing;
  control.nAnimAngle = snapshot.nAnimAngle;
  control.usPauseSequence = r->phase.usPauseSequence;
  control.ucPhase = r->phase.ucPhase;
  control.ucPaused = r->phase.ucPaused;
  std::memcpy(control.aMoving, snapshot.aMoving, sizeof control.aMoving);
  control.ucCars = static_cast<uint8_t>(cars);
  control.ucCarMessages = static_cast<uint8_t>(car_messages);
  control.ucSlots = static_cast<uint8_t>(slots);
  control.ucSectionMessages = static_cast<uint8_t>(section_messages);
  uint8_t buffer[NET_MAX_PAYLOAD];
  int n = NetSimEncodeControl(&control, buffer, sizeof buffer);
  // The control message goes first because it tells how many car and section messages follow. If a
  // later send fails, the next attempt starts again from here with freshly captured state.
  if (!n || !send_to(r, slot, NET_MSG_STAGE_CONTROL, NET_MSG_RELIABLE_ORDERED, buffer, n)) return false;
  // The first car's index travels with each batch, and the last batch holds whatever remains.
  for (int first = 0; first < cars; first += NET_STAGE_CARS_MAX) {
    const int count = cars - first < NET_STAGE_CARS_MAX ? cars - first : NET_STAGE_CARS_MAX;
    n = NetSimEncodeCarStates(first, count, states + first, buffer, sizeof buffer);
    if (!n || !send_to(r, slot, NET_MSG_STAGE_CARS, NET_MSG_RELIABLE_ORDERED, buffer, n)) return false;
  }
  n = NetSimEncodeSlots(table, slots, buffer, sizeof buffer);
  if (!n || !send_to(r, slot, NET_MSG_STAGE_SLOTS, NET_MSG_RELIABLE_ORDERED, buffer, n)) return false;
  for (int first = 0; first < dirty_count; first += NET_SECTIONS_MAX) {
    const int count = dirty_count - first < NET_SECTIONS_MAX ? dirty_count - first : NET_SECTIONS_MAX;
    n = NetSimEncodeSectionBatch(dirty + first, count, buffer, sizeof buffer);
    if (!n || !send_to(r, slot, NET_MSG_STAGE_CHUNKS, NET_MSG_RELIABLE_ORDERED, buffer, n)) return false;
  }
  n = NetSimEncodeStageEnd(frame, buffer, sizeof buffer);
  if (!n || !send_to(r, slot, NET_MSG_STAGE_END, NET_MSG_RELIABLE_ORDERED, buffer, n)) return false;
  r->aPeers[slot].stats.uiStagesSent++;
  return true;
}

// ---- snapshots ----

// The snapshot of `frame`, the frame the race stands on, with every car's
// tail into the history and out to every peer: full when forced, before
// the first full one and once the last full one is a period old.
void take_snapshot(tNetHostRace* r, int frame) {
  // bFullSent is tested separately because iNewestFullFrame starts at 0, which does not mean that
  // a full snapshot of frame 0 exists.
  const bool full = r->bForceFull || !r->bFullSent ||
                    static_cast<int64_t>(frame) - r->iNewestFullFrame >= r->iFullPeriod;
  tNetHostSnapshotSlot& slot = r->aHistory[r->iHistoryNext];
  // The slot is invalid while it is filled. If the capture fails, the position does not advance
  // and the next snapshot uses the same slot.
  slot.ucValid = 0;
  if (!NetSimCaptureSnapshot(&slot.snapshot, frame, r->uiLastEventSequence, r->phase.ucPhase, r->phase.ucPaused))
    return;
  for (int i = 0; i < slot.snapshot.ucCars; ++i) {
    tNetSimCarState state;
    if (NetSimCaptureCar(i, &state)) slot.aTails[i] = state.tail;
  }
  slot.ucValid = 1;
  // After 64 snapshots the oldest is overwritten. A peer whose acknowledged frame is gone from the
  // history gets the full form.
  r->iHistoryNext = (r->iHistoryNext + 1) % NET_HOST_HISTORY;
  r->bHistory = true;
  // Set before sending, because the send measures the age of each peer's acknowledged frame
  // against it.
  r->iNewestSnapshotFrame = frame;
  if (full) {
    r->iNewestFullFrame = frame;
    r->bFullSent = true;
  }
  // Reached only after a successful capture, so a forced full snapshot that failed stays
  // requested.
  r->bForceFull = false;
  NetHostRaceSendSnapshots(r, &slot, full);
}

// A race that stands (paused, or over) steps no frame, and only a step
// sends a snapshot: a client applies the events that a snapshot covers,
// so the events since the last one (and all that one covered, when it was
// lost) would reach no client's race until it went on. The snapshot of the
// frame the race stands on covers every event sent; it is taken once and
// sent again with the same frame's tails each time this is called (the
// beacon's period), so that a repeat confirms nothing but that frame.
void repeat_standing_snapshot(tNetHostRace* r) {
  const int frame = r->iCurrentFrame - 1;
  if (frame < r->iStartFrame) return;  // nothing stepped, nothing to cover
  // iHistoryNext is the slot to write next, so the newest lies one before it; adding the size
  // first turns position 0 into 63 instead of -1.
  const tNetHostSnapshotSlot& newest = r->aHistory[(r->iHistoryNext + NET_HOST_HISTORY - 1) % NET_HOST_HISTORY];
  if (!r->bHistory || !newest.ucValid || newest.snapshot.iFrame != frame) {
    take_snapshot(r, frame);
    return;
  }
  // Events queued while the race stands (a player who left) wait for the
  // next step's snapshot: a second snapshot of this frame with another
  // sequence would be refused by every client that has the first.
  const bool full = r->bForceFull;
  // A stage served while the race stands sets the force flag; this repeat honours it once, and
  // later ones may be deltas again.
  r->bForceFull = false;
  NetHostRaceSendSnapshots(r, &newest, full);
}

}  // namespace

// ---- life ----

tNetHostRace* NetHostRaceCreate(tNetHostSession* session, tNetHostLobby* lobby) {
  tRaceSettings settings;
  if (!session || !lobby || !NetHostSessionGetSettings(session, &settings)) return nullptr;
  // The interval is a divisor when snapshots are scheduled, and the tick rate sets the length of
  // the loss window and the snapshot periods, so neither may be zero.
  if (!settings.ucSnapshotInterval || !settings.usTickRate) return nullptr;
  // Zeroed memory means not started, no step hook and no valid history slot.
  auto* r = static_cast<tNetHostRace*>(std::calloc(1, sizeof(tNetHostRace)));
  if (!r) return nullptr;
  r->pSession = session;
  r->pLobby = lobby;
  r->settings = settings;
  // Zero could be a real frame, so "nothing acknowledged" needs a value no frame can have.
  for (tNetHostRacePeer& p : r->aPeers) p.stats.llAckedFrame = INT64_MIN;
  // 255 marks a car that no player owns.
  std::memset(r->aucCarPeer, 255, sizeof r->aucCarPeer);
  // The callbacks are live before the race starts; both handlers turn calls away until bStarted is
  // set.
  NetHostLobbySetRaceCallback(lobby, NetHostRaceOnMessage, r);
  NetHostSessionSetRejoinCallback(session, NetHostRaceAdmitRejoin, r);
  return r;
}

void NetHostRaceDestroy(tNetHostRace* r) {
  if (!r) return;
  // The callbacks are removed only while they still point at this race, so one registered later by
  // another race is kept. The lobby and session are read here and must still exist; they are not
  // freed.
  if (r->pLobby && r->pLobby->pRaceUser == r) NetHostLobbySetRaceCallback(r->pLobby, nullptr, nullptr);
  if (r->pSession && r->pSession->pRejoinUser == r) NetHostSessionSetRejoinCallback(r->pSession, nullptr, nullptr);
  std::free(r);
}

int NetHostRaceStart(tNetHostRace* r) {
  // bStarted is never cleared, so an object serves one race. Until the commit further down,
  // results go to local tables, and a refusal leaves the race as it was.
  if (!r || r->bStarted || net_mode != NET_MODE_MODERN || !NetHostLobbyStarted(r->pLobby)) return 0;
  uint32_t start = 0;
  if (!NetHostLobbyStartValue(r->pLobby, &start)) return 0;
  if (numcars < 1 || numcars > 16 || chunk_count < 1 || chunk_count > NET_SIM_MAX_CHUNKS) return 0;
  uint8_t car_peer[16];
  std::memset(car_peer, 255, sizeof car_peer);
  tNetHostRacePeer peers[16];
  std::memset(peers, 0, sizeof peers);
  int gearbox[16] = {};
  int players = 0;
  for (int slot = 0; slot < r->settings.ucMaxPlayers && slot < 16; ++slot) {
    tNetLobbySlot s;
    NetHostLobbyGetSlot(r->pLobby, slot, &s);
    if (s.ucState != NET_SLOT_RACING) continue;
    const uint8_t cars[2] = {s.ucCar1, s.ucCar2};
    const int count = s.ucCar2 == NET_NO_CAR ? 1 : 2;
    // The lobby's car choice and the session's number of local players must agree, since input
    // messages are later checked against this count.
    if (count != NetHostSessionPeerLocalPlayers(r->pSession, slot)) return 0;
    for (int i = 0; i < count; ++i) {
      // Refuses a car outside the field and a car chosen twice: if two slots name car 3, the
      // second finds car_peer[3] already taken.
      if (cars[i] >= numcars || car_peer[cars[i]] != 255) return 0;
      car_peer[cars[i]] = static_cast<uint8_t>(slot);
      gearbox[cars[i]] = s.ucGearbox;
      peers[slot].aucCars[i] = cars[i];
    }
    peers[slot].ucActive = 1;
    peers[slot].ucCarCount = static_cast<uint8_t>(count);
    ++players;
  }
  if (!players) return 0;
  // The baseline for finding changes. It is captured before anything is committed because a
  // capture can fail.
  tNetSimChunkState chunks[NET_SIM_MAX_CHUNKS];
  for (int k = 0; k < chunk_count; ++k)
    if (!NetSimCaptureChunk(k, &chunks[k])) return 0;

  // Nothing from here on can fail.
  std::memcpy(r->aucCarPeer, car_peer, sizeof car_peer);
  for (int slot = 0; slot < 16; ++slot) {
    tNetHostRacePeer& p = r->aPeers[slot];
    std::memset(&p, 0, sizeof p);
    p.ucActive = peers[slot].ucActive;
    p.ucCarCount = peers[slot].ucCarCount;
    p.aucCars[0] = peers[slot].aucCars[0];
    p.aucCars[1] = peers[slot].aucCars[1];
    p.stats.llAckedFrame = INT64_MIN;
  }
  // A player's car takes its slot's gearbox value as flag; all other entries are set to 0, which
  // also clears those left from before.
  for (int car = 0; car < 16; ++car) human_flags[car] = car_peer[car] != 255 ? gearbox[car] : 0;
  std::memset(r->aHistory, 0, sizeof r->aHistory);
  std::memset(r->aucDirty, 0, sizeof r->aucDirty);
  std::memcpy(r->aChunks, chunks, sizeof(tNetSimChunkState) * static_cast<size_t>(chunk_count));
  r->iChunkCount = chunk_count;
  // Both are equal at first because no frame has been stepped: the current frame is always the one
  // still to do.
  r->iStartFrame = r->iCurrentFrame = static_cast<int32_t>(start);
  r->iNewestSnapshotFrame = r->iNewestFullFrame = 0;
  r->uiLastEventSequence = 0;
  NetPauseRecordInit(&r->phase);
  r->bResultsReady = false;
  r->iResultsOut = r->iResultsPlayers = 0;
  r->iHistoryNext = 0;
  r->bHistory = r->bFullSent = r->bForceFull = false;
  // 600 ms and 2000 ms in frames, rounded up. A tick rate of 36 gives 21.6, so 22, and 72.
  r->iMaxSnapshotAge = ceil_div(static_cast<int64_t>(r->settings.usTickRate) * 600, 1000);
  r->iFullPeriod = ceil_div(static_cast<int64_t>(r->settings.usTickRate) * 2000, 1000);
  // The first beacon thus goes out a full period after the start.
  r->ullLastBeacon = NetHostSessionNow(r->pSession);
  r->bStarted = true;
  return 1;
}

// The low 16 bits of a word are signed steering and the high 16 are flags. Both ways in, messages
// and direct input, pass through here before a word reaches the ring.
int NetHostRaceSanitiseInput(uint32_t* word, int car) {
  if (!word) return 0;
  const uint32_t before = *word;
  uint32_t flags = before >> 16;
  // The two masks are complements: only bits 0 to 3, 5 and 13 survive, and the others are cleared.
  if (flags & 0xDFD0) flags &= 0x202F;
  // A car or design out of range keeps the limit 0, which forces the steering to centre.
  int32_t limit = 0;
  if (car >= 0 && car <= 15 && Car[car].design <= 13) {
    // Worked in 64 bits, then held to the positive 16-bit range: a steer_limit of 100 gives 25600,
    // while 200 would give 51200 and becomes 32767.
    const int64_t l = static_cast<int64_t>(car_designs[Car[car].design].steer_limit) * 256;
    limit = static_cast<int32_t>(l > 32767 ? 32767 : l < 0 ? 0 : l);
  }
  // The narrow cast restores the sign: 0xFF00 becomes -256, not 65280.
  int32_t steer = static_cast<int16_t>(before & 0xFFFF);
  if (steer > limit || steer < -limit) steer = steer > 0 ? limit : -limit;
  *word = flags << 16 | (static_cast<uint32_t>(steer) & 0xFFFF);
  return *word != before;
}

int NetHostRaceAcceptInput(tNetHostRace* r, int slot, int frame, const uint32_t* words, int count) {
  // Takes input for the very next step only, and none during a pause. Unlike a received message,
  // it replaces an entry already stored for the frame.
  if (!r || !r->bStarted || r->phase.ucPaused || slot < 0 || slot > 15 || !words || frame != r->iCurrentFrame) return 0;
  tNetHostRacePeer& p = r->aPeers[slot];
  if (!p.ucActive || count != p.ucCarCount) return 0;
  tNetHostInputEntry& e = p.aRing[(frame % NET_HOST_RING + NET_HOST_RING) % NET_HOST_RING];
  e.iFrame = frame;
  e.ucValid = 1;
  for (int c = 0; c < count; ++c) {
    uint32_t w = words[c];
    if (NetHostRaceSanitiseInput(&w, p.aucCars[c])) p.stats.uiSanitised++;
    e.auiWords[c] = w;
  }
  return 1;
}

// Sends at once rather than storing. A number is used up only when encoding succeeds, so clients
// see no gap for a skipped event. At the highest number the call refuses rather than wrap to 0.
int NetHostRaceQueueEvent(tNetHostRace* r, int frame, int kind, int car, int value, int value2) {
  if (!r || r->uiLastEventSequence == UINT32_MAX) return 0;
  tNetSimEvent e;
  e.uiSequence = r->uiLastEventSequence + 1;
  e.iFrame = frame;
  e.ucKind = static_cast<uint8_t>(kind);
  // Callers pass -1 for an event that concerns no car; it goes out as 255.
  e.ucCar = car < 0 || car > 15 ? 255 : static_cast<uint8_t>(car);
  // The owner is looked up now, so the car table must still hold the player when a departure is
  // queued, and hold them again before a rejoin is.
  e.ucOwner = e.ucCar == 255 ? 255 : r->aucCarPeer[e.ucCar];
  e.ucZero = 0;
  e.iValue = value;
  e.iValue2 = value2;
  uint8_t payload[NET_EVENT_SIZE];
  if (kind < 1 || kind > 13 || !NetSimEncodeEvent(&e, cars_in_race() < 1 ? 1 : cars_in_race(), owner_slot_count(r),
                                                   payload, sizeof payload)) {
    r->uiSkippedEvents++;
    return 0;
  }
  r->uiLastEventSequence = e.uiSequence;
  send_to_active(r, NET_MSG_RACE_EVENT, payload, sizeof payload);
  return 1;
}

int NetHostRaceSendSections(tNetHostRace* r, int frame, const tNetSimChunkState* states, int count) {
  // Chunk messages draw on the same numbers as events, so a single sequence in a snapshot covers
  // both.
  if (!r || !states || count < 1 || count > NET_SECTIONS_MAX || r->uiLastEventSequence == UINT32_MAX) return 0;
  uint8_t payload[NET_SECTIONS_HEADER + NET_SIM_CHUNK_STATE_SIZE * NET_SECTIONS_MAX];
  const int n = NetSimEncodeSections(r->uiLastEventSequence + 1, frame, states, count, payload, sizeof payload);
  if (!n) return 0;
  r->uiLastEventSequence++;
  send_to_active(r, NET_MSG_CHANGED_CHUNKS, payload, n);
  return 1;
}

int NetHostRaceSendSnapshots(tNetHostRace* r, const tNetHostSnapshotSlot* entry, int full) {
  if (!r || !entry || !entry->ucValid) return 0;
  const tNetSimSnapshot* s = &entry->snapshot;
  // The full form is the same for all peers and is encoded once; deltas depend on each peer's
  // base.
  uint8_t full_form[NET_FULL_SNAPSHOT_SIZE];
  if (!NetSimEncodeFullSnapshot(s, full_form, sizeof full_form)) return 0;
  for (int slot = 0; slot < 16; ++slot) {
    tNetHostRacePeer& p = r->aPeers[slot];
    if (!p.ucActive || !open_connection(r, slot)) continue;
    const uint8_t* payload = full_form;
    int length = NET_FULL_SNAPSHOT_SIZE;
    uint8_t type = NET_MSG_FULL_SNAPSHOT;
    uint8_t delta[NET_DELTA_MAX];
    // With newest frame 500 and a maximum age of 22, an acknowledged frame of 478 or later may
    // serve as base. Older ones, or none, lead to the full form.
    if (!full && r->bHistory && p.stats.llAckedFrame != INT64_MIN &&
        p.stats.llAckedFrame >= static_cast<int64_t>(r->iNewestSnapshotFrame) - r->iMaxSnapshotAge) {
      tNetSimSnapshot base;
      if (NetHostRaceFindSnapshot(r, static_cast<int32_t>(p.stats.llAckedFrame), &base)) {
        const int n = NetSimEncodeDeltaSnapshot(&base, s, delta, sizeof delta);
        // A delta is worth sending only when it is shorter than the full form.
        if (n && n < length) {
          payload = delta;
          length = n;
          type = NET_MSG_DELTA_SNAPSHOT;
        }
      }
    }
    tNetOwnCars own;
    std::memset(&own, 0, sizeof own);
    own.iFrame = s->iFrame;
    own.ucCount = p.ucCarCount;
    bool known = true;
    for (int i = 0; i < p.ucCarCount; ++i) {
      own.aucCars[i] = p.aucCars[i];
      if (p.aucCars[i] >= s->ucCars)
        known = false;
      else
        own.aTails[i] = entry->aTails[p.aucCars[i]];
    }
    uint8_t own_form[NET_OWN_CARS_HEADER + 2 * NET_OWN_CAR_SIZE];
    const int own_length = known ? NetSimEncodeOwnCars(&own, own_form, sizeof own_form) : 0;
    // A peer whose car is not in the snapshot gets neither message, so it never has a snapshot
    // without its own cars' states.
    if (!own_length) continue;
    if (send_to(r, slot, type, 0, payload, length)) {
      if (type == NET_MSG_FULL_SNAPSHOT)
        p.stats.uiFullSnapshots++;
      else
        p.stats.uiDeltaSnapshots++;
      p.stats.ullSnapshotBytes += static_cast<uint64_t>(length);
    }
    send_to(r, slot, NET_MSG_OWN_CARS, 0, own_form, own_length);
  }
  return 1;
}

int NetHostRaceStep(tNetHostRace* r, int frame) {
  // A repeated, skipped or early frame is refused, and so is a track whose chunk count differs
  // from the baseline, since the two are compared index by index.
  if (!r || !r->bStarted || r->phase.ucPaused || frame != r->iCurrentFrame || chunk_count != r->iChunkCount) return 0;
  if (r->phase.ucPhase >= NET_RACE_PHASE_OVER) return 0;  // the race ended: no node steps past its last frame
  const int cars = cars_in_race();
  // 1. What the step will be compared with.
  uint8_t laps_before[16], out_before[16], takedowns_before[16], charges_before[16];
  int8_t lives_before[16];
  int16_t charge_chunk[16];
  for (int i = 0; i < cars; ++i) {
    const tCar& c = Car[i];
    laps_before[i] = c.laps_done;
    out_before[i] = out_flags[i] ? 1 : 0;
    lives_before[i] = c.lives;
    takedowns_before[i] = c.kills;
    charges_before[i] = c.ability_charges;
    charge_chunk[i] = -1;
    // Records where the car stood before the tick, as it may have moved on by the time the changes
    // are collected. The entry stays -1 for cars that could not use a charge.
    if (c.design == 12 && c.effect_timer == 0 && c.ability_charges != 0 && chunk_valid(c.cur_chunk))
      charge_chunk[i] = c.cur_chunk;
  }
  // 2. The frame's control words.
  uint32_t words[16] = {};
  for (int slot = 0; slot < 16; ++slot) {
    tNetHostRacePeer& p = r->aPeers[slot];
    if (!p.ucActive) continue;
    p.uiWindowFrames++;
    tNetHostInputEntry& e = p.aRing[(frame % NET_HOST_RING + NET_HOST_RING) % NET_HOST_RING];
    // The frame is compared too, because frames 64 apart share an entry.
    if (e.ucValid && e.iFrame == frame) {
      p.auiLastInput[0] = e.auiWords[0];
      p.auiLastInput[1] = e.auiWords[1];
    } else {
      // auiLastInput is left alone on a miss, so the words below repeat the previous frame's.
      // After a clear they are zero.
      p.stats.uiMisses = add_sat32(p.stats.uiMisses, 1);
      r->uiMisses = add_sat32(r->uiMisses, 1);
      p.uiWindowMisses++;
    }
    // The loss is judged once per tick rate's worth of frames and holds until the next window
    // ends. At 36 frames, 4 misses give 0.11 and set the flag; 3 give 0.083 and do not.
    if (p.uiWindowFrames >= r->settings.usTickRate) {
      p.fLossRatio = static_cast<float>(p.uiWindowMisses) / static_cast<float>(p.uiWindowFrames);
      p.ucHighLoss = p.fLossRatio >= 0.1f;
      p.uiWindowFrames = p.uiWindowMisses = 0;
    }
    e.ucValid = 0;
    for (int i = 0; i < p.ucCarCount; ++i) words[p.aucCars[i]] = p.auiLastInput[i];
  }
  net_stats.uiMissedInputs = r->uiMisses;
  net_stats.uiEarlyInputs = r->uiTooEarly;
  // 3. The tick.
  if (r->stepHook) {
    // A refused step returns before the frame number moves, so no event or snapshot describes it.
    if (!r->stepHook(r->pStepUser, frame, words, cars)) return 0;
  } else {
    if (!NetSimPushInputFrame(words, cars < 1 ? 1 : cars)) return 0;
    control_tick_once();
  }
  // From here on `frame` is the frame just done and iCurrentFrame the next one.
  if (r->iCurrentFrame < INT32_MAX) r->iCurrentFrame++;

  // 4. Events for each car.
  bool claimed[16] = {};
  for (int i = 0; i < cars; ++i) {
    const tCar& c = Car[i];
    const int now = c.laps_done, before = laps_before[i];
    // Going from 0 to 1 is not a finished lap, hence the minimum of 2. From 1 to 2 reports lap 1;
    // a jump from 0 to 3 reports laps 1 and 2, both with the same time.
    if (now >= (before + 1 > 2 ? before + 1 : 2)) {
      // Seconds to milliseconds, rounded to nearest: 12.3456 gives 12346. A negative time becomes
      // 0.
      const int32_t ms = c.shown_lap_time * 1000.0f + 0.5f > 0 ? static_cast<int32_t>(c.shown_lap_time * 1000.0f + 0.5f) : 0;
      for (int k = before >= 2 ? before : 1; k <= now - 1; ++k) NetHostRaceQueueEvent(r, frame, NET_EVENT_LAP, i, k, ms);
    }
    // Only the change to out is reported, so a car gives this event once for each time it goes
    // out. Remaining lives tell a finish from an elimination.
    if (out_flags[i] && !out_before[i]) {
      if (c.lives > 0)
        NetHostRaceQueueEvent(r, frame, NET_EVENT_FINISHED, i, c.race_position, cars_finished);
      else
        NetHostRaceQueueEvent(r, frame, NET_EVENT_ELIMINATED, i, c.last_hit_by, cars_out);
    }
    for (int count = takedowns_before[i]; count < c.kills; ++count) {
      // The victim is the first car that lost a life in this step and names this car as its last
      // hitter. `claimed` is shared by all attackers, so two takedowns in one step never report
      // the same victim; -1 means none was found.
      int victim = -1;
      for (int j = 0; j < cars && victim < 0; ++j)
        if (!claimed[j] && j != i && Car[j].lives < lives_before[j] && Car[j].last_hit_by == i) victim = j;
      if (victim >= 0) claimed[victim] = true;
      NetHostRaceQueueEvent(r, frame, NET_EVENT_TAKEDOWN, i, victim, count + 1 > 255 ? 255 : count + 1);
    }
  }
  // 5. Changed chunks: those a chunk-changing car just changed first.
  tNetSimChunkState now_state[NET_SIM_MAX_CHUNKS];
  bool changed[NET_SIM_MAX_CHUNKS] = {};
  bool any_changed = false;
  for (int k = 0; k < r->iChunkCount; ++k) {
    // A chunk that cannot be captured is treated as unchanged.
    if (!NetSimCaptureChunk(k, &now_state[k])) now_state[k] = r->aChunks[k];
    changed[k] = !NetSimChunkEqual(&now_state[k], &r->aChunks[k]);
    any_changed = any_changed || changed[k];
  }
  if (any_changed) {
    tNetSimChunkState batch[NET_SECTIONS_MAX];
    for (int i = 0; i < cars; ++i) {
      if (charge_chunk[i] < 0 || Car[i].ability_charges >= charges_before[i]) continue;
      int n = 0;
      // Covers 16 chunks onward from the car's old position, wrapping at the end: with 100 chunks
      // and a start at 95 these are 95 to 99 and 0 to 10. Clearing `changed` keeps the sweep below
      // from sending them again.
      for (int s = 0, k = charge_chunk[i]; s < 16; ++s, k = (k + 1) % r->iChunkCount) {
        if (!changed[k]) continue;
        batch[n++] = now_state[k];
        changed[k] = false;
        r->aChunks[k] = now_state[k];
        r->aucDirty[k] = 1;
      }
      if (n) NetHostRaceSendSections(r, frame, batch, n);
    }
    // Changes from any other cause, in full batches with the rest sent after the loop.
    int n = 0;
    for (int k = 0; k < r->iChunkCount; ++k) {
      if (!changed[k]) continue;
      batch[n++] = now_state[k];
      r->aChunks[k] = now_state[k];
      r->aucDirty[k] = 1;
      if (n == NET_SECTIONS_MAX) {
        NetHostRaceSendSections(r, frame, batch, n);
        n = 0;
      }
    }
    if (n) NetHostRaceSendSections(r, frame, batch, n);
  }
  // 6. The race phase.
  if (r->phase.ucPhase == 0 && race_tick_count > 144) {
    NetHostRaceQueueEvent(r, frame, NET_EVENT_PHASE, -1, 1, 0);
    NetRacePhaseAdvance(&r->phase, 1);
  }
  // The game's own rules for a network race end it here (it stops
  // racing): every player is then out, and this frame is the race's last
  // one. (The harness's headless race is no network race to the game: it
  // goes on.)
  const bool over = network_on && !racing && r->phase.ucPhase >= 1;
  if (r->phase.ucPhase == 1) {
    // `any` is needed because all_out stays true with no active peer, and a race that everyone
    // left must not end by that rule.
    bool any = false, all_out = true;
    for (const tNetHostRacePeer& p : r->aPeers) {
      if (!p.ucActive) continue;
      any = true;
      for (int i = 0; i < p.ucCarCount; ++i) all_out = all_out && out_flags[p.aucCars[i]];
    }
    if ((any && all_out) || over) {
      NetHostRaceQueueEvent(r, frame, NET_EVENT_PHASE, -1, 2, 0);
      NetRacePhaseAdvance(&r->phase, 2);
      // Counted once, as phase 1 is left here: the cars that are out, and how many of those belong
      // to players.
      int out = 0, players = 0;
      for (int i = 0; i < cars; ++i) {
        if (!out_flags[i]) continue;
        ++out;
        if (r->aucCarPeer[i] != 255) ++players;
      }
      r->iResultsOut = out;
      r->iResultsPlayers = players;
      NetHostRaceQueueEvent(r, frame, NET_EVENT_RESULTS, -1, out, players);
      r->bResultsReady = true;
    }
  }
  // The end reaches the clients as the race phase of this frame's
  // snapshot (the phase event knows only phases 1 and 2); a client takes
  // the host's whole state of this frame as its last.
  if (over && r->phase.ucPhase == 2) {
    NetRacePhaseAdvance(&r->phase, NET_RACE_PHASE_OVER);
    // Makes the last frame's snapshot go out even off the interval. It is taken after all of the
    // step's events are queued, so its sequence covers them.
    r->bForceFull = true;
  }
  // 7. The snapshot.
  if (r->bForceFull || snapshot_frame_due(r, frame)) take_snapshot(r, frame);
  return 1;
}

void NetHostRaceOnMessage(void* user, int slot, const tNetReceivedMessage* m) {
  auto* r = static_cast<tNetHostRace*>(user);
  if (!r || !m || !r->bStarted || slot < 0 || slot > 15) return;
  tNetHostRacePeer& p = r->aPeers[slot];
  if (m->ucType == NET_MSG_INPUT) {
    // Input is stored even during a pause, ready for when stepping resumes.
    if (p.ucActive) take_input_message(r, slot, *m);
  } else if (m->ucType == NET_MSG_RESYNC_REQUEST) {
    // The session's work allowance is asked for last, so a malformed request does not draw on it.
    // The stage itself is left to the update call.
    if (m->ucFlags == NET_MSG_RELIABLE_ORDERED && m->usLength == 0 &&
        NetHostSessionTakeWork(r->pSession, slot, NET_HOST_WORK_RESYNC))
      p.ucStagePending = 1;
  }
}

void NetHostRaceUpdate(tNetHostRace* r) {
  if (!r || !r->bStarted) return;
  const uint64_t now = NetHostSessionNow(r->pSession);
  for (int slot = 0; slot < 16; ++slot) {
    tNetHostRacePeer& p = r->aPeers[slot];
    // The flag stays set until a complete stage is queued, so a full queue only delays it to a
    // later call.
    if (p.ucStagePending) {
      bool serve = true;
      if (p.ucRejoinPending) {
        tNetLobbySlot s;
        NetHostLobbyGetSlot(r->pLobby, slot, &s);
        // The rejoin waits until the lobby shows the slot as dropped; before that the cars are not
        // handed back.
        serve = s.ucState == NET_SLOT_DROPPED;
        if (serve) {
          // The car table and ucActive are restored before the event is queued, so it names the
          // right owner and reaches the returning player too. The stage sent afterwards already
          // includes its number.
          for (int i = 0; i < p.ucCarCount; ++i) {
            human_flags[p.aucCars[i]] = s.ucGearbox;
            r->aucCarPeer[p.aucCars[i]] = static_cast<uint8_t>(slot);
          }
          clear_inputs(p);
          p.uiWindowFrames = p.uiWindowMisses = 0;
          p.fLossRatio = 0;
          p.ucHighLoss = 0;
          p.ucActive = 1;
          p.ucRejoinPending = 0;
          NetHostLobbyRestoreSlot(r->pLobby, slot);
          NetHostRaceQueueEvent(r, r->iCurrentFrame - 1, NET_EVENT_PLAYER_REJOINED, p.aucCars[0],
                                p.ucCarCount == 2 ? p.aucCars[1] : -1, p.ucCarCount);
        }
      }
      if (serve && send_stage(r, slot)) {
        p.ucStagePending = 0;
        // The next snapshot is then full, so it does not depend on a base from before the stage.
        r->bForceFull = true;
      }
    }
    if (p.ucActive && !open_connection(r, slot) && p.ucCarCount >= 1 && p.ucCarCount <= 2) {
      bool mapped = true;
      // A departure is handled only while the cars are still mapped to this slot.
      for (int i = 0; i < p.ucCarCount; ++i) mapped = mapped && r->aucCarPeer[p.aucCars[i]] == slot;
      if (mapped) {
        // Queued before the table is cleared, or the event would carry no owner.
        NetHostRaceQueueEvent(r, r->iCurrentFrame, NET_EVENT_PLAYER_LEFT, p.aucCars[0],
                              p.ucCarCount == 2 ? p.aucCars[1] : -1, p.ucCarCount);
        for (int i = 0; i < p.ucCarCount; ++i) {
          // With the flag 0 and the peer inactive, the car's control word stays 0 in later steps.
          human_flags[p.aucCars[i]] = 0;
          r->aucCarPeer[p.aucCars[i]] = 255;
        }
        clear_inputs(p);
        p.ucActive = 0;
        p.ucStagePending = 0;
        // 0 stands for "never left", so a clock reading of 0 is stored as 1.
        p.ullDisconnectTime = now ? now : 1;
        NetHostLobbyDropSlot(r->pLobby, slot);
      }
    }
  }
  if (net_ms_since(now, r->ullLastBeacon) >= NET_HOST_BEACON_MS) {
    r->ullLastBeacon = now;
    for (int slot = 0; slot < 16; ++slot) {
      tNetHostRacePeer& p = r->aPeers[slot];
      if (!p.ucActive || !open_connection(r, slot)) continue;
      tNetBeacon b = {r->iCurrentFrame, cap16(p.stats.uiMisses), cap16(p.stats.uiTooEarly), p.nLead};
      uint8_t payload[NET_BEACON_SIZE];
      if (NetEncodeBeacon(&b, payload, sizeof payload)) send_to(r, slot, NET_MSG_BEACON, 0, payload, sizeof payload);
    }
    if (r->phase.ucPaused || r->phase.ucPhase >= NET_RACE_PHASE_OVER) repeat_standing_snapshot(r);
  }
}

// Returns 0 to admit, otherwise the reason for refusal. It only sets flags; the cars are handed
// back in the update call.
int NetHostRaceAdmitRejoin(void* user, int slot, uint64_t now) {
  auto* r = static_cast<tNetHostRace*>(user);
  if (!r || !r->bStarted || slot < 0 || slot > 15) return NET_REFUSE_INVALID_REQUEST;
  tNetLobbySlot s;
  if (!NetHostLobbyGetSlot(r->pLobby, slot, &s)) return NET_REFUSE_INVALID_REQUEST;
  tNetHostRacePeer& p = r->aPeers[slot];
  // The host has not yet noticed a departure, so the player still owns the cars and needs only a
  // stage.
  if (p.ucActive && s.ucState == NET_SLOT_RACING) {
    p.ucStagePending = 1;
    return 0;
  }
  if (s.ucState != NET_SLOT_DROPPED || !p.ullDisconnectTime) return NET_REFUSE_INVALID_REQUEST;
  // Exactly 60000 ms after the departure is still in time.
  if (net_ms_since(now, p.ullDisconnectTime) > NET_REJOIN_WINDOW_MS) return NET_REFUSE_REJOIN_EXPIRED;
  p.ucRejoinPending = 1;
  p.ucStagePending = 1;
  return 0;
}

int NetHostRacePause(tNetHostRace* r, int paused) {
  // Pausing needs ucOptionByte2 set and ucOptionByte1 clear.
  if (!r || !r->bStarted || !r->settings.ucOptionByte2 || r->settings.ucOptionByte1) return 0;
  const uint8_t want = paused ? 1 : 0;
  // Asking for the present state succeeds without a new message or number.
  if (r->phase.ucPaused == want) return 1;
  uint16_t sequence = static_cast<uint16_t>(r->phase.usPauseSequence + 1);
  // After 65535 the number goes to 1; 0 is never used for a pause.
  if (!sequence) sequence = 1;
  tNetPauseRecord record = {sequence, want, 0, r->iCurrentFrame};
  uint8_t payload[NET_PAUSE_SIZE];
  // The host's own phase changes only once the message is encoded, and before it is sent, so
  // clients are not told of a pause the host did not take.
  if (!NetPauseRecordEncode(&record, payload, sizeof payload) || !NetPauseRecordAccept(&r->phase, sequence, want))
    return 0;
  send_to_active(r, NET_MSG_PAUSE, payload, sizeof payload);
  return 1;
}

// ---- getters ----

int NetHostRaceFrame(const tNetHostRace* r) { return r ? r->iCurrentFrame : 0; }
int NetHostRaceIsPaused(const tNetHostRace* r) { return r && r->bStarted && r->phase.ucPaused; }
// A null race reports 3 so that it is not mistaken for one in phase 0.
int NetHostRacePhase(const tNetHostRace* r) { return r ? r->phase.ucPhase : 3; }

int NetHostRaceResults(const tNetHostRace* r, int* cars_out_count, int* player_cars) {
  // Stays 0 until the race has entered phase 2. Either output pointer may be null.
  if (!r || !r->bResultsReady) return 0;
  if (cars_out_count) *cars_out_count = r->iResultsOut;
  if (player_cars) *player_cars = r->iResultsPlayers;
  return 1;
}

int NetHostRacePeerStats(const tNetHostRace* r, int slot, tNetHostPeerStats* out) {
  if (!r || !out || slot < 0 || slot > 15) return 0;
  *out = r->aPeers[slot].stats;
  // The round trip is read from the connection at the time of the call; the stored copy is not
  // kept up to date.
  out->fRttMs = NetConnectionRtt(NetHostSessionPeerConnection(r->pSession, slot));
  return 1;
}

int NetHostRacePeerFlagged(const tNetHostRace* r, int slot) {
  return r && slot >= 0 && slot <= 15 && r->aPeers[slot].ucHighLoss;
}

uint16_t NetHostRacePauseSequence(const tNetHostRace* r) { return r ? r->phase.usPauseSequence : 0; }
uint32_t NetHostRaceEventSequence(const tNetHostRace* r) { return r ? r->uiLastEventSequence : 0; }

int NetHostRaceChunkState(const tNetHostRace* r, int k, tNetSimChunkState* out) {
  // A chunk that never changed since the start also returns 0, which tells the caller that the
  // baseline holds.
  if (!r || !out || k < 0 || k >= r->iChunkCount || !r->aucDirty[k]) return 0;
  *out = r->aChunks[k];
  return 1;
}

int NetHostRaceFindSnapshot(const tNetHostRace* r, int frame, tNetSimSnapshot* out) {
  if (!r || !out) return 0;
  // The history is searched by frame number because frames need not be evenly spaced: forced
  // snapshots fall between the regular ones.
  for (const tNetHostSnapshotSlot& s : r->aHistory)
    if (s.ucValid && s.snapshot.iFrame == frame) {
      *out = s.snapshot;
      return 1;
    }
  return 0;
}

void NetHostRaceSetStepHook(tNetHostRace* r, tNetHostStepHook hook, void* user) {
  if (!r) return;
  // A null hook brings back the local game tick.
  r->stepHook = hook;
  r->pStepUser = user;
}
