// The RVZ1 decoder on arbitrary bytes, then the payload decoder of the
// message's type; the same bytes also go to the LND1 and PNC1 parsers.
#include <cstddef>
#include <cstdint>

#include "net/rendezvous_codec.h"

// No result is checked beyond whether the message parsed: the run is about the decoders getting
// through the bytes, not about what they return. The outputs are scratch space and are not read
// here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const int length = static_cast<int>(size);
  uint8_t filter;
  char key[16];
  tNetGameInfo info;
  tNetProbe probe;
  // These three parsers get the whole input whatever it starts with, and their answers do not
  // decide whether the RVZ1 part runs.
  NetLndParseQuery(data, length, &filter, key);
  NetLndParseReply(data, length, &info);
  NetPncParse(data, length, &probe);

  tNetRvzMessage m;
  // Without a parsed message there is no type or payload to go on with. From here the decoders get
  // the payload and its own length, not the whole input.
  if (!NetRvzParseMessage(data, length, &m)) return 0;
  const uint8_t* p = m.pPayload;
  const int n = m.usPayloadLength;
  switch (m.ucType) {
    case NET_RVZ_REGISTER: {
      tNetRvzRegister r;
      NetRvzDecodeRegister(p, n, &r);
      break;
    }
    case NET_RVZ_REGISTERED:
    case NET_RVZ_ACKNOWLEDGED: {
      tNetRvzLease l;
      // Two message types share this decoder, so it is told which one it has; the join decoder
      // below is called in the same way.
      NetRvzDecodeLease(p, n, m.ucType, &l);
      break;
    }
    case NET_RVZ_REFRESH:
      NetRvzDecodeRefresh(p, n, &info);
      break;
    case NET_RVZ_LEAVE:
    case NET_RVZ_ADDRESS_QUERY: {
      uint32_t v;
      NetRvzDecodeU32(p, n, &v);
      break;
    }
    case NET_RVZ_ERROR: {
      uint32_t code;
      NetRvzDecodeError(p, n, &code);
      break;
    }
    case NET_RVZ_DIRECTORY_QUERY: {
      tNetRvzDirectoryQuery q;
      NetRvzDecodeDirectoryQuery(p, n, &q);
      break;
    }
    case NET_RVZ_DIRECTORY_PAGE: {
      tNetRvzDirectoryPage page;
      NetRvzDecodeDirectoryPage(p, n, &page);
      break;
    }
    case NET_RVZ_GAME_ADDRESS: {
      tNetRvzGameAddress g;
      NetRvzDecodeGameAddress(p, n, &g);
      break;
    }
    case NET_RVZ_JOIN_REQUEST:
    case NET_RVZ_JOIN_FORWARDED:
    case NET_RVZ_JOIN_ANSWER: {
      tNetRvzJoin j;
      NetRvzDecodeJoin(p, n, m.ucType, &j);
      break;
    }
    case NET_RVZ_RELAY_REQUEST: {
      tNetRvzRelayRequest r;
      NetRvzDecodeRelayRequest(p, n, &r);
      break;
    }
    case NET_RVZ_RELAY_FOR_HOST:
    case NET_RVZ_RELAY_FOR_JOINER: {
      tNetRvzRelayAllocation a;
      NetRvzDecodeRelayAllocation(p, n, &a);
      break;
    }
    case NET_RVZ_RELAY_LIMIT: {
      tNetRvzRelayLimit l;
      NetRvzDecodeRelayLimit(p, n, &l);
      break;
    }
    // A type with no case here ends the run after the message parse alone.
    default:
      break;
  }
  return 0;
}
