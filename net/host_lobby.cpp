/*
 * Drives one race's lobby from two sides: the session hands peer messages to
 * NetHostLobbyOnMessage, which checks them and passes them to the take_ functions, while
 * NetHostLobbyUpdate matches the slots to the session's peers and gives up on slow loaders. Both
 * lead to NetHostLobbyStartWhenReady. The phases run one way: claims and ready reports, then
 * bLoading set by NetHostLobbyBeginLoading, then bStarted; nothing here resets either flag, and
 * most functions accept calls in one phase only. The table broadcasts and the loading and start
 * signals draw their numbers from the shared usTableVersion.
 */
#include "net/host_lobby.h"

#include <cstdlib>
#include <cstring>

#include "net/net_wire.h"

// Zero bytes give the empty state, but 0 is a valid car, so both car fields need the explicit
// no-car mark.
void NetLobbySlotClear(tNetLobbySlot* s) {
  std::memset(s, 0, sizeof *s);
  s->ucCar1 = s->ucCar2 = NET_NO_CAR;
}

// A dropped slot still counts as occupied: its cars stay taken and chat may still be addressed to
// it.
static bool slot_occupied(const tNetLobbySlot& s) { return s.ucState != NET_SLOT_EMPTY; }

// An 8-character name has no terminator. Shorter ones must be zero to the end: "Bob" needs five
// zero bytes after it.
static bool name_field_valid(const char* name) {
  int n = 0;
  while (n < 8 && name[n]) {
    const unsigned char c = static_cast<unsigned char>(name[n]);
    if (c < 32 || c > 126) return false;
    n++;
  }
  return n >= 1 && net_all_zero(reinterpret_cast<const uint8_t*>(name) + n, static_cast<unsigned>(8 - n));
}

bool NetLobbySlotValid(const tNetLobbySlot* s) {
  if (!s) return false;
  if (s->ucState == NET_SLOT_EMPTY)
    return s->ucCar1 == NET_NO_CAR && s->ucCar2 == NET_NO_CAR && s->ucGearbox == 0 &&
           net_all_zero(reinterpret_cast<const uint8_t*>(s->aName), 8) && s->ucZero == 0;
  // State 1 lies between empty and present and is refused here.
  if (s->ucState < NET_SLOT_PRESENT || s->ucState > NET_SLOT_ACCEPTED) return false;
  if (s->ucCar1 > 15 || (s->ucCar2 > 15 && s->ucCar2 != NET_NO_CAR)) return false;
  if (s->ucGearbox != 1 && s->ucGearbox != 2) return false;
  return name_field_valid(s->aName) && s->ucZero == 0;
}

// Sixteen slots with two local players each make 32 choices over cars 0..15, so each car may be
// taken twice; any other table size allows it once.
int NetLobbyCarCapacity(int slot_count) { return slot_count == 16 ? 2 : 1; }

// Byte 2 selects the form. With 1, byte 3 holds a value 0..3 and the text must be all zero; with
// 0, the text is 1..63 printable characters, as a terminator must fit in the 64 bytes. Bytes
// behind the terminator are not checked here.
bool NetLobbyChatContentValid(const uint8_t* m) {
  if (m[2] == 1) return m[3] <= 3 && net_all_zero(m + 4, NET_CHAT_TEXT_SIZE);
  if (m[2] != 0 || m[3] != 0) return false;
  const uint8_t* text = m + 4;
  int n = 0;
  while (n < NET_CHAT_TEXT_SIZE && text[n]) {
    if (text[n] < 32 || text[n] > 126) return false;
    n++;
  }
  return n >= 1 && n < NET_CHAT_TEXT_SIZE;
}

// Wraps from 65535 to 1, because 0 means that no version has been given out yet.
static uint16_t next_version(uint16_t v) { return v == 65535 ? 1 : static_cast<uint16_t>(v + 1); }

tNetHostLobby* NetHostLobbyCreate(tNetHostSession* session) {
  tRaceSettings settings;
  if (!NetHostSessionGetSettings(session, &settings)) return nullptr;
  auto* l = static_cast<tNetHostLobby*>(std::calloc(1, sizeof(tNetHostLobby)));
  if (!l) return nullptr;
  l->pSession = session;
  l->settings = settings;
  l->nSlots = settings.ucMaxPlayers;
  for (tNetLobbySlot& s : l->aSlots) NetLobbySlotClear(&s);
  NetHostSessionSetMessageCallback(session, NetHostLobbyOnMessage, l);
  return l;
}

void NetHostLobbyDestroy(tNetHostLobby* l) {
  if (!l) return;
  // Detaches only if the session still points at this lobby, so a callback registered later by
  // another owner survives. The session is read here and must outlive the lobby.
  if (l->pSession && l->pSession->pMessageUser == l) NetHostSessionSetMessageCallback(l->pSession, nullptr, nullptr);
  std::free(l);
}

int NetHostLobbySendToAll(tNetHostLobby* l, uint8_t type, const uint8_t* payload, int length) {
  if (!l) return -1;
  int sent = 0;
  for (int i = 0; i < l->nSlots; i++) {
    tNetConnection* c = NetHostSessionPeerConnection(l->pSession, i);
    if (!c || NetConnectionIsClosed(c)) continue;
    // With two peers served and the third failing, the result is -3; peers after the third are not
    // tried.
    if (!NetConnectionSend(c, type, NET_MSG_RELIABLE_ORDERED, payload, length)) return -1 - sent;
    sent++;
  }
  return sent;
}

// Without bump the table goes out under the current version, unless that is still 0. The result is
// true if at least one peer took the table.
bool NetHostLobbySendSlots(tNetHostLobby* l, bool bump) {
  if (!l) return false;
  if (bump || l->usTableVersion == 0) l->usTableVersion = next_version(l->usTableVersion);
  uint8_t payload[4 + NET_LOBBY_SLOT_SIZE * NET_LOBBY_SLOTS];
  net_put_u16(payload, l->usTableVersion);
  payload[2] = static_cast<uint8_t>(l->nSlots);
  payload[3] = 0;
  std::memcpy(payload + 4, l->aSlots, static_cast<size_t>(NET_LOBBY_SLOT_SIZE * l->nSlots));
  const int sent = NetHostLobbySendToAll(l, NET_MSG_LOBBY_SLOTS, payload, 4 + NET_LOBBY_SLOT_SIZE * l->nSlots);
  // 0 means no open peer and -1 that the first one failed; -2 or lower means some peers took it
  // before a failure.
  return sent > 0 || sent < -1;
}

// Adds up the choices of the other slots only, so a peer's old claim does not block its new one.
// With 16 slots and car 5 held once elsewhere, need 1 passes (2 <= 2) and need 2 fails (3 > 2).
bool NetHostLobbyCarCapacityOk(const tNetHostLobby* l, int slot, int car, int need) {
  if (!l) return false;
  int used = 0;
  for (int i = 0; i < l->nSlots; i++) {
    const tNetLobbySlot& s = l->aSlots[i];
    if (i == slot || !slot_occupied(s)) continue;
    used += (s.ucCar1 == car) + (s.ucCar2 == car);
  }
  return need + used <= NetLobbyCarCapacity(l->nSlots);
}

static void take_claim(tNetHostLobby* l, int a, const uint8_t* b) {
  tNetLobbySlot& s = l->aSlots[a];
  if (l->bLoading || (s.ucState != NET_SLOT_PRESENT && s.ucState != NET_SLOT_READY)) return;
  const uint8_t first = b[0], second = b[1], gearbox = b[2];
  if (b[3] != 0 || first > 15 || (second > 15 && second != NET_NO_CAR) || (gearbox != 1 && gearbox != 2)) return;
  const int locals = NetHostSessionPeerLocalPlayers(l->pSession, a);
  // A peer with one local player must leave the second car unset; any other peer must name one.
  if ((locals == 1) != (second == NET_NO_CAR)) return;
  // Both players on the same car need two places at once, which only a 16-slot table has. The
  // second check is then skipped, as this one covers it.
  const int need = first == second ? 2 : 1;
  if (!NetHostLobbyCarCapacityOk(l, a, first, need)) return;
  if (second != NET_NO_CAR && second != first && !NetHostLobbyCarCapacityOk(l, a, second, 1)) return;
  // A repeated claim changes nothing, so it costs no new version and no broadcast.
  if (s.ucCar1 == first && s.ucCar2 == second && s.ucGearbox == gearbox) return;
  s.ucCar1 = first;
  s.ucCar2 = second;
  s.ucGearbox = gearbox;
  NetHostLobbySendSlots(l, true);
}

static void take_ready(tNetHostLobby* l, int a, const uint8_t* b) {
  const uint8_t flag = b[4];
  if (flag > 1 || b[5] || b[6] || b[7]) return;
  tNetLobbySlot& s = l->aSlots[a];
  // The track checksum comes before the phase check, so a peer with different track data is
  // refused whatever its slot state. The slot is cleared only if the session did refuse it.
  if (net_get_u32(b) != l->settings.uiTrackCrc) {
    if (NetHostSessionRefusePeer(l->pSession, a, NET_REFUSE_TRACK_CRC)) {
      NetLobbySlotClear(&s);
      NetHostLobbySendSlots(l, true);
    }
    return;
  }
  if (!l->bLoading) {
    if (s.ucState != NET_SLOT_PRESENT && s.ucState != NET_SLOT_READY) return;
    const uint8_t state = flag ? NET_SLOT_READY : NET_SLOT_PRESENT;
    if (s.ucState == state) return;
    s.ucState = state;
    NetHostLobbySendSlots(l, true);
  } else if (!l->bStarted && flag == 1 && s.ucState == NET_SLOT_RACING) {
    // During loading the same message with flag 1 reports that the peer has loaded. It may be the
    // last one awaited, so the start is tried at once.
    l->aLoaded[a] = true;
    NetHostLobbyStartWhenReady(l);
  }
}

static void take_chat(tNetHostLobby* l, int a, const uint8_t* b) {
  // A client must leave the sender byte at NET_TO_ALL; the host fills in the real index below, so
  // a peer cannot speak for another.
  if (!slot_occupied(l->aSlots[a]) || b[0] != NET_TO_ALL || !NetLobbyChatContentValid(b)) return;
  const uint8_t to = b[1];
  if (to != NET_TO_ALL && (to >= l->nSlots || !slot_occupied(l->aSlots[to]))) return;
  // Taken after the checks, so malformed messages do not use up the peer's chat allowance.
  if (!NetHostSessionTakeWork(l->pSession, a, NET_HOST_WORK_CHAT)) return;  // a flood is dropped
  uint8_t m[NET_CHAT_SIZE];
  std::memcpy(m, b, sizeof m);
  m[0] = static_cast<uint8_t>(a);
  if (m[2] == 0) {
    // The content check ensured a terminator within the field, so strlen stays inside it. Clearing
    // the rest keeps unchecked bytes from being stored or relayed.
    const size_t n = std::strlen(reinterpret_cast<const char*>(m + 4));
    std::memset(m + 4 + n, 0, NET_CHAT_TEXT_SIZE - n);
  }
  std::memcpy(l->aLatest, m, sizeof m);
  l->bLatest = true;
  // Messages of form 1 go to everybody, even when byte 1 names a single slot.
  if (m[2] == 1 || to == NET_TO_ALL) {
    NetHostLobbySendToAll(l, NET_MSG_CHAT, m, sizeof m);
  } else if (tNetConnection* c = NetHostSessionPeerConnection(l->pSession, to)) {
    NetConnectionSend(c, NET_MSG_CHAT, NET_MSG_RELIABLE_ORDERED, m, sizeof m);
  }
}

void NetHostLobbyOnMessage(void* user, int a, const tNetReceivedMessage* m) {
  auto* l = static_cast<tNetHostLobby*>(user);
  if (!l || !m || a < 0 || a >= l->nSlots) return;
  const uint8_t t = m->ucType;
  // Types outside the lobby range belong to the race and are passed on only from a slot that is
  // racing after the start. The test relies on the lobby types being numbered from LOBBY_SLOTS to
  // LOADING.
  if (t < NET_MSG_LOBBY_SLOTS || t > NET_MSG_LOADING) {
    if (l->race && l->bStarted && l->aSlots[a].ucState == NET_SLOT_RACING) l->race(l->pRaceUser, a, m);
    return;
  }
  // The slot table and the loading signal travel from host to client only, so they are ignored
  // when a peer sends them.
  if (m->ucFlags != NET_MSG_RELIABLE_ORDERED || t == NET_MSG_LOBBY_SLOTS || t == NET_MSG_LOADING) return;
  // The handlers index the payload without checking its length, so the exact sizes are enforced
  // here.
  if (t == NET_MSG_CAR_CLAIM && m->usLength == NET_CAR_CLAIM_SIZE) {
    take_claim(l, a, m->aPayload);
  } else if (t == NET_MSG_READY && m->usLength == NET_READY_SIZE) {
    take_ready(l, a, m->aPayload);
  } else if (t == NET_MSG_CHAT && m->usLength == NET_CHAT_SIZE) {
    take_chat(l, a, m->aPayload);
  }
}

void NetHostLobbyUpdate(tNetHostLobby* l) {
  if (!l) return;
  bool changed = false;
  for (int i = 0; i < l->nSlots; i++) {
    tNetLobbySlot& s = l->aSlots[i];
    // A player who left before loading gives the slot back: a closed
    // connection would otherwise hold it (and keep everybody unready) for good.
    tNetConnection* c = NetHostSessionPeerConnection(l->pSession, i);
    if (c && !l->bLoading && NetConnectionIsClosed(c)) {
      NetHostSessionReleasePeer(l->pSession, i);
      // With c null, the branch below clears the slot in this same pass.
      c = nullptr;
    }
    const char* name = NetHostSessionPeerName(l->pSession, i);
    if (c && name && s.ucState == NET_SLOT_EMPTY) {
      NetLobbySlotClear(&s);
      s.ucState = NET_SLOT_PRESENT;
      s.ucCar1 = static_cast<uint8_t>(i);
      s.ucGearbox = static_cast<uint8_t>(l->settings.iGearbox);
      // Copies all 8 bytes, since a full-length name carries no terminator.
      std::memcpy(s.aName, name, 8);
      changed = true;
    } else if (!c && s.ucState != NET_SLOT_EMPTY && s.ucState != NET_SLOT_DROPPED) {
      // Dropped slots are left out of this, so their entry survives a missing connection and
      // NetHostLobbyRestoreSlot can still bring them back.
      NetLobbySlotClear(&s);
      l->aLoaded[i] = false;
      changed = true;
    }
  }
  if (changed) NetHostLobbySendSlots(l, true);

  if (l->bLoading && !l->bStarted) {
    const uint64_t now = NetHostSessionNow(l->pSession);
    bool dropped = false;
    for (int i = 0; i < l->nSlots; i++) {
      tNetLobbySlot& s = l->aSlots[i];
      // Peers that have reported loaded are no longer subject to the timeout.
      if (s.ucState != NET_SLOT_RACING || l->aLoaded[i]) continue;
      tNetConnection* c = NetHostSessionPeerConnection(l->pSession, i);
      if (net_ms_since(now, l->ullLoadingStart) > NET_LOADING_TIMEOUT_MS || !c || NetConnectionIsClosed(c)) {
        NetHostSessionRefusePeer(l->pSession, i, NET_REFUSE_LOADING_TIMEOUT);
        s.ucState = NET_SLOT_DROPPED;
        dropped = true;
      }
    }
    if (dropped) NetHostLobbySendSlots(l, true);
  }
  // Runs on every update because a slot dropped or cleared above may have been the last one
  // awaited, and because a start signal that reached nobody has to be tried again.
  NetHostLobbyStartWhenReady(l);
}

// Applies the settings as well as checking them; it is refused once loading has begun.
bool NetHostLobbyValidateSettings(tNetHostLobby* l, const tRaceSettings* settings) {
  if (!l || l->bLoading || !RaceSettingsValidate(settings)) return false;
  const int capacity = NetLobbyCarCapacity(settings->ucMaxPlayers);
  // Current choices are counted against the new table size. Going from 16 slots to 8 lowers the
  // capacity from 2 to 1, so a car chosen twice blocks the change.
  int uses[16] = {};
  for (int i = 0; i < l->nSlots; i++) {
    const tNetLobbySlot& s = l->aSlots[i];
    if (!slot_occupied(s)) continue;
    if (s.ucCar1 <= 15) uses[s.ucCar1]++;
    if (s.ucCar2 <= 15) uses[s.ucCar2]++;
  }
  for (int u : uses)
    if (u > capacity) return false;
  // The session must accept first; on failure the lobby keeps its old settings and slots.
  if (!NetHostSessionReplaceSettings(l->pSession, settings)) return false;
  l->settings = *settings;
  for (int i = settings->ucMaxPlayers; i < NET_LOBBY_SLOTS; i++) NetLobbySlotClear(&l->aSlots[i]);
  l->nSlots = settings->ucMaxPlayers;
  // Ready reports were given for the old settings, so each peer has to report again.
  for (int i = 0; i < l->nSlots; i++)
    if (l->aSlots[i].ucState == NET_SLOT_READY) l->aSlots[i].ucState = NET_SLOT_PRESENT;
  NetHostLobbySendSlots(l, true);
  return true;
}

// Phase 0 tells peers to load, phase 1 to start. With all set, every open peer must take the
// signal; otherwise one is enough.
static bool send_signal(tNetHostLobby* l, uint16_t sequence, uint8_t phase, bool all) {
  uint8_t payload[NET_LOADING_SIZE];
  net_put_u32(payload, l->uiStartValue);
  net_put_u16(payload + 4, sequence);
  payload[6] = 4;
  payload[7] = phase;
  const int sent = NetHostLobbySendToAll(l, NET_MSG_LOADING, payload, sizeof payload);
  return all ? sent > 0 : (sent > 0 || sent < -1);
}

bool NetHostLobbyBeginLoading(tNetHostLobby* l, uint32_t start_value) {
  if (!l || l->bLoading) return false;
  int occupied = 0;
  for (int i = 0; i < l->nSlots; i++) {
    const tNetLobbySlot& s = l->aSlots[i];
    if (!slot_occupied(s)) continue;
    if (s.ucState != NET_SLOT_READY) return false;
    occupied++;
  }
  if (!occupied) return false;
  const uint16_t sequence = next_version(l->usTableVersion);
  // Kept even if the send fails: some peers may already hold a signal with this number, so a retry
  // gets a new one.
  l->usTableVersion = sequence;
  const uint32_t saved = l->uiStartValue;
  l->uiStartValue = start_value;
  if (!send_signal(l, sequence, 0, true)) {
    l->uiStartValue = saved;
    return false;
  }
  l->usStartSequence = sequence;
  l->ullLoadingStart = NetHostSessionNow(l->pSession);
  l->bLoading = true;
  for (int i = 0; i < l->nSlots; i++) {
    l->aLoaded[i] = false;
    if (slot_occupied(l->aSlots[i])) l->aSlots[i].ucState = NET_SLOT_RACING;
  }
  // Sent without a bump, so the table with the racing states carries the same number as the
  // loading signal.
  NetHostLobbySendSlots(l, false);
  return true;
}

void NetHostLobbyStartWhenReady(tNetHostLobby* l) {
  if (!l || !l->bLoading || l->bStarted) return;
  int loading = 0;
  for (int i = 0; i < l->nSlots; i++) {
    const tNetLobbySlot& s = l->aSlots[i];
    if (s.ucState == NET_SLOT_EMPTY || s.ucState == NET_SLOT_DROPPED) continue;
    // One occupied slot that is not racing or not loaded holds back the start for all.
    if (s.ucState != NET_SLOT_RACING || !l->aLoaded[i]) return;
    loading++;
  }
  if (!loading) return;
  const uint16_t sequence = next_version(l->usTableVersion);
  // The version is stored only after a peer took the signal, so a failed attempt leaves everything
  // as it was for the next update.
  if (!send_signal(l, sequence, 1, false)) return;
  l->usTableVersion = sequence;
  l->usStartSequence = sequence;
  l->bStarted = true;
}

// Sets the final cars after the start. Here each car may appear only once, even in a 16-slot
// table: first {3, 7} with second {255, 3} is refused, as car 3 is taken. It sends no table
// itself.
bool NetHostLobbySetCars(tNetHostLobby* l, const uint8_t* first, const uint8_t* second, int count) {
  if (!l || !first || !second || !l->bStarted || count != l->nSlots) return false;
  bool used[16] = {};
  for (int i = 0; i < count; i++) {
    if (!slot_occupied(l->aSlots[i])) {
      if (first[i] != NET_NO_CAR || second[i] != NET_NO_CAR) return false;
      continue;
    }
    if (first[i] > 15 || used[first[i]]) return false;
    used[first[i]] = true;
    if (second[i] == NET_NO_CAR) continue;
    if (second[i] > 15 || used[second[i]]) return false;
    used[second[i]] = true;
  }
  // Writing starts only after the whole list has passed, so a refusal leaves the table unchanged.
  for (int i = 0; i < count; i++) {
    if (!slot_occupied(l->aSlots[i])) continue;
    l->aSlots[i].ucCar1 = first[i];
    l->aSlots[i].ucCar2 = second[i];
  }
  return true;
}

bool NetHostLobbyDropSlot(tNetHostLobby* l, int slot) {
  if (!l || !l->bStarted || slot < 0 || slot >= l->nSlots) return false;
  tNetLobbySlot& s = l->aSlots[slot];
  // Dropping a slot twice succeeds without another broadcast; NetHostLobbyRestoreSlot treats a
  // racing slot likewise.
  if (s.ucState == NET_SLOT_DROPPED) return true;
  if (s.ucState != NET_SLOT_RACING) return false;
  s.ucState = NET_SLOT_DROPPED;
  l->aLoaded[slot] = false;
  NetHostLobbySendSlots(l, true);
  return true;
}

bool NetHostLobbyRestoreSlot(tNetHostLobby* l, int slot) {
  if (!l || !l->bStarted || slot < 0 || slot >= l->nSlots) return false;
  tNetLobbySlot& s = l->aSlots[slot];
  if (s.ucState == NET_SLOT_RACING) return true;
  if (s.ucState != NET_SLOT_DROPPED) return false;
  s.ucState = NET_SLOT_RACING;
  l->aLoaded[slot] = true;
  NetHostLobbySendSlots(l, true);
  return true;
}

int NetHostLobbyOccupiedCount(const tNetHostLobby* l) {
  if (!l) return 0;
  int n = 0;
  for (int i = 0; i < l->nSlots; i++) n += slot_occupied(l->aSlots[i]);
  return n;
}

int NetHostLobbySlotCount(const tNetHostLobby* l) { return l ? l->nSlots : 0; }

// The slot is copied out for any index 0..15, even when the result is false because it is empty or
// beyond the slot count. For other indexes out is not written.
bool NetHostLobbyGetSlot(const tNetHostLobby* l, int slot, tNetLobbySlot* out) {
  if (!l || !out || slot < 0 || slot >= NET_LOBBY_SLOTS) return false;
  *out = l->aSlots[slot];
  return slot < l->nSlots && slot_occupied(l->aSlots[slot]);
}

// Makes the same slot test as NetHostLobbyBeginLoading; an empty table is not ready.
bool NetHostLobbyAllReady(const tNetHostLobby* l) {
  if (!l || l->bLoading) return false;
  int occupied = 0;
  for (int i = 0; i < l->nSlots; i++) {
    const tNetLobbySlot& s = l->aSlots[i];
    if (!slot_occupied(s)) continue;
    if (s.ucState != NET_SLOT_READY) return false;
    occupied++;
  }
  return occupied > 0;
}

bool NetHostLobbyStartValue(const tNetHostLobby* l, uint32_t* out) {
  if (!l || !out || !l->bLoading) return false;
  *out = l->uiStartValue;
  return true;
}

bool NetHostLobbyStarted(const tNetHostLobby* l) { return l && l->bStarted; }

// The caller's buffer must hold NET_CHAT_SIZE bytes.
bool NetHostLobbyLatestMessage(const tNetHostLobby* l, uint8_t* out) {
  if (!l || !out || !l->bLatest) return false;
  std::memcpy(out, l->aLatest, NET_CHAT_SIZE);
  return true;
}

// A null callback is allowed: race messages are then discarded.
void NetHostLobbySetRaceCallback(tNetHostLobby* l, tNetHostRaceCallback callback, void* user) {
  if (!l) return;
  l->race = callback;
  l->pRaceUser = user;
}
