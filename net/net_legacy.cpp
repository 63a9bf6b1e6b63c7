// The facade of the legacy stack: every entry point counts its call, stops
// the program when the modern stack is selected, and runs its body under
// the one lock that keeps the game tick, the menus and any other caller
// from using the stack at the same time.
#include "net/net_legacy.h"

#include <SDL3/SDL_atomic.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/net_state.h"
#include "net/legacy_internal.h"
#include "net/net.h"

// Atomic because they go up before the lock is taken, so callers on different threads can reach
// them at the same moment. A call in the modern mode raises both: after three calls of which one
// was such a violation, they read 3 and 1.
static SDL_AtomicInt legacy_calls, legacy_violations;
// Recursive so that a thread already inside an entry point can enter another one, or the same one
// again. With a plain mutex that second entry by the same thread would be undefined behaviour,
// typically a deadlock.
static std::recursive_mutex legacy_lock;

// A failed check of the stack's rules, in every build.
[[noreturn]] static void assertion_failed(const char* expression, int line) {
  std::fprintf(stderr, "%s:%d: Assertion `%s' failed.\n", __FILE__, line, expression);
  // abort() ends the process without unwinding, so neither guards nor other destructors run and a
  // lock held by any thread stays held until the process is gone.
  std::abort();
}

// Counts first and tests second, so a forbidden call still shows in the total. Only
// NET_MODE_MODERN is refused; any other value of net_mode passes. In the refused case this
// function does not return, so the caller's body is never entered.
static void legacy_mode_check(const char* name) {
  SDL_AddAtomicInt(&legacy_calls, 1);
  if (net_mode != NET_MODE_MODERN) return;
  SDL_AddAtomicInt(&legacy_violations, 1);
  std::fprintf(stderr, "legacy network entry point called in MODERN mode: %s\n", name);
  // __LINE__ is the line of this shared check, the same for every caller. The entry point's name
  // printed just before is what tells which call was wrong.
  assertion_failed("net_mode != NET_MODE_MODERN", __LINE__);
}

namespace {

// Scope guard placed at the top of every entry point: its constructor checks the mode and takes
// the lock, its destructor releases it when the entry point returns.
struct tLegacyEntry {
  explicit tLegacyEntry(const char* name) {
    // The check has to come before the lock: a forbidden call then stops the program at once
    // instead of waiting for a thread that is inside the stack.
    legacy_mode_check(name);
    legacy_lock.lock();
  }
  // Undoes exactly one lock(). When entries nest on one thread, the mutex becomes free for others
  // only when the outermost guard is destroyed. It also runs if a body leaves by an exception.
  ~tLegacyEntry() { legacy_lock.unlock(); }
  // A copy would unlock a second time for a single lock(), so copying is ruled out.
  tLegacyEntry(const tLegacyEntry&) = delete;
  tLegacyEntry& operator=(const tLegacyEntry&) = delete;
};

}  // namespace

// Takes no lock and checks no mode, so it can be called in either mode. The two stores are
// separate steps: reset while no other thread is calling entry points if the pair has to agree.
void net_legacy_reset_counters() {
  SDL_SetAtomicInt(&legacy_calls, 0);
  SDL_SetAtomicInt(&legacy_violations, 0);
}

// Reading a counter is not an entry point: it neither counts itself nor waits for the lock.
int net_legacy_call_count() { return SDL_GetAtomicInt(&legacy_calls); }
int net_legacy_violation_count() { return SDL_GetAtomicInt(&legacy_violations); }

// The mirror of the legacy check, but it keeps no count and takes no lock. It refuses only
// NET_MODE_LEGACY and returns silently for any other mode.
void net_modern_entry(const char* name) {
  if (net_mode != NET_MODE_LEGACY) return;
  std::fprintf(stderr, "modern network entry point called in LEGACY mode: %s\n", name);
  assertion_failed("net_mode != NET_MODE_LEGACY", __LINE__);
}

// Each entry point: the check and the lock, then the body of the same name.

void ZANTORCommsSetLocalPort(int port) {
  // The guard needs a name: an unnamed temporary would be destroyed at the end of this statement
  // and the body would run unlocked. __func__ must be written here, in the entry point itself, for
  // the message to name it.
  const tLegacyEntry entry(__func__);
  // The legacy:: prefix is essential. Without it the call would resolve to this very function and
  // recurse without end.
  legacy::ZANTORCommsSetLocalPort(port);
}

void ZANTORCommsSetPeer(const char* ip, int port) {
  const tLegacyEntry entry(__func__);
  // Arguments pass through as given; the facade tests neither pointers nor ranges, so any such
  // rule belongs in the body.
  legacy::ZANTORCommsSetPeer(ip, port);
}

void ZANTORCommsSetLocalIP(const char* ip) {
  const tLegacyEntry entry(__func__);
  legacy::ZANTORCommsSetLocalIP(ip);
}

int ZANTORCommsInitSystem(int type) {
  const tLegacyEntry entry(__func__);
  // The result is computed before the guard is destroyed, so the lock covers the whole body, and
  // it is returned unchanged. The facade has no error value of its own, since a refused call never
  // returns.
  return legacy::ZANTORCommsInitSystem(type);
}

void ZANTORCommsUnInitSystem() {
  const tLegacyEntry entry(__func__);
  legacy::ZANTORCommsUnInitSystem();
}

void ZANTORCommsSetType(int type) {
  const tLegacyEntry entry(__func__);
  legacy::ZANTORCommsSetType(type);
}

int ZANTORCommsGetType() {
  // Plain queries are guarded like the rest: polling one raises the call count, and asking in the
  // modern mode stops the program.
  const tLegacyEntry entry(__func__);
  return legacy::ZANTORCommsGetType();
}

void ZANTORCommsUpdateLocalAddrForPeer(const tCommsNetAddr* peer) {
  const tLegacyEntry entry(__func__);
  legacy::ZANTORCommsUpdateLocalAddrForPeer(peer);
}

int ZANTORCommsGetActiveNodes() {
  const tLegacyEntry entry(__func__);
  return legacy::ZANTORCommsGetActiveNodes();
}

int ZANTORCommsGetConsoleNode() {
  const tLegacyEntry entry(__func__);
  return legacy::ZANTORCommsGetConsoleNode();
}

int ZANTORCommsAddNode(const tCommsNetAddr* address) {
  const tLegacyEntry entry(__func__);
  return legacy::ZANTORCommsAddNode(address);
}

void ZANTORCommsUpdateNodeTransportAddr(const tCommsNetAddr* address, const tCommsNetAddr* via) {
  const tLegacyEntry entry(__func__);
  legacy::ZANTORCommsUpdateNodeTransportAddr(address, via);
}

int ZANTORCommsDeleteNode(int index) {
  const tLegacyEntry entry(__func__);
  return legacy::ZANTORCommsDeleteNode(index);
}

void ZANTORCommsSortNodes() {
  const tLegacyEntry entry(__func__);
  legacy::ZANTORCommsSortNodes();
}

int ZANTORCommsNetAddrToNode(const tCommsNetAddr* address) {
  const tLegacyEntry entry(__func__);
  return legacy::ZANTORCommsNetAddrToNode(address);
}

void ZANTORCommsGetNetworkAddr(tCommsNetAddr* out) {
  const tLegacyEntry entry(__func__);
  legacy::ZANTORCommsGetNetworkAddr(out);
}

void ZANTORCommsGetLastPacketAddr(tCommsNetAddr* out) {
  const tLegacyEntry entry(__func__);
  legacy::ZANTORCommsGetLastPacketAddr(out);
}

void ZANTORCommsGetNodeAddrStr(int index, char* buffer, int size) {
  const tLegacyEntry entry(__func__);
  legacy::ZANTORCommsGetNodeAddrStr(index, buffer, size);
}

void ZANTORCommsFormatAddr(const tCommsNetAddr* address, char* buffer, int size) {
  const tLegacyEntry entry(__func__);
  legacy::ZANTORCommsFormatAddr(address, buffer, size);
}

int ZANTORCommsEnumLocalAddrs(tCommsLocalAddr* entries, int count) {
  const tLegacyEntry entry(__func__);
  return legacy::ZANTORCommsEnumLocalAddrs(entries, count);
}

int ZANTORCommsSendData(const void* header, int header_len, const void* block, int block_len, int node) {
  const tLegacyEntry entry(__func__);
  return legacy::ZANTORCommsSendData(header, header_len, block, block_len, node);
}

int ZANTORCommsQueueSend(const void* header, int header_len, const void* block, int block_len, int node) {
  const tLegacyEntry entry(__func__);
  return legacy::ZANTORCommsQueueSend(header, header_len, block, block_len, node);
}

void ZANTORCommsPumpSendQueue() {
  const tLegacyEntry entry(__func__);
  legacy::ZANTORCommsPumpSendQueue();
}

int ZANTORCommsSendQueueDepth(int node) {
  const tLegacyEntry entry(__func__);
  return legacy::ZANTORCommsSendQueueDepth(node);
}

int ZANTORCommsBroadcastData(const void* header, int header_len, const void* block, int block_len, int port) {
  const tLegacyEntry entry(__func__);
  return legacy::ZANTORCommsBroadcastData(header, header_len, block, block_len, port);
}

int ZANTORCommsSendDataToAddr(const void* header, int header_len, const void* block, int block_len,
                              const tCommsNetAddr* address) {
  const tLegacyEntry entry(__func__);
  return legacy::ZANTORCommsSendDataToAddr(header, header_len, block, block_len, address);
}

int ZANTORCommsGetHeader(void* header_out, int header_len, const uint8_t** payload_out) {
  // The lock lasts for one call only. Between this call and a following ZANTORCommsGetBlock
  // another thread may enter the stack, and use of the pointer from payload_out after the return
  // is outside the lock.
  const tLegacyEntry entry(__func__);
  return legacy::ZANTORCommsGetHeader(header_out, header_len, payload_out);
}

int ZANTORCommsGetBlock(const uint8_t* from, void* to, int size) {
  const tLegacyEntry entry(__func__);
  return legacy::ZANTORCommsGetBlock(from, to, size);
}

int ZANTORCommsPostListen() {
  const tLegacyEntry entry(__func__);
  return legacy::ZANTORCommsPostListen();
}

void ZANTORclrrx() {
  const tLegacyEntry entry(__func__);
  legacy::ZANTORclrrx();
}

void ZANTORclrtx() {
  const tLegacyEntry entry(__func__);
  legacy::ZANTORclrtx();
}

void network_initialise_begin(int browse) {
  const tLegacyEntry entry(__func__);
  legacy::network_initialise_begin(browse);
}

int network_initialise_update() {
  const tLegacyEntry entry(__func__);
  return legacy::network_initialise_update();
}

int network_initialise_active() {
  // Begin, update and active are separate entries, with the lock free between them. One begin
  // followed by ten rounds of update and active adds at least 21 to the call count.
  const tLegacyEntry entry(__func__);
  return legacy::network_initialise_active();
}

int network_broadcast_wait_start(int code, int repeats) {
  const tLegacyEntry entry(__func__);
  return legacy::network_broadcast_wait_start(code, repeats);
}

int network_broadcast_wait_update() {
  const tLegacyEntry entry(__func__);
  return legacy::network_broadcast_wait_update();
}

int network_broadcast_wait_active() {
  const tLegacyEntry entry(__func__);
  return legacy::network_broadcast_wait_active();
}

void CheckNewNodes() {
  const tLegacyEntry entry(__func__);
  legacy::CheckNewNodes();
}

void BroadcastNews() {
  const tLegacyEntry entry(__func__);
  legacy::BroadcastNews();
}

int TransmitInit() {
  const tLegacyEntry entry(__func__);
  return legacy::TransmitInit();
}

int send_broadcast(int code) {
  const tLegacyEntry entry(__func__);
  return legacy::send_broadcast(code);
}

void FoundNodes() {
  const tLegacyEntry entry(__func__);
  legacy::FoundNodes();
}

void SendPlayerInfo() {
  const tLegacyEntry entry(__func__);
  legacy::SendPlayerInfo();
}

void SendAMessage() {
  const tLegacyEntry entry(__func__);
  legacy::SendAMessage();
}

void send_ready() {
  const tLegacyEntry entry(__func__);
  legacy::send_ready();
}

void send_seed(uint32_t seed) {
  const tLegacyEntry entry(__func__);
  legacy::send_seed(seed);
}

void send_record_to_master(int track) {
  const tLegacyEntry entry(__func__);
  legacy::send_record_to_master(track);
}

void send_record_to_slaves(int track) {
  const tLegacyEntry entry(__func__);
  legacy::send_record_to_slaves(track);
}

void send_slot() {
  const tLegacyEntry entry(__func__);
  legacy::send_slot();
}

void remove_messages(int flag) {
  const tLegacyEntry entry(__func__);
  legacy::remove_messages(flag);
}

void clear_network_game() {
  const tLegacyEntry entry(__func__);
  legacy::clear_network_game();
}

void reset_net_wait() {
  const tLegacyEntry entry(__func__);
  legacy::reset_net_wait();
}

void reset_network(int announce) {
  const tLegacyEntry entry(__func__);
  legacy::reset_network(announce);
}

void close_network() {
  // Shutting down is no exception to the mode rule: calling this in the modern mode stops the
  // program even when there is nothing to close, so shared clean-up code must test net_mode first.
  const tLegacyEntry entry(__func__);
  legacy::close_network();
}

void send_single(uint32_t word) {
  const tLegacyEntry entry(__func__);
  legacy::send_single(word);
}

void receive_all_singles() {
  const tLegacyEntry entry(__func__);
  legacy::receive_all_singles();
}

void send_multiple() {
  const tLegacyEntry entry(__func__);
  legacy::send_multiple();
}

int receive_multiple() {
  const tLegacyEntry entry(__func__);
  return legacy::receive_multiple();
}

void do_sync_stuff() {
  const tLegacyEntry entry(__func__);
  legacy::do_sync_stuff();
}

void send_pause() {
  const tLegacyEntry entry(__func__);
  legacy::send_pause();
}

void transmitpausetoslaves() {
  const tLegacyEntry entry(__func__);
  legacy::transmitpausetoslaves();
}

void send_mes(int message, int target) {
  const tLegacyEntry entry(__func__);
  legacy::send_mes(message, target);
}

void send_quit() {
  const tLegacyEntry entry(__func__);
  legacy::send_quit();
}

void send_net_error() {
  const tLegacyEntry entry(__func__);
  legacy::send_net_error();
}

void send_network_sync_error() {
  const tLegacyEntry entry(__func__);
  legacy::send_network_sync_error();
}

void send_resync(int tick) {
  const tLegacyEntry entry(__func__);
  legacy::send_resync(tick);
}

// The command numbers are fixed by the protocol, and there is no serial
// link: both settings are taken and do nothing.
void ZANTORCommsSetCommandBase(uint32_t) { const tLegacyEntry entry(__func__); }
// The guard alone is the work here: the call can still wait for another thread to leave the stack
// before it returns.
void ZANTORCommsSetComPort(int) { const tLegacyEntry entry(__func__); }
