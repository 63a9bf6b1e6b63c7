// zantor-rendezvous: the game directory, join brokering and relay of
// internet play, as a small program that a group of players (or a test)
// runs. It serves one UDP port until SIGINT or SIGTERM.
#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/net.h"
#include "net/net_random.h"
#include "net/rendezvous_server.h"
#include "net/udp_transport.h"

static volatile sig_atomic_t stop_requested = 0;

static void on_stop_signal(int) { stop_requested = 1; }

static void usage(FILE* out) {
  std::fprintf(out,
               "usage: zantor-rendezvous [--port N]\n"
               "  --port N   UDP port to serve (default %d; 0 picks a free port)\n",
               NET_DEFAULT_RENDEZVOUS_PORT);
}

static void print_stats(const tNetRelayServer* server) {
  tNetRelayServerStats st;
  NetRelayServerStats(server, &st);
  std::printf("zantor-rendezvous: games %u (peak %u), relays %u (peak %u), sources %u; datagrams in %" PRIu64
              " out %" PRIu64 ", malformed %" PRIu64 ", rate-limited %" PRIu64 ", address checks %" PRIu64
              ", relayed %" PRIu64 "/%" PRIu64 " frames, dropped by the limit %" PRIu64 "\n",
              st.uiRegistrations, st.uiPeakRegistrations, st.uiRelays, st.uiPeakRelays, st.uiSources, st.ullReceived,
              st.ullSent, st.ullMalformed, st.ullRateLimited, st.ullAddressChecks, st.aRelayFrames[0],
              st.aRelayFrames[1], st.ullRelayDropped);
  std::fflush(stdout);
}

// The abuse log: a source whose requests the limits drop, at once and then
// at most once a minute, with the count since its last line.
static void print_abuse(void*, const tNetAddress* key, int prefix_bits, bool checks, uint64_t dropped) {
  char text[INET6_ADDRSTRLEN + 8] = "?";
  inet_ntop(key->ucFamily == 6 ? AF_INET6 : AF_INET, key->aAddress, text, INET6_ADDRSTRLEN);
  if (prefix_bits != (key->ucFamily == 6 ? 128 : 32)) std::snprintf(text + std::strlen(text), 8, "/%d", prefix_bits);
  std::printf("zantor-rendezvous: rate-limited %s: %" PRIu64 " %s dropped\n", text, dropped,
              checks ? "unproven requests (address checks)" : "requests");
  std::fflush(stdout);
}

int main(int argc, char** argv) {
  long port = NET_DEFAULT_RENDEZVOUS_PORT;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      usage(stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--port") && i + 1 < argc) {
      char* end = nullptr;
      port = std::strtol(argv[++i], &end, 10);
      if (!end || *end || port < 0 || port > 65535) {
        std::fprintf(stderr, "ERROR: '--port' must be 0-65535\n");
        return 1;
      }
      continue;
    }
    std::fprintf(stderr, "ERROR: unknown option '%s'\n", argv[i]);
    usage(stderr);
    return 1;
  }

  tUdpTransport* transport = udp_transport_open(static_cast<uint16_t>(port));
  if (!transport) {
    std::fprintf(stderr, "ERROR: cannot open UDP port %ld\n", port);
    return 1;
  }
  tNetTransportOps ops;
  udp_transport_ops(&ops, transport);
  tNetRelayServer* server = NetRelayServerCreate(&ops, net_random_bytes, nullptr);
  if (!server) {
    std::fprintf(stderr, "ERROR: cannot start the server\n");
    udp_transport_close(transport);
    return 1;
  }

  NetRelayServerSetAbuseLog(server, print_abuse, nullptr);

  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  std::printf("zantor-rendezvous: listening on port %u\n", udp_transport_port(transport));
  std::fflush(stdout);
  uint64_t last_stats = udp_transport_clock_ms(transport);
  while (!stop_requested) {
    // Wait for a datagram (or a tenth of a second, so that entries expire
    // and a stop request is seen) unless a full pump left more waiting.
    if (NetRelayServerPump(server) < NET_SERVER_DATAGRAMS_PER_PUMP) {
      pollfd fds[2] = {{transport->sock4, POLLIN, 0}, {transport->sock6, POLLIN, 0}};
      poll(fds, 2, 100);
    }
    const uint64_t now = udp_transport_clock_ms(transport);
    if (now - last_stats >= 60000) {
      print_stats(server);
      last_stats = now;
    }
  }
  NetRelayServerFlushAbuseLog(server);
  print_stats(server);
  NetRelayServerDestroy(server);
  udp_transport_close(transport);
  std::printf("zantor-rendezvous: stopped\n");
  return 0;
}
