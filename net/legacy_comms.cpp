// The legacy game's datagram layer: one IPv4 UDP socket, the table of up to
// 16 nodes (this machine is one of them), a send queue per node that the
// pump drains, broadcasts for discovery, and one received datagram at a
// time as a header and a payload read piece by piece. It knows nothing of
// commands or games.
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_mutex.h>
#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "net/legacy_internal.h"
#include "net/net_socket.h"

namespace {

// Entries 0 to node_count - 1 are in use, this machine's own among them. A node's number is its
// position, so it can change with every sort.
struct tCommsNode {
  tCommsNetAddr tAddress;    // what the node announced; it names the node
  tCommsNetAddr tTransport;  // where its datagrams go (a learned source address)
  uint8_t ucActive;          // 0 after a deletion or a merge, until the next sort
};

// A transport address learned for an announced address that is not in the table yet.
// ZANTORCommsAddNode looks here when such a node is added.
struct tCommsRoute {
  tCommsNetAddr tAddress;
  tCommsNetAddr tTransport;
};

// aData holds header and block back to back, and the pump sends the sum of both lengths. Keeping
// the transport address in the packet means that a sort which renumbers the nodes cannot send it
// to someone else.
struct tCommsQueuedPacket {
  uint16_t usHeaderLength;
  uint16_t usBlockLength;
  uint8_t aData[COMMS_MAX_DATAGRAM];
  tCommsNetAddr tTransport;  // the node's transport address when it was queued
};

// A ring buffer. iRead equals iWrite both when it is empty and when it is full, so iDepth tells
// the two apart.
struct tCommsSendQueue {
  int32_t iRead, iWrite, iDepth;
  tCommsQueuedPacket aPackets[COMMS_QUEUE_PACKETS];
};

// Limits what one pump call sends from each queue, so a long queue is spread over several calls.
constexpr int PUMP_PACKETS_PER_NODE = 16;
constexpr uint32_t LOOPBACK_HOST = 0x7F000001u;  // 127.0.0.1 in host order

// Configuration: kept when the layer is shut down (except the type).
uint32_t configured_ip = 0;  // network order, 0 = none
uint16_t local_port = COMMS_DEFAULT_PORT;
// Valid only while peer_set is true. It becomes a node when the layer starts.
tCommsNetAddr manual_peer{};
bool peer_set = false;
int comms_type = 0;

bool initialised = false;
tNetSocket comms_socket = NET_INVALID_SOCKET;
tCommsNode nodes[COMMS_MAX_NODES];
int node_count = 0;
// Position of this machine in nodes. Sends skip this entry, and every sort looks it up again
// through self_addr.
int iConsoleNode = 0;
tCommsNetAddr self_addr{};
tCommsRoute routes[COMMS_MAX_NODES];
int route_count = 0;
tCommsSendQueue queues[COMMS_MAX_NODES];
// Holds one datagram at a time; payload points into it, so the next receive overwrites what an
// earlier payload pointer shows.
uint8_t receive_buffer[COMMS_MAX_DATAGRAM];
const uint8_t* payload = nullptr;  // the current datagram's payload, null none
int payload_length = 0;
tCommsNetAddr last_source{};
// Covers the send queues. It is created at first need and kept through a shutdown.
SDL_Mutex* queue_mutex = nullptr;

// The whole struct is zeroed first because same() compares raw bytes, and stray padding would make
// equal addresses differ. The address is in network order, the port in host order.
tCommsNetAddr make_addr(uint32_t ip, uint16_t port) {
  tCommsNetAddr a;
  std::memset(&a, 0, sizeof a);
  a.uiAddress = ip;
  a.usPort = port;
  return a;
}

// A caller's address keeps only its address and port.
tCommsNetAddr clean(const tCommsNetAddr* a) { return make_addr(a->uiAddress, a->usPort); }

bool same(const tCommsNetAddr& a, const tCommsNetAddr& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

uint32_t host_order(uint32_t ip) { return ntohl(ip); }

// The longest result has 15 characters, so 16 bytes are enough.
void ip_text(uint32_t ip, char* out, size_t size) {
  const uint32_t h = host_order(ip);
  std::snprintf(out, size, "%u.%u.%u.%u", (h >> 24) & 255, (h >> 16) & 255, (h >> 8) & 255, h & 255);
}

// "a.b.c.d:port"
struct tAddrText {
  // The text lives inside the object, so a temporary serves within one log call but its pointer
  // must not be kept.
  char s[32];
  explicit tAddrText(const tCommsNetAddr& a) {
    char ip[16];
    ip_text(a.uiAddress, ip, sizeof ip);
    std::snprintf(s, sizeof s, "%s:%u", ip, a.usPort);
  }
};

// Accepts dotted decimal text only, no host names. The result is in network order and is left
// untouched on failure.
bool parse_ipv4(const char* text, uint32_t* ip) {
  in_addr a;
  if (!text || inet_pton(AF_INET, text, &a) != 1) return false;
  *ip = a.s_addr;
  return true;
}

tNetAddress to_net(const tCommsNetAddr& a) {
  tNetAddress n{};
  n.ucFamily = 4;
  n.usPort = a.usPort;
  std::memcpy(n.aAddress, &a.uiAddress, 4);
  return n;
}

bool ensure_mutex() {
  if (queue_mutex) return true;
  queue_mutex = SDL_CreateMutex();
  if (!queue_mutex) SDL_Log("[NET-QUEUE] failed to create send queue mutex: %s", SDL_GetError());
  return queue_mutex != nullptr;
}

// Only the counters are reset; the packet bytes stay until they are overwritten. Without a mutex
// nothing is cleared.
void clear_queues() {
  if (!ensure_mutex()) return;
  SDL_LockMutex(queue_mutex);
  for (tCommsSendQueue& q : queues) q.iRead = q.iWrite = q.iDepth = 0;
  SDL_UnlockMutex(queue_mutex);
}

// Leaves the socket, the queues and the configured address, port and peer alone; callers deal with
// socket and queues themselves.
void clear_layer_state() {
  initialised = false;
  std::memset(nodes, 0, sizeof nodes);
  node_count = 0;
  iConsoleNode = 0;
  self_addr = make_addr(0, 0);
  comms_type = 0;
  payload = nullptr;
  payload_length = 0;
  last_source = make_addr(0, 0);
  route_count = 0;
}

// The local IPv4 through which the system sends toward `to` (port 0 means
// the discovery port), 0 when there is none.
uint32_t route_local(const tCommsNetAddr& to) {
  if (to.uiAddress == 0) return 0;
  tCommsNetAddr dest = to;
  if (dest.usPort == 0) dest.usPort = COMMS_DEFAULT_PORT;
  const tNetAddress n = to_net(dest);
  uint8_t local[4];
  if (!net_route_local_ipv4(&n, local)) return 0;
  uint32_t ip;
  std::memcpy(&ip, local, 4);
  return ip;
}

// Tries the configured address, then the one that leads to the manual peer, then the first usable
// adapter, and ends at loopback.
uint32_t default_local_address() {
  if (configured_ip) return configured_ip;
  if (peer_set) {
    // A peer on loopback can be reached only from this machine, so our own address has to be
    // loopback as well.
    if (host_order(manual_peer.uiAddress) == LOOPBACK_HOST) return htonl(LOOPBACK_HOST);
    if (const uint32_t r = route_local(manual_peer)) return r;
  }
  tCommsLocalAddr first;
  uint32_t ip;
  if (legacy::ZANTORCommsEnumLocalAddrs(&first, 1) == 1 && parse_ipv4(first.szAddress, &ip)) return ip;
  return htonl(LOOPBACK_HOST);
}

// Gives this machine's entry a new address. An address of 0, which route_local returns when it
// finds none, and an unchanged address are ignored.
void select_local_addr(uint32_t ip, const char* reason, const tCommsNetAddr* via) {
  if (!initialised || ip == 0) return;
  const tCommsNetAddr fresh = make_addr(ip, local_port);
  if (same(fresh, self_addr)) return;
  if (node_count == 0) node_count = 1;
  int entry = -1;
  // The remembered position is tried first, then the whole table, and entry 0 serves if neither
  // holds the old address.
  if (iConsoleNode >= 0 && iConsoleNode < node_count && same(nodes[iConsoleNode].tAddress, self_addr))
    entry = iConsoleNode;
  for (int i = 0; i < node_count && entry < 0; i++)
    if (same(nodes[i].tAddress, self_addr)) entry = i;
  if (entry < 0) entry = 0;
  nodes[entry].tAddress = nodes[entry].tTransport = fresh;
  nodes[entry].ucActive = 1;
  iConsoleNode = entry;
  // Must be set before the sort, which finds this machine's new position by comparing with
  // self_addr.
  self_addr = fresh;
  const tAddrText self_text(fresh);
  if (via)
    SDL_Log("[NET-DISCOVERY] selected local address %s for %s via %s", self_text.s, tAddrText(*via).s,
            reason ? reason : "route");
  else
    SDL_Log("[NET-DISCOVERY] selected local address %s", self_text.s);
  legacy::ZANTORCommsSortNodes();
}

const tCommsRoute* find_route(const tCommsNetAddr& a) {
  for (int i = 0; i < route_count; i++)
    if (same(routes[i].tAddress, a)) return &routes[i];
  return nullptr;
}

// Deactivates every other active entry that is an alias of the given pair;
// this machine's own entry is never merged away.
bool merge_aliases(int keep, const tCommsNetAddr& address, const tCommsNetAddr& via) {
  bool merged = false;
  for (int k = 0; k < node_count; k++) {
    tCommsNode& n = nodes[k];
    // Merged entries are only marked inactive, so positions stay valid during the loop. The caller
    // has to sort afterwards to remove them.
    if (k == keep || k == iConsoleNode || !n.ucActive) continue;
    if (same(n.tAddress, address) || same(n.tAddress, via) || same(n.tTransport, address) || same(n.tTransport, via)) {
      n.ucActive = 0;
      SDL_Log("[NET-DISCOVERY] merged alias node %s via %s", tAddrText(n.tAddress).s, tAddrText(n.tTransport).s);
      merged = true;
    }
  }
  return merged;
}

// Header and block as one datagram; its length, or -1 when the sizes are
// refused.
int assemble(const void* header, int header_len, const void* block, int block_len, uint8_t* out) {
  if (!header || header_len < 0 || block_len < 0) return -1;
  // A null block counts as no block whatever its length: a header of 8 bytes with a null block of
  // 20 gives a datagram of 8. The output buffer must hold COMMS_MAX_DATAGRAM bytes.
  const int block_bytes = block && block_len > 0 ? block_len : 0;
  if (header_len + block_bytes > COMMS_MAX_DATAGRAM) return -1;
  std::memcpy(out, header, static_cast<size_t>(header_len));
  if (block_bytes) std::memcpy(out + header_len, block, static_cast<size_t>(block_bytes));
  return header_len + block_bytes;
}

// A datagram counts as sent only if the socket took its full length.
bool send_whole(const tCommsNetAddr& to, const uint8_t* bytes, int length) {
  const tNetAddress n = to_net(to);
  return net_socket_sendto(comms_socket, &n, bytes, length) == length;
}

// The caller holds queue_mutex and passes a buffer of the full COMMS_MAX_DATAGRAM bytes, since all
// of it is copied. When the queue is full the new packet is refused and the older ones stay.
bool queue_packet(int node, const uint8_t* bytes, int header_len, int block_len) {
  tCommsSendQueue& q = queues[node];
  if (q.iDepth >= COMMS_QUEUE_PACKETS) {
    SDL_Log("[NET-QUEUE] send queue overflow for node=%d depth=%d", node, q.iDepth);
    return false;
  }
  tCommsQueuedPacket& p = q.aPackets[q.iWrite];
  p.usHeaderLength = static_cast<uint16_t>(header_len);
  p.usBlockLength = static_cast<uint16_t>(block_len);
  std::memcpy(p.aData, bytes, COMMS_MAX_DATAGRAM);
  p.tTransport = nodes[node].tTransport;
  q.iWrite = (q.iWrite + 1) % COMMS_QUEUE_PACKETS;
  q.iDepth++;
  return true;
}

// One round of broadcasts on a port: the limited broadcast address, then
// every adapter's directed broadcast address.
bool broadcast_round(const uint8_t* bytes, int length, uint16_t port) {
  bool sent = false;
  // A target that fails is passed over without ending the round; one success is enough for the
  // round to count as sent.
  auto send_logged = [&](uint32_t ip) {
    const tCommsNetAddr to = make_addr(ip, port);
    if (!send_whole(to, bytes, length)) return;
    SDL_Log("[NET-DISCOVERY] broadcast init to %s", tAddrText(to).s);
    sent = true;
  };
  send_logged(0xFFFFFFFFu);
  tNetIpv4Interface list[64];
  const int n = net_ipv4_interfaces(list, 64);
  for (int i = 0; i < n; i++) {
    const tNetIpv4Interface& e = list[i];
    // A prefix of 32 leaves no host bits and so no broadcast address; skipping it also keeps the
    // shift below within the width of the type.
    if (!e.bUp || e.bLoopback || e.iPrefixLength > 31 || e.aAddress[0] == 127) continue;
    uint32_t ip;
    std::memcpy(&ip, e.aAddress, 4);
    // The mask covers the host bits: a prefix of 24 gives 0xFF and one of 20 gives 0xFFF. Setting
    // these bits in host order makes the adapter's broadcast address.
    const uint32_t host_mask = e.iPrefixLength == 0 ? 0xFFFFFFFFu : 0xFFFFFFFFu >> e.iPrefixLength;
    send_logged(e.iPrefixLength == 0 ? 0xFFFFFFFFu : htonl(host_order(ip) | host_mask));
  }
  return sent;
}

}  // namespace

namespace legacy {

bool comms_initialised() { return initialised; }

bool comms_addr_equal(const tCommsNetAddr* a, const tCommsNetAddr* b) { return a && b && same(*a, *b); }

// ---- configuration ----

void ZANTORCommsSetLocalPort(int port) { local_port = static_cast<uint16_t>(port); }

// Null or empty text removes the configured address and returns to the automatic choice, while
// invalid text keeps the old setting.
void ZANTORCommsSetLocalIP(const char* text) {
  uint32_t ip = 0;
  if (text && text[0] && !parse_ipv4(text, &ip)) {
    std::printf("ZANTORCommsSetLocalIP: invalid IP address '%s'\n", text);
    std::fflush(stdout);
    return;
  }
  configured_ip = ip;
  // Applied at once only while no other node is in the table; otherwise this call leaves the
  // address in use as it is.
  if (initialised && node_count <= 1) select_local_addr(default_local_address(), "configuration", nullptr);
}

// Stores the peer for the next start. On a running layer it adds no node, but may move our own
// address to the one that leads to the peer, unless an address was configured.
void ZANTORCommsSetPeer(const char* text, int port) {
  uint32_t ip;
  if (!parse_ipv4(text, &ip)) {
    std::printf("ZANTORCommsSetPeer: invalid IP address '%s'\n", text ? text : "");
    std::fflush(stdout);
    return;
  }
  manual_peer = make_addr(ip, static_cast<uint16_t>(port));
  peer_set = true;
  if (initialised && configured_ip == 0) select_local_addr(route_local(manual_peer), "peer", &manual_peer);
}

// Starting and stopping the layer both reset the type to 0, so it has to be set after the start.
void ZANTORCommsSetType(int type) { comms_type = type; }
int ZANTORCommsGetType() { return comms_type; }

// ---- life cycle ----

int ZANTORCommsInitSystem(int) {
  // A second call changes nothing and reports success. Otherwise 1 means running and 0 means that
  // no socket could be opened or bound.
  if (initialised) return 1;
  // POSIX sockets need no start-up of their own.
  clear_layer_state();
  comms_socket = NET_INVALID_SOCKET;
  clear_queues();
  comms_socket = net_socket_udp(4);
  if (comms_socket == NET_INVALID_SOCKET) return 0;
  if (!net_socket_set_broadcast(comms_socket))
    SDL_Log("[NET-DISCOVERY] SO_BROADCAST setup failed; manual peers may still work");
  if (net_socket_bind_any(comms_socket, 4, local_port) != NET_SOCKET_OK) {
    std::printf("ZANTORCommsInitSystem: bind to port %u failed\n", local_port);
    std::fflush(stdout);
    // The layer stays uninitialised after a failed bind, so the socket is closed here;
    // ZANTORCommsUnInitSystem would return without doing it.
    net_socket_close(comms_socket);
    comms_socket = NET_INVALID_SOCKET;
    return 0;
  }
  self_addr = make_addr(default_local_address(), local_port);
  initialised = true;
  comms_type = 0;
  node_count = 0;
  // Goes into the empty table first and so lands at position 0. The manual peer is appended behind
  // it without a sort, which keeps iConsoleNode at 0.
  legacy::ZANTORCommsAddNode(&self_addr);
  iConsoleNode = 0;
  if (peer_set) legacy::ZANTORCommsAddNode(&manual_peer);
  return 1;
}

void ZANTORCommsUnInitSystem() {
  if (!initialised) return;
  net_socket_close(comms_socket);
  comms_socket = NET_INVALID_SOCKET;
  clear_layer_state();
  clear_queues();
}

// ---- nodes ----

int ZANTORCommsAddNode(const tCommsNetAddr* given) {
  // Returns 0 when the node was added, 1 when its address is already listed and 2 when it was
  // refused. The new node goes to the end; sorting is left to the caller.
  if (!given) return 2;
  const tCommsNetAddr a = clean(given);
  // Our own address with another port is not taken as a peer, except on loopback, where several
  // games on one machine differ only by port.
  if (node_count > 0 && a.uiAddress == self_addr.uiAddress && a.usPort != self_addr.usPort &&
      (host_order(a.uiAddress) >> 24) != 127) {
    SDL_Log("[NET-DISCOVERY] ignored local-address peer %s", tAddrText(a).s);
    return 2;
  }
  for (int i = 0; i < node_count; i++)
    if (same(nodes[i].tAddress, a)) return 1;
  if (node_count >= COMMS_MAX_NODES) return 2;
  tCommsNode& n = nodes[node_count];
  n.tAddress = n.tTransport = a;
  if (const tCommsRoute* r = find_route(a)) {
    n.tTransport = r->tTransport;
    SDL_Log("[NET-DISCOVERY] route %s via %s", tAddrText(a).s, tAddrText(r->tTransport).s);
  }
  n.ucActive = 1;
  node_count++;
  return 0;
}

void ZANTORCommsUpdateNodeTransportAddr(const tCommsNetAddr* given, const tCommsNetAddr* given_via) {
  // Handles three cases in turn: the announced address is a known node, the source belongs to a
  // node known under another address, or neither is known and the pair is kept as a route.
  if (!given || !given_via || !initialised) return;
  const tCommsNetAddr address = clean(given), via = clean(given_via);
  if (via.uiAddress == 0 || via.usPort == 0) return;
  for (int i = 0; i < node_count; i++) {
    if (!same(nodes[i].tAddress, address)) continue;
    if (!same(nodes[i].tTransport, via)) {
      SDL_Log("[NET-DISCOVERY] route %s via %s", tAddrText(address).s, tAddrText(via).s);
      nodes[i].tTransport = via;
    }
    // The sort moves entries, so the loop must not go on after it; the function returns at once.
    if (merge_aliases(i, address, via)) legacy::ZANTORCommsSortNodes();
    return;
  }
  for (int j = 0; j < node_count; j++) {
    tCommsNode& n = nodes[j];
    // A node that was known only by its source takes the announced address as its name. This
    // machine's own entry is left out, so a peer cannot rename it.
    if (!n.ucActive || j == iConsoleNode || !(same(n.tAddress, via) || same(n.tTransport, via))) continue;
    SDL_Log("[NET-DISCOVERY] promoted peer %s to %s via %s", tAddrText(n.tAddress).s, tAddrText(address).s,
            tAddrText(via).s);
    n.tAddress = address;
    n.tTransport = via;
    if (const tCommsRoute* r = find_route(address)) n.tTransport = r->tTransport;
    merge_aliases(j, address, via);
    legacy::ZANTORCommsSortNodes();
    return;
  }
  // Without a route a node is sent to at its own address anyway, so there is nothing to store.
  if (same(address, via)) return;
  for (int r = 0; r < route_count; r++) {
    if (same(routes[r].tAddress, address)) {
      routes[r].tTransport = via;
      return;
    }
  }
  // When the route table is full the new pair is dropped.
  if (route_count < COMMS_MAX_NODES) routes[route_count++] = {address, via};
}

// Picks the local address from which this peer is reached, but never overrides a configured one.
void ZANTORCommsUpdateLocalAddrForPeer(const tCommsNetAddr* given) {
  if (!given || !initialised || configured_ip != 0) return;
  const tCommsNetAddr peer = clean(given);
  if (peer.uiAddress == 0 || peer.usPort == 0) return;
  select_local_addr(route_local(peer), "route", &peer);
}

// Returns 0 on success and 1 for a bad position. The entry is only switched off, so other
// positions hold until ZANTORCommsSortNodes; until then it still counts in node_count and its
// address is still found.
int ZANTORCommsDeleteNode(int index) {
  if (index < 0 || index >= node_count) return 1;
  nodes[index].ucActive = 0;
  return 0;
}

void ZANTORCommsSortNodes() {
  int kept = 0;
  // Active entries slide to the front. kept never exceeds i, so no entry is overwritten before it
  // was read.
  for (int i = 0; i < node_count; i++)
    if (nodes[i].ucActive) nodes[kept++] = nodes[i];
  for (int i = kept; i < node_count; i++) std::memset(&nodes[i], 0, sizeof nodes[i]);
  node_count = kept;
  auto key_less = [](const tCommsNode& a, const tCommsNode& b) {
    // Compared in host order so that the first number of the address weighs most. Machines that
    // hold the same set of addresses therefore number their nodes alike.
    const uint32_t x = host_order(a.tAddress.uiAddress), y = host_order(b.tAddress.uiAddress);
    return x != y ? x < y : a.tAddress.usPort < b.tAddress.usPort;
  };
  // A bubble sort: after each pass the largest remaining entry is in place, so the next pass is
  // one shorter.
  for (int pass = 0; pass < node_count; pass++) {
    for (int i = 0; i + 1 < node_count - pass; i++) {
      if (key_less(nodes[i + 1], nodes[i])) {
        const tCommsNode t = nodes[i];
        nodes[i] = nodes[i + 1];
        nodes[i + 1] = t;
      }
    }
  }
  // If our own address is not in the table, iConsoleNode keeps its earlier value.
  for (int i = 0; i < node_count; i++)
    if (same(nodes[i].tAddress, self_addr)) iConsoleNode = i;
  SDL_Log("[NET] SortNodes: %d active nodes, iConsoleNode=%d", node_count, iConsoleNode);
  for (int i = 0; i < node_count; i++) {
    const tCommsNode& n = nodes[i];
    const tAddrText address(n.tAddress);
    const char* mark = i == iConsoleNode ? " <-- self" : "";
    if (same(n.tAddress, n.tTransport))
      SDL_Log("[NET]   node[%d]: %s%s", i, address.s, mark);
    else
      SDL_Log("[NET]   node[%d]: %s via %s%s", i, address.s, tAddrText(n.tTransport).s, mark);
  }
}

int ZANTORCommsGetActiveNodes() { return node_count; }
int ZANTORCommsGetConsoleNode() { return iConsoleNode; }

// Looks for the announced address only, not for the transport address; comms_source_node tests
// both.
int ZANTORCommsNetAddrToNode(const tCommsNetAddr* given) {
  if (!given) return -1;
  const tCommsNetAddr a = clean(given);
  for (int i = 0; i < node_count; i++)
    if (same(nodes[i].tAddress, a)) return i;
  return -1;
}

void ZANTORCommsGetNetworkAddr(tCommsNetAddr* out) {
  if (out) *out = self_addr;
}

void ZANTORCommsGetLastPacketAddr(tCommsNetAddr* out) {
  if (out) *out = last_source;
}

// Finds who sent the last datagram. Its source may be a node's transport address or its announced
// one, and -1 means that no active node matches.
int comms_source_node() {
  for (int i = 0; i < node_count; i++)
    if (nodes[i].ucActive && (same(nodes[i].tTransport, last_source) || same(nodes[i].tAddress, last_source))) return i;
  return -1;
}

// ---- text ----

void ZANTORCommsFormatAddr(const tCommsNetAddr* address, char* buffer, int size) {
  if (!buffer || size <= 0) return;
  if (!address) {
    std::snprintf(buffer, static_cast<size_t>(size), "---");
    return;
  }
  std::snprintf(buffer, static_cast<size_t>(size), "%s", tAddrText(clean(address)).s);
}

void ZANTORCommsGetNodeAddrStr(int index, char* buffer, int size) {
  if (!buffer || size <= 0) return;
  if (!initialised || index < 0 || index >= node_count) {
    std::snprintf(buffer, static_cast<size_t>(size), "---");
    return;
  }
  const tCommsNode& n = nodes[index];
  if (same(n.tAddress, n.tTransport))
    std::snprintf(buffer, static_cast<size_t>(size), "%s", tAddrText(n.tAddress).s);
  else
    std::snprintf(buffer, static_cast<size_t>(size), "%s via %s", tAddrText(n.tAddress).s, tAddrText(n.tTransport).s);
}

int ZANTORCommsEnumLocalAddrs(tCommsLocalAddr* entries, int count) {
  if (!entries || count <= 0) return 0;
  tNetIpv4Interface list[64];
  const int n = net_ipv4_interfaces(list, 64);
  int filled = 0;
  for (int i = 0; i < n && filled < count; i++) {
    const tNetIpv4Interface& e = list[i];
    if (!e.bUp || e.bLoopback) continue;
    bool listed = false;  // an interface gives its first address only
    // Compares with all earlier entries of the system's list, not just those already given out.
    for (int k = 0; k < i && !listed; k++) listed = std::strcmp(list[k].szName, e.szName) == 0;
    if (listed) continue;
    tCommsLocalAddr& out = entries[filled++];
    std::memset(&out, 0, sizeof out);
    uint32_t ip;
    std::memcpy(&ip, e.aAddress, 4);
    ip_text(ip, out.szAddress, sizeof out.szAddress);
    std::snprintf(out.szName, sizeof out.szName, "%s", e.szName);
  }
  return filled;
}

// ---- data ----

int ZANTORCommsSendData(const void* header, int header_len, const void* block, int block_len, int node) {
  if (!initialised) return 0;
  uint8_t bytes[COMMS_MAX_DATAGRAM];
  const int length = assemble(header, header_len, block, block_len, bytes);
  if (length < 0) return 0;
  // One failed node does not stop the others: each gets its send, and the result is 0 if at least
  // one failed.
  if (node == COMMS_ALL_NODES) {
    int result = 1;
    for (int i = 0; i < node_count; i++)
      if (nodes[i].ucActive && i != iConsoleNode && !send_whole(nodes[i].tTransport, bytes, length)) result = 0;
    return result;
  }
  if (node < 0 || node >= COMMS_MAX_NODES || node >= node_count || !nodes[node].ucActive) return 0;
  // Sending to ourselves counts as done although nothing goes out.
  if (node == iConsoleNode) return 1;
  return send_whole(nodes[node].tTransport, bytes, length) ? 1 : 0;
}

int ZANTORCommsQueueSend(const void* header, int header_len, const void* block, int block_len, int node) {
  if (!initialised) return 0;
  // Zeroed because queue_packet copies the whole buffer, including the part behind the datagram.
  uint8_t bytes[COMMS_MAX_DATAGRAM] = {};
  const int length = assemble(header, header_len, block, block_len, bytes);
  if (length < 0) return 0;
  if (!ensure_mutex()) return 0;
  // Taken from the assembled length and not from block_len, as a null block adds no bytes.
  const int block_bytes = length - header_len;
  int result = 1;
  SDL_LockMutex(queue_mutex);
  if (node == COMMS_ALL_NODES) {
    // A full queue makes the result 0, yet the packet is still queued for the other nodes, so
    // repeating the call would send it to them twice.
    for (int i = 0; i < node_count; i++)
      if (nodes[i].ucActive && i != iConsoleNode && !queue_packet(i, bytes, header_len, block_bytes)) result = 0;
  } else if (node < 0 || node >= COMMS_MAX_NODES || node >= node_count || !nodes[node].ucActive) {
    result = 0;
  } else if (node != iConsoleNode) {
    result = queue_packet(node, bytes, header_len, block_bytes) ? 1 : 0;
  }
  SDL_UnlockMutex(queue_mutex);
  return result;
}

void ZANTORCommsPumpSendQueue() {
  // Without a mutex nothing can have been queued yet.
  if (!queue_mutex || !initialised) return;
  SDL_LockMutex(queue_mutex);
  // Goes through all queues and not just the first node_count, because a shorter table can leave
  // packets in queues beyond its end.
  for (tCommsSendQueue& q : queues) {
    for (int sent = 0; sent < PUMP_PACKETS_PER_NODE && q.iDepth > 0; sent++) {
      const tCommsQueuedPacket& p = q.aPackets[q.iRead];
      // A packet that could not be sent stays at the front for the next pump, which keeps the
      // order within the queue. Only this queue stops; the others still get their turn.
      if (!send_whole(p.tTransport, p.aData, p.usHeaderLength + p.usBlockLength)) break;
      q.iRead = (q.iRead + 1) % COMMS_QUEUE_PACKETS;
      q.iDepth--;
    }
  }
  SDL_UnlockMutex(queue_mutex);
}

int ZANTORCommsSendQueueDepth(int node) {
  // A position outside the table reports 0, the same as an empty queue.
  if (node != COMMS_ALL_NODES && (node < 0 || node >= COMMS_MAX_NODES)) return 0;
  if (!ensure_mutex()) return 0;
  SDL_LockMutex(queue_mutex);
  int depth = 0;
  if (node == COMMS_ALL_NODES)
    for (const tCommsSendQueue& q : queues) depth += q.iDepth;
  else
    depth = queues[node].iDepth;
  SDL_UnlockMutex(queue_mutex);
  return depth;
}

int ZANTORCommsBroadcastData(const void* header, int header_len, const void* block, int block_len, int port) {
  if (!initialised) return 0;
  uint8_t bytes[COMMS_MAX_DATAGRAM];
  const int length = assemble(header, header_len, block, block_len, bytes);
  if (length < 0) return 0;
  const uint16_t p = static_cast<uint16_t>(port);
  bool sent = broadcast_round(bytes, length, p);
  // Our own port gets a round too if it differs from the given one. The round stands before the ||
  // so that it runs even when the first one succeeded.
  if (p != local_port) sent = broadcast_round(bytes, length, local_port) || sent;
  return sent ? 1 : 0;
}

int ZANTORCommsSendDataToAddr(const void* header, int header_len, const void* block, int block_len,
                              const tCommsNetAddr* address) {
  // Needs no node entry: the datagram goes straight to the given address, past the table, the
  // routes and the queues.
  if (!initialised || !address) return 0;
  uint8_t bytes[COMMS_MAX_DATAGRAM];
  const int length = assemble(header, header_len, block, block_len, bytes);
  if (length < 0) return 0;
  return send_whole(clean(address), bytes, length) ? 1 : 0;
}

int ZANTORCommsGetHeader(void* header_out, int header_len, const uint8_t** payload_out) {
  if (!initialised || !header_out || header_len < 0) return 0;
  // Reports of unreachable peers and oversized or foreign datagrams are
  // passed over, so that they cannot hold back the datagrams behind them.
  for (int attempt = 0; attempt < 64; attempt++) {
    tNetAddress from;
    const int n = net_socket_recvfrom(comms_socket, &from, receive_buffer, sizeof receive_buffer);
    if (n == NET_SOCKET_PEER_UNREACHABLE || n == NET_SOCKET_TRUNCATED || n == NET_SOCKET_BAD_FAMILY) continue;
    if (n < 0) return 0;
    // The buffer now holds a new datagram, so the old payload must not be read any more.
    payload = nullptr;
    payload_length = 0;
    uint32_t ip = 0;
    if (from.ucFamily == 4) std::memcpy(&ip, from.aAddress, 4);
    last_source = make_addr(ip, from.usPort);
    // A datagram shorter than the header is used up: the result is 0 and there is no payload, but
    // last_source already names its sender.
    if (n < header_len) return 0;
    std::memcpy(header_out, receive_buffer, static_cast<size_t>(header_len));
    // With 100 bytes received and a header of 12, the payload is the 88 bytes behind it, valid
    // until the next receive.
    payload = receive_buffer + header_len;
    payload_length = n - header_len;
    if (payload_out) *payload_out = payload;
    return 1;
  }
  return 0;
}

// The caller keeps its own read position and passes it as from; nothing is advanced here.
int ZANTORCommsGetBlock(const uint8_t* from, void* to, int size) {
  if (size <= 0 || !from || !to) return 0;
  if (!payload) {
    SDL_Log("[NET] packet payload requested without an active packet");
    std::memset(to, 0, static_cast<size_t>(size));
    return 0;
  }
  // The position is compared as a number, because from may point outside the buffer. With a
  // payload of 88 bytes, a read of 12 at offset 80 finds 8 available and fails.
  const uintptr_t start = reinterpret_cast<uintptr_t>(payload), at = reinterpret_cast<uintptr_t>(from);
  const uintptr_t end = start + static_cast<uintptr_t>(payload_length);
  const int available = at < start || at > end ? 0 : static_cast<int>(end - at);
  if (available < size) {
    SDL_Log("[NET] short packet payload: wanted %d bytes, available %d", size, available);
    // A failed read hands back zeros, so the caller does not go on with leftover bytes.
    std::memset(to, 0, static_cast<size_t>(size));
    return 0;
  }
  std::memcpy(to, from, static_cast<size_t>(size));
  return 1;
}

// Nothing has to be prepared for listening, as ZANTORCommsGetHeader reads the socket directly.
int ZANTORCommsPostListen() { return 0; }

void ZANTORclrrx() {}

// Drops the packets waiting for all nodes, unsent.
void ZANTORclrtx() { clear_queues(); }

}  // namespace legacy
