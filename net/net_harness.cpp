/*
 * Runs one headless node of a network race, as host or client, for a driver that sends text lines
 * over a loopback TCP connection and is answered in JSON lines. net_harness_run starts the
 * simulation, prints its ports and offers a line first to race_command, then to
 * simulation_command. The endpoint reaches the harness through callbacks that share one
 * tNetHarness: a UDP socket, a clock moved by the frame command and a byte generator with a fixed
 * start, so time and tokens follow the driver. A race host or race client command has to succeed
 * before frame has a session to advance.
 */
#include "net/net_harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/cars.h"
#include "base/control_ring.h"
#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/random.h"
#include "base/settings.h"
#include "core/control_tick.h"
#include "core/lap_progress.h"
#include "core/moving_sections.h"
#include "net/client_lobby.h"
#include "net/client_race.h"
#include "net/client_session.h"
#include "net/host_lobby.h"
#include "net/host_race.h"
#include "net/host_session.h"
#include "net/net.h"
#include "net/net_endpoint.h"
#include "net/net_legacy.h"
#include "net/net_sim.h"
#include "net/net_wire.h"

namespace {

// The start value must not be 0: the xorshift steps in net_harness_random_bytes map 0 to 0, and
// all bytes would then be 0.
constexpr uint64_t HARNESS_SEED = 0x5A4E544852414345ull;  // fixed: every run draws the same tokens
// Limits the wait for the driver to connect and for each byte of a command, so a driver that dies
// or falls silent ends the process instead of leaving it behind.
constexpr int WAIT_MS = 10000;
// A reply starts out as this text. A command that knows its line but refuses the numbers or the
// role leaves it in place, so an unknown command and a refused one can look the same to the
// driver.
const char* const DEFAULT_REPLY = "{\"error\":\"invalid command or range\"}\n";

// ROLE_NONE is 0, so a zeroed harness starts without a role. The other two are set after the whole
// session has been built.
enum { ROLE_NONE = 0, ROLE_HOST = 1, ROLE_CLIENT = 2 };

}  // namespace

// Plain data that is valid when zeroed. The endpoint's callbacks keep its address as their user
// pointer, so it must stay in place until destroy_race has run.
struct tNetHarness {
  int iUdp;
  // The one UDP destination of all endpoint traffic. Which node a datagram is meant for stands in
  // its harness header, not in this address.
  sockaddr_in peer;
  // 0 for the host, 1 to 7 for a client. The same number serves as the port in a tNetAddress, so
  // the endpoint tells nodes apart by it.
  int iInstance;
  int iRole;
  // Set for a host: the lobby must hold exactly this many players before loading begins.
  int iPlayers;
  uint64_t ullClock, ullClockBefore;
  uint64_t ullRandom;
  // Payload bytes without the harness header. Sent bytes are counted after stripping, so a
  // suppressed message does not appear in them.
  uint64_t ullSent, ullReceived;
  // Indexed by the receiver's instance number; 1 takes the own-car messages out of data frames
  // sent to that node.
  uint8_t aucSuppress[8];
  bool bRaceStarted;
  // Unspent race time in units of 1/36 ms: elapsed milliseconds times 36, where 1000 units pay for
  // one tick.
  uint64_t ullAccumulator;
  // The two Sent flags are set once the lobby call succeeds, so a refused call is tried again in
  // the next frame. bAbility is a request that the next local step uses up.
  bool bReadySent, bLoadedSent, bAbility;
  tNetEndpoint* pEndpoint;
  // Belongs to the endpoint and goes with it, so destroy_race just clears the pointer.
  tNetConnection* pConnection;
  tNetHostSession* pHostSession;
  tNetHostLobby* pHostLobby;
  tNetHostRace* pHostRace;
  tNetClientSession* pClientSession;
  tNetClientLobby* pClientLobby;
  tNetClient* pClientRace;
  // The simulation commands' inputs and the drain's counters.
  int16_t anSteer[16];
  // Upper half of a car's control word, with anSteer as the lower half. Both hold their value from
  // step to step until another input command replaces them.
  uint16_t ausFlags[16];
  // Ticks run by the step command; the race session's own frames are not counted here.
  uint32_t uiTicks;
  uint32_t uiPackets;
  uint32_t uiHash;
};

// ---- the loopback transport ----

int net_harness_strip_own_cars(const uint8_t* f, int length, uint8_t* out) {
  // Copies the messages other than own-car states to out, which must have room for length bytes,
  // and returns the shortened length or -1 for a frame whose parts do not add up. Example: 22
  // header bytes, an own-car message of 6 + 100 and another of 6 + 10 make 144 bytes; 38 remain,
  // with a count of 1.
  if (!f || !out || length < NET_FRAME_HEADER) return -1;
  const int count = f[21];
  if (count == 0) return length == NET_FRAME_HEADER ? length : -1;
  std::memcpy(out, f, NET_FRAME_HEADER);
  int at = NET_FRAME_HEADER, written = NET_FRAME_HEADER, kept = 0;
  for (int i = 0; i < count; ++i) {
    // The header has to fit before its length field is read, and the whole message has to fit
    // before it is copied, so a wrong length cannot lead past the end of the frame.
    if (at + NET_MESSAGE_HEADER > length) return -1;
    const int size = NET_MESSAGE_HEADER + net_get_u16(f + at + 2);
    if (at + size > length) return -1;
    if (f[at] != NET_MSG_OWN_CARS) {
      std::memmove(out + written, f + at, static_cast<size_t>(size));
      written += size;
      ++kept;
    }
    at += size;
  }
  // Bytes left over after the last counted message make the frame invalid.
  if (at != length) return -1;
  // Just the count changes. Sequence, acknowledgements and token are copied as they were, so the
  // receiver sees no gap in the frame sequence where a message was taken out.
  out[21] = static_cast<uint8_t>(kept);
  return written;
}

// The endpoint's send operation. It returns the length it was given even when the stripped
// datagram was shorter, so the endpoint sees a complete send; -1 means refused or failed.
int net_harness_loopback_send(void* user, const tNetAddress* address, const uint8_t* bytes, int length) {
  auto* h = static_cast<tNetHarness*>(user);
  if (!h || !address || !bytes || length < 1 || length > NET_MAX_DATAGRAM) return -1;
  const int receiver = address->usPort;
  // Besides turning away unknown nodes and sends to itself, the limit of 7 keeps the index into
  // aucSuppress within its eight entries.
  if (receiver > 7 || receiver == h->iInstance) return -1;
  uint8_t datagram[NET_HARNESS_HEADER + NET_MAX_DATAGRAM];
  int n = length;
  // Stripping applies to data frames alone; relay frames and raw datagrams pass unchanged. The
  // length is tested first because the magic and the count in byte 21 are read from the datagram.
  if (h->aucSuppress[receiver] && length > 21 && net_get_u32(bytes) == NET_FRAME_MAGIC) {
    n = net_harness_strip_own_cars(bytes, length, datagram + NET_HARNESS_HEADER);
    if (n < 0) return -1;
  } else {
    std::memcpy(datagram + NET_HARNESS_HEADER, bytes, static_cast<size_t>(length));
  }
  // Two mark bytes, then sender and receiver. net_harness_loopback_recv checks all four, so both
  // sides must change together.
  datagram[0] = 'R';
  datagram[1] = 'H';
  datagram[2] = static_cast<uint8_t>(h->iInstance);
  datagram[3] = static_cast<uint8_t>(receiver);
  const ssize_t sent = sendto(h->iUdp, datagram, static_cast<size_t>(NET_HARNESS_HEADER + n), 0,
                              reinterpret_cast<const sockaddr*>(&h->peer), sizeof h->peer);
  if (sent != NET_HARNESS_HEADER + n) return -1;
  h->ullSent += static_cast<uint64_t>(n);
  return length;
}

// The endpoint's receive operation: the payload length, 0 when nothing is waiting, or -1 for a
// socket error or a datagram that is not for this node. A refused datagram has already left the
// socket.
int net_harness_loopback_recv(void* user, tNetAddress* address, uint8_t* buffer, int capacity) {
  auto* h = static_cast<tNetHarness*>(user);
  if (!h || !address || !buffer || capacity <= 0) return 0;
  uint8_t datagram[NET_HARNESS_HEADER + NET_MAX_DATAGRAM];
  // Must not block: the node runs on one thread, which also has to answer the driver.
  const ssize_t n = recv(h->iUdp, datagram, sizeof datagram, MSG_DONTWAIT);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  if (n <= NET_HARNESS_HEADER || datagram[0] != 'R' || datagram[1] != 'H' || datagram[2] >= 8 ||
      datagram[3] != h->iInstance)
    return -1;
  const int payload = static_cast<int>(n) - NET_HARNESS_HEADER;
  if (payload > capacity) return -1;
  std::memcpy(buffer, datagram + NET_HARNESS_HEADER, static_cast<size_t>(payload));
  h->ullReceived += static_cast<uint64_t>(payload);
  std::memset(address, 0, sizeof *address);
  address->aAddress[0] = 127;
  address->aAddress[3] = 1;
  address->ucFamily = 4;
  address->usPort = datagram[2];
  return payload;
}

// Time stands still between frame commands, so the endpoint's resends and time-outs depend on the
// times the driver sends and not on how fast the process runs.
uint64_t net_harness_clock(void* user) {
  auto* h = static_cast<tNetHarness*>(user);
  return h ? h->ullClock : 0;
}

// One 64-bit xorshift step per byte, of which bits 24 to 31 are handed out. Session tokens and
// path-check nonces draw from the same state, so an added draw anywhere shifts the values that
// follow.
bool net_harness_random_bytes(void* user, uint8_t* out, int count) {
  auto* h = static_cast<tNetHarness*>(user);
  if (!h || !out || count < 1) return false;
  for (int i = 0; i < count; ++i) {
    uint64_t x = h->ullRandom;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    h->ullRandom = x;
    out[i] = static_cast<uint8_t>(x >> 24);
  }
  return true;
}

namespace {

// ---- parsing ----

bool whole_number(const char* text, long lo, long hi, long* out) {
  // On failure *out keeps its value. Null and empty text are refused, and so is a number too large
  // for long, through errno.
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno || *end || v < lo || v > hi) return false;
  // strtol skips leading spaces, so " 80" would get this far. Digits are required throughout,
  // apart from one sign in front.
  for (const char* p = text; *p; ++p)
    if ((*p < '0' || *p > '9') && !(p == text && (*p == '-' || *p == '+'))) return false;
  *out = v;
  return true;
}

bool int_range(long v, long lo, long hi) { return v >= lo && v <= hi; }

// A command with numbers: the line starts with the words and the numbers,
// whatever follows the last number is ignored.
template <typename... T>
bool scan(const char* line, const char* format, int expected, T*... values) {
  // Matches when all the numbers were read, so a line with too few falls through to the later
  // patterns. A space in the format also matches no space at all: "step5" is read as "step 5".
  return std::sscanf(line, format, values...) == expected;
}

// ---- the race session ----

void destroy_race(tNetHarness* h) {
  // Tears down in the reverse order of creation, because the later objects were built on the
  // earlier ones. It also runs after a creation that stopped halfway and at the end without a
  // session, so the destroy calls must accept null.
  NetClientDestroy(h->pClientRace);
  NetHostRaceDestroy(h->pHostRace);
  NetClientLobbyDestroy(h->pClientLobby);
  NetClientSessionDestroy(h->pClientSession);
  NetHostLobbyDestroy(h->pHostLobby);
  NetHostSessionDestroy(h->pHostSession);
  NetEndpointDestroy(h->pEndpoint);
  h->pClientRace = nullptr;
  h->pHostRace = nullptr;
  h->pClientLobby = nullptr;
  h->pClientSession = nullptr;
  h->pHostLobby = nullptr;
  h->pHostSession = nullptr;
  h->pEndpoint = nullptr;
  h->pConnection = nullptr;
  h->iRole = ROLE_NONE;
}

void set_peer(tNetHarness* h, int port) {
  std::memset(&h->peer, 0, sizeof h->peer);
  h->peer.sin_family = AF_INET;
  h->peer.sin_port = htons(static_cast<uint16_t>(port));
  h->peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
}

bool make_endpoint(tNetHarness* h) {
  // The endpoint holds the operations by value, so this local may go out of scope; the harness
  // behind pUser may not.
  tNetTransportOps ops;
  ops.pUser = h;
  ops.send = net_harness_loopback_send;
  ops.recv = net_harness_loopback_recv;
  ops.now_ms = net_harness_clock;
  h->pEndpoint = NetEndpointCreate(&ops);
  if (!h->pEndpoint) return false;
  // Replaces the system generator, so that the nonces of the path checks repeat from run to run as
  // well.
  NetEndpointSetRandom(h->pEndpoint, net_harness_random_bytes, h);
  return true;
}

tRaceSettings host_settings(int players) {
  tRaceSettings s;
  // Fields not named below stay 0.
  std::memset(&s, 0, sizeof s);
  s.usVersion = 1;
  // host_frame has this rate written into its arithmetic as 36; the two must change together.
  s.usTickRate = 36;
  s.ucSnapshotInterval = 2;
  s.ucMaxPlayers = static_cast<uint8_t>(players);
  s.ucOptionByte2 = 1;
  s.iTrackNumber = 7;
  s.iGameType = 0;
  s.iGearbox = 1;
  // The 16 racers and the seed 12345 below repeat what net_harness_run passes to
  // NetSimHeadlessInit, so the settings sent to clients describe the world the host has loaded.
  s.iRacers = 16;
  s.iDamageMode = 1;
  s.uiSeed = 12345;
  // A fixed number, not computed from the track. The client sends back the value it received, so
  // the two agree whatever track was loaded.
  s.uiTrackCrc = 0xE8A10001u;
  std::snprintf(s.szSessionName, sizeof s.szSessionName, "e8-s1-harness");
  return s;
}

bool become_host(tNetHarness* h, int port, int players) {
  set_peer(h, port);
  h->iInstance = 0;
  const tRaceSettings settings = host_settings(players);
  // The settings are checked before anything is created. From here on a failed step leaves the
  // later pointers null, and the single test of pHostRace below catches it.
  bool ok = RaceSettingsValidate(&settings) && make_endpoint(h);
  if (ok) h->pHostSession = NetHostSessionCreate(h->pEndpoint, players, net_harness_random_bytes, h);
  ok = ok && h->pHostSession && NetHostSessionSetSettings(h->pHostSession, &settings);
  if (ok) h->pHostLobby = NetHostLobbyCreate(h->pHostSession);
  if (ok && h->pHostLobby) h->pHostRace = NetHostRaceCreate(h->pHostSession, h->pHostLobby);
  if (!ok || !h->pHostRace) {
    // Clears the role too, so the driver may try another race command after a failure.
    destroy_race(h);
    return false;
  }
  h->iRole = ROLE_HOST;
  h->iPlayers = players;
  net_mode = NET_MODE_MODERN;
  // Starts the legacy counters afresh, so the status line reports calls made since the session
  // began and not those of the simulation's start.
  net_legacy_reset_counters();
  return true;
}

bool become_client(tNetHarness* h, int port, int instance) {
  set_peer(h, port);
  h->iInstance = instance;
  bool ok = make_endpoint(h);
  if (ok) {
    tNetAddress host;
    std::memset(&host, 0, sizeof host);
    host.aAddress[0] = 127;
    host.aAddress[3] = 1;
    host.ucFamily = 4;
    // Port 0 names the host, because become_host takes instance 0.
    host.usPort = 0;
    // Token and generation start at 0; the host's accept supplies the token later.
    h->pConnection = NetConnectionCreate(h->pEndpoint, &host, 0, 0);
  }
  char name[16];
  std::snprintf(name, sizeof name, "Client%d", instance);
  if (h->pConnection) h->pClientSession = NetClientSessionCreate(h->pConnection, 1, 1, name);
  if (h->pClientSession) h->pClientLobby = NetClientLobbyCreate(h->pClientSession);
  if (h->pClientLobby) h->pClientRace = NetClientCreate(h->pClientSession, h->pClientLobby);
  // The join is asked for after all the client's objects exist. If one could not be created, the
  // first test ends the condition and the session is not touched.
  if (!h->pClientRace || !NetClientSessionJoin(h->pClientSession)) {
    destroy_race(h);
    return false;
  }
  h->iRole = ROLE_CLIENT;
  net_mode = NET_MODE_MODERN;
  net_legacy_reset_counters();
  return true;
}

// ---- status lines ----

const char* flag(bool b) { return b ? "true" : "false"; }

void json_text(std::string& out, const char* text) {
  out += '"';
  for (const char* p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// The reply to frame, race_stats and, with a role, stats. The fields differ by role, so a driver
// should read the role first.
std::string status_line(const tNetHarness* h) {
  char line[NET_HARNESS_REPLY];
  const int legacy_calls = net_legacy_call_count();
  const int legacy_violations = net_legacy_violation_count();
  if (h->iRole == ROLE_HOST) {
    uint32_t full = 0, delta = 0;
    uint64_t bytes = 0;
    for (int slot = 0; slot < 16; ++slot) {
      tNetHostPeerStats s;
      // Slots without figures are skipped; the totals cover all peers together.
      if (!NetHostRacePeerStats(h->pHostRace, slot, &s)) continue;
      full += s.uiFullSnapshots;
      delta += s.uiDeltaSnapshots;
      bytes += s.ullSnapshotBytes;
    }
    int finishers = 0, human_finishers = 0;
    NetHostRaceResults(h->pHostRace, &finishers, &human_finishers);
    const int frame = NetHostRaceFrame(h->pHostRace);
    // NetHostRaceFrame gives the frame that will be stepped next, so the tick shown is one less,
    // the last one finished: 40 when it returns 41. Before the race it is 0.
    std::snprintf(line, sizeof line,
                  "{\"role\":\"host\",\"running\":%s,\"tick\":%u,\"game_frame\":%d,\"players\":%d,\"released\":%s,"
                  "\"paused\":%d,\"race_state\":%d,\"finishers\":%d,\"human_finishers\":%d,\"full_snapshots\":%u,"
                  "\"delta_snapshots\":%u,\"snapshot_bytes\":%llu,\"wire_bytes_sent\":%llu,\"wire_bytes_received\":%llu,"
                  "\"legacy_calls\":%d,\"legacy_violations\":%d}\n",
                  flag(h->bRaceStarted), h->bRaceStarted ? static_cast<unsigned>(frame - 1) : 0u, race_tick_count,
                  NetHostLobbyOccupiedCount(h->pHostLobby), flag(NetHostLobbyStarted(h->pHostLobby)),
                  NetHostRaceIsPaused(h->pHostRace), NetHostRacePhase(h->pHostRace), finishers, human_finishers, full,
                  delta, static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(h->ullSent),
                  static_cast<unsigned long long>(h->ullReceived), legacy_calls, legacy_violations);
    return line;
  }
  if (h->iRole == ROLE_CLIENT) {
    tNetClientStats s;
    std::memset(&s, 0, sizeof s);
    NetClientStats(h->pClientRace, &s);
    uint8_t cars[2];
    const int count = NetClientLocalCars(h->pClientRace, cars);
    std::snprintf(
        line, sizeof line,
        "{\"role\":\"client\",\"running\":%s,\"tick\":%d,\"game_frame\":%d,\"join_state\":%d,"
        "\"refusal\":%d,\"generation\":%u,\"group_count\":%d,\"cars\":[%u,%u],\"snapshots\":%u,\"corrections\":%u,"
        "\"deferred\":%u,\"replay_depth\":%d,\"replay_ticks\":%u,\"replay_ms_total\":%.9g,"
        "\"replay_ms_worst\":%.9g,\"prediction_mode\":%d,\"prediction_transitions\":%d,"
        "\"time_degraded_ms\":%u,\"rejected_messages\":%u,\"rtt_ms\":%.9g,\"recovery\":%d,"
        "\"wire_bytes_sent\":%llu,\"wire_bytes_received\":%llu,\"legacy_calls\":%d,\"legacy_violations\":%d,"
        "\"status\":",
        flag(h->bRaceStarted), NetClientFrame(h->pClientRace), race_tick_count,
        NetClientSessionState(h->pClientSession), NetClientSessionRefusal(h->pClientSession),
        NetClientSessionGeneration(h->pClientSession), count, cars[0], cars[1], s.uiSnapshots, s.uiCorrections,
        s.uiDeferred, s.iReplayDepth, s.uiReplayTicks, static_cast<double>(s.fReplayMsTotal),
        static_cast<double>(s.fReplayMsWorst), s.iMode, s.iTransitions, s.uiDelayedMs, s.uiRejected,
        static_cast<double>(s.fRttMs), NetClientResyncState(h->pClientRace),
        static_cast<unsigned long long>(h->ullSent), static_cast<unsigned long long>(h->ullReceived), legacy_calls,
        legacy_violations);
    // The status text is added after the formatted part because it needs escaping, and so that its
    // length does not count against the buffer.
    std::string out = line;
    json_text(out, NetClientStatusText(h->pClientRace));
    out += "}\n";
    return out;
  }
  return "{\"role\":\"none\",\"running\":false}\n";
}

// ---- one frame of the session ----

bool host_frame(tNetHarness* h, uint64_t d) {
  // The pump comes first, so that session and lobby work on messages that arrived in this frame.
  // false means that the race could not start or a step failed.
  NetEndpointPump(h->pEndpoint);
  NetHostSessionUpdate(h->pHostSession);
  NetHostLobbyUpdate(h->pHostLobby);
  if (!h->bRaceStarted && !h->pHostLobby->bLoading && NetHostLobbyOccupiedCount(h->pHostLobby) == h->iPlayers &&
      NetHostLobbyAllReady(h->pHostLobby))
    NetHostLobbyBeginLoading(h->pHostLobby, 5000);
  // The second update lets the lobby act on a loading phase begun just above without waiting for
  // the next frame command.
  NetHostLobbyUpdate(h->pHostLobby);
  if (NetHostLobbyStarted(h->pHostLobby) && !h->bRaceStarted) {
    if (!NetHostRaceStart(h->pHostRace)) return false;
    h->bRaceStarted = true;
    h->ullAccumulator = 0;
    // Time spent in the lobby must not become race time. With a frame 500 ms after the last one,
    // the race would otherwise begin with 18 ticks at once.
    d = 0;
  }
  NetHostRaceUpdate(h->pHostRace);
  // Paused time is not saved up, so a resumed race goes on without catching up.
  if (h->bRaceStarted && !NetHostRaceIsPaused(h->pHostRace) && NetHostRacePhase(h->pHostRace) != NET_RACE_PHASE_OVER) {
    // Whole numbers keep the rate exact. 100 ms add 3600 units: 3 ticks, 600 left. The next 100 ms
    // make 4200: 4 ticks, 200 left. A full second comes to 36 ticks, however it is divided into
    // frames.
    h->ullAccumulator += d * 36;
    while (h->ullAccumulator >= 1000) {
      h->ullAccumulator -= 1000;
      if (!NetHostRaceStep(h->pHostRace, NetHostRaceFrame(h->pHostRace))) return false;
    }
  }
  return true;
}

// false: the frame failed; *reply_now: the status line ends the frame early.
bool client_frame(tNetHarness* h, bool* reply_now) {
  NetEndpointPump(h->pEndpoint);
  NetClientSessionUpdate(h->pClientSession);
  tRaceSettings settings;
  // Readiness needs the host's settings, since the track checksum is sent back with it.
  if (!h->bReadySent && NetClientSessionState(h->pClientSession) == NET_CLIENT_JOINED &&
      NetClientSessionGetSettings(h->pClientSession, &settings) &&
      NetClientLobbySetReady(h->pClientLobby, 1, settings.uiTrackCrc))
    h->bReadySent = true;
  uint32_t value = 0;
  if (!h->bLoadedSent && NetClientLobbyLoadingValue(h->pClientLobby, &value) && NetClientLobbySendLoaded(h->pClientLobby))
    h->bLoadedSent = true;
  if (!h->bRaceStarted) {
    // Until the start value arrives the client neither updates its race clock nor steps, and the
    // frame still counts as done.
    if (!NetClientLobbyStartValue(h->pClientLobby, &value)) {
      *reply_now = true;
      return true;
    }
    if (!NetClientStart(h->pClientRace)) return false;
    h->bRaceStarted = true;
  }
  NetClientUpdateClock(h->pClientRace);
  // Asked again after each step, so one frame command can run several local steps when the clock
  // has moved far.
  while (NetClientFramesDue(h->pClientRace) >= 1) {
    const int f = NetClientFrame(h->pClientRace);
    uint8_t cars[2];
    const int count = NetClientLocalCars(h->pClientRace, cars);
    // words below has room for two cars.
    if (count != 1 && count != 2) return false;
    // The inputs depend on the frame number alone, so runs repeat them. Flag 0x2 replaces 0x1
    // while the remainder is 90 to 95, six frames in 120: from frame 89 for the first car and from
    // frame 58 for the second. The added 120 keeps the remainder positive for negative frames: f =
    // -5 gives 116.
    const int r1 = ((f + 1) % 120 + 120) % 120, r2 = ((f + 32) % 120 + 120) % 120;
    uint32_t flags1 = r1 >= 90 && r1 <= 95 ? 0x2 : 0x1;
    // Goes into a single step of the first car and is then cleared, even if that step fails.
    if (h->bAbility) {
      flags1 |= 0x20;
      h->bAbility = false;
    }
    const uint32_t flags2 = r2 >= 90 && r2 <= 95 ? 0x2 : 0x1;
    // Flags sit in the upper 16 bits; the lower half, the steering, stays 0.
    const uint32_t words[2] = {flags1 << 16, flags2 << 16};
    if (!NetClientStepLocal(h->pClientRace, words)) {
      // A rollback that could not be done asks for a stage; the race goes
      // on from it.
      if (NetClientResyncState(h->pClientRace)) break;
      return false;
    }
  }
  return true;
}

// ---- the commands of our own tests ----

uint32_t fnv1a(const uint8_t* p, size_t n, uint32_t h = 0x811C9DC5u) {
  // 32-bit FNV-1a. Passing an earlier result as h continues that hash, so two buffers in a row
  // give the same value as their joined bytes.
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x01000193u;
  return h;
}

// The car states of a confirmed frame: per car the hash of its core and
// the hash of its whole state (0 where this node does not know it).
std::string confirmed_reply(tNetHarness* h, const char* line) {
  int frame = 0;
  // With a number, that frame is looked up; the bare word takes the newest snapshot. Other text
  // behind the word gets the default reply.
  const bool given = scan(line, "confirmed %d", 1, &frame);
  if (!given && std::strcmp(line, "confirmed") != 0) return DEFAULT_REPLY;
  tNetSimSnapshot s;
  tNetSimCarTail tails[16];
  bool have_tail[16] = {};
  if (h->iRole == ROLE_HOST) {
    if (!given) frame = h->pHostRace->iNewestSnapshotFrame;
    bool found = false;
    for (const tNetHostSnapshotSlot& slot : h->pHostRace->aHistory)
      if (slot.ucValid && slot.snapshot.iFrame == frame) {
        s = slot.snapshot;
        std::memcpy(tails, slot.aTails, sizeof tails);
        // The host simulates all the cars, so the full state is known for each of them.
        for (bool& b : have_tail) b = true;
        found = true;
      }
    if (!found) return "{\"error\":\"no such frame\"}\n";
  } else if (h->iRole == ROLE_CLIENT) {
    if (!given) frame = h->pClientRace->iNewestSnapshot;
    tNetSimCarTail own[2];
    // Both parts of the frame must still be held: the snapshot for the cores and the client's own
    // cars for the tails.
    if (!NetClientSnapshotAt(h->pClientRace, frame, &s) || !NetClientOwnCarsAt(h->pClientRace, frame, own))
      return "{\"error\":\"no such frame\"}\n";
    for (int i = 0; i < h->pClientRace->nGroup; ++i) {
      // own is ordered by the client's group and tails by car number, so abyGroup translates
      // between them.
      tails[h->pClientRace->abyGroup[i]] = own[i];
      have_tail[h->pClientRace->abyGroup[i]] = true;
    }
  } else {
    return DEFAULT_REPLY;
  }
  std::string out = "{\"frame\":" + std::to_string(frame) + ",\"cores\":[";
  std::string states = "],\"states\":[";
  for (int i = 0; i < s.ucCars; ++i) {
    uint8_t wire[NET_SIM_CAR_STATE_SIZE];
    // Hashes are taken over the wire form, not the structs, so padding cannot make equal states
    // differ between nodes. The tail is written right behind the core, and the second hash covers
    // both.
    NetSimWriteCore(&s.aCores[i], wire);
    if (i) {
      out += ',';
      states += ',';
    }
    out += std::to_string(fnv1a(wire, NET_SIM_CAR_CORE_SIZE));
    if (have_tail[i]) {
      NetSimWriteTail(&tails[i], wire + NET_SIM_CAR_CORE_SIZE);
      states += std::to_string(fnv1a(wire, NET_SIM_CAR_STATE_SIZE));
    } else {
      states += '0';
    }
  }
  return out + states + "]}\n";
}

// The race results as this node knows them: per car the completed laps
// (0 before the first lap is done), whether it is out, its finishing place
// (255 while racing) and its takedowns; the final counts once ready.
std::string results_reply(tNetHarness* h) {
  // Host and client fill the same layout from different sources, the host from the simulation's
  // cars and the client from the race events it has received, so a driver can compare the two
  // replies directly.
  std::string out = "{\"cars\":[";
  int ready = 0, finished = 0, players = 0;
  if (h->iRole == ROLE_HOST) {
    ready = NetHostRaceResults(h->pHostRace, &finished, &players);
    for (int i = 0; i < numcars && i < 16; ++i) {
      const tCar& c = Car[i];
      char item[64];
      // A laps_done of 1 is written as 0 and 2 as 2. A car that is out with no lives left keeps
      // place 255, as eliminated cars do on the client.
      std::snprintf(item, sizeof item, "%s[%d,%d,%d,%d]", i ? "," : "", c.laps_done >= 2 ? c.laps_done : 0,
                    out_flags[i] ? 1 : 0, out_flags[i] && c.lives > 0 ? c.race_position : 255, c.kills);
      out += item;
    }
  } else if (h->iRole == ROLE_CLIENT) {
    tNetClient* c = h->pClientRace;
    // What the next local step applies first: the stream the newest
    // snapshot covers.
    NetClientApplyCoveredEvents(c);
    // Asked after the covered events were applied, so the counts and the per-car values below
    // describe the same moment.
    ready = NetClientResults(c, &finished, &players);
    for (int i = 0; i < numcars && i < 16; ++i) {
      char item[64];
      std::snprintf(item, sizeof item, "%s[%d,%d,%d,%d]", i ? "," : "", c->aucLapEvent[i] ? c->aucLapCount[i] : 0,
                    c->aucOut[i], c->aucOut[i] && !c->aucEliminated[i] ? c->aucFinish[i] : 255,
                    c->aucTakedownEvent[i] ? c->aucTakedowns[i] : 0);
      out += item;
    }
  } else {
    return DEFAULT_REPLY;
  }
  char tail[96];
  std::snprintf(tail, sizeof tail, "],\"ready\":%s,\"out\":%d,\"players\":%d}\n", flag(ready != 0), finished, players);
  return out + tail;
}

// ---- commands ----

bool race_command(tNetHarness* h, const char* line, std::string& reply) {
  // Returns true when the line is one of its commands, even if the numbers or the role are
  // refused; reply then keeps the default error. false hands the line on to simulation_command.
  int a = 0, b = 0, c = 0;
  unsigned long long t = 0;
  float x = 0, y = 0, z = 0;
  if (scan(line, "race host %d %d %d", 3, &a, &b, &c)) {
    // The second number must be 0, the host's fixed instance. A node that has a role is refused,
    // so one process serves one session.
    if (!int_range(a, 1, 65535) || b != 0 || !int_range(c, 1, 16) || h->iRole != ROLE_NONE) return true;
    reply = std::string("{\"ok\":") + flag(become_host(h, a, c)) + "}\n";
    return true;
  }
  if (scan(line, "race client %d %d", 2, &a, &b)) {
    if (!int_range(a, 1, 65535) || !int_range(b, 1, 7) || h->iRole != ROLE_NONE) return true;
    reply = std::string("{\"ok\":") + flag(become_client(h, a, b)) + "}\n";
    return true;
  }
  // The digit is tested first because %llu also takes a minus sign and would turn "frame -1" into
  // a huge time.
  if (std::strncmp(line, "frame ", 6) == 0 && line[6] >= '0' && line[6] <= '9' && scan(line, "frame %llu", 1, &t)) {
    if (h->iRole == ROLE_NONE) return true;
    // The clock may stand still but not run back. An equal time gives d = 0, which handles traffic
    // without adding race time.
    if (t < h->ullClock) {
      reply = "{\"error\":\"race frame failed\"}\n";
      return true;
    }
    const uint64_t d = t - h->ullClock;
    h->ullClockBefore = h->ullClock;
    h->ullClock = t;
    bool ok, early = false;
    if (h->iRole == ROLE_HOST)
      ok = host_frame(h, d);
    else
      ok = client_frame(h, &early);
    reply = ok ? status_line(h) : "{\"error\":\"race frame failed\"}\n";
    return true;
  }
  // Plain stats is taken here while a session exists; otherwise it falls through to the packet
  // statistics in simulation_command.
  if (std::strcmp(line, "race_stats") == 0 || (std::strcmp(line, "stats") == 0 && h->iRole != ROLE_NONE)) {
    reply = status_line(h);
    return true;
  }
  if (scan(line, "disturb_engine %d %f", 2, &a, &x)) {
    // %f also reads "nan" and "inf", which would spread through the simulation once added to a
    // car.
    const bool ok = int_range(a, 0, numcars - 1) && std::isfinite(x);
    // Changes this node's car and tells nobody, which makes its state depart from the other nodes'
    // on purpose. The two commands below work the same way.
    if (ok) Car[a].base_speed += x;
    reply = ok ? "{\"ok\":true}\n" : "{\"error\":\"invalid engine disturbance\"}\n";
    return true;
  }
  if (scan(line, "disturb_lap_time %d %f", 2, &a, &x)) {
    const bool ok = int_range(a, 0, numcars - 1) && std::isfinite(x);
    if (ok) Car[a].lap_time += x;
    reply = ok ? "{\"ok\":true}\n" : "{\"error\":\"invalid lap-time disturbance\"}\n";
    return true;
  }
  if (scan(line, "disturb %d %f %f %f", 4, &a, &x, &y, &z)) {
    const bool ok = int_range(a, 0, numcars - 1) && std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
    if (ok) {
      Car[a].pos[0] += x;
      Car[a].pos[1] += y;
      Car[a].pos[2] += z;
    }
    reply = ok ? "{\"ok\":true}\n" : "{\"error\":\"invalid car disturbance\"}\n";
    return true;
  }
  if (scan(line, "pause %d", 1, &a)) {
    if (h->iRole != ROLE_HOST) return true;
    reply = std::string("{\"ok\":") + flag(NetHostRacePause(h->pHostRace, a != 0) != 0) + "}\n";
    return true;
  }
  if (scan(line, "strategy %d %d", 2, &a, &b)) {
    if (h->iRole != ROLE_CLIENT) return true;
    // A negative target means everyone, and the strategy is cut to its low byte.
    const bool ok = NetClientLobbySendStrategy(h->pClientLobby, a < 0 ? NET_TO_ALL : a, b & 0xFF);
    reply = std::string("{\"ok\":") + flag(ok) + "}\n";
    return true;
  }
  if (std::strcmp(line, "ability") == 0) {
    if (h->iRole != ROLE_CLIENT) return true;
    h->bAbility = true;
    reply = "{\"ok\":true}\n";
    return true;
  }
  if (scan(line, "suppress_own_car_state %d %d", 2, &a, &b)) {
    if (h->iRole != ROLE_HOST) return true;
    const bool ok = int_range(a, 1, 7) && (b == 0 || b == 1);
    if (ok) h->aucSuppress[a] = static_cast<uint8_t>(b);
    reply = ok ? "{\"ok\":true}\n" : "{\"error\":\"invalid suppression target\"}\n";
    return true;
  }
  if (std::strcmp(line, "rejoin") == 0) {
    if (h->iRole != ROLE_CLIENT) return true;
    tNetAddress host;
    NetConnectionGetPeer(h->pConnection, &host);
    // The new connection keeps the session's token and takes the next generation, which wraps from
    // 255 to 0.
    tNetConnection* fresh =
        NetConnectionCreate(h->pEndpoint, &host, NetClientSessionToken(h->pClientSession),
                            static_cast<uint8_t>(NetClientSessionGeneration(h->pClientSession) + 1));
    // The old connection is removed after the race has moved to the new one. If the rejoin fails,
    // the new one goes and the session carries on over the old.
    if (fresh && NetClientRejoin(h->pClientRace, fresh)) {
      NetConnectionRemove(h->pEndpoint, h->pConnection);
      h->pConnection = fresh;
      reply = "{\"ok\":true}\n";
    } else {
      if (fresh) NetConnectionRemove(h->pEndpoint, fresh);
      reply = "{\"error\":\"rejoin failed\"}\n";
    }
    return true;
  }
  // The tenth character must end the word, so a longer word with the same beginning is not taken.
  if (std::strncmp(line, "confirmed", 9) == 0 && (line[9] == 0 || line[9] == ' ')) {
    reply = confirmed_reply(h, line);
    return true;
  }
  if (std::strcmp(line, "results") == 0) {
    reply = results_reply(h);
    return true;
  }
  return false;
}

// Drains the UDP socket: every datagram is counted and hashed. With a
// wanted count it waits up to 1 s for each missing one.
bool drain(tNetHarness* h, int wanted, uint32_t* got) {
  // Reads until the socket is empty, even past the wanted count; false means a socket error or too
  // few datagrams. It uses the endpoint's own socket, so what it reads during a race no longer
  // reaches the endpoint.
  uint32_t n = 0;
  uint8_t buffer[NET_MAX_DATAGRAM];
  for (;;) {
    ssize_t r = recv(h->iUdp, buffer, sizeof buffer, MSG_DONTWAIT);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (static_cast<int>(n) >= wanted) break;
      pollfd p = {h->iUdp, POLLIN, 0};
      // The second starts again for each wait, so a drain of 5 with nothing arriving gives up
      // after one second, not five.
      if (poll(&p, 1, 1000) <= 0) break;
      continue;
    }
    if (r < 0) {
      if (got) *got = n;
      return false;
    }
    ++n;
    ++h->uiPackets;
    // The hash runs on across datagrams and depends on their order. It does not show where one
    // ends and the next begins; uiPackets tells such cases apart.
    h->uiHash = fnv1a(buffer, static_cast<size_t>(r), h->uiHash);
  }
  if (got) *got = n;
  return static_cast<int>(n) >= wanted;
}

// Commands that work on the simulation directly, with or without a session. As in race_command, a
// refused number returns true and leaves the default reply.
bool simulation_command(tNetHarness* h, const char* line, std::string& reply) {
  char out[NET_HARNESS_REPLY];
  int a = 0, b = 0, c = 0;
  if (scan(line, "step %d", 1, &a)) {
    if (!int_range(a, 0, 10000)) return true;
    for (int i = 0; i < a; ++i) {
      // Emptied before each tick, so a long run of steps does not let datagrams pile up in the
      // socket.
      drain(h, 0, nullptr);
      uint32_t words[16];
      // Steering passes through uint16_t so that its sign does not spread into the flags: steering
      // -1 with flags 2 gives 0x0002FFFF.
      for (int k = 0; k < 16; ++k) words[k] = static_cast<uint32_t>(h->ausFlags[k]) << 16 | static_cast<uint16_t>(h->anSteer[k]);
      NetSimStep(words, numcars < 16 ? numcars : 16);
      ++h->uiTicks;
    }
    // Derived from the tick count rather than added up, so rounding does not build up: 1 tick
    // shows 27 ms and 36 ticks show 1000 ms.
    std::snprintf(out, sizeof out, "{\"tick\":%u,\"now_ms\":%llu}\n", h->uiTicks,
                  static_cast<unsigned long long>(h->uiTicks) * 1000ull / 36ull);
    reply = out;
    return true;
  }
  if (scan(line, "input %d %d %d", 3, &a, &b, &c)) {
    if (!int_range(a, 0, numcars - 1) || !int_range(b, -32768, 32767) || !int_range(c, 0, 65535)) return true;
    // Masked before storing, so the arrays hold just the controls that NetSimMaskControls lets
    // through.
    const uint32_t word = NetSimMaskControls(static_cast<uint32_t>(c) << 16 | static_cast<uint16_t>(b));
    h->anSteer[a] = static_cast<int16_t>(word & 0xFFFF);
    h->ausFlags[a] = static_cast<uint16_t>(word >> 16);
    human_flags[a] = 1;
    reply = "{\"ok\":true}\n";
    return true;
  }
  if (scan(line, "set puppet %d %d", 2, &a, &b)) {
    if (!int_range(a, 0, numcars - 1) || (b != 0 && b != 1)) return true;
    NetSimSetPuppet(a, b);
    reply = "{\"ok\":true}\n";
    return true;
  }
  if (scan(line, "set authority %d", 1, &a)) {
    if (a != 0 && a != 1) return true;
    net_sim_authority = a;
    reply = "{\"ok\":true}\n";
    return true;
  }
  if (std::strcmp(line, "stats") == 0) {
    drain(h, 0, nullptr);
    std::snprintf(out, sizeof out, "{\"tick\":%u,\"packets\":%u,\"hash\":%u}\n", h->uiTicks, h->uiPackets, h->uiHash);
    reply = out;
    return true;
  }
  if (scan(line, "drain %d", 1, &a)) {
    if (!int_range(a, 0, 10000)) return true;
    uint32_t got = 0;
    // ok is false when fewer datagrams than asked for arrived; packets still tells how many did.
    const bool ok = drain(h, a, &got);
    std::snprintf(out, sizeof out, "{\"ok\":%s,\"packets\":%u}\n", flag(ok), got);
    reply = out;
    return true;
  }
  if (scan(line, "car %d", 1, &a)) {
    if (!int_range(a, 0, numcars - 1)) return true;
    const tCar& car = Car[a];
    // Nine significant digits are enough to read back the exact float, so a driver can compare
    // nodes bit for bit.
    std::snprintf(out, sizeof out, "{\"chunk\":%d,\"speed\":%.9g,\"x\":%.9g,\"y\":%.9g,\"z\":%.9g}\n", car.cur_chunk,
                  static_cast<double>(car.speed), static_cast<double>(car.pos[0]), static_cast<double>(car.pos[1]),
                  static_cast<double>(car.pos[2]));
    reply = out;
    return true;
  }
  if (scan(line, "worldpose %d", 1, &a)) {
    tNetSimPose pose;
    if (!int_range(a, 0, numcars - 1) || !NetSimLegacyToWorld(&Car[a], &pose)) return true;
    std::snprintf(out, sizeof out, "{\"x\":%.9g,\"y\":%.9g,\"z\":%.9g,\"yaw\":%d}\n", static_cast<double>(pose.fX),
                  static_cast<double>(pose.fY), static_cast<double>(pose.fZ), pose.nYaw);
    reply = out;
    return true;
  }
  if (scan(line, "ramp %d", 1, &a)) {
    // With no moving sections the upper bound is -1 and any index is refused; an empty entry is
    // refused too.
    if (!int_range(a, 0, moving_section_count - 1) || !moving_sections[a]) return true;
    const tMovingSection* m = moving_sections[a];
    std::snprintf(out, sizeof out, "{\"tick\":%d,\"group\":%d,\"timer\":%d}\n", m->step, m->direction, m->pause);
    reply = out;
    return true;
  }
  if (std::strcmp(line, "context") == 0) {
    std::snprintf(out, sizeof out,
                  "{\"game_frame\":%d,\"countdown\":%d,\"race_started\":%d,\"readptr\":%d,\"writeptr\":%d}\n",
                  race_tick_count, countdown, race_started, ring_read, ring_write);
    reply = out;
    return true;
  }
  if (std::strcmp(line, "rng") == 0) {
    // State and draw count together show whether two nodes have used their random numbers alike.
    std::snprintf(out, sizeof out, "{\"state\":%u,\"draws\":%llu}\n", random_get_seed(),
                  static_cast<unsigned long long>(random_get_count()));
    reply = out;
    return true;
  }
  if (scan(line, "send %d %d", 2, &a, &b)) {
    if (!int_range(a, 1, 65535)) return true;
    sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(a));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Sent as decimal text without the harness header: a test datagram for another node's drain,
    // not for its endpoint.
    const std::string text = std::to_string(b);
    const bool ok = sendto(h->iUdp, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
                    static_cast<ssize_t>(text.size());
    reply = std::string("{\"ok\":") + flag(ok) + "}\n";
    return true;
  }
  return false;
}

int bound_port(int fd) {
  // Needed because port 0 lets the system choose; the real number can be asked for after bind.
  sockaddr_in a;
  socklen_t n = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) return -1;
  return ntohs(a.sin_port);
}

int loopback_socket(int type, int port) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // For the TCP port, which may be a fixed one: without this, a restart could fail while
  // connections of the last run linger in the system.
  if (type == SOCK_STREAM) {
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  }
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  // Bound to loopback, so neither socket can be reached from another machine.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One line from the driver: 1 read, 0 closed or silent, -1 too long.
int read_line(int fd, std::string& line) {
  // Reads one byte at a time, so nothing behind the line end is taken and no buffer has to be kept
  // between calls. A line cut off by the end of the connection counts as closed, and a carriage
  // return stays in the line.
  line.clear();
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    // The limit applies to each byte, not to the whole line.
    if (poll(&p, 1, WAIT_MS) <= 0) return 0;
    char ch;
    const ssize_t r = recv(fd, &ch, 1, 0);
    if (r <= 0) return 0;
    if (ch == '\n') return 1;
    if (line.size() >= NET_HARNESS_MAX_LINE) return -1;
    line += ch;
  }
}

bool send_all(int fd, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    // send may take just part of the text, hence the loop. MSG_NOSIGNAL turns a closed connection
    // into an error return; the signal would otherwise end the process before its cleanup.
    const ssize_t w = send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
    if (w <= 0) return false;
    at += static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

// Returns -1 when the harness was not asked for, 2 for wrong arguments, 1 for a failure or a lost
// driver, and 0 once quit has been answered.
int net_harness_run(int argc, char** argv) {
  const char *port_text = nullptr, *track = nullptr, *assets = nullptr;
  bool harness = false;
  for (int i = 1; i < argc; ++i) {
    // Null for the last argument. An option without its value thus stays null and is caught by the
    // usage check.
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (std::strcmp(argv[i], "--net-harness") == 0) {
      harness = true;
      port_text = next;
      if (next) ++i;
    } else if (std::strcmp(argv[i], "--track-path") == 0) {
      track = next;
      if (next) ++i;
    } else if (std::strcmp(argv[i], "--assets-path") == 0) {
      assets = next;
      if (next) ++i;
    }
  }
  if (!harness) return -1;
  long port = 0;
  if (!whole_number(port_text, 0, 65535, &port) || !track || !*track || !assets || !*assets) {
    std::fprintf(stderr, "usage: --net-harness <port 0..65535> --track-path <file> --assets-path <folder>\n");
    return 2;
  }
  // The headless race enters the assets folder: the track's path must not
  // depend on the working folder.
  char track_full[PATH_MAX], assets_full[PATH_MAX];
  // A path that cannot be resolved is passed on as given, and NetSimHeadlessInit reports what is
  // wrong with it.
  if (!realpath(track, track_full)) std::snprintf(track_full, sizeof track_full, "%s", track);
  if (!realpath(assets, assets_full)) std::snprintf(assets_full, sizeof assets_full, "%s", assets);
  char error[512] = "";
  if (!NetSimHeadlessInit(track_full, assets_full, 16, 12345, error, sizeof error)) {
    std::fprintf(stderr, "%s\n", error);
    return 1;
  }
  const int control = loopback_socket(SOCK_STREAM, static_cast<int>(port));
  const int udp = loopback_socket(SOCK_DGRAM, 0);
  if (control < 0 || udp < 0 || listen(control, 1) != 0) {
    if (control >= 0) close(control);
    if (udp >= 0) close(udp);
    std::fprintf(stderr, "net harness: cannot open the sockets\n");
    return 1;
  }
  // Printed after the world is loaded and the socket listens, so a driver that reads this line can
  // connect at once. The flush matters because output to a pipe is held back in a buffer.
  std::printf("{\"control\":%d,\"udp\":%d}\n", bound_port(control), bound_port(udp));
  std::fflush(stdout);
  pollfd p = {control, POLLIN, 0};
  const int driver = poll(&p, 1, WAIT_MS) > 0 ? accept4(control, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  // Zeroed memory gives no role, clock 0 and null pointers. The struct has no members that need a
  // constructor, so calloc and free are enough.
  auto* h = driver >= 0 ? static_cast<tNetHarness*>(std::calloc(1, sizeof(tNetHarness))) : nullptr;
  // Stays 1 when the driver closes, falls silent, sends too long a line or cannot be answered.
  int code = 1;
  if (h) {
    h->iUdp = udp;
    h->ullRandom = HARNESS_SEED;
    h->uiHash = 0x811C9DC5u;
    std::string line;
    for (;;) {
      if (read_line(driver, line) != 1) break;
      std::string reply = DEFAULT_REPLY;
      if (line == "quit") {
        code = send_all(driver, "{\"ok\":true}\n") ? 0 : 1;
        break;
      }
      // race_command goes first because both know stats. A line that neither knows leaves the
      // default reply, so it is answered too.
      if (!race_command(h, line.c_str(), reply)) simulation_command(h, line.c_str(), reply);
      if (!send_all(driver, reply)) break;
    }
    // The endpoint's callbacks point to h, so the session must be gone before h is freed.
    destroy_race(h);
    std::free(h);
  }
  if (driver >= 0) close(driver);
  close(control);
  close(udp);
  return code;
}
