// Two network namespaces of the test's own for attacks with forged source
// addresses, named after the test's process and a random part so that two
// runs at once never meet, joined by a veth pair:
//   "in":  the program under attack, 10.77.0.1 (10.77.0.0/24 on the link,
//          the rest of 10.77.0.0/16 routed to "out");
//   "out": the attacker, its victims and honest peers at 10.77.0.2 and at
//          any addresses the test adds, with a raw socket that sends UDP
//          datagrams from any source address.
// Answers to forged sources that nobody holds end in "out". Sockets made
// with `udp` belong to their namespace while the test's thread stays in
// its own. The destructor removes both namespaces.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

class SpoofedNetwork {
 public:
  SpoofedNetwork() {
    std::random_device rd;
    char part[16];
    std::snprintf(part, sizeof part, "%06x", rd() & 0xFFFFFF);
    const std::string id = std::to_string(getpid()) + "-" + part;
    in_ = "zspoof-" + id + "-in";
    out_ = "zspoof-" + id + "-out";
    const std::string vi = std::string("zs") + part + "i", vo = std::string("zs") + part + "o";
    setenv("PATH", "/usr/sbin:/sbin:/usr/bin:/bin", 1);
    ok_ = run("ip netns add " + in_) && run("ip netns add " + out_) &&
          run("ip link add " + vi + " netns " + in_ + " type veth peer name " + vo + " netns " + out_) &&
          run("ip -n " + in_ + " addr add 10.77.0.1/24 dev " + vi) &&
          run("ip -n " + out_ + " addr add 10.77.0.2/24 dev " + vo) && run("ip -n " + in_ + " link set lo up") &&
          run("ip -n " + out_ + " link set lo up") && run("ip -n " + in_ + " link set " + vi + " up") &&
          run("ip -n " + out_ + " link set " + vo + " up") &&
          run("ip -n " + in_ + " route add 10.77.0.0/16 via 10.77.0.2") &&
          run("ip -n " + out_ + " route add 10.77.0.0/16 dev " + vo);
    out_link_ = vo;
    home_ = open("/proc/self/ns/net", O_RDONLY);
    if (ok_) raw_ = make_in(out_, [] { return socket(AF_INET, SOCK_RAW, IPPROTO_RAW); });
    ok_ = ok_ && home_ >= 0 && raw_ >= 0;
  }
  ~SpoofedNetwork() {
    for (int fd : sockets_) close(fd);
    if (raw_ >= 0) close(raw_);
    if (home_ >= 0) close(home_);
    run("ip netns del " + in_);
    run("ip netns del " + out_);
  }
  SpoofedNetwork(const SpoofedNetwork&) = delete;
  SpoofedNetwork& operator=(const SpoofedNetwork&) = delete;

  bool ok() const { return ok_; }
  const std::string& in() const { return in_; }
  const std::string& out() const { return out_; }

  // Another address of "out" (in 10.77.0.0/16).
  bool add_address(const char* ip) { return run("ip -n " + out_ + " addr add " + ip + "/32 dev " + out_link_); }

  // Runs `make` with this thread inside the namespace; sockets it makes stay there.
  template <class F>
  auto make_in(const std::string& ns, F make) -> decltype(make()) {
    const int fd = open(("/var/run/netns/" + ns).c_str(), O_RDONLY);
    if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
      if (fd >= 0) close(fd);
      return decltype(make())();
    }
    close(fd);
    auto made = make();
    setns(home_, CLONE_NEWNET);
    return made;
  }

  // A non-blocking UDP socket of "out" bound to ip:port.
  int udp(const char* ip, uint16_t port) {
    const int fd = make_in(out_, [] { return socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0); });
    if (fd < 0) return -1;
    sockaddr_in a = address(ip, port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return -1;
    }
    sockets_.push_back(fd);
    return fd;
  }

  // One UDP datagram from any source address, through the raw socket.
  bool spoof(const char* from_ip, uint16_t from_port, const char* to_ip, uint16_t to_port, const uint8_t* payload,
             size_t length) {
    std::vector<uint8_t> packet(sizeof(iphdr) + sizeof(udphdr) + length);
    auto* ip = reinterpret_cast<iphdr*>(packet.data());
    auto* udp = reinterpret_cast<udphdr*>(packet.data() + sizeof(iphdr));
    ip->version = 4;
    ip->ihl = 5;
    ip->ttl = 64;
    ip->protocol = IPPROTO_UDP;
    ip->tot_len = htons(static_cast<uint16_t>(packet.size()));
    ip->saddr = inet_addr(from_ip);
    ip->daddr = inet_addr(to_ip);
    udp->source = htons(from_port);
    udp->dest = htons(to_port);
    udp->len = htons(static_cast<uint16_t>(sizeof(udphdr) + length));
    udp->check = 0;  // none: allowed for IPv4
    std::memcpy(packet.data() + sizeof(iphdr) + sizeof(udphdr), payload, length);
    sockaddr_in to = address(to_ip, to_port);
    return sendto(raw_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(packet.size());
  }

  static sockaddr_in address(const char* ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = inet_addr(ip);
    return a;
  }

  // The next datagram on a socket, waiting up to `wait_ms` for it (a
  // datagram lost on the way is a failure, not a slow machine): its bytes,
  // empty when none came.
  static std::vector<uint8_t> receive(int fd, int wait_ms = 10000) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return {};
    uint8_t buffer[2048];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    return n > 0 ? std::vector<uint8_t>(buffer, buffer + n) : std::vector<uint8_t>{};
  }

 private:
  static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

  std::string in_, out_, out_link_;
  bool ok_ = false;
  int home_ = -1, raw_ = -1;
  std::vector<int> sockets_;
};
