// The lobby side of the legacy LAN game: entering a network game, finding
// the other machines (by broadcast or the manual peer), learning their
// players, cars, track and options from their init records, agreeing on
// the start, numbering the nodes and players, handing out the seed and the
// lap records, and leaving again. The menus call the entry points and
// repeat the start-up and broadcast steps every frame; the game tick serves
// the start-up while a network game is set up.
#include <SDL3/SDL_log.h>

#include <cstdio>
#include <cstring>

#include "base/control_ring.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/game_time.h"
#include "base/net_state.h"
#include "base/random.h"
#include "base/settings.h"
#include "core/cheat_names.h"
#include "core/race_grid.h"
#include "core/race_keys.h"
#include "core/run_loop.h"
#include "net/legacy_internal.h"
#include "net/net.h"
#include "net/net_random.h"
#include "net/net_session.h"
#include "sound/sound.h"
#include "track/lap_records.h"
#include "track/track_catalogue.h"

// ---- the legacy game tables ----

int32_t legacy_game_counts[LEGACY_GAME_SLOTS];
// Filled while browsing: for slot s the first legacy_game_counts[s] entries are valid. A count of
// -2 marks a slot whose game cannot be joined.
tCommsNetAddr legacy_game_nodes[LEGACY_GAME_SLOTS][16];
// Runs parallel to legacy_game_nodes; a record from an address already listed only renews the
// name.
char legacy_game_names[LEGACY_GAME_SLOTS][16][9];
int32_t legacy_link_mode = 0;
// Indexed by player slot. In the lobby this machine is slot 0; FoundNodes moves the flags to the
// node numbers when the game starts.
int32_t lobby_ready_flags[16];
int32_t lobby_ready_count = 0;
int32_t keep_net_cars = 0;
// Set to -1 when the seed has arrived and back to 0 when a network game is entered, reset or
// closed.
int32_t net_seed_received = 0;
// Starts at 1 for this machine's own record, so it can be compared with network_on.
int32_t net_records_received = 0;
int32_t net_detail_changed = 0;
int32_t net_peer_cd_audio = 0;
// Shared with the menus.
int32_t car_request = 0;
int32_t kept_car = 0;
char kept_name[9] = "";
// The first entry is restored to manual and the second to player_no_damage when close_network runs
// outside the menus.
int32_t kept_player_flags[2] = {1, 0};
int32_t cd_tracks_present = -1;
int32_t cheat_name_result = 0;

// Slot 0 is this machine until FoundNodes reorders the table; the other entries are in order of
// discovery.
tCommsNetAddr net_player_addrs[16];
int32_t net_quit = 0;
int32_t net_frame = 0;
// The code that the next init record carries. Code that sets it for one send must put it back, or
// later announcements would carry it too.
int32_t net_init_code = 0;
// Tells whose settings are newer: a machine takes the settings of a newcomer's record only if the
// number in it is higher than its own.
int32_t net_init_seq = 0;
// Set once the leave record has gone out; from then on browsers get no answer and new machines are
// not added.
int32_t net_left = 0;
// The received message (base/net_state.h) holds one message of the protocol.
static_assert(sizeof net_message_in == LEGACY_MESSAGE_SIZE);
int32_t net_message_sent = -1;
int32_t net_missed_frames = 0, net_unknown_commands = 0, net_resync_requests = 0;
uint8_t net_startup_running = 0;
int32_t net_comms_started = 0;
// The one pending piece of news. BroadcastNews clears it after a successful send, so a failed send
// is tried again on the next step.
int32_t net_news = 0;
// The news code to repeat and the rounds still to go, counted down by wait_step.
int32_t net_wait_code = 0, net_wait_repeats = 0;
int32_t net_heartbeat_tick = 0;

namespace {

// Least number of timer ticks between two idle announcements in the menus.
constexpr int HEARTBEAT_TICKS = 36;
constexpr int DISCOVERY_PORT = COMMS_DEFAULT_PORT;

int32_t now_ticks() { return static_cast<int32_t>(timer_ticks.load()); }

// Falls back to slot 0 when the console node is outside the 16 player slots, so it can index the
// player arrays directly.
int own_slot() { return wConsoleNode >= 0 && wConsoleNode < 16 ? wConsoleNode : 0; }

bool valid_addr(const tCommsNetAddr& a) { return a.uiAddress != 0 && a.usPort != 0; }

void addr_text(const tCommsNetAddr& a, char* out, int size) { legacy::ZANTORCommsFormatAddr(&a, out, size); }

tCommsNetAddr self_address() {
  tCommsNetAddr a;
  legacy::ZANTORCommsGetNetworkAddr(&a);
  return a;
}

// Builds a header without a tick number, so it suits only commands that do not carry one.
int queue_command(int command, int sender, const void* block, int block_len, int node) {
  uint8_t h[LEGACY_HEADER_SIZE];
  const tLegacyNetHeader header = LegacyHeaderMake(command, sender);
  LegacyHeaderEncode(h, &header);
  return legacy::ZANTORCommsQueueSend(h, sizeof h, block, block_len, node);
}

// The started flags of the players and their count.
void recount_started() {
  // Only slots below network_on count, so flags left behind by a larger game do not matter.
  int n = 0;
  for (int i = 0; i < network_on && i < 16; i++)
    if (lobby_ready_flags[i]) n++;
  lobby_ready_count = net_started_count = n;
}

// The cheat check of a received or local name; a match clears the option
// bits when the name came from the network.
void check_name(int slot, bool received) {
  char before[9];
  std::memcpy(before, player_names[slot], sizeof before);
  // A match shows itself by a changed name: check_cheat_name gets the name in place, and the copy
  // taken before is compared with the result.
  check_cheat_name(player_names[slot], slot);
  const bool matched = std::memcmp(before, player_names[slot], sizeof before) != 0;
  if (received && matched) cheat_flags = 0;
  if (!received) cheat_name_result = matched ? -1 : 0;
}

void take_computer_names(const tLegacyInitRecord& r) {
  for (int i = 0; i < COMPUTER_NAME_COUNT; i++) copy_name(computer_names[i], r.aComputerNames[i]);
}

// Raises net_detail_changed only when the bit really changes, so repeated records do not report a
// change each time.
void take_detail_bit(int32_t bit) {
  const int32_t wanted = bit ? (detail_flags | 0x10000) : (detail_flags & ~0x10000);
  if (wanted != detail_flags) net_detail_changed = -1;
  detail_flags = wanted;
}

void take_configure_option(int32_t value) { detail_flags = value ? (detail_flags | 0x40) : (detail_flags & ~0x40); }

// The packed options of an init record: bits are only ever set here.
void take_options(int32_t bits, int slot, int32_t sender_car) {
  // Mirrors build_init_record, which shifts cheat_flags & 0xFE00 left by one: flag 0x200 travels
  // as bit 10 and flag 0x8000 as bit 16. Flag 0x2 is the exception and travels as bit 8.
  if (bits & (1 << 8)) cheat_flags |= 0x2;
  if (bits & (1 << 10)) cheat_flags |= 0x200;
  if (bits & (1 << 11)) cheat_flags |= 0x400;
  if (bits & (1 << 13)) cheat_flags |= 0x1000;
  if (bits & (1 << 16)) cheat_flags |= 0x8000;
  // Bits 12 and 14 together set 0x2000 and 0x800, hence 0x2800. The timer is restarted only if
  // 0x2000 was not set yet; otherwise each announcement would restart it.
  if ((bits & (1 << 12)) && (bits & (1 << 14))) {
    if (!(cheat_flags & 0x2000)) {
      game_timer_stop();
      game_timer_start(100);
    }
    cheat_flags |= 0x2800;
  } else if (bits & (1 << 12)) {
    if (!(cheat_flags & 0x800)) {
      game_timer_stop();
      game_timer_start(50);
    }
    cheat_flags |= 0x800;
  }
  // The sender's car is stored with 666 added, so car 3 gives 669. A negative pending_forced_car
  // blocks this.
  if ((bits & (1 << 15)) && pending_forced_car >= 0) pending_forced_car = sender_car + 666;
  // Unlike the cheat flags, the no-damage flag and the difficulty are replaced by every record, so
  // they can also be turned off.
  player_no_damage[slot] = (bits & LEGACY_OPTION_PER_CAR) ? -1 : 0;
  difficulty = bits & LEGACY_OPTION_DIFFICULTY;
}

void take_game_type(int32_t type) {
  game_type = type;
  // Type 1 does not run on the community track, so track 1 takes its place. The round is the
  // track's position within its group of eight: track 11 gives (11 - 1) % 8 = 2.
  if (type == 1) {
    if (track_number == COMMUNITY_TRACK_NUMBER) track_number = 1;
    champ_round = (track_number - 1) % 8;
  } else {
    net_champ_id = 0;
  }
}

// Two addresses that are both unknown map to negative nodes and do not count as the same machine.
bool same_node(const tCommsNetAddr& a, const tCommsNetAddr& b) {
  const int na = legacy::ZANTORCommsNetAddrToNode(&a);
  return na >= 0 && na == legacy::ZANTORCommsNetAddrToNode(&b);
}

// The player slot first..network_on-1 that the record's sender holds, or -1.
int find_player(const tLegacyInitRecord& r, const tCommsNetAddr& source, int first) {
  // A machine can be known by the address in its record, by the address its packet came from, or
  // by a node that both addresses lead to. Checking all three keeps one machine from being listed
  // twice.
  for (int i = first; i < network_on && i < 16; i++) {
    const tCommsNetAddr& stored = net_player_addrs[i];
    if (legacy::comms_addr_equal(&stored, &r.address) ||
        (valid_addr(source) && legacy::comms_addr_equal(&stored, &source)) || same_node(stored, r.address))
      return i;
  }
  return -1;
}

// Drops every other node, the ones below this machine first; a refused
// deletion ends the program.
bool delete_other_nodes(const char* below_text, const char* above_text) {
  // Removing node 0 and sorting moves this machine down until it is node 0 itself. The second loop
  // can then remove node 1 repeatedly without hitting this machine.
  while (legacy::ZANTORCommsGetConsoleNode() > 0) {
    if (legacy::ZANTORCommsDeleteNode(0) != 0) {
      SDL_Log(below_text, 0);
      quit_game(0);
      return false;
    }
    legacy::ZANTORCommsSortNodes();
  }
  while (legacy::ZANTORCommsGetActiveNodes() > 1) {
    if (legacy::ZANTORCommsDeleteNode(1) != 0) {
      SDL_Log(above_text, 1);
      quit_game(0);
      return false;
    }
    legacy::ZANTORCommsSortNodes();
  }
  return true;
}

// Declared ahead because CheckNewNodes needs it, while its body uses functions defined further
// down.
void handle_init(const tLegacyNetHeader&, const uint8_t* payload);

// Reads and drops the waiting packets, so nothing left over from an earlier game is taken for part
// of the new one.
void drain_pending() {
  uint8_t h[LEGACY_HEADER_SIZE];
  const uint8_t* payload;
  while (legacy::ZANTORCommsGetHeader(h, sizeof h, &payload)) {
  }
}

// A command other than the init record and the slot notice counts only
// from a machine of the node table.
bool from_known_node() { return legacy::comms_source_node() >= 0; }

void announce_stock_log(const char* what, const tCommsNetAddr& a) {
  char text[32];
  addr_text(a, text, sizeof text);
  SDL_Log("[NET-DISCOVERY] %s %s", what, text);
}

// Sends the init record (with its current code) once, straight to an
// address when one is given, and to all nodes and the broadcast addresses.
int send_init_now(const tCommsNetAddr* straight_to) {
  tLegacyNetHeader header;
  tLegacyInitRecord record;
  legacy::build_init_record(&header, &record);
  uint8_t h[LEGACY_HEADER_SIZE], b[LEGACY_INIT_SIZE];
  LegacyHeaderEncode(h, &header);
  LegacyInitEncode(b, &record);
  // Becomes 1 when any of the routes accepts the record. Callers compare the result with 1 to
  // decide whether the news may be cleared.
  int sent = 0;
  if (straight_to && legacy::ZANTORCommsSendDataToAddr(h, sizeof h, b, sizeof b, straight_to)) {
    char text[32];
    addr_text(*straight_to, text, sizeof text);
    SDL_Log("[NET-DISCOVERY] sent slot reply to %s", text);
    sent = 1;
  }
  if (legacy::ZANTORCommsSendData(h, sizeof h, b, sizeof b, COMMS_ALL_NODES)) sent = 1;
  // The broadcast also reaches machines that are not in the node table yet, which is how a lobby
  // is found.
  if (legacy::ZANTORCommsBroadcastData(h, sizeof h, b, sizeof b, DISCOVERY_PORT)) sent = 1;
  return sent;
}

// The lap record of a track as the protocol carries it.
tLegacyLapRecord local_lap_record(int track) {
  tLegacyLapRecord r{};
  r.fTime = lap_records.time[track];
  copy_name(r.szName, lap_records.name[track]);
  r.sCar = static_cast<int16_t>(lap_records.car[track]);
  return r;
}

void send_record(int track, int node, const char* place) {
  // Only tracks 1 to 24 have a record that travels; the check also keeps the index into
  // lap_records within bounds.
  if (track < 1 || track > 24) {
    SDL_Log("[NET] ignored invalid record index %d in %s", track, place);
    return;
  }
  const tLegacyLapRecord r = local_lap_record(track);
  uint8_t b[LEGACY_LAP_RECORD_SIZE];
  LegacyLapRecordEncode(b, &r);
  queue_command(LEGACY_CMD_LAP_RECORD, wConsoleNode, b, sizeof b, node);
}

void send_seed_to_others(uint32_t seed) {
  SDL_Log("[NET-START] send seed=%d from node=%d to %d nodes", static_cast<int>(seed), wConsoleNode,
          network_on > 0 ? network_on - 1 : 0);
  uint8_t b[LEGACY_SEED_SIZE];
  // Lowest byte first, as the receivers put it together: 0x11223344 travels as 44 33 22 11.
  b[0] = static_cast<uint8_t>(seed);
  b[1] = static_cast<uint8_t>(seed >> 8);
  b[2] = static_cast<uint8_t>(seed >> 16);
  b[3] = static_cast<uint8_t>(seed >> 24);
  queue_command(LEGACY_CMD_SEED, wConsoleNode, b, sizeof b, COMMS_ALL_NODES);
  // The sender seeds its own generator with the same value, since the lock step needs identical
  // draws on every machine.
  seed_random(seed);
  net_seed = seed;
}

bool track_good_for_start() {
  // A machine whose track file is missing or differs from the others' must not report itself as
  // started.
  return !net_track_mismatch && !(track_number == COMMUNITY_TRACK_NUMBER && community_tracks.iMissing) &&
         current_track_present() != 0;
}

// One step shared by the start-up and the broadcast wait; true while the
// wait goes on.
bool wait_step() {
  // With news pending and three repeats the news is sent in three rounds: after each successful
  // send it is armed again until the count runs out. A send that fails leaves net_news set and
  // uses up no round.
  if (!net_news && !net_wait_repeats) return false;
  // Incoming records are handled first, so the announcement that follows already reflects them;
  // pumping the queue then sends what was queued on the way.
  legacy::CheckNewNodes();
  legacy::BroadcastNews();
  legacy::ZANTORCommsPumpSendQueue();
  if (net_news) return true;
  if (net_wait_repeats) {
    const int32_t left = net_wait_repeats--;
    if (left > 1) {
      net_news = net_wait_code;
      return true;
    }
    net_wait_code = 0;
  }
  return false;
}

}  // namespace

namespace legacy {

// Out-of-range cars become -1, the value for no car, so the result can index car tables after a
// single test for -1.
int validate_car(int32_t car, const char* place, int node) {
  if (car >= -1 && car <= 13) return car;
  SDL_Log("[NET] invalid player car %d from %s node=%d; treating as no car", car, place, node);
  return -1;
}

void check_track_sync(int32_t track, const char* name, uint32_t community_crc, uint32_t track_crc, const char* place) {
  // Judged afresh for each record: the flag reflects the last record checked.
  net_track_mismatch = 0;
  if (track != COMMUNITY_TRACK_NUMBER) {
    if (track < 1 || track > COMMUNITY_TRACK_NUMBER) return;  // never taken: the decoders refuse it
    // The track is taken even when the files differ. Only the mismatch flag is raised, and it
    // keeps this machine from reporting itself as started.
    track_number = track;
    community_tracks.iMissing = net_track_unavailable = 0;
    char file[16];
    std::snprintf(file, sizeof file, "TRACK%d.TRK", track);
    const uint32_t local = file_crc32(file);
    if (local == track_crc) return;
    net_track_mismatch = -1;
    SDL_Log("[NET] stock track CRC mismatch in %s: track=%d local=%08X remote=%08X", place, track, local, track_crc);
    return;
  }
  // The name only ever picks an entry of the local track catalogue; it is
  // never turned into a path.
  const uint32_t remote = track_crc ? track_crc : community_crc;
  // A name containing a slash, backslash or colon is treated as unavailable, as is an empty one.
  const bool plain_name = name && name[0] && !std::strpbrk(name, "/\\:");
  // The first attempt, with 1 as its last argument, ends without a mismatch when it succeeds. The
  // second passes 0 and compares the checksum itself, so a track of the same name with other
  // contents is selected but flagged.
  if (plain_name && select_community_track(name, remote, 1)) {
    community_tracks.iMissing = net_track_unavailable = 0;
    return;
  }
  if (plain_name && select_community_track(name, remote, 0)) {
    community_tracks.iMissing = net_track_unavailable = 0;
    if (remote != community_tracks.uiSelectedCrc) {
      net_track_mismatch = -1;
      SDL_Log("[NET] community track CRC mismatch in %s: %s local=%08X remote=%08X", place, name,
              community_tracks.uiSelectedCrc, remote);
    }
    return;
  }
  // The community track stays chosen with no entry selected, so build_init_record sends no name
  // for it and reports this machine as not started.
  track_number = COMMUNITY_TRACK_NUMBER;
  community_tracks.iSelected = -1;
  community_tracks.uiSelectedCrc = remote;
  community_tracks.iMissing = net_track_unavailable = -1;
  SDL_Log("[NET] community track unavailable in %s: %s crc=%08X", place, plain_name ? name : "?", remote);
}

// Besides filling the record this refreshes net_player_addrs[0], steps net_init_seq in link mode
// and uses up init code 45, so calling it twice need not give the same record.
void build_init_record(tLegacyNetHeader* header, tLegacyInitRecord* r) {
  if (wConsoleNode < 0 || wConsoleNode > 15)
    SDL_Log("[NET] invalid console node %d while building init packet", wConsoleNode);
  const int slot = own_slot();
  *header = LegacyHeaderMake(LEGACY_CMD_INIT, player1_car >= 0 && player1_car < 16 ? player1_car : slot);
  net_player_addrs[0] = self_address();
  std::memset(r, 0, sizeof *r);
  r->address = net_player_addrs[0];
  copy_name(r->szName, player_names[slot]);
  if (legacy_link_mode) net_init_seq++;
  r->iNetworkOn = network_on;
  r->iInitSeq = net_init_seq;
  // While a car request is being announced, the wanted car is sent in place of the current one.
  // car_request is the design plus one, so 4 announces car 3.
  const int32_t car = net_news == LEGACY_NEWS_CAR_REQUEST && car_request > 0 ? car_request - 1 : player_cars[slot];
  r->iCar = validate_car(car, "transmit-init-local", slot);
  r->iTrack = track_number;
  // Receivers accept only types 0 to 2, so a local type above that is replaced by the saved one.
  r->iGameType = game_type > 2 ? saved_game_type : game_type;
  r->iManual = manual[slot];
  // Difficulty fills the low four bits, flag 0x2 becomes bit 8, the no-damage flag bit 9, and the
  // flags 0x200 to 0x8000 move up by one to bits 10 to 16.
  r->iOptions = (difficulty & LEGACY_OPTION_DIFFICULTY) | ((cheat_flags & 0x2) ? LEGACY_OPTION_CHEAT_2 : 0) |
                (player_no_damage[slot] ? LEGACY_OPTION_PER_CAR : 0) | ((cheat_flags & 0xFE00) << 1);
  r->iRacers = racers;
  r->iDamage = damage_mode;
  // Withholds the started flag while the track is missing or mismatched, so the others do not
  // count this machine as ready.
  const bool track_fine = current_track_present() && !net_track_mismatch &&
                          !(track_number == COMMUNITY_TRACK_NUMBER && community_tracks.iMissing);
  r->iStarted = track_fine ? local_start_ready : 0;
  // Code 45 stays off the wire: it goes out as a plain announcement and is cleared.
  r->iInitCode = net_init_code == 45 ? 0 : net_init_code;
  if (net_init_code == 45) net_init_code = 0;
  r->iConfigureOption = (detail_flags & 0x40) ? 1 : 0;
  r->iDetailBit = (detail_flags >> 16) & 1;
  r->iChampContinue = net_champ_id;
  r->iNetSlot = net_slot;
  for (int i = 0; i < COMPUTER_NAME_COUNT; i++) copy_name(r->aComputerNames[i], computer_names[i]);
  if (track_number == COMMUNITY_TRACK_NUMBER) {
    const int i = community_tracks.iSelected;
    if (i >= 0 && i < community_tracks.iCount) {
      // Cuts the name to 243 characters, which leaves room for the closing zero in the 244-byte
      // field.
      std::snprintf(r->szCommunityName, sizeof r->szCommunityName, "%.243s", community_tracks.szNames[i]);
      r->uiCommunityCrc = r->uiTrackCrc = file_crc32(community_track_path());
      community_tracks.uiSelectedCrc = r->uiCommunityCrc;
    }
  } else if (track_number >= 1 && track_number <= 24) {
    char file[16];
    std::snprintf(file, sizeof file, "TRACK%d.TRK", track_number);
    // The checksum of the local file lets the receiver notice that it has a different version of
    // the same track number.
    r->uiTrackCrc = file_crc32(file);
  }
}

// Returns -1 without a network game, 1 when a route took the record and 0 when none did.
int TransmitInit() {
  if (!network_on) return -1;
  return send_init_now(nullptr);
}

int send_broadcast(int code) {
  if (!network_on) return -1;
  if (code == LEGACY_INIT_BROWSE || code == LEGACY_INIT_BROWSE_REPLY) {
    // The code is swapped in for this one record and put back, so a state such as a start in
    // progress survives a browse.
    const int32_t saved = net_init_code;
    net_init_code = code;
    const int sent = send_init_now(nullptr);
    net_init_code = saved;
    return sent;
  }
  // Codes other than the two browse codes and -1 send nothing and come straight back to the
  // caller.
  if (code == -1) return send_init_now(nullptr);
  return code;
}

// Takes the sender's own car, name and flags, and also the race settings shared by all. The
// settings of the last record to arrive therefore win.
void take_player_info(int sender, const tLegacyPlayerInfo* info, const char* place, bool recount) {
  if (sender < 0 || sender > 15) return;
  player_cars[sender] = validate_car(info->iCar, place, sender);
  if (recount) count_car_types();
  copy_name(player_names[sender], info->szName);
  check_track_sync(info->iTrack, info->szCommunityName, info->uiCommunityCrc, info->uiTrackCrc, place);
  game_type = info->iGameType;
  racers = info->iRacers;
  difficulty = info->iDifficulty;
  // The low four bits are the damage mode and 0x40 is the sender's no-damage flag: 0x42 means mode
  // 2 with the flag set.
  damage_mode = info->iDamage & 0xF;
  player_no_damage[sender] = (info->iDamage & 0x40) ? -1 : 0;
  manual[sender] = info->iManual;
}

// The nodes whose lap record this start-up has counted.
static uint32_t record_senders = 0;

void take_lap_record(int sender, const tLegacyLapRecord* r) {
  // A slave sends its record again until the seed comes: a repeat is taken
  // but not counted again, or the master could start while another slave's
  // record is still missing.
  if (sender >= 0 && sender < 16 && sender != wConsoleNode && !(record_senders & (1u << sender))) {
    // One bit per node: node 3 is remembered as 1 << 3 = 8.
    record_senders |= 1u << sender;
    net_records_received++;
  }
  SDL_Log("[NET-START] received record from node=%d count=%d/%d", sender, net_records_received, network_on);
  // The sender is already counted at this point, so the start is not held up on the community
  // track, where no record can be stored.
  if (track_number < 1 || track_number > 24) {
    SDL_Log("[NET] ignored invalid record index %d in %s", track_number, "receive-record");
    return;
  }
  // Only a faster time replaces the stored one. The car number must lie in -1 to 29, or it is
  // filed as -1.
  if (r->fTime < lap_records.time[track_number]) {
    lap_records.time[track_number] = r->fTime;
    lap_records.car[track_number] = r->sCar >= -1 && r->sCar <= 29 ? r->sCar : -1;
    copy_name(lap_records.name[track_number], r->szName);
  }
}

void take_chat(int sender, const tLegacyChatRecord* chat) {
  const tCommsNetAddr self = self_address();
  // A broadcast chat can come back to its sender, and lobbies of other slots may share the
  // network; both kinds are dropped.
  if (sender == legacy::ZANTORCommsNetAddrToNode(&self) || chat->iNetSlot != net_slot) return;
  std::snprintf(chat_in_text, sizeof chat_in_text, "%.31s", chat->szText);
  copy_name(chat_in_sender, chat->szName);
  chat_in_pending = 36;
}

// ---- entry points ----

void network_initialise_begin(int browse) {
  // Stays 0 until the last line, so if the communication system fails to open,
  // network_initialise_update reports the start-up as over and network_on stays 0.
  net_startup_running = 0;
  nodes_reported = 0;
  net_quit = 0;
  net_track_mismatch = 0;
  network_on = 0;
  wConsoleNode = 0;
  // No node has this number. Being negative, it fails the 0 to 15 tests in front of the sends to
  // the master.
  master_node = -667;
  net_broadcast_wait = 0;
  std::memset(control_ring, 0, sizeof control_ring);
  std::memset(node_frame_state, 0, sizeof node_frame_state);
  // Filling with 0xFF marks every checksum entry as empty, as send_single does after reporting
  // one.
  std::memset(net_frame_table, 0xFF, sizeof net_frame_table);
  message_target = net_message_target = -1;
  net_message_from = net_message_sent = -1;
  net_init_code = 0;
  net_seed_received = 0;
  net_frame = 0;
  reset_race_exchange();
  // A normal LAN game opens the communication system once and keeps it open between games; link
  // mode opens it each time.
  if (legacy_link_mode || !net_comms_started) {
    if (!legacy::ZANTORCommsInitSystem(0)) return;
  }
  net_left = 0;
  net_news = 0;
  ring_write = ring_read = 0;
  drain_pending();
  clear_network_game();
  if (!legacy_link_mode) net_comms_started = -1;
  std::memset(node_active, 0, sizeof node_active);
  std::memset(lobby_ready_flags, 0, sizeof lobby_ready_flags);
  lobby_ready_count = net_started_count = 0;
  // Frees this player's car when a new game is entered. With a championship id set, the car is
  // kept.
  if (!net_champ_id && player1_car >= 0 && player1_car < 16) player_cars[player1_car] = -1;
  net_init_seq = 0;
  net_player_addrs[0] = self_address();
  network_on = 1;
  tick_io_on = -1;
  // Without a network slot there is no game to announce to, so the first news asks for existing
  // games; otherwise -1 announces this player.
  const int32_t first = browse || net_slot < 0 ? LEGACY_INIT_BROWSE : -1;
  net_wait_code = first;
  net_wait_repeats = 1;
  net_news = first;
  net_startup_running = 1;
}

// Call it every frame until it returns -1; 0 means the first broadcast is still on its way.
int network_initialise_update() {
  if (!net_startup_running) return -1;
  if (wait_step()) return 0;
  legacy::ZANTORCommsSortNodes();
  // This machine's own lap record counts as the first, and clearing record_senders lets each other
  // node be counted again.
  net_records_received = 1;
  record_senders = 0;
  net_detail_changed = 0;
  pending_forced_car = 0;
  pending_game_type = 0;
  net_startup_running = 0;
  return -1;
}

int network_initialise_active() { return net_startup_running ? -1 : 0; }

int network_broadcast_wait_start(int code, int repeats) {
  net_wait_code = code;
  // At least one round is needed, because wait_step sends before it counts down.
  net_wait_repeats = repeats < 1 ? 1 : repeats;
  net_news = code;
  return net_wait_repeats;
}

int network_broadcast_wait_update() { return wait_step() ? 0 : -1; }

int network_broadcast_wait_active() { return net_news || net_wait_repeats ? 1 : 0; }

// Handles everything waiting, during start-up and in the lobby. Blocks are read and checked before
// use, so a damaged packet is skipped without ending the loop.
void CheckNewNodes() {
  uint8_t h[LEGACY_HEADER_SIZE];
  const uint8_t* payload = nullptr;
  while (legacy::ZANTORCommsGetHeader(h, sizeof h, &payload)) {
    tLegacyNetHeader header;
    LegacyHeaderDecode(&header, h);
    const int command = LegacyHeaderCommand(&header);
    const int sender = header.ucSender;
    if (command != LEGACY_CMD_INIT && command != LEGACY_CMD_SLOT_TAKEN && !from_known_node()) continue;
    switch (command) {
      case LEGACY_CMD_INIT:
        handle_init(header, payload);
        break;
      case LEGACY_CMD_QUIT:
        net_quit = -1;
        break;
      case LEGACY_CMD_READY_CD:
      case LEGACY_CMD_READY:
        // Each machine counts once: the flag stays set until the frame states are cleared, so
        // repeated ready messages do nothing.
        if (sender < 16 && !node_frame_state[sender]) {
          node_frame_state[sender] = -1;
          nodes_reported++;
          if (command == LEGACY_CMD_READY_CD) net_peer_cd_audio = -1;
        }
        break;
      case LEGACY_CMD_SEED: {
        uint8_t b[LEGACY_SEED_SIZE];
        if (!legacy::ZANTORCommsGetBlock(payload, b, sizeof b)) break;
        net_seed = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                   (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
        seed_random(net_seed);
        net_seed_received = -1;
        SDL_Log("[NET-START] received seed=%d on node=%d", static_cast<int>(net_seed), wConsoleNode);
        break;
      }
      case LEGACY_CMD_PLAYER_INFO: {
        uint8_t b[LEGACY_PLAYER_INFO_SIZE];
        tLegacyPlayerInfo info;
        if (!legacy::ZANTORCommsGetBlock(payload, b, sizeof b) || !LegacyPlayerInfoDecode(&info, b)) break;
        // The sender byte must match the node the packet came from, since it chooses the player
        // slot that is overwritten.
        if (comms_source_node() != sender) break;
        take_player_info(sender, &info, "start-player-info", false);
        break;
      }
      case LEGACY_CMD_LAP_RECORD: {
        uint8_t b[LEGACY_LAP_RECORD_SIZE];
        tLegacyLapRecord r;
        if (legacy::ZANTORCommsGetBlock(payload, b, sizeof b) && LegacyLapRecordDecode(&r, b))
          take_lap_record(sender, &r);
        break;
      }
      case LEGACY_CMD_SLOT_TAKEN: {
        uint8_t b[LEGACY_SLOT_TAKEN_SIZE];
        if (!legacy::ZANTORCommsGetBlock(payload, b, sizeof b)) break;
        // For this command the sender byte carries the network slot, 1 to LEGACY_GAME_SLOTS, as
        // send_slot fills it; the slot is marked as closed to newcomers.
        if (sender >= 1 && sender <= LEGACY_GAME_SLOTS) legacy_game_counts[sender - 1] = -2;
        break;
      }
      case LEGACY_CMD_TICK_REPORT:
        if (sender < 16) net_node_ticks[sender] = header.usFrame;
        break;
      case LEGACY_CMD_CHAT: {
        uint8_t b[LEGACY_CHAT_SIZE];
        tLegacyChatRecord chat;
        if (legacy::ZANTORCommsGetBlock(payload, b, sizeof b) && LegacyChatDecode(&chat, b)) take_chat(sender, &chat);
        break;
      }
      default:
        break;
    }
  }
}

void BroadcastNews() {
  // Without a game there is nobody to tell: the news goes, so that the
  // menus' broadcast waits in legacy mode end at once when no game is on.
  if (!network_on) {
    net_news = 0;
    return;
  }
  // One piece of news is handled per call. Cases that return early leave net_news set for another
  // try, apart from those that clear it themselves; cases that break clear it at the end.
  const int32_t code = net_news;
  switch (code) {
    case 0:
      // The idle announcement lets machines that missed an earlier record catch up. It stops once
      // FoundNodes has set master_node to 0, as the game is then fixed.
      if (frontend_active && network_on && net_init_code == 0 && master_node != 0 &&
          now_ticks() - net_heartbeat_tick >= HEARTBEAT_TICKS) {
        send_init_now(nullptr);
        net_heartbeat_tick = now_ticks();
      }
      return;
    case LEGACY_NEWS_CAR_REQUEST: {
      const int32_t design = car_request > 0 ? car_request - 1 : -1;
      const int32_t* counts = count_car_types();
      // A design out of range, or one that count_car_types reports more than once, is given up
      // without telling anyone.
      if (design < 0 || design > 13 || counts[design] > 1) {
        car_request = 0;
      } else {
        if (TransmitInit() != 1) return;
        // The sign marks the request as announced: 5 asks for design 4 and becomes -5 after the
        // send.
        car_request = -car_request;
        count_car_types();
      }
      break;
    }
    case LEGACY_NEWS_RECORD_TO_MASTER:
      if (track_number != COMMUNITY_TRACK_NUMBER) send_record(track_number, master_node, "send-record-master");
      return;  // stays armed
    case LEGACY_NEWS_SEED: {
      // The master's lap record is queued ahead of the seed.
      if (track_number != COMMUNITY_TRACK_NUMBER) send_record(track_number, COMMS_ALL_NODES, "send-record-slaves");
      // Each race draws a seed of its own; else every race of every game
      // would run on the same one.
      uint8_t fresh[4];
      if (net_random_bytes(nullptr, fresh, sizeof fresh))
        net_seed = static_cast<uint32_t>(fresh[0]) | (static_cast<uint32_t>(fresh[1]) << 8) |
                   (static_cast<uint32_t>(fresh[2]) << 16) | (static_cast<uint32_t>(fresh[3]) << 24);
      send_seed_to_others(net_seed);
      break;
    }
    case LEGACY_NEWS_START:
      if (master_node != 0) {
        // The start code stays set after a successful send, and handle_init then refuses
        // newcomers. After a failed send it is cleared so that the lobby stays open until the next
        // try.
        net_init_code = LEGACY_INIT_START;
        if (TransmitInit() != 1) {
          net_init_code = 0;
          return;
        }
        FoundNodes();
      }
      break;
    case LEGACY_NEWS_LEFT_LOBBY:
      local_start_ready = 0;
      if (TransmitInit() != 1) return;
      // In the lobby this machine's flag is at slot 0, because its own address is the first in
      // net_player_addrs.
      lobby_ready_flags[0] = 0;
      recount_started();
      break;
    case LEGACY_NEWS_NAME_CHANGED:
      if (TransmitInit() != 1) return;
      if (player1_car >= 0 && player1_car < 16) check_name(player1_car, false);
      break;
    case LEGACY_NEWS_ARRIVED:
      // When the track is not usable nothing is sent, and the news is dropped instead of being
      // retried.
      local_start_ready = track_good_for_start() ? -1 : 0;
      if (local_start_ready) {
        if (TransmitInit() != 1) return;
        lobby_ready_flags[0] = -1;
        recount_started();
      }
      break;
    case LEGACY_INIT_GREETING:
    case LEGACY_INIT_LEAVE: {
      net_init_code = code;
      const int sent = TransmitInit();
      net_init_code = 0;
      if (sent != 1) return;
      // Set only after the leave record has really gone out; before that the news stays pending
      // and is sent again.
      if (code == LEGACY_INIT_LEAVE) net_left = -1;
      break;
    }
    case LEGACY_INIT_BROWSE_REPLY:
      // Two records go out: the first answers the browsers, and the second, with the code back at
      // 0, is a plain announcement that updates the players already in the lobby.
      net_init_code = code;
      if (TransmitInit() == 1) net_news = 0;
      net_init_code = 0;
      if (TransmitInit() != 1) return;
      count_car_types();
      break;
    case LEGACY_INIT_BROWSE:
      // The lists are emptied before asking, because the replies will build them up again from
      // nothing.
      for (int s = 0; s < 4; s++) legacy_game_counts[s] = 0;
      net_init_code = code;
      if (TransmitInit() == 1) net_news = 0;
      net_init_code = 0;
      return;
    case LEGACY_NEWS_RACE_START:
      // The order matters: FoundNodes fixes the node numbers, and SendPlayerInfo then uses this
      // machine's number as its player slot and sender.
      FoundNodes();
      SendPlayerInfo();
      if (master_node != wConsoleNode && track_number != COMMUNITY_TRACK_NUMBER)
        send_record(track_number, master_node, "send-record-master");
      break;
    default:
      // Other codes, among them -1, announce this machine with a plain init record.
      if (TransmitInit() != 1) return;
      count_car_types();
      break;
  }
  net_news = 0;
}

// Turns the lobby's order of discovery into the shared numbering of the race. It works once per
// game, since master_node is 0 afterwards and a second call returns at once.
void FoundNodes() {
  if (master_node == 0) return;
  int32_t old_cars[16], old_manual[16], old_no_damage[16], old_started[16];
  char old_names[16][9];
  tCommsNetAddr old_addrs[16];
  const int old_players = network_on < 16 ? network_on : 16;
  // The old tables are copied first because slots trade places. If this machine is slot 0 and
  // becomes node 1, writing directly would destroy player 1 before it has been moved.
  std::memcpy(old_cars, player_cars, sizeof old_cars);
  std::memcpy(old_manual, manual, sizeof old_manual);
  std::memcpy(old_no_damage, player_no_damage, sizeof old_no_damage);
  std::memcpy(old_started, lobby_ready_flags, sizeof old_started);
  std::memcpy(old_names, player_names, sizeof old_names);
  std::memcpy(old_addrs, net_player_addrs, sizeof old_addrs);

  legacy::ZANTORCommsSortNodes();
  network_on = legacy::ZANTORCommsGetActiveNodes();
  wConsoleNode = legacy::ZANTORCommsGetConsoleNode();
  // Node 0 of the sorted table is the master on every machine, so no vote or message is needed to
  // choose it.
  master_node = 0;
  multiple_send_cursor = network_on - 1;
  for (int i = 0; i < 16; i++) {
    player_cars[i] = -1;
    manual[i] = player_no_damage[i] = lobby_ready_flags[i] = 0;
  }
  // Every machine sorted the same node set the same way: player slot t is
  // node t everywhere.
  for (int i = 0; i < old_players; i++) {
    // A player whose address is no longer in the node table is left out, and the slot keeps the
    // empty values set above.
    const int t = legacy::ZANTORCommsNetAddrToNode(&old_addrs[i]);
    if (t < 0 || t >= network_on) continue;
    player_cars[t] = validate_car(old_cars[i], "found-nodes-remap", t);
    manual[t] = old_manual[i];
    player_no_damage[t] = old_no_damage[i];
    lobby_ready_flags[t] = old_started[i];
    copy_name(player_names[t], old_names[i]);
    net_player_addrs[t] = old_addrs[i];
  }
  // From here to the race grid this machine's player slot equals its node number.
  player1_car = wConsoleNode;
  SDL_Log("[NET] FoundNodes: wConsoleNode=%d player1_car=%d network_on=%d", wConsoleNode, player1_car, network_on);
  for (int t = 0; t < network_on && t < 16; t++) {
    SDL_Log("[NET]   player[%d]: car=%d manual=%d started=%d%s", t, player_cars[t], manual[t], lobby_ready_flags[t],
            t == wConsoleNode ? " <-- self" : "");
    copy_name(net_node_records[t].szName, player_names[t]);
    net_node_records[t].iCar = player_cars[t];
    net_node_records[t].iFlags = champ_car_flags[t];
  }
  // Sets all 16 entries, not just those in use, so loops over node_active also need network_on as
  // their limit.
  for (int32_t& a : node_active) a = -1;
}

void SendPlayerInfo() {
  if (!network_on) return;
  // This machine's player slot is its node: by the time the race start
  // sends this record the race grid has turned player1_car into a car slot.
  const int slot = wConsoleNode;
  if (slot < 0 || slot > 15) {
    SDL_Log("[NET] invalid player slot %d while sending player info", slot);
    return;
  }
  tLegacyPlayerInfo info{};
  copy_name(info.szName, player_names[slot]);
  info.iCar = validate_car(player_cars[slot], "player-info-local", slot);
  info.iTrack = track_number;
  // The record's game type may only be 0 to 2, so a higher local type is sent as the saved one.
  info.iGameType = game_type > 2 ? saved_game_type : game_type;
  info.iManual = manual[slot];
  info.iDifficulty = difficulty;
  info.iRacers = racers;
  // With damage mode 2 and the no-damage flag set this is 2 | 0x40 = 0x42, which take_player_info
  // splits again.
  info.iDamage = (damage_mode & 0xF) | (player_no_damage[slot] ? 0x40 : 0);
  if (track_number == COMMUNITY_TRACK_NUMBER) {
    const int i = community_tracks.iSelected;
    // With no community track selected the name and checksums stay zero, so the receiver cannot
    // match a track by name.
    if (i >= 0 && i < community_tracks.iCount) {
      std::snprintf(info.szCommunityName, sizeof info.szCommunityName, "%.243s", community_tracks.szNames[i]);
      info.uiCommunityCrc = info.uiTrackCrc = file_crc32(community_track_path());
    }
  } else if (track_number >= 1 && track_number <= 24) {
    char file[16];
    std::snprintf(file, sizeof file, "TRACK%d.TRK", track_number);
    info.uiTrackCrc = file_crc32(file);
  }
  uint8_t b[LEGACY_PLAYER_INFO_SIZE];
  LegacyPlayerInfoEncode(b, &info);
  queue_command(LEGACY_CMD_PLAYER_INFO, wConsoleNode, b, sizeof b, COMMS_ALL_NODES);
}

void SendAMessage() {
  // Pending news goes first; the chat waits in chat_out_text until net_news is clear.
  if (net_news || chat_out_recipient < 0) return;
  int node = COMMS_ALL_NODES;
  // Recipient 0 means everyone and 1 to 15 name a player slot, which is turned into a node through
  // its address. An unknown player gives a negative node, and the send is then reported as failed.
  if (chat_out_recipient > 0)
    node = chat_out_recipient < 16 ? legacy::ZANTORCommsNetAddrToNode(&net_player_addrs[chat_out_recipient]) : -1;
  tLegacyChatRecord chat{};
  std::snprintf(chat.szText, sizeof chat.szText, "%.31s", chat_out_text);
  copy_name(chat.szName, player_names[own_slot()]);
  chat.iNetSlot = net_slot;
  uint8_t b[LEGACY_CHAT_SIZE];
  LegacyChatEncode(b, &chat);
  const tCommsNetAddr self = self_address();
  uint8_t h[LEGACY_HEADER_SIZE];
  // The sender is this machine's node number, which take_chat compares with its own to drop an
  // echo.
  const tLegacyNetHeader header = LegacyHeaderMake(LEGACY_CMD_CHAT, legacy::ZANTORCommsNetAddrToNode(&self));
  LegacyHeaderEncode(h, &header);
  const bool sent = node >= 0 && legacy::ZANTORCommsSendData(h, sizeof h, b, sizeof b, node);
  chat_send_result = sent ? 18 : -18;
  // Cleared whether or not the send worked, so a failed chat is reported through chat_send_result
  // and not repeated.
  chat_out_recipient = -1;
}

// May be called repeatedly while waiting. The master marks itself as ready once; a slave sends
// only when its queue to the master is empty, so the messages do not pile up.
void send_ready() {
  if (!network_on) return;
  if (master_node == wConsoleNode) {
    const int self = own_slot();
    if (!node_frame_state[self]) {
      node_frame_state[self] = -1;
      nodes_reported++;
    }
    return;
  }
  if (master_node < 0 || master_node > 15 || legacy::ZANTORCommsSendQueueDepth(master_node) != 0) return;
  queue_command(cd_tracks_present ? LEGACY_CMD_READY_CD : LEGACY_CMD_READY, wConsoleNode, nullptr, 0, master_node);
}

void send_seed(uint32_t seed) {
  if (network_on) send_seed_to_others(seed);
}

void send_record_to_master(int track) {
  if (!network_on) return;
  if (track >= 1 && track <= 24)
    SDL_Log("[NET-START] send record to master=%d from node=%d track=%d", master_node, wConsoleNode, track);
  send_record(track, master_node, "send-record-master");
}

void send_record_to_slaves(int track) {
  if (network_on) send_record(track, COMMS_ALL_NODES, "send-record-slaves");
}

// The slot number travels in the sender byte and the payload is four zero bytes.
void send_slot() {
  if (!network_on) return;
  const uint8_t zero[LEGACY_SLOT_TAKEN_SIZE] = {};
  queue_command(LEGACY_CMD_SLOT_TAKEN, net_slot & 0xFF, zero, sizeof zero, COMMS_ALL_NODES);
}

void remove_messages(int) {
  drain_pending();
  clear_network_game();
}

// Clears the ready states, the checksum history and the control words, but leaves the ring
// positions and tick counts to the caller.
void clear_network_game() {
  std::memset(node_frame_state, 0, sizeof node_frame_state);
  std::memset(net_frame_table, 0xFF, sizeof net_frame_table);
  std::memset(control_ring, 0, sizeof control_ring);
}

void reset_net_wait() {
  std::memset(lobby_ready_flags, 0, sizeof lobby_ready_flags);
  net_init_code = 0;
  lobby_ready_count = net_started_count = 0;
}

// Returns this machine to a lobby of its own without closing the network. With announce set the
// record goes out now; otherwise it is left as news for BroadcastNews.
void reset_network(int announce) {
  net_track_mismatch = 0;
  for (int s = 0; s < 4; s++) legacy_game_counts[s] = 0;
  wConsoleNode = legacy::ZANTORCommsGetConsoleNode();
  // A refused deletion has already started the program's exit, so the rest of the reset is
  // skipped.
  if (!delete_other_nodes("FAILED TO DELETE NODE c (%d)!!!", "FAILED TO DELETE NODE (%d)!!!")) return;
  std::memset(lobby_ready_flags, 0, sizeof lobby_ready_flags);
  std::memset(node_active, 0, sizeof node_active);
  player1_car = 0;
  net_seed_received = net_frame = net_init_code = net_news = 0;
  lobby_ready_count = net_started_count = nodes_reported = 0;
  net_quit = net_left = net_init_seq = 0;
  master_node = -667;
  // With the other nodes gone this machine is node 0 and, until others answer, the only player.
  wConsoleNode = 0;
  net_player_addrs[0] = self_address();
  network_on = 1;
  const int32_t news = net_slot < 0 ? LEGACY_INIT_BROWSE : -1;
  tick_io_on = -1;
  if (announce) {
    send_broadcast(news);
    net_news = 0;
  } else {
    net_news = news;
  }
  legacy::ZANTORCommsSortNodes();
  net_records_received = 1;
  record_senders = 0;
  net_detail_changed = 0;
  pending_game_type = 0;
  human_players = 1;
  net_message_from = net_message_sent = -1;
  // A player who was ready before the reset stays ready, and as the only player left makes the
  // count 1.
  if (local_start_ready) {
    lobby_ready_flags[0] = -1;
    lobby_ready_count = net_started_count = 1;
  }
}

// Leaves the game but keeps the communication system open for the next one, unless the program is
// exiting or link mode is on.
void close_network() {
  net_slot = -1;
  const bool game = network_on != 0;
  const bool exiting = exit_busy != 0;
  if (game) {
    // Turned off before the nodes are removed, so it is already clear while the node table
    // changes.
    tick_io_on = 0;
    if (!delete_other_nodes("FAILED TO DELETE NODE a (%d)!!!", "FAILED TO DELETE NODE b (%d)!!!")) return;
  }
  if (exiting && (game || legacy_link_mode || net_comms_started)) {
    // On exit both communication types, 1 and 0, are selected in turn and shut down.
    legacy::ZANTORCommsSetType(1);
    legacy::ZANTORCommsUnInitSystem();
    legacy::ZANTORCommsSetType(0);
    legacy::ZANTORCommsUnInitSystem();
    net_comms_started = 0;
  }
  for (int32_t& a : node_active) a = -667;
  // Outside the menus slot 0 is given back the player's own car, name and flags, because the
  // network numbering may have put another player there.
  if (game && !frontend_active) {
    player_cars[0] = validate_car(kept_car, "close-network", 0);
    copy_name(player_names[0], kept_name);
    manual[0] = kept_player_flags[0];
    player_no_damage[0] = kept_player_flags[1];
  }
  if (game) player_mode = 0;
  network_on = player1_car = nodes_reported = wConsoleNode = 0;
  net_track_mismatch = net_seed_received = net_frame = net_init_code = net_news = 0;
  // The championship id survives only while a championship is running or replay_mode is 2.
  if (!(game_type == 1 && champ_started) && replay_mode != 2) net_champ_id = 0;
  clear_network_game();
  if (legacy_link_mode) legacy::ZANTORCommsUnInitSystem();
}

}  // namespace legacy

namespace {

void handle_init(const tLegacyNetHeader&, const uint8_t* payload) {
  uint8_t bytes[LEGACY_INIT_SIZE];
  // Nothing is changed until the block has been read and decoded; a malformed record only leaves a
  // log line with its source.
  if (!legacy::ZANTORCommsGetBlock(payload, bytes, sizeof bytes)) return;
  tLegacyInitRecord r;
  tCommsNetAddr source;
  legacy::ZANTORCommsGetLastPacketAddr(&source);
  if (!LegacyInitDecode(&r, bytes)) {
    announce_stock_log("ignored malformed init record from", source);
    return;
  }
  // 1-2. Who sent it.
  tCommsNetAddr self = self_address();
  if (!valid_addr(r.address)) {
    char text[32];
    addr_text(r.address, text, sizeof text);
    SDL_Log("[NET-DISCOVERY] %s %s", "ignored invalid", text);
    return;
  }
  // This machine hears its own broadcasts, and without this test it would add itself as a second
  // player.
  if (legacy::comms_addr_equal(&r.address, &self)) {
    announce_stock_log("ignored self", r.address);
    return;
  }
  // 3. Routing.
  legacy::ZANTORCommsUpdateLocalAddrForPeer(&r.address);
  // Read again because choosing the route to this peer can change which local address is in use.
  self = self_address();
  net_player_addrs[0] = self;
  // The address a machine states can differ from the one its packets come from, so the real source
  // is handed over as that node's transport address.
  if (valid_addr(source) && !legacy::comms_addr_equal(&source, &self))
    legacy::ZANTORCommsUpdateNodeTransportAddr(&r.address, &source);

  // 4. This machine browses the network slots.
  if (net_slot < 0) {
    // A browsing machine files the record under the sender's slot and does not join. Slots run
    // from 1 while the tables start at 0.
    if (r.iNetSlot < 1 || r.iNetSlot > LEGACY_GAME_SLOTS) return;
    const int s = r.iNetSlot - 1;
    // One player leaving does not mean that the game is gone, so the list is emptied and a new
    // browse asks who is still there.
    if (r.iInitCode == LEGACY_INIT_LEAVE) {
      legacy::send_broadcast(LEGACY_INIT_BROWSE);
      legacy_game_counts[s] = 0;
      return;
    }
    // A game that is starting or belongs to a championship cannot be joined, so the slot gets -2
    // in place of a count.
    if (r.iInitCode == LEGACY_INIT_START || r.iChampContinue) {
      legacy_game_counts[s] = -2;
      return;
    }
    // An ordinary record from a closed slot opens it again with an empty list.
    if (legacy_game_counts[s] < 0) legacy_game_counts[s] = 0;
    for (int i = 0; i < legacy_game_counts[s] && i < 16; i++) {
      if (legacy::comms_addr_equal(&legacy_game_nodes[s][i], &r.address)) {
        copy_name(legacy_game_names[s][i], r.szName);
        return;
      }
    }
    if (legacy_game_counts[s] >= 16) return;
    const int i = legacy_game_counts[s]++;
    legacy_game_nodes[s][i] = r.address;
    copy_name(legacy_game_names[s][i], r.szName);
    if (r.iNetSlot != LEGACY_GAME_SLOTS) {
      char text[32];
      addr_text(r.address, text, sizeof text);
      SDL_Log("[NET-DISCOVERY] slot %d found %s at %s", r.iNetSlot, r.szName, text);
    }
    return;
  }

  // 5. The sender browses: tell it about this game.
  if (r.iNetSlot < 0) {
    // A machine that has announced its leave no longer speaks for the game.
    if (net_left) return;
    const int32_t saved = net_init_code;
    net_init_code = LEGACY_INIT_BROWSE_REPLY;
    // The reply also goes straight to the packet's source, because the browser is usually not in
    // this machine's node table. The saved code is put back afterwards.
    send_init_now(valid_addr(source) ? &source : nullptr);
    net_init_code = saved;
    return;
  }

  // 6. A player this machine knows?
  int slot = find_player(r, source, 0);
  // Slot 0 is this machine's own entry, so nothing is taken from the record except that the
  // sequence number moves on.
  if (slot == 0) {
    net_init_seq++;
    return;
  }
  // The player was recognised by source or node, so the address now stated replaces the stored
  // one. FoundNodes later looks players up by this entry.
  if (slot > 0 && !legacy::comms_addr_equal(&net_player_addrs[slot], &r.address)) net_player_addrs[slot] = r.address;

  // 7. A new machine.
  if (slot < 0) {
    // No one joins once the start is under way, from another slot or championship, beyond 16
    // players, or after this machine has left.
    if (net_init_code == LEGACY_INIT_START || net_champ_id != r.iChampContinue || net_slot != r.iNetSlot ||
        network_on >= 16 || net_left)
      return;
    if (legacy::ZANTORCommsAddNode(&r.address) == 2) return;
    announce_stock_log("discovered", r.address);
    legacy::ZANTORCommsSortNodes();
    // Searched again from slot 1 because the new node may turn out to be a player already listed.
    // Only if it is not, and the node table is larger than the player count, does it get the next
    // slot.
    slot = find_player(r, source, 1);
    if (slot < 0) {
      if (network_on >= legacy::ZANTORCommsGetActiveNodes()) return;
      const int n = network_on;
      net_player_addrs[n] = r.address;
      pending_game_type = 0;
      if (r.iInitCode == LEGACY_INIT_ANNOUNCE || r.iInitCode == LEGACY_INIT_GREETING) {
        copy_name(player_names[n], r.szName);
        player_cars[n] = legacy::validate_car(r.iCar, "transmit-init-new", n);
        manual[n] = r.iManual;
        lobby_ready_flags[n] = r.iStarted ? -1 : 0;
        check_name(n, true);
        count_car_types();
        // Decides which side's settings win. A fresh machine at 0 that hears a lobby at 5 takes
        // over its names, track and options and moves to 5; the lobby sees 0 and keeps its own.
        if (r.iInitSeq > net_init_seq) {
          take_computer_names(r);
          net_init_seq = r.iInitSeq;
          legacy::check_track_sync(r.iTrack, r.szCommunityName, r.uiCommunityCrc, r.uiTrackCrc, "transmit-init-new");
          take_game_type(r.iGameType);
          take_options(r.iOptions, n, player_cars[n]);
          racers = r.iRacers;
          damage_mode = r.iDamage;
          take_configure_option(r.iConfigureOption);
          take_detail_bit(r.iDetailBit);
        }
      }
      // The slot is filled before it is counted, and recount_started can then include the
      // newcomer's flag.
      network_on++;
      recount_started();
      net_init_seq++;
      // Answers with this machine's own record, so the newcomer learns of it without waiting for
      // the next idle announcement.
      if (!net_left) legacy::send_broadcast(-1);
      if (r.iInitCode != LEGACY_INIT_ANNOUNCE && r.iInitCode != LEGACY_INIT_GREETING &&
          net_init_code == LEGACY_INIT_LEAVE)
        legacy::reset_network(1);
      return;
    }
  }

  // 8. A known player.
  net_init_seq++;
  // For a known player the settings are taken without comparing sequence numbers, so the last
  // change made by any player in the lobby wins.
  switch (r.iInitCode) {
    case LEGACY_INIT_ANNOUNCE:
      copy_name(player_names[slot], r.szName);
      player_cars[slot] = legacy::validate_car(r.iCar, "transmit-init-update", slot);
      check_name(slot, true);
      count_car_types();
      legacy::check_track_sync(r.iTrack, r.szCommunityName, r.uiCommunityCrc, r.uiTrackCrc, "transmit-init-update");
      // A changed game type is only noted here, as the type plus one so that 0 can mean no change:
      // type 1 is kept as 2.
      if (r.iGameType != game_type) pending_game_type = r.iGameType + 1;
      racers = r.iRacers;
      take_options(r.iOptions, slot, player_cars[slot]);
      damage_mode = r.iDamage;
      take_computer_names(r);
      take_configure_option(r.iConfigureOption);
      take_detail_bit(r.iDetailBit);
      manual[slot] = r.iManual;
      lobby_ready_flags[slot] = r.iStarted ? -1 : 0;
      recount_started();
      break;
    case LEGACY_INIT_GREETING:
      // A greeting changes nothing in the player's entry; it is answered with a record so that the
      // sender gets up-to-date data.
      legacy::send_broadcast(-1);
      break;
    case LEGACY_INIT_LEAVE:
      // When one player leaves, the whole lobby is dropped and announced anew, and the remaining
      // machines find each other again through the records that follow.
      legacy::reset_network(1);
      break;
    case LEGACY_INIT_BROWSE_REPLY:
      break;
    default:
      // The other side has started. The start code closes this lobby to newcomers, and FoundNodes
      // numbers the players here as it does there.
      net_init_code = LEGACY_INIT_START;
      legacy::FoundNodes();
      break;
  }
}

}  // namespace
