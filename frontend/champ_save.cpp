/*
 * Turns the globals of a running championship into one byte record and back. Saving builds the
 * record in a working buffer and replaces the slot's file; loading reads and checks the file, then
 * applies it at once or, in legacy network mode, stores the slot number and sends a broadcast
 * first. In that case champ_net_load_step runs load_championship a second time, with
 * champ_load_rerun telling it to apply the record. Applying fills the plain settings, tables and
 * names first, because the car slots, the standings order and the round are worked out from them.
 * Network start-up comes last and may leave champ_load_pending at 2 for later frames.
 */
#include "frontend/champ_save.h"

#include <SDL3/SDL_log.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "base/buffers.h"
#include "base/cars.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/net_state.h"
#include "base/race_state.h"
#include "base/settings.h"
#include "core/control_tick.h"
#include "frontend/championship.h"
#include "frontend/frontend_globals.h"
#include "net/net.h"
#include "platform/files.h"

const char champ_save_names[CHAMP_SAVE_SLOTS][13] = {"champ1.sav", "champ2.sav", "champ3.sav", "champ4.sav"};
tChampSlotInfo champ_slot_info[CHAMP_SAVE_SLOTS];
int32_t champ_load_pending = 0;
int32_t champ_load_slot = 0;
// Set to 1 just for the second pass of a network load, so that this pass applies the record and
// does not announce it again.
uint8_t champ_load_rerun = 0;

namespace {

constexpr int CAR_SLOT_COUNT = 16;

// The inverse of append_int32. The bytes are widened to unsigned before the shifts, so a top byte
// of 0x80 or more does not overflow a signed int. Bytes 0x10 0x27 0 0 give 10000.
int32_t get_int32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

int32_t clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }

bool valid_slot(int slot) { return slot >= 1 && slot <= CHAMP_SAVE_SLOTS; }

// The whole file when it has exactly the record's size; false for a missing
// file or another size.
bool read_record_file(int slot, uint8_t* record) {
  const char* name = champ_save_names[slot - 1];
  const int32_t length = file_length(name);
  const int fd = open_nocase(name, O_RDONLY);
  if (fd < 0) return false;
  bool ok = length == CHAMP_SAVE_SIZE;
  size_t got = 0;
  // read may hand over fewer bytes than asked for, so it is repeated until the record is whole. An
  // early end or an error makes the file count as unusable.
  while (ok && got < static_cast<size_t>(CHAMP_SAVE_SIZE)) {
    const ssize_t n = read(fd, record + got, static_cast<size_t>(CHAMP_SAVE_SIZE) - got);
    if (n <= 0)
      ok = false;
    else
      got += static_cast<size_t>(n);
  }
  close(fd);
  return ok;
}

// A stored design: bits 0..4 hold it; anything outside the 14 designs (a
// player without a car is written as 0xFF) means no car.
int32_t stored_design(uint8_t byte) {
  // The mask drops the no-damage bit: 0x45 gives design 5, while 0xFF gives 31 and so -1.
  const int32_t d = byte & 0x1F;
  return d < 14 ? d : -1;
}

// The car slots of the human players: a maker's design takes its two slots
// 2d and 2d + 1, any other design the first slot no human holds yet.
void assign_human_slots() {
  // All slots start as computer cars, which clears what an earlier game left. Slot s carries
  // design s / 2, so slots 4 and 5 both have design 2.
  for (int s = 0; s < CAR_SLOT_COUNT; ++s) {
    human_flags[s] = 0;
    copy_name(driver_names[s], computer_names[s]);
    result_design[s] = s / 2;
    result_human[s] = 0;
  }
  for (int m = 0; m < human_players && m < CAR_SLOT_COUNT; ++m) {
    const int32_t z = player_cars[m];
    if (z < 0 || z > 13) continue;
    int slot = -1;
    if (z < 8) {
      // Of two players with design 3, the first gets slot 6 and the second slot 7.
      slot = human_flags[2 * z] ? 2 * z + 1 : 2 * z;
    } else {
      for (int s = 0; s < CAR_SLOT_COUNT && slot < 0; ++s)
        if (!human_flags[s]) slot = s;
      if (slot < 0) continue;
    }
    // The gearbox value doubles as the mark of a human slot. apply_championship_record holds it to
    // 1 or 2, so it is nonzero and the slot reads as taken in the tests above.
    human_flags[slot] = manual[m];
    copy_name(driver_names[slot], player_names[m]);
  }
  std::memcpy(result_human, human_flags, sizeof result_human);
}

// The standings order from the saved points: the present car slots in slot
// order (the absent ones after them, so that the order stays whole).
void rebuild_standings_order() {
  race_car_count = racers;
  // One racer means the humans alone; two means a duel that grows with the humans. With racers 2,
  // one human still gives two cars and four humans give four.
  if (racers == 1) race_car_count = human_players;
  if (racers == 2) race_car_count = human_players >= 3 ? human_players : 2;
  race_car_count = clamp(race_car_count, 1, CAR_SLOT_COUNT);
  int n = 0;
  // With slots 0 and 1 absent the order becomes 2, 3 and so on to 15, then 0, 1.
  for (int s = 0; s < CAR_SLOT_COUNT; ++s)
    if (!absent_cars[s]) champ_order[n++] = s;
  for (int s = 0; s < CAR_SLOT_COUNT; ++s)
    if (absent_cars[s]) champ_order[n++] = s;
  // The copy is taken before sorting, so result_order keeps the slot order while champ_order goes
  // by points. Entries from race_car_count on are not sorted.
  std::memcpy(result_order, champ_order, sizeof result_order);
  sort_standings(champ_order, race_car_count, champ_points, CHAMP_CAR_SLOTS);
}

// The legacy network game after a load: a running link stops first, then a
// saved network game either continues the running one or starts anew.
void settle_legacy_network(int32_t loaded_player_mode) {
  if (net_mode != NET_MODE_LEGACY) return;
  if (ZANTORCommsGetType()) {
    ZANTORCommsUnInitSystem();
    // With network_on cleared, the test below takes the branch that starts a network game and not
    // the one that resets it.
    network_on = 0;
    net_comms_started = 0;
  }
  ZANTORCommsSetType(legacy_link_mode);
  if (network_on) {
    if (loaded_player_mode == 1) {
      reset_network(0);
    } else {
      close_network();
      race_ready = 0;
    }
  } else if (loaded_player_mode == 1 && legacy_link_mode != 2) {
    // This may leave champ_load_pending at 2; the load then goes on over later frames in
    // champ_net_load_step.
    champ_net_start();
  }
}

}  // namespace

// Writing single bytes keeps the file the same on hosts of either byte order, and the unsigned
// copy makes the shifts well defined for negative values: -1 becomes four 0xFF bytes. The returned
// cursor lets calls be chained.
uint8_t* append_int32(uint8_t* cursor, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  cursor[0] = static_cast<uint8_t>(v);
  cursor[1] = static_cast<uint8_t>(v >> 8);
  cursor[2] = static_cast<uint8_t>(v >> 16);
  cursor[3] = static_cast<uint8_t>(v >> 24);
  return cursor + 4;
}

// The offset of the checksum is also the number of bytes before it. At most 794 * 255 is added up,
// far below the 32-bit limit, and the cast keeps the low byte: a sum of 1000 is stored as 232.
uint8_t championship_record_sum(const uint8_t* record) {
  uint32_t sum = 0;
  for (int i = 0; i < CHAMP_SAVE_CHECKSUM; ++i) sum += record[i];
  return static_cast<uint8_t>(sum);
}

void build_championship_record(uint8_t* r) {
  // Clearing first matters: the phone number is copied without its terminator and relies on the
  // zeros already there.
  std::memset(r, 0, CHAMP_SAVE_SIZE);
  r[CHAMP_SAVE_TRACK] = static_cast<uint8_t>(track_number >= 1 && track_number <= 24 ? track_number : 1);
  // Sixteen racers still fit the low five bits. With the 0x10000 flag set and no cheat bits, the
  // byte is 0x10 | 0x20 = 0x30.
  r[CHAMP_SAVE_RACERS] = static_cast<uint8_t>((racers & 0x1F) | ((detail_flags & 0x10000) ? 0x20 : 0) |
                                              ((cheat_flags & 0x2) ? 0x40 : 0) | ((cheat_flags & 0x200) ? 0x80 : 0));
  r[CHAMP_SAVE_HUMANS] = static_cast<uint8_t>(human_players);
  r[CHAMP_SAVE_DIFFICULTY] = static_cast<uint8_t>(difficulty);
  r[CHAMP_SAVE_DAMAGE] = static_cast<uint8_t>(damage_mode);
  r[CHAMP_SAVE_PLAYER_MODE] = static_cast<uint8_t>(player_mode);
  r[CHAMP_SAVE_SPARE] = static_cast<uint8_t>(spare_race_value);
  for (int k = 0; k < CAR_SLOT_COUNT; ++k) {
    // Design 5 without damage is stored as 0x45.
    r[CHAMP_SAVE_PLAYER_CARS + 2 * k] = static_cast<uint8_t>(player_cars[k] | (player_no_damage[k] ? 0x40 : 0));
    r[CHAMP_SAVE_PLAYER_CARS + 2 * k + 1] = static_cast<uint8_t>(manual[k]);
  }
  uint32_t mask = 0;
  // Bit k stands for slot k: slots 0 and 3 absent give 9.
  for (int k = 0; k < CAR_SLOT_COUNT; ++k)
    if (absent_cars[k]) mask |= 1u << k;
  // From here the cursor walks fields that lie back to back: four values from offset 39, the car
  // table from 55, the team table from 311, ending at the names at 439. Adding, dropping or
  // reordering a call would shift what follows.
  uint8_t* c = append_int32(r + CHAMP_SAVE_ABSENT_MASK, static_cast<int32_t>(mask));
  c = append_int32(c, net_champ_id);
  c = append_int32(c, net_slot);
  c = append_int32(c, legacy_link_mode);
  for (int k = 0; k < CHAMP_CAR_SLOTS; ++k) {
    c = append_int32(c, champ_points[k]);
    c = append_int32(c, champ_kills[k]);
    c = append_int32(c, champ_fastest_laps[k]);
    c = append_int32(c, champ_wins[k]);
  }
  for (int t = 0; t < CHAMP_TEAMS; ++t) {
    c = append_int32(c, team_points[t]);
    c = append_int32(c, team_kills[t]);
    c = append_int32(c, team_fastest_laps[t]);
    c = append_int32(c, team_wins[t]);
  }
  // The names are written as the strings they hold, zeros after them.
  const uint8_t* computer = reinterpret_cast<const uint8_t*>(&computer_names[0][0]);
  const uint8_t* player = reinterpret_cast<const uint8_t*>(&player_names[0][0]);
  for (int i = 0; i < 16 * NAME_SIZE; ++i) {
    const int name = i / NAME_SIZE, at = i % NAME_SIZE;
    // Searches only the bytes of this name before position `at`. Once a zero was seen there, the
    // rest is written as zero, so leftovers behind a shorter name do not reach the file.
    const bool computer_end = std::memchr(computer + name * NAME_SIZE, 0, static_cast<size_t>(at)) != nullptr;
    const bool player_end = std::memchr(player + name * NAME_SIZE, 0, static_cast<size_t>(at)) != nullptr;
    c[2 * i] = at == NAME_SIZE - 1 || computer_end ? 0 : computer[i];
    c[2 * i + 1] = at == NAME_SIZE - 1 || player_end ? 0 : player[i];
  }
  // The names loop indexes from c without moving it, so the cursor is set anew here.
  c = append_int32(r + CHAMP_SAVE_COM_PORT, com_port);
  c = append_int32(c, modem_port);
  c = append_int32(c, modem_call);
  c = append_int32(c, modem_baud);
  const size_t phone = strnlen(modem_phone, MODEM_PHONE_SIZE - 1);
  std::memcpy(c, modem_phone, phone);
  // Has to be the last write, as the sum covers all the other bytes.
  r[CHAMP_SAVE_CHECKSUM] = championship_record_sum(r);
}

bool championship_record_valid(const uint8_t* record, size_t size) {
  // The size is tested before the sum, so a null or short record is not read.
  return record && size == static_cast<size_t>(CHAMP_SAVE_SIZE) &&
         championship_record_sum(record) == record[CHAMP_SAVE_CHECKSUM];
}

bool championship_record_has_cars(const uint8_t* record) {
  const uint32_t absent = static_cast<uint32_t>(get_int32(record + CHAMP_SAVE_ABSENT_MASK));
  // Only the low sixteen bits stand for slots. A mask of 0xFFFE leaves slot 0 and passes.
  return (absent & 0xFFFFu) != 0xFFFFu;
}

void apply_championship_record(const uint8_t* r) {
  // tick_io_on stays 0 while the globals are only partly replaced, and returns to -1 once slots,
  // standings and round agree with the loaded tables.
  tick_io_on = 0;
  track_number = r[CHAMP_SAVE_TRACK] >= 1 && r[CHAMP_SAVE_TRACK] <= 24 ? r[CHAMP_SAVE_TRACK] : 1;
  const uint8_t options = r[CHAMP_SAVE_RACERS];
  racers = clamp(options & 0x1F, 1, 16);
  // Only the saved bits are replaced; the other bits of both flag words keep their present values.
  detail_flags = (detail_flags & ~0x10000) | ((options & 0x20) ? 0x10000 : 0);
  cheat_flags = (cheat_flags & ~0x202) | ((options & 0x40) ? 0x2 : 0) | ((options & 0x80) ? 0x200 : 0);
  // A crafted file can hold any byte: each value is held to what the tables
  // it indexes can take.
  human_players = clamp(r[CHAMP_SAVE_HUMANS], 1, 16);
  difficulty = clamp(r[CHAMP_SAVE_DIFFICULTY], 0, 5);
  damage_mode = clamp(r[CHAMP_SAVE_DAMAGE], 0, 2);
  const int32_t loaded_player_mode = r[CHAMP_SAVE_PLAYER_MODE] <= 2 ? r[CHAMP_SAVE_PLAYER_MODE] : 0;
  player_mode = loaded_player_mode;
  spare_race_value = r[CHAMP_SAVE_SPARE];
  for (int k = 0; k < CAR_SLOT_COUNT; ++k) {
    const uint8_t car = r[CHAMP_SAVE_PLAYER_CARS + 2 * k];
    player_cars[k] = stored_design(car);
    player_no_damage[k] = (car & 0x40) ? -1 : 0;
    // Whatever is not 2 becomes 1. assign_human_slots needs a nonzero value here.
    manual[k] = r[CHAMP_SAVE_PLAYER_CARS + 2 * k + 1] == 2 ? 2 : 1;
  }
  const uint32_t mask = static_cast<uint32_t>(get_int32(r + CHAMP_SAVE_ABSENT_MASK));
  for (int k = 0; k < CAR_SLOT_COUNT; ++k) absent_cars[k] = (mask >> k) & 1 ? -1 : 0;
  net_champ_id = get_int32(r + CHAMP_SAVE_CHAMP_ID);
  net_slot = clamp(get_int32(r + CHAMP_SAVE_NET_SLOT), -1, 99999999);
  // Player mode 1 drops the stored link mode and uses 0.
  legacy_link_mode = loaded_player_mode == 1 ? 0 : clamp(get_int32(r + CHAMP_SAVE_LINK_MODE), 0, 3);
  if (net_mode == NET_MODE_LEGACY) ZANTORCommsSetType(legacy_link_mode);

  // The tables hold what eight rounds can give, so that the next race's
  // additions stay in range.
  const uint8_t* c = r + CHAMP_SAVE_CAR_TABLE;
  for (int k = 0; k < CHAMP_CAR_SLOTS; ++k, c += 16) {
    champ_points[k] = clamp(get_int32(c), 0, CHAMP_MOST_POINTS);
    champ_kills[k] = clamp(get_int32(c + 4), 0, CHAMP_MOST_KILLS);
    champ_fastest_laps[k] = clamp(get_int32(c + 8), 0, CHAMP_ROUNDS);
    champ_wins[k] = clamp(get_int32(c + 12), 0, CHAMP_ROUNDS);
  }
  for (int t = 0; t < CHAMP_TEAMS; ++t, c += 16) {
    team_points[t] = clamp(get_int32(c), 0, 2 * CHAMP_MOST_POINTS);
    team_kills[t] = clamp(get_int32(c + 4), 0, 2 * CHAMP_MOST_KILLS);
    // Points and kills of a maker come from two cars and may reach twice a driver's limit. A race
    // has one winner and one fastest lap, so these two stay at the round count.
    team_fastest_laps[t] = clamp(get_int32(c + 8), 0, CHAMP_ROUNDS);
    team_wins[t] = clamp(get_int32(c + 12), 0, CHAMP_ROUNDS);
  }
  for (int i = 0; i < 16 * NAME_SIZE; ++i) {
    computer_names[i / NAME_SIZE][i % NAME_SIZE] = static_cast<char>(r[CHAMP_SAVE_NAMES + 2 * i]);
    player_names[i / NAME_SIZE][i % NAME_SIZE] = static_cast<char>(r[CHAMP_SAVE_NAMES + 2 * i + 1]);
  }
  // A file need not hold a zero within a name, so the end is forced before copy_name reads these
  // strings below.
  for (int n = 0; n < 16; ++n) computer_names[n][NAME_SIZE - 1] = player_names[n][NAME_SIZE - 1] = '\0';
  com_port = clamp(get_int32(r + CHAMP_SAVE_COM_PORT), 1, 4);
  modem_port = clamp(get_int32(r + CHAMP_SAVE_MODEM_PORT), 1, 4);
  modem_call = clamp(get_int32(r + CHAMP_SAVE_MODEM_CALL), -10, 10);
  modem_baud = clamp(get_int32(r + CHAMP_SAVE_MODEM_BAUD), 9600, 28800);
  std::memcpy(modem_phone, r + CHAMP_SAVE_MODEM_PHONE, MODEM_PHONE_SIZE);
  modem_phone[MODEM_PHONE_SIZE - 1] = '\0';

  // The slots need the player cars, gearboxes and both name tables; the standings need the racer
  // count, the absent flags and the points. Both calls must therefore follow the loops above.
  assign_human_slots();
  rebuild_standings_order();
  champ_round = champ_round_of(track_number);
  tick_io_on = -1;
  settle_legacy_network(loaded_player_mode);
}

void save_championship(int slot) {
  if (!valid_slot(slot)) return;
  uint8_t* buffer = static_cast<uint8_t*>(getbuffer(CHAMP_SAVE_BUFFER));
  build_championship_record(buffer);
  // A file that cannot be written leaves the old one whole and says nothing.
  replace_file_nocase(champ_save_names[slot - 1], buffer, CHAMP_SAVE_SIZE);
  release_buffer(&buffer);
}

int load_championship(int slot) {
  // The flag is used up at once, so a second pass that fails does not turn a later, ordinary load
  // into a rerun. A first pass instead drops a network load still pending.
  const bool rerun = champ_load_rerun == 1;
  if (rerun)
    champ_load_rerun = 0;
  else
    champ_load_pending = 0;
  champ_load_slot = 0;
  if (!valid_slot(slot)) return 0;
  uint8_t* buffer = static_cast<uint8_t*>(getbuffer(CHAMP_SAVE_BUFFER));
  int result = 0;
  bool usable = read_record_file(slot, buffer) && championship_record_valid(buffer, CHAMP_SAVE_SIZE);
  if (usable && !championship_record_has_cars(buffer)) {
    // Every car absent (a file of 0xFF bytes with its sum made right): no
    // race could follow. The disk menu says the load failed.
    SDL_Log("championship: slot %d holds no car of the race; not loaded", slot);
    usable = false;
  }
  if (usable) {
    if (net_mode == NET_MODE_LEGACY && !rerun) {
      // The peers hear of the load first; it is applied once the broadcast
      // has gone out (champ_net_load_step).
      network_broadcast_wait_start(-666, 1);
      // Only the slot number is kept. The buffer is released below, and the second pass reads and
      // checks the file again.
      champ_load_slot = slot;
      champ_load_pending = 1;
    } else {
      apply_championship_record(buffer);
    }
    // Means accepted: in the announced case the globals still hold the old championship.
    result = -1;
  }
  release_buffer(&buffer);
  return result;
}

void scan_championship_slots() {
  uint8_t record[CHAMP_SAVE_SIZE];
  for (int n = 1; n <= CHAMP_SAVE_SLOTS; ++n) {
    tChampSlotInfo& info = champ_slot_info[n - 1];
    // The sum is not looked at here: a slot with a bad sum shows, but does
    // not load.
    if (read_record_file(n, record)) {
      info.iValid = -1;
      // These are the raw bytes, without the limits used when applying, so a reader of the table
      // must expect 0 to 255.
      info.iTrack = record[CHAMP_SAVE_TRACK];
      info.iDifficulty = record[CHAMP_SAVE_DIFFICULTY];
      info.iPlayerMode = record[CHAMP_SAVE_PLAYER_MODE];
    } else {
      // The other fields keep what an earlier scan left, so iValid has to be tested first.
      info.iValid = 0;
    }
  }
}

int champ_net_load_pending() { return champ_load_pending != 0 ? -1 : 0; }

int champ_net_load_step() {
  switch (champ_load_pending) {
    case 0: return -1;
    case 2:
      if (network_initialise_update() == 0) return 0;
      champ_load_pending = 0;
      return -1;
    case 1: {
      if (network_broadcast_wait_update() == 0) return 0;
      // Taken into a local because load_championship resets champ_load_slot, and the pending state
      // is cleared so that what it holds afterwards comes from the second pass.
      const int slot = champ_load_slot;
      champ_load_slot = 0;
      champ_load_pending = 0;
      champ_load_rerun = 1;
      load_championship(slot);
      champ_load_rerun = 0;
      // Applying a saved network game may have set the state to 2 through champ_net_start; 0 then
      // keeps the caller coming back for case 2.
      return champ_load_pending == 0 ? -1 : 0;
    }
    default: champ_load_pending = 0; return -1;
  }
}

void champ_net_start() {
  network_initialise_begin(0);
  // If start-up is not active after the begin call, there is nothing to wait for and the load
  // counts as done.
  champ_load_pending = network_initialise_active() ? 2 : 0;
}
