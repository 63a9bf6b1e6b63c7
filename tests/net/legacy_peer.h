// For the tests of the legacy LAN stack: the other machine of a game, made of
// a plain UDP socket on 127.0.0.1 that speaks the protocol through the codec,
// and a small record of failed checks for test bodies that run in a child
// process (inside a network namespace of their own, where gtest's own
// assertions would not reach the parent).
#pragma once
#include <SDL3/SDL_log.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "net/legacy_protocol.h"

// A datagram as the peer received it.
struct tPeerDatagram {
  tLegacyNetHeader header{};
  int command = -1;
  std::vector<uint8_t> payload;
  uint16_t from_port = 0;
};

class tLegacyPeer {
 public:
  explicit tLegacyPeer(uint16_t port) : port_(port) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(port);
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~tLegacyPeer() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return bound_; }
  uint16_t port() const { return port_; }
  tCommsNetAddr address() const {
    tCommsNetAddr a{};
    a.uiAddress = htonl(INADDR_LOOPBACK);
    a.usPort = port_;
    return a;
  }

  // Sends command n with its payload to 127.0.0.1:to.
  void send(int command, int sender, const void* payload, int length, uint16_t to, uint32_t frame = 0) const {
    std::vector<uint8_t> bytes(LEGACY_HEADER_SIZE + (length > 0 ? length : 0));
    const tLegacyNetHeader h = LegacyHeaderMake(command, sender, frame);
    LegacyHeaderEncode(bytes.data(), &h);
    if (length > 0) std::memcpy(bytes.data() + LEGACY_HEADER_SIZE, payload, static_cast<size_t>(length));
    send_raw(bytes.data(), static_cast<int>(bytes.size()), to);
  }
  void send_raw(const void* bytes, int length, uint16_t to) const {
    sockaddr_in a = loopback(to);
    sendto(fd_, bytes, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  void send_init(const tLegacyInitRecord& r, int sender, uint16_t to) const {
    uint8_t b[LEGACY_INIT_SIZE];
    LegacyInitEncode(b, &r);
    send(LEGACY_CMD_INIT, sender, b, sizeof b, to);
  }

  // The next datagram within `timeout_ms`; false when none came.
  bool receive(tPeerDatagram* out, int timeout_ms = 200) const {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    uint8_t b[4096];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = recvfrom(fd_, b, sizeof b, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < LEGACY_HEADER_SIZE) return false;
    LegacyHeaderDecode(&out->header, b);
    out->command = LegacyHeaderCommand(&out->header);
    out->payload.assign(b + LEGACY_HEADER_SIZE, b + n);
    out->from_port = ntohs(from.sin_port);
    return true;
  }
  // Every datagram that arrives within `timeout_ms` of the last one.
  std::vector<tPeerDatagram> receive_all(int timeout_ms = 100) const {
    std::vector<tPeerDatagram> all;
    tPeerDatagram d;
    while (receive(&d, timeout_ms)) all.push_back(d);
    return all;
  }

 private:
  static sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  int fd_ = -1;
  uint16_t port_;
  bool bound_ = false;
};

// An init record from a peer at `a`, as its TransmitInit would build it.
inline tLegacyInitRecord peer_init(const tCommsNetAddr& a, const char* name, int32_t code, int32_t slot = 3) {
  tLegacyInitRecord r{};
  r.address = a;
  std::snprintf(r.szName, sizeof r.szName, "%s", name);
  r.iNetworkOn = 1;
  r.iCar = 1;
  r.iTrack = 1;
  r.iManual = 1;
  r.iRacers = 16;
  r.iInitCode = code;
  r.iNetSlot = slot;
  for (int i = 0; i < 16; i++) std::snprintf(r.aComputerNames[i], 9, "CPU%d", i);
  return r;
}

// Failed checks of a test body that runs in a child process; the text is
// what RUN_IN_PRIVATE_NETWORK reports.
struct tChecks {
  std::string failures;
  void check(bool ok, const char* what, int line) {
    if (!ok) failures += std::string("line ") + std::to_string(line) + ": " + what + "\n";
  }
};
#define CHECK_THAT(checks, condition) (checks).check((condition), #condition, __LINE__)

// The log lines of the stack, captured for the checks.
inline std::string& captured_log() {
  static std::string text;
  return text;
}
inline void capture_legacy_log() {
  captured_log().clear();
  SDL_SetLogOutputFunction([](void*, int, SDL_LogPriority, const char* m) { captured_log() += std::string(m) + "\n"; },
                           nullptr);
}
inline bool logged(const std::string& text) { return captured_log().find(text) != std::string::npos; }
inline int logged_count(const std::string& text) {
  int n = 0;
  for (size_t at = captured_log().find(text); at != std::string::npos; at = captured_log().find(text, at + 1)) n++;
  return n;
}
