// An in-memory datagram network for tests and benchmarks: nodes with their
// own addresses exchange datagrams through tNetTransportOps under one fake
// millisecond clock, with seeded loss, duplication and delay jitter (which
// reorders). A datagram to 255.255.255.255 reaches every other node on that
// port. Everything is deterministic for a given seed.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "net/net_address.h"

// One send as the network saw it.
struct tMemorySend {
  uint64_t ullTime;
  int nFromNode;
  tNetAddress to;
  std::vector<uint8_t> bytes;
};

struct tMemoryLinkSettings {
  double fLoss = 0.0;       // chance that a datagram vanishes
  double fDuplicate = 0.0;  // chance that it arrives twice
  uint32_t uiMinDelay = 0;  // ms
  uint32_t uiMaxDelay = 0;  // ms; above the minimum, datagrams overtake each other
};

class MemoryNet {
 public:
  explicit MemoryNet(uint64_t seed = 1, uint64_t start_ms = 1000);
  MemoryNet(const MemoryNet&) = delete;
  MemoryNet& operator=(const MemoryNet&) = delete;

  // A node at the given numeric endpoint ("10.0.0.1:7000"); returns its index.
  int add_node(const char* endpoint_text);
  tNetTransportOps ops(int node);
  const tNetAddress& address(int node) const { return nodes_[node]->address; }

  void set_link(const tMemoryLinkSettings& link) { link_ = link; }
  // A node that is cut off neither sends nor receives (its sends still
  // report success, as on a real network).
  void set_cut_off(int node, bool cut) { nodes_[node]->bCutOff = cut; }
  // The next `count` receives of the node report an error.
  void fail_receives(int node, int count) { nodes_[node]->nFailReceives = count; }
  // Sends of the node fail (report -1) while set.
  void fail_sends(int node, bool fail) { nodes_[node]->bFailSends = fail; }
  // The node moves to another address (a peer behind a changing NAT port).
  void move_node(int node, const char* endpoint_text);

  uint64_t now() const { return now_; }
  void advance(uint64_t ms) { now_ += ms; }

  // Every send so far, in order; clear_log forgets them.
  const std::vector<tMemorySend>& log() const { return log_; }
  void clear_log() { log_.clear(); }
  int waiting(int node) const { return static_cast<int>(nodes_[node]->queue.size()); }

  // Datagrams for which `drop` answers true vanish (a firewall that blocks
  // one kind of datagram).
  using tDropRule = std::function<bool(const tNetAddress& from, const tNetAddress& to, const uint8_t* bytes, int length)>;
  void set_drop_rule(tDropRule drop) { drop_ = std::move(drop); }

  // Puts a datagram straight into a node's queue, due now.
  void inject(int node, const tNetAddress& from, const uint8_t* bytes, int length);

 private:
  struct tDatagram {
    uint64_t ullDue;
    uint64_t ullOrder;  // equal due times keep sending order
    tNetAddress from;
    std::vector<uint8_t> bytes;
  };
  struct tNode {
    MemoryNet* pNet;
    int nIndex;
    tNetAddress address;
    bool bCutOff = false;
    bool bFailSends = false;
    int nFailReceives = 0;
    std::vector<tDatagram> queue;
  };
  static int send_op(void* user, const tNetAddress* to, const uint8_t* bytes, int length);
  static int recv_op(void* user, tNetAddress* from, uint8_t* buffer, int capacity);
  static uint64_t now_op(void* user);
  void deliver(tNode* node, const tNetAddress& from, const uint8_t* bytes, int length);
  uint64_t random_next();

  std::vector<std::unique_ptr<tNode>> nodes_;
  tMemoryLinkSettings link_;
  uint64_t now_;
  uint64_t rng_;
  uint64_t order_ = 0;
  std::vector<tMemorySend> log_;
  tDropRule drop_;
};

// A numeric endpoint as tNetAddress (empty address when it does not parse).
tNetAddress memory_address(const char* text);
