/*
 * Keeps a client's copy of the lobby and turns local choices into messages. Incoming messages
 * enter through NetClientLobbyOnMessage, which the session calls; each handler checks the whole
 * message before changing any state, so a bad one leaves the old state standing. Outgoing calls
 * need a joined session and do not touch the local table, which changes only when a table arrives
 * or a setter replaces it. The order is loading signal, one loaded report, start signal, then the
 * final cars; from the start on, other message types pass to the race callback.
 */
#include "net/client_lobby.h"

#include <cstdlib>
#include <cstring>

#include "net/net_wire.h"

static bool occupied(const tNetLobbySlot& s) { return s.ucState != NET_SLOT_EMPTY; }

tNetClientLobby* NetClientLobbyCreate(tNetClientSession* session) {
  if (!session) return nullptr;
  // Zeroed memory is the valid starting state: no table version, no slots, an empty ring and no
  // signals.
  auto* l = static_cast<tNetClientLobby*>(std::calloc(1, sizeof(tNetClientLobby)));
  if (!l) return nullptr;
  l->pSession = session;
  for (tNetLobbySlot& s : l->aSlots) NetLobbySlotClear(&s);
  NetClientSessionSetLobbyCallback(session, NetClientLobbyOnMessage, l);
  return l;
}

void NetClientLobbyDestroy(tNetClientLobby* l) {
  if (!l) return;
  // Unregisters only if the session still points at this lobby, so a newer lobby's callback
  // survives. The session is read here and must outlive the lobby.
  if (l->pSession && l->pSession->pLobbyUser == l) NetClientSessionSetLobbyCallback(l->pSession, nullptr, nullptr);
  std::free(l);
}

static bool joined(const tNetClientLobby* l) { return l && NetClientSessionState(l->pSession) == NET_CLIENT_JOINED; }

// Does not check the lobby itself; callers go through joined() first.
static bool send(tNetClientLobby* l, uint8_t type, const uint8_t* payload, int length) {
  return NetConnectionSend(NetClientSessionConnection(l->pSession), type, NET_MSG_RELIABLE_ORDERED, payload, length);
}

// Every occupied slot's cars are distinct concrete cars across the table
// (the final assignment), or no choice exceeds `capacity` (a lobby table).
static bool cars_fit(const tNetLobbySlot* slots, int count, int capacity) {
  // Both cars of a slot count towards the same totals, so with capacity 1 a slot holding car 3
  // twice already fails. Values above 15 are not counted.
  int uses[16] = {};
  for (int i = 0; i < count; i++) {
    if (!occupied(slots[i])) continue;
    if (slots[i].ucCar1 <= 15 && ++uses[slots[i].ucCar1] > capacity) return false;
    if (slots[i].ucCar2 <= 15 && ++uses[slots[i].ucCar2] > capacity) return false;
  }
  return true;
}

// The table's first `count` slots, the rest cleared.
static void store_table(tNetClientLobby* l, const tNetLobbySlot* slots, int count) {
  for (int i = 0; i < NET_LOBBY_SLOTS; i++) {
    if (i < count)
      l->aSlots[i] = slots[i];
    else
      NetLobbySlotClear(&l->aSlots[i]);
  }
  l->nSlots = count;
}

static void take_table(tNetClientLobby* l, const tNetReceivedMessage& m) {
  const uint8_t* b = m.aPayload;
  if (m.usLength < 4) return;
  const uint16_t version = net_get_u16(b);
  const int count = b[2];
  tRaceSettings settings;
  if (!version || !count || !NetClientSessionGetSettings(l->pSession, &settings)) return;
  // The message is a 2-byte version, the count, a zero byte and the slots. The count must match
  // the session's settings and the length must fit exactly before anything is copied.
  if (count != settings.ucMaxPlayers || b[3] != 0 || m.usLength != 4 + NET_LOBBY_SLOT_SIZE * count) return;
  // Version 0 stands for no table yet, so the first table is taken with any nonzero version and
  // later ones only if newer.
  if (l->usTableVersion && !NetSeqNewer(version, l->usTableVersion)) return;
  tNetLobbySlot slots[NET_LOBBY_SLOTS];
  std::memcpy(slots, b + 4, static_cast<size_t>(NET_LOBBY_SLOT_SIZE * count));
  int players = 0;
  for (int i = 0; i < count; i++) {
    if (!NetLobbySlotValid(&slots[i])) return;
    // A slot with a second car counts as two players. With a count of 8, seven slots of which one
    // has two cars make 8 and pass; a second such slot makes 9 and the table is refused.
    if (occupied(slots[i])) players += slots[i].ucCar2 == NET_NO_CAR ? 1 : 2;
  }
  if (players > count || !cars_fit(slots, count, NetLobbyCarCapacity(count))) return;
  store_table(l, slots, count);
  l->usTableVersion = version;
}

static void take_chat(tNetClientLobby* l, const tNetReceivedMessage& m) {
  if (m.usLength != NET_CHAT_SIZE || !NetLobbyChatContentValid(m.aPayload)) return;
  const uint8_t from = m.aPayload[0], to = m.aPayload[1];
  // Sender and receiver are checked against the current table, so chat arriving before any table
  // is dropped.
  if (from > 15 || from >= l->nSlots || !occupied(l->aSlots[from])) return;
  if (to != NET_TO_ALL && (to >= l->nSlots || !occupied(l->aSlots[to]))) return;
  uint8_t c[NET_CHAT_SIZE];
  std::memcpy(c, m.aPayload, sizeof c);
  if (c[2] == 0) {
    // strlen relies on the content check above for a terminated text. The bytes after it are
    // cleared so that nothing left over reaches the screens.
    const size_t n = std::strlen(reinterpret_cast<const char*>(c + 4));
    std::memset(c + 4 + n, 0, NET_CHAT_TEXT_SIZE - n);
  }
  // The latest message is kept for every accepted line, including strategy messages, this node's
  // own and those meant for others; the ring below is stricter.
  std::memcpy(l->aLatest, c, sizeof c);
  l->bLatest = true;
  const uint8_t self = NetClientSessionPeerIndex(l->pSession);
  if (c[2] != 0 || from == self || (to != NET_TO_ALL && to != self)) return;
  // A full ring drops its oldest line. With head 5 and count 16, the head moves to 6 and the new
  // line goes to (6 + 15) % 16 = 5.
  if (l->nRingCount == NET_CHAT_RING) {
    l->nRingHead = (l->nRingHead + 1) % NET_CHAT_RING;
    l->nRingCount--;
  }
  std::memcpy(l->aRing[(l->nRingHead + l->nRingCount) % NET_CHAT_RING], c, sizeof c);
  l->nRingCount++;
}

static void take_signal(tNetClientLobby* l, const tNetReceivedMessage& m) {
  const uint8_t* b = m.aPayload;
  if (m.usLength != NET_LOADING_SIZE || b[6] != 4 || b[7] > 1) return;
  const uint32_t value = net_get_u32(b);
  const uint16_t sequence = net_get_u16(b + 4);
  if (!sequence) return;
  // Byte 7 tells loading (0) from start (1). A newer loading signal replaces the value and
  // sequence of the earlier one.
  if (b[7] == 0) {
    if (l->bLoading && !NetSeqNewer(sequence, l->usLoadingSequence)) return;
    l->uiStartValue = value;
    l->usLoadingSequence = sequence;
    l->bLoading = true;
    return;
  }
  // A start counts only if it follows its loading signal and repeats the value. After loading with
  // value 900 and sequence 5, a start with 900 and 6 is taken; one with 901, or with sequence 5,
  // is ignored.
  if (!l->bLoading || value != l->uiStartValue || !NetSeqNewer(sequence, l->usLoadingSequence)) return;
  if (l->bStart && !NetSeqNewer(sequence, l->usStartSequence)) return;
  l->usStartSequence = sequence;
  l->bStart = true;
}

void NetClientLobbyOnMessage(void* user, const tNetReceivedMessage* m) {
  auto* l = static_cast<tNetClientLobby*>(user);
  if (!l || !m) return;
  if (m->ucType < NET_MSG_LOBBY_SLOTS || m->ucType > NET_MSG_LOADING) {
    // Before the start signal, or without a callback, these messages are dropped. Their delivery
    // flags are not checked here.
    if (l->race && l->bStart) l->race(l->pRaceUser, m);
    return;
  }
  if (m->ucFlags != NET_MSG_RELIABLE_ORDERED) return;
  switch (m->ucType) {
    case NET_MSG_LOBBY_SLOTS:
      take_table(l, *m);
      break;
    case NET_MSG_CHAT:
      take_chat(l, *m);
      break;
    case NET_MSG_LOADING:
      take_signal(l, *m);
      break;
    default:
      break;
  }
}

// True means only that the claim was sent; the local slots stay as they are until a table shows
// the result.
bool NetClientLobbyClaimSlot(tNetClientLobby* l, int first, int second, int gearbox) {
  if (!joined(l) || first < 0 || first > 15 || (second != NET_NO_CAR && (second < 0 || second > 15)) ||
      (gearbox != 1 && gearbox != 2))
    return false;
  const uint8_t payload[NET_CAR_CLAIM_SIZE] = {static_cast<uint8_t>(first), static_cast<uint8_t>(second),
                                               static_cast<uint8_t>(gearbox), 0};
  return send(l, NET_MSG_CAR_CLAIM, payload, sizeof payload);
}

// Shared by the ready switch and the loaded report, which therefore look alike on the wire.
static bool send_ready(tNetClientLobby* l, int ready, uint32_t crc) {
  uint8_t payload[NET_READY_SIZE] = {};
  net_put_u32(payload, crc);
  payload[4] = static_cast<uint8_t>(ready);
  return send(l, NET_MSG_READY, payload, sizeof payload);
}

bool NetClientLobbySetReady(tNetClientLobby* l, int ready, uint32_t crc) {
  if (!joined(l) || ready < 0 || ready > 1) return false;
  return send_ready(l, ready, crc);
}

bool NetClientLobbySendStrategy(tNetClientLobby* l, int receiver, int index) {
  if (!joined(l) || index < 0 || index > 3 || (receiver != NET_TO_ALL && (receiver < 0 || receiver > 15))) return false;
  // Byte 2 is 1 for a strategy message and byte 3 holds its index. The sender byte goes out as
  // NET_TO_ALL, not as this node's own index.
  uint8_t payload[NET_CHAT_SIZE] = {NET_TO_ALL, static_cast<uint8_t>(receiver), 1, static_cast<uint8_t>(index)};
  return send(l, NET_MSG_CHAT, payload, sizeof payload);
}

bool NetClientLobbySendChat(tNetClientLobby* l, int receiver, const char* text) {
  if (!joined(l) || !text) return false;
  if (receiver != NET_TO_ALL && (receiver < 0 || receiver >= l->nSlots || !occupied(l->aSlots[receiver]))) return false;
  const size_t n = std::strlen(text);
  // One byte is held back so that the zeroed payload always ends the text.
  if (n < 1 || n > NET_CHAT_TEXT_SIZE - 1) return false;
  for (size_t i = 0; i < n; i++)
    if (static_cast<unsigned char>(text[i]) < 32 || static_cast<unsigned char>(text[i]) > 126) return false;
  uint8_t payload[NET_CHAT_SIZE] = {NET_TO_ALL, static_cast<uint8_t>(receiver), 0, 0};
  std::memcpy(payload + 4, text, n);
  return send(l, NET_MSG_CHAT, payload, sizeof payload);
}

// Oldest line first; out must have room for NET_CHAT_SIZE bytes.
bool NetClientLobbyPopChat(tNetClientLobby* l, uint8_t* out) {
  if (!l || !out || !l->nRingCount) return false;
  std::memcpy(out, l->aRing[l->nRingHead], NET_CHAT_SIZE);
  l->nRingHead = (l->nRingHead + 1) % NET_CHAT_RING;
  l->nRingCount--;
  return true;
}

bool NetClientLobbySendLoaded(tNetClientLobby* l) {
  tRaceSettings settings;
  // Possible only between the loading and start signals, and once per lobby.
  if (!joined(l) || l->bLoadedSent || !l->bLoading || l->bStart || !NetClientSessionGetSettings(l->pSession, &settings))
    return false;
  // The flag is set only after a successful send, so a failed report can be tried again.
  if (!send_ready(l, 1, settings.uiTrackCrc)) return false;
  l->bLoadedSent = true;
  return true;
}

bool NetClientLobbyLoadingValue(const tNetClientLobby* l, uint32_t* out) {
  if (!l || !out || !l->bLoading) return false;
  *out = l->uiStartValue;
  return true;
}

bool NetClientLobbyStartValue(const tNetClientLobby* l, uint32_t* out) {
  if (!l || !out || !l->bStart) return false;
  *out = l->uiStartValue;
  return true;
}

bool NetClientLobbySetCars(tNetClientLobby* l, const uint8_t* first, const uint8_t* second, int count) {
  if (!l || !first || !second || !l->bStart || count != l->nSlots) return false;
  tNetLobbySlot slots[NET_LOBBY_SLOTS];
  // Works on a copy, so a refusal at any slot leaves the whole table unchanged.
  std::memcpy(slots, l->aSlots, sizeof slots);
  for (int i = 0; i < count; i++) {
    if (!occupied(slots[i])) {
      // An empty slot must be given no cars at all, so a list that disagrees with the table about
      // who is present is refused.
      if (first[i] != NET_NO_CAR || second[i] != NET_NO_CAR) return false;
      continue;
    }
    if (first[i] > 15 || (second[i] > 15 && second[i] != NET_NO_CAR) || first[i] == second[i]) return false;
    slots[i].ucCar1 = first[i];
    slots[i].ucCar2 = second[i];
  }
  // Capacity 1 makes cars unique across the table: slot 0 with cars 2 and 5 and slot 1 with car 5
  // are refused.
  if (!cars_fit(slots, count, 1)) return false;
  std::memcpy(l->aSlots, slots, sizeof slots);
  return true;
}

// Replaces the table without waiting for the start signal. The table version stays as it was, so a
// later message is still compared with the last one received.
bool NetClientLobbySetTable(tNetClientLobby* l, const tNetLobbySlot* slots, int count) {
  tRaceSettings settings;
  if (!l || !slots || !NetClientSessionGetSettings(l->pSession, &settings) || count != settings.ucMaxPlayers)
    return false;
  for (int i = 0; i < count; i++)
    if (!NetLobbySlotValid(&slots[i])) return false;
  if (!cars_fit(slots, count, 1)) return false;
  store_table(l, slots, count);
  return true;
}

bool NetClientLobbySlotValid(const tNetLobbySlot* slot) { return NetLobbySlotValid(slot); }

int NetClientLobbyOccupiedCount(const tNetClientLobby* l) {
  if (!l) return 0;
  int n = 0;
  for (int i = 0; i < l->nSlots; i++) n += occupied(l->aSlots[i]);
  return n;
}

int NetClientLobbySlotCount(const tNetClientLobby* l) { return l ? l->nSlots : 0; }

bool NetClientLobbyGetSlot(const tNetClientLobby* l, int slot, tNetLobbySlot* out) {
  if (!l || !out || slot < 0 || slot >= NET_LOBBY_SLOTS) return false;
  *out = l->aSlots[slot];
  return slot < l->nSlots && occupied(l->aSlots[slot]);
}

bool NetClientLobbyLatestMessage(const tNetClientLobby* l, uint8_t* out) {
  if (!l || !out || !l->bLatest) return false;
  std::memcpy(out, l->aLatest, NET_CHAT_SIZE);
  return true;
}

// A null callback stops the forwarding.
void NetClientLobbySetRaceCallback(tNetClientLobby* l, tNetClientRaceCallback callback, void* user) {
  if (!l) return;
  l->race = callback;
  l->pRaceUser = user;
}
