// The lock-step exchange of a legacy LAN race: every slave sends its
// control word for each tick to the master; the master puts all of them
// into the tick's row of the control ring and sends the whole row back to
// every slave, numbered with the tick; a slave that sees a gap asks the
// master to resend from the tick it expects. Pause, preset messages, quit
// and the error reports travel beside the control stream.
//
// Whatever comes from the network is checked before it is used: the game's
// commands count only from the machines of the game (the tick stream only
// from the master, a car's control word only from the machine that drives
// it), and control words keep only the bits their sender may set.
#include <SDL3/SDL_log.h>

#include <cstdio>
#include <cstring>

#include "base/cars.h"
#include "base/checksums.h"
#include "base/control_ring.h"
#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/net_state.h"
#include "base/random.h"
#include "base/settings.h"
#include "core/car_designs.h"
#include "core/control_tick.h"
#include "net/legacy_internal.h"
#include "net/net.h"
#include "net/net_race.h"
#include "net/net_wire.h"


// Runs the tick exchange of a race from two sides that share control_ring, ring_write and
// net_frame. On the master, receive_all_singles puts each slave's word into the row at ring_write,
// and send_multiple sends that row under the number net_frame. A slave reports its word with
// send_single and stores the returned rows with receive_multiple. When a slave sees a gap it calls
// send_resync, and the master answers through do_sync_stuff from rows kept in the ring.
// net_legacy_race_reset sets the tick count back to 0 for a new race, and net_legacy_tick_done
// logs a hash for comparing the machines.
int32_t net_resync_node = 0, net_resync_frame = 0, net_resync_slot = 0, net_resync_reset_tags = 0;
// Timer tick that must have passed before ask_resend may ask again; -1 lets the next gap ask at
// once.
int32_t net_resync_due = -1;
int32_t net_pause_changed = 0;
// Indexed by the sender byte of command 17; the values are the 16-bit header ticks, so they wrap
// at 65536.
int32_t net_node_ticks[16];
// Counts the ticks heard from the master, early and stale ones included, so it can exceed the
// number of rows stored.
int32_t net_ticks_received = 0;

namespace {

// Masking wraps a slot correctly only while CONTROL_RING_FRAMES is a power of two. It also wraps
// downwards: (0 - 1) & RING_MASK is the last slot.
constexpr int RING_MASK = CONTROL_RING_FRAMES - 1;
// Bounds the work of one do_sync_stuff call: a resend of 40 ticks takes three calls, with 16, 16
// and 8 rows.
constexpr int RESENDS_PER_CALL = 16;
constexpr int RESEND_REQUEST_GAP = 16;  // timer ticks between a slave's resend requests

int32_t now_ticks() { return static_cast<int32_t>(timer_ticks.load()); }

bool is_master() { return master_node == wConsoleNode; }

// Clamps numcars to 0..16 so that loops over a ring row stay inside its 16 columns.
int in_race_cars() { return numcars < 0 ? 0 : numcars > 16 ? 16 : numcars; }

void make_header(uint8_t out[LEGACY_HEADER_SIZE], int command, int sender, uint32_t frame = 0) {
  const tLegacyNetHeader h = LegacyHeaderMake(command, sender, frame);
  LegacyHeaderEncode(out, &h);
}

// Hands the packet to ZANTORCommsSendData, while queue() below goes through the send queue that
// ZANTORCommsPumpSendQueue empties. The frame matters only for commands 5, 17 and 19.
int send_now(int command, int sender, const void* block, int block_len, int node, uint32_t frame = 0) {
  uint8_t h[LEGACY_HEADER_SIZE];
  make_header(h, command, sender, frame);
  return legacy::ZANTORCommsSendData(h, sizeof h, block, block_len, node);
}

int queue(int command, int sender, const void* block, int block_len, int node, uint32_t frame = 0) {
  uint8_t h[LEGACY_HEADER_SIZE];
  make_header(h, command, sender, frame);
  return legacy::ZANTORCommsQueueSend(h, sizeof h, block, block_len, node);
}

// The two columns of the two-machine link game: the cars of its two players.
int link_column(int i) { return node_car[i] & 15; }

// A word of car slot `car` as the network may set it: masked, with its
// steering within the car's limit.
uint32_t clean_word(uint32_t word, int car, bool from_master) {
  word = from_master ? LegacyMaskMasterWord(word) : LegacyMaskSlaveWord(word);
  // A slot without a known design has no steering limit to apply, so its word leaves with the mask
  // alone.
  const int design = race_designs[car & 15];
  if (design < 0 || design >= CAR_DESIGN_COUNT) return word;
  // The low 16 bits of a word are signed steering. A steer_limit of 100 gives 25600, so 30000 is
  // cut to 25600 and -30000 to -25600; a limit of 200 would give 51200 and is capped at 32767, the
  // largest value the field holds.
  int32_t limit = car_designs[design].steer_limit * 256;
  if (limit > 32767 || limit < 0) limit = 32767;
  int32_t steer = static_cast<int16_t>(word & 0xFFFF);
  if (steer > limit) steer = limit;
  if (steer < -limit) steer = -limit;
  // The cut steering goes back as 16 bits beside the untouched high half: -25600 is stored as
  // 0x9C00.
  return (word & 0xFFFF0000u) | (static_cast<uint32_t>(steer) & 0xFFFF);
}

// The row of tick controls at a ring slot: every race car's word (64
// bytes), or the two link columns (8).
int encode_row(uint8_t* out, int slot) {
  // Slots past the last race car travel as zero words, and decode_row then writes those zeros over
  // whatever the slave's ring held there.
  std::memset(out, 0, LEGACY_TICK_CONTROLS_SIZE);
  if (legacy_link_mode) {
    net_put_u32(out, control_ring[slot][link_column(0)]);
    net_put_u32(out + 4, control_ring[slot][link_column(1)]);
    return LEGACY_LINK_TICK_CONTROLS_SIZE;
  }
  for (int i = 0; i < in_race_cars(); i++) net_put_u32(out + 4 * i, control_ring[slot][i]);
  return LEGACY_TICK_CONTROLS_SIZE;
}

// Writes each word through clean_word with the master's wider mask. In link mode it reads just 8
// bytes of the input, which is all the caller has filled.
void decode_row(const uint8_t* in, int slot) {
  if (legacy_link_mode) {
    for (int i = 0; i < 2; i++) {
      const int c = link_column(i);
      control_ring[slot][c] = clean_word(net_get_u32(in + 4 * i), c, true);
    }
    return;
  }
  for (int i = 0; i < 16; i++) control_ring[slot][i] = clean_word(net_get_u32(in + 4 * i), i, true);
}

// A block that cannot be read or a text that fails its check leaves the previous message in place.
// The copy relies on net_message_in having exactly LEGACY_MESSAGE_SIZE bytes.
void message_received(int sender, const uint8_t* payload) {
  uint8_t b[LEGACY_MESSAGE_SIZE];
  char text[LEGACY_MESSAGE_SIZE];
  if (!legacy::ZANTORCommsGetBlock(payload, b, sizeof b) || !LegacyMessageDecode(text, b)) return;
  std::memcpy(net_message_in, text, sizeof net_message_in);
  net_message_from = sender;
}

// Ends the race on this machine and tells the others: the report goes from a slave to the master,
// or from the master to all nodes.
void sync_error(const char* why, int32_t tick) {
  SDL_Log("[NET] sync error: %s (tick %d, this machine at %d)", why, tick, net_frame);
  legacy::send_network_sync_error();
  race_net_failed = -1;
}

void ask_resend() {
  // Ticks behind the gap keep arriving, and each would ask again. A request at timer tick 100 sets
  // the due time to 116, so the next one can go out at 117.
  if (!(net_resync_due < now_ticks())) return;
  if (legacy::ZANTORCommsGetType()) legacy::ZANTORclrrx();
  net_resync_requests++;
  SDL_Log("[NET] missed ticks: asking the master to resend from tick %d", net_frame);
  legacy::send_resync(net_frame);
  net_resync_due = now_ticks() + RESEND_REQUEST_GAP;
}

// A tick of the stream arrived (commands 5 and 19); one more stored tick
// when it is the next one.
int tick_arrived(const tLegacyNetHeader& h, const uint8_t* row, bool repeat) {
  // A tick from the master marks the nodes as reported, which ends the wait for ready messages
  // even if some of them did not reach this machine.
  for (int n = 0; n < network_on && n < 16; n++) node_frame_state[n] = -1;
  nodes_reported = network_on;
  net_broadcast_wait = 0;
  net_master_heard = now_ticks();
  net_ticks_received++;
  // The header carries 16 bits of the tick while net_frame is the full count, so a plain
  // comparison would fail after tick 65535, when the field starts again at 0.
  switch (LegacyCompareTick(h.usFrame, net_frame)) {
    case tLegacyTickOrder::EQUAL:
      // A repeat carries no words: the two link columns are copied from the row before, which is
      // the preceding tick because rows are stored strictly in order.
      if (repeat) {
        const int previous = (ring_write - 1) & RING_MASK;
        for (int i = 0; i < 2; i++) control_ring[ring_write][link_column(i)] = control_ring[previous][link_column(i)];
      } else {
        decode_row(row, ring_write);
      }
      // The tick count and the ring slot move together, and only for the expected tick. If one
      // moved without the other, later rows would land in slots that no longer match their ticks.
      net_frame++;
      net_frame_count++;
      ring_write = (ring_write + 1) & RING_MASK;
      // The gap is closed, so a new one may ask for its resend without waiting out the old delay.
      net_resync_due = -1;
      return 1;
    // The early row is dropped, not kept: the resend starts at net_frame and brings it again in
    // its turn.
    case tLegacyTickOrder::AHEAD:
      net_missed_frames++;
      ask_resend();
      return 0;
    case tLegacyTickOrder::FAR_AHEAD:
      net_missed_frames++;
      sync_error("the master is too far ahead", h.usFrame);
      return 0;
    // A tick already stored, such as one resent twice, is ignored; storing it again would
    // overwrite a later slot.
    case tLegacyTickOrder::BEHIND:
      return 0;
  }
  return 0;
}

// Returns false and leaves the value untouched when the four bytes cannot be taken from the
// packet.
bool read_i32(const uint8_t* payload, int32_t* value) {
  uint8_t b[4];
  if (!legacy::ZANTORCommsGetBlock(payload, b, sizeof b)) return false;
  *value = static_cast<int32_t>(net_get_u32(b));
  return true;
}

}  // namespace

// The last race tick whose hash was logged.
static int32_t lock_step_logged = -1;

// Run this on every machine before the first tick of a race. Ticks are matched by number, so a
// machine that kept its old net_frame would take the new stream for a gap or for stale ticks.
void net_legacy_race_reset() {
  lock_step_logged = -1;
  net_frame = 0;
  // The master's end of the last race (every human car standing) would
  // otherwise halt the next race of the game in its first frame.
  net_race_over = 0;
  legacy::reset_race_exchange();
  net_sound_stop_request = 0;
}

// The race as every machine simulates it: each car's place, motion, state
// and times, and the game's random generator. Values that a machine keeps
// for its own player alone (the wrong-way warning's timer, the sounds) stay
// out.
static uint64_t lock_step_hash() {
  // Fields are added one at a time, so padding and machine-local members stay out of the hash.
  // Their order is part of the result: machines can be compared only if they add the same fields
  // in the same order.
  uint64_t h = FNV1A64_BASIS;
  auto add = [&h](const auto& value) { h = fnv1a64(&value, sizeof value, h); };
  for (const tCar& c : Car) {
    add(c.pos);
    add(c.cur_chunk);
    add(c.ref_chunk);
    add(c.roll);
    add(c.pitch);
    add(c.rel_yaw);
    add(c.speed);
    add(c.health);
    add(c.travel_yaw);
    add(c.drive_state);
    add(c.lives);
    add(c.lap);
    add(c.laps_done);
    add(c.race_position);
    add(c.status_flags);
    add(c.gear);
    add(c.rpm);
    add(c.lap_time);
    add(c.best_lap);
    add(c.race_time);
  }
  add(race_order);
  // Including the generator's seed shows a difference in the number of random draws even before it
  // has moved a car.
  const uint32_t seed = random_get_seed();
  add(seed);
  return h;
}

void net_legacy_tick_done() {
  // Logs on ticks 180, 360, 540 and so on, so lines with the same tick number can be compared
  // between machines.
  if (!network_on || net_mode != NET_MODE_LEGACY || race_tick_count <= 0 || race_tick_count % 180) return;
  if (race_tick_count == lock_step_logged) return;  // an empty ring ran no tick
  lock_step_logged = race_tick_count;
  // With each human car's chunk and control word of this tick, which show
  // that the players' words travel.
  char humans[16 * 24] = "";
  size_t used = 0;
  // ring_read already points at the next tick to run, so the words of the tick just done lie one
  // slot back.
  const int tick = (ring_read - 1) & (CONTROL_RING_FRAMES - 1);
  // An entry such as " car15=123/0000ff00" takes 19 characters. The loop stops when no more than
  // 24 bytes are left, so the text stays whole.
  for (int i = 0; i < 16 && used + 24 < sizeof humans; i++)
    if (human_flags[i])
      used += std::snprintf(humans + used, sizeof humans - used, " car%d=%d/%08x", i, Car[i].cur_chunk,
                            control_ring[tick][i]);
  SDL_Log("[NET] lock step: tick %d cars %016llx humans%s", race_tick_count,
          static_cast<unsigned long long>(lock_step_hash()), humans);
}

namespace legacy {

// Clears resends, pause requests and counters but not net_frame or the ring, which the callers
// reset where they need it.
void reset_race_exchange() {
  net_resend_frames = 0;
  net_resync_node = net_resync_frame = net_resync_slot = net_resync_reset_tags = 0;
  net_resync_due = -1;
  net_pause_request = net_pause_node = net_pause_changed = 0;
  net_ticks_received = 0;
  net_frame_count = 0;
  std::memset(net_node_ticks, 0, sizeof net_node_ticks);
}

// The header's sender byte is the car slot here, not the node; the master finds the node through
// car_node and compares it with the real source.
void send_single(uint32_t word) {
  if (!network_on || master_node < 0 || master_node > 15) return;
  const int car = player1_car & 15;
  // Equal read and write positions mean that no checksum is waiting, and the tag is then -512.
  // Checksum 5 at slot 3 gives (5 << 9) | 3 = 2563; the 16-bit tag keeps the low seven bits of the
  // checksum.
  const bool reported = sync_read >= 0 && sync_read < CONTROL_RING_FRAMES && sync_read != sync_write;
  const int16_t tag =
      reported ? static_cast<int16_t>((static_cast<int32_t>(net_frame_table[sync_read][car]) << 9) | sync_read) : -512;
  uint8_t b[LEGACY_CONTROL_SIZE];
  LegacyControlEncode(b, word, tag);
  send_now(LEGACY_CMD_CONTROL, car, b, sizeof b, master_node);
  // Each history entry is reported at most once: it is set back to 0xFFFF and the read position
  // moves on.
  if (reported) {
    net_frame_table[sync_read][car] = 0xFFFF;
    sync_read = (sync_read + 1) & RING_MASK;
  }
}

// The master's receive loop, which drains the waiting packets. A word lands in the row at
// ring_write, so the last one to arrive before send_multiple is the one that goes out.
void receive_all_singles() {
  if (!network_on) return;
  uint8_t hb[LEGACY_HEADER_SIZE];
  const uint8_t* payload = nullptr;
  while (legacy::ZANTORCommsGetHeader(hb, sizeof hb, &payload)) {
    tLegacyNetHeader h;
    LegacyHeaderDecode(&h, hb);
    const int command = LegacyHeaderCommand(&h);
    const int sender = h.ucSender;
    const int source = comms_source_node();
    // An init record may come from a machine outside the node table, because a browsing machine
    // has not joined; other commands need a known source.
    if (command != LEGACY_CMD_INIT && source < 0) continue;
    switch (command) {
      case LEGACY_CMD_INIT: {
        uint8_t b[LEGACY_INIT_SIZE];
        // Byte 68 of the init record holds its init code. Only a browse request is answered during
        // a race, with the notice that this slot is taken.
        if (legacy::ZANTORCommsGetBlock(payload, b, sizeof b) &&
            static_cast<int32_t>(net_get_u32(b + 68)) == LEGACY_INIT_BROWSE)
          send_slot();
        break;
      }
      case LEGACY_CMD_MESSAGE:
        message_received(sender, payload);
        break;
      // The master passes a quit on to all nodes and stops; a machine that is not the master hands
      // it to the master and goes on until the master's own quit arrives.
      case LEGACY_CMD_QUIT:
        if (is_master()) {
          queue(LEGACY_CMD_QUIT, wConsoleNode, nullptr, 0, COMMS_ALL_NODES);
          net_quit = -1;
        } else {
          queue(LEGACY_CMD_QUIT, wConsoleNode, nullptr, 0, master_node);
        }
        break;
      case LEGACY_CMD_CONTROL: {
        uint8_t b[LEGACY_CONTROL_SIZE];
        if (!legacy::ZANTORCommsGetBlock(payload, b, sizeof b) || sender > 15) break;
        // The car must belong to an active node of this game, and that node must be the packet's
        // source; otherwise one player could steer another's car.
        const int node = car_node[sender];
        if (node < 0 || node >= 16 || node >= network_on || !node_active[node] || node != source) break;
        uint32_t word;
        int16_t tag;
        LegacyControlDecode(&word, &tag, b);
        control_ring[ring_write][sender] = clean_word(word, sender, false);
        node_last_heard[node] = now_ticks();
        break;
      }
      case LEGACY_CMD_READY_CD:
      case LEGACY_CMD_READY:
        // node_frame_state makes a repeated ready message count once, so nodes_reported cannot
        // pass the number of machines that reported.
        if (sender == source && sender < network_on && node_active[sender] && !node_frame_state[sender]) {
          node_frame_state[sender] = -1;
          nodes_reported++;
          if (command == LEGACY_CMD_READY_CD) net_peer_cd_audio = -1;
        }
        break;
      // The master only notes the request and who made it. The pause takes effect on slaves
      // through transmitpausetoslaves.
      case LEGACY_CMD_PAUSE: {
        uint8_t b[LEGACY_PAUSE_SIZE];
        if (!legacy::ZANTORCommsGetBlock(payload, b, sizeof b) || sender != source) break;
        net_pause_request = -1;
        net_pause_node = sender;
        break;
      }
      case LEGACY_CMD_PLAYER_INFO: {
        uint8_t b[LEGACY_PLAYER_INFO_SIZE];
        tLegacyPlayerInfo info;
        if (legacy::ZANTORCommsGetBlock(payload, b, sizeof b) && LegacyPlayerInfoDecode(&info, b) && sender == source)
          take_player_info(sender, &info, "single-player-info", true);
        break;
      }
      case LEGACY_CMD_RESYNC: {
        int32_t tick;
        if (!read_i32(payload, &tick) || sender != source) break;
        net_missed_frames++;
        // With net_frame at 1000 and a request from tick 990, behind is 10 and ticks 990 to 999
        // are sent again. The 64-bit difference cannot overflow, whatever tick the packet names.
        const int64_t behind = static_cast<int64_t>(net_frame) - tick;
        if (tick < 0 || behind < 0) break;  // a tick never sent
        // Older rows are not resent, as the ring is reused. The race ends with a sync error
        // instead.
        if (behind > LEGACY_RESEND_LIMIT) {
          sync_error("a resend reaching too far back was asked", tick);
          break;
        }
        net_resync_node = sender;
        net_resync_frame = tick;
        if (legacy::ZANTORCommsGetType()) legacy::ZANTORclrtx();
        net_resend_frames = static_cast<int32_t>(behind);
        // Relies on tick t lying in slot t & RING_MASK, that is, on tick 0 having been written at
        // slot 0.
        net_resync_slot = tick & RING_MASK;
        if (net_resync_reset_tags && net_resend_frames > 7) {
          std::memset(net_frame_table, 0xFF, sizeof net_frame_table);
          net_resync_reset_tags = 0;
        }
        SDL_Log("[NET] resending %d ticks from tick %d to node %d", net_resend_frames, tick, sender);
        do_sync_stuff();
        // The resent ticks leave before the next live tick, which goes out at
        // once: else that one overtakes them, the slave sees a gap again and
        // the stream never leaves its resends.
        ZANTORCommsPumpSendQueue();
        break;
      }
      case LEGACY_CMD_SYNC_ERROR:
        SDL_Log("[NET] sync error reported by node %d", sender);
        send_network_sync_error();
        race_net_failed = -1;
        break;
      case LEGACY_CMD_TICK_REPORT:
        if (sender < 16) net_node_ticks[sender] = h.usFrame;
        break;
      default:
        net_unknown_commands++;
        break;
    }
  }
}

// Sends the current row to each active slave, from the highest node down. ring_write is left
// alone; only net_frame and net_frame_count move on, once the last node has been served.
void send_multiple() {
  if (!network_on) return;
  uint8_t row[LEGACY_TICK_CONTROLS_SIZE];
  int command = LEGACY_CMD_TICK_CONTROLS;
  int length = encode_row(row, ring_write);
  // A link tick whose two words equal the previous ones shrinks from 8 bytes to 1. Tick 0 has no
  // earlier tick to repeat, so it travels in full.
  if (legacy_link_mode && net_frame != 0) {
    const int previous = (ring_write - 1) & RING_MASK;
    if (control_ring[ring_write][link_column(0)] == control_ring[previous][link_column(0)] &&
        control_ring[ring_write][link_column(1)] == control_ring[previous][link_column(1)]) {
      command = LEGACY_CMD_TICK_REPEAT;
      row[0] = 0;
      length = LEGACY_TICK_REPEAT_SIZE;
    }
  }
  // After a failed send the cursor holds the node as a negative number, and its absolute value is
  // where the next call resumes.
  const int first = multiple_send_cursor >= 0 ? multiple_send_cursor : -multiple_send_cursor;
  for (int n = first < 16 ? first : 15; n >= 0; n--) {
    if (n == master_node || !node_active[n]) continue;
    // When a send fails, net_frame stays as it is, so the next call finishes the same tick for the
    // remaining nodes and does not skip them.
    if (!send_now(command, wConsoleNode, row, length, n, static_cast<uint32_t>(net_frame))) {
      multiple_send_cursor = -n;
      return;
    }
  }
  multiple_send_cursor = network_on - 1;
  net_frame++;
  net_frame_count++;
}

// The slave's receive loop; returns how many new ticks were stored. Commands that steer the game
// count only when the packet's source is the master, whatever its sender byte says.
int receive_multiple() {
  if (!network_on || net_quit) return 0;
  int stored = 0;
  uint8_t hb[LEGACY_HEADER_SIZE];
  const uint8_t* payload = nullptr;
  while (!net_quit && legacy::ZANTORCommsGetHeader(hb, sizeof hb, &payload)) {
    tLegacyNetHeader h;
    LegacyHeaderDecode(&h, hb);
    const int command = LegacyHeaderCommand(&h);
    const int sender = h.ucSender;
    const int source = comms_source_node();
    if (source < 0) continue;
    const bool from_master = source == master_node;
    switch (command) {
      case LEGACY_CMD_MESSAGE:
        message_received(sender, payload);
        break;
      case LEGACY_CMD_QUIT:
        if (from_master) net_quit = -1;
        break;
      case LEGACY_CMD_TICK_CONTROLS: {
        uint8_t row[LEGACY_TICK_CONTROLS_SIZE];
        // Link mode changes the size to read: 8 bytes for two columns against 64 for the full row.
        const int size = legacy_link_mode ? LEGACY_LINK_TICK_CONTROLS_SIZE : LEGACY_TICK_CONTROLS_SIZE;
        if (!from_master || !legacy::ZANTORCommsGetBlock(payload, row, size)) break;
        stored += tick_arrived(h, row, false);
        break;
      }
      case LEGACY_CMD_TICK_REPEAT:
        if (from_master && legacy_link_mode) stored += tick_arrived(h, nullptr, true);
        break;
      case LEGACY_CMD_SEED: {
        int32_t seed;
        if (!from_master || !read_i32(payload, &seed)) break;
        net_seed = static_cast<uint32_t>(seed);
        // The generator is seeded as soon as the seed arrives, which puts it in the same state as
        // the master's.
        seed_random(net_seed);
        net_seed_received = -1;
        break;
      }
      case LEGACY_CMD_PAUSE: {
        uint8_t b[LEGACY_PAUSE_SIZE];
        if (!from_master || !legacy::ZANTORCommsGetBlock(payload, b, sizeof b)) break;
        const bool p = b[0] != 0;
        // The sound stop is raised only on the change into pause, so a repeated pause packet does
        // not trigger it again.
        if (p && !paused) {
          net_pause_changed = -1;
          net_sound_stop_request = -1;
        }
        paused = p ? -1 : 0;
        if (p) net_pause_node = sender;
        // The sender byte of a pause is the player who asked for it, put there by
        // transmitpausetoslaves, while the packet itself comes from the master.
        net_pausing_player = p && sender < 16 ? sender : -1;
        break;
      }
      case LEGACY_CMD_PLAYER_INFO: {
        uint8_t b[LEGACY_PLAYER_INFO_SIZE];
        tLegacyPlayerInfo info;
        if (legacy::ZANTORCommsGetBlock(payload, b, sizeof b) && LegacyPlayerInfoDecode(&info, b) && sender == source)
          take_player_info(sender, &info, "player-info", true);
        break;
      }
      case LEGACY_CMD_NETWORK_ERROR:
        if (from_master) net_error_code = 999;
        break;
      case LEGACY_CMD_SYNC_ERROR:
        if (from_master) {
          SDL_Log("[NET] sync error reported by the master");
          race_net_failed = -1;
        }
        break;
      case LEGACY_CMD_ERROR_666:
        if (from_master) net_error_code = 666;
        break;
      case LEGACY_CMD_READY:
        break;
      case LEGACY_CMD_TICK_REPORT:
        if (sender < 16) net_node_ticks[sender] = h.usFrame;
        break;
      default:
        net_unknown_commands++;
        break;
    }
  }
  return stored;
}

// Resent rows use the full tick command even in link mode, so they do not depend on the row before
// them. If the queue refuses one, the counters stay put and the next call tries the same tick
// again.
void do_sync_stuff() {
  if (!network_on) return;
  for (int i = 0; i < RESENDS_PER_CALL && net_resend_frames > 0; i++) {
    uint8_t row[LEGACY_TICK_CONTROLS_SIZE];
    const int length = encode_row(row, net_resync_slot);
    if (!queue(LEGACY_CMD_TICK_CONTROLS, wConsoleNode, row, length, net_resync_node,
               static_cast<uint32_t>(net_resync_frame)))
      return;
    net_resync_frame++;
    net_resend_frames--;
    net_resync_slot = (net_resync_slot + 1) & RING_MASK;
  }
}

// Asks the master to change the pause state and does not touch paused here, so that the machines
// change when the master tells them.
void send_pause() {
  if (!network_on || master_node < 0 || master_node > 15) return;
  const uint8_t b[LEGACY_PAUSE_SIZE] = {static_cast<uint8_t>(paused ? 0 : 1)};
  queue(LEGACY_CMD_PAUSE, wConsoleNode, b, sizeof b, master_node);
}

void transmitpausetoslaves() {
  if (!network_on) return;
  const uint8_t b[LEGACY_PAUSE_SIZE] = {static_cast<uint8_t>(paused ? 1 : 0)};
  // Each slave gets the state as it now is, with net_pause_node as the sender, so that it can tell
  // which player paused.
  for (int n = 0; n < network_on && n < 16; n++)
    if (n != master_node && node_active[n]) queue(LEGACY_CMD_PAUSE, net_pause_node & 0xFF, b, sizeof b, n);
}

void send_mes(int message, int target) {
  if (!network_on || message < 0 || message >= NET_TAUNT_COUNT) return;
  // An empty preset sends nothing and sets net_message_sent to 4.
  if (!net_taunts[message][0]) {
    net_message_sent = 4;
    return;
  }
  net_message_sent = message;
  uint8_t b[LEGACY_MESSAGE_SIZE];
  LegacyMessageEncode(b, net_taunts[message]);
  // A target of 0 or more names one node, and this machine's own number sends nothing; a negative
  // target means every other active node.
  if (target >= 0) {
    if (target < 16 && target != wConsoleNode) queue(LEGACY_CMD_MESSAGE, wConsoleNode, b, sizeof b, target);
    return;
  }
  for (int n = 0; n < network_on && n < 16; n++)
    if (n != wConsoleNode && node_active[n]) queue(LEGACY_CMD_MESSAGE, wConsoleNode, b, sizeof b, n);
}

// Only the master ends its own game here. A slave just tells the master and stops when the quit
// comes back.
void send_quit() {
  if (!network_on) return;
  if (is_master()) {
    queue(LEGACY_CMD_QUIT, wConsoleNode, nullptr, 0, COMMS_ALL_NODES);
    net_quit = -1;
  } else if (master_node >= 0 && master_node < 16) {
    queue(LEGACY_CMD_QUIT, wConsoleNode, nullptr, 0, master_node);
  }
}

void send_net_error() {
  if (network_on && is_master()) send_now(LEGACY_CMD_NETWORK_ERROR, wConsoleNode, nullptr, 0, COMMS_ALL_NODES);
}

void send_network_sync_error() {
  if (!network_on) return;
  if (is_master())
    send_now(LEGACY_CMD_SYNC_ERROR, wConsoleNode, nullptr, 0, COMMS_ALL_NODES);
  else if (master_node >= 0 && master_node < 16)
    send_now(LEGACY_CMD_SYNC_ERROR, wConsoleNode, nullptr, 0, master_node);
}

// The whole 32-bit tick travels in the payload, so the master can subtract it from net_frame
// without working out wraps.
void send_resync(int tick) {
  if (!network_on || master_node < 0 || master_node > 15) return;
  uint8_t b[LEGACY_RESYNC_SIZE];
  net_put_u32(b, static_cast<uint32_t>(tick));
  send_now(LEGACY_CMD_RESYNC, wConsoleNode, b, sizeof b, master_node);
}

}  // namespace legacy
