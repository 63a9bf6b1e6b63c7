/*
 * Carries datagrams between in-memory nodes through static callbacks whose user pointer is a node,
 * which leads back to the network they share. A send is logged, matched against the node
 * addresses, put through the drop rule and the seeded loss and duplication draws, then queued at
 * the receiver with a due time. A receive takes the earliest datagram already due, so a delayed
 * one stays queued until the clock is advanced far enough.
 */
#include "tests/net/memory_transport.h"

#include <algorithm>
#include <cstring>

tNetAddress memory_address(const char* text) {
  tNetAddress a{};
  net_endpoint_parse(&a, text, 0);
  return a;
}

MemoryNet::MemoryNet(uint64_t seed, uint64_t start_ms) : now_(start_ms), rng_(seed) {}

// splitmix64: small, seedable, the same everywhere.
uint64_t MemoryNet::random_next() {
  uint64_t z = (rng_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

int MemoryNet::add_node(const char* endpoint_text) {
  auto node = std::make_unique<tNode>();
  node->pNet = this;
  node->nIndex = static_cast<int>(nodes_.size());
  node->address = memory_address(endpoint_text);
  nodes_.push_back(std::move(node));
  return nodes_.back()->nIndex;
}

void MemoryNet::move_node(int node, const char* endpoint_text) { nodes_[node]->address = memory_address(endpoint_text); }

tNetTransportOps MemoryNet::ops(int node) {
  tNetTransportOps o{};
  // Nodes are held by unique_ptr, so this pointer stays valid when add_node grows the vector.
  o.pUser = nodes_[node].get();
  o.send = send_op;
  o.recv = recv_op;
  o.now_ms = now_op;
  return o;
}

void MemoryNet::deliver(tNode* node, const tNetAddress& from, const uint8_t* bytes, int length) {
  uint32_t span = link_.uiMaxDelay > link_.uiMinDelay ? link_.uiMaxDelay - link_.uiMinDelay : 0;
  // Both ends are included: delays 10 and 30 give a span of 20 and a remainder of 0 to 20, so 10
  // to 30 ms. Without a span no random number is drawn.
  uint64_t delay = link_.uiMinDelay + (span ? random_next() % (span + 1) : 0);
  node->queue.push_back(tDatagram{now_ + delay, order_++, from, std::vector<uint8_t>(bytes, bytes + length)});
}

void MemoryNet::inject(int node, const tNetAddress& from, const uint8_t* bytes, int length) {
  nodes_[node]->queue.push_back(tDatagram{now_, order_++, from, std::vector<uint8_t>(bytes, bytes + length)});
}

int MemoryNet::send_op(void* user, const tNetAddress* to, const uint8_t* bytes, int length) {
  auto* self = static_cast<tNode*>(user);
  MemoryNet* net = self->pNet;
  if (!to || !bytes || length < 1 || length > NET_MAX_WIRE_DATAGRAM || self->bFailSends) return -1;
  net->log_.push_back(tMemorySend{net->now_, self->nIndex, *to, std::vector<uint8_t>(bytes, bytes + length)});
  // Comes after the log entry, so sends of a cut-off node still show in log(), while failed sends
  // do not.
  if (self->bCutOff) return length;
  static const tNetAddress everybody = memory_address("255.255.255.255:1");
  const bool broadcast = to->ucFamily == 4 && std::memcmp(to->aAddress, everybody.aAddress, 4) == 0;
  for (auto& node : net->nodes_) {
    if (node->bCutOff || (broadcast && node.get() == self)) continue;
    if (broadcast ? node->address.ucFamily != 4 || node->address.usPort != to->usPort
                  : !net_endpoint_equal(&node->address, to))
      continue;
    if (net->drop_ && net->drop_(self->address, node->address, bytes, length)) continue;
    // The top 53 bits over 2^53 give a value from 0 up to but not including 1, so a loss of 0.0
    // never drops and 1.0 always does.
    auto unit = [net] { return static_cast<double>(net->random_next() >> 11) / 9007199254740992.0; };
    if (unit() < net->link_.fLoss) {
      if (broadcast) continue;
      break;
    }
    net->deliver(node.get(), self->address, bytes, length);
    // The copy draws its own delay and may arrive before the first one.
    if (unit() < net->link_.fDuplicate) net->deliver(node.get(), self->address, bytes, length);
    if (!broadcast) break;
  }
  return length;
}

int MemoryNet::recv_op(void* user, tNetAddress* from, uint8_t* buffer, int capacity) {
  auto* self = static_cast<tNode*>(user);
  MemoryNet* net = self->pNet;
  if (!buffer || capacity <= 0) return -1;
  if (self->nFailReceives > 0) {
    self->nFailReceives--;
    return -1;
  }
  // The queue is in sending order, not due order, so the whole of it is searched.
  auto best = self->queue.end();
  for (auto i = self->queue.begin(); i != self->queue.end(); ++i) {
    if (i->ullDue > net->now_) continue;
    if (best == self->queue.end() || i->ullDue < best->ullDue ||
        (i->ullDue == best->ullDue && i->ullOrder < best->ullOrder))
      best = i;
  }
  if (best == self->queue.end()) return 0;
  tDatagram d = std::move(*best);
  self->queue.erase(best);
  // The datagram has already left the queue, so one too big for the buffer is lost and the next
  // receive goes on to another.
  if (static_cast<int>(d.bytes.size()) > capacity) return -1;
  std::memcpy(buffer, d.bytes.data(), d.bytes.size());
  if (from) *from = d.from;
  return static_cast<int>(d.bytes.size());
}

uint64_t MemoryNet::now_op(void* user) { return static_cast<tNode*>(user)->pNet->now_; }
