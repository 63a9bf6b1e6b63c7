// Capture files: a real UDP session on loopback captured and replayed with
// the same delivery, the file checks, the replay rules and the size cap.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "net/net_capture.h"
#include "net/net_endpoint.h"
#include "net/net_wire.h"
#include "net/udp_transport.h"

namespace {

// The process id in the name keeps two runs at the same time from writing each other's files.
std::string temp_path(const char* name) {
  return std::string(::testing::TempDir()) + "zantor_" + std::to_string(getpid()) + "_" + name;
}

// A file that can't be opened gives an empty vector rather than an error, so callers check the
// size before they index into it.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

constexpr uint64_t kToken = 0x5151000000002222ull;
// run_replay expects the capture to start at exactly this time, so something has to cross A's
// transport in step 0. The last step, 119, runs at 50000 + 1190 = 51190.
constexpr uint64_t kStart = 50000;
constexpr int kSteps = 120;

uint64_t fake_clock(void* user) { return *static_cast<uint64_t*>(user); }

// What node A's application does at a step: the same in the live session
// and in its replay.
void app_sends(tNetConnection* c, int step) {
  // Everything sent depends on the step alone, because a replay accepts only the sends that the
  // file holds. Step 2 sends the numbers 6, 7 and 8, and step 59 ends at 179. The later steps send
  // nothing new and leave time for what is still under way.
  if (step < 60) {
    for (int k = 0; k < 3; k++) {
      uint8_t p[8];
      net_put_u32(p, static_cast<uint32_t>(step * 3 + k));
      net_put_u32(p + 4, 0xA0A0A0A0u);
      NetConnectionSend(c, NET_MSG_CHAT, 3, p, sizeof p);
    }
    uint8_t input[40] = {static_cast<uint8_t>(step)};
    NetConnectionSend(c, NET_MSG_INPUT, 0, input, sizeof input);
  }
}

// One delivered message: the step and the message's bytes.
using tDelivery = std::vector<std::pair<int, std::vector<uint8_t>>>;

void drain(tNetConnection* c, int step, tDelivery* out) {
  tNetReceivedMessage m;
  while (NetConnectionReceive(c, &m)) {
    // The type comes first because the loopback test counts messages by byte 0. Only the low byte
    // of the sequence is kept, so 256 is stored as 0. The payload starts at index 3.
    std::vector<uint8_t> bytes = {m.ucType, m.ucFlags, static_cast<uint8_t>(m.usSequence)};
    bytes.insert(bytes.end(), m.aPayload, m.aPayload + m.usLength);
    out->emplace_back(step, bytes);
  }
}

// A live session between A (captured) and B over real UDP on one loopback
// address, both under a fake clock that moves 10 ms per step.
tDelivery run_live_session(const char* loopback, const std::string& path, uint32_t* sent_by_b) {
  tDelivery delivered;
  // Port 0 leaves the choice to the system, so the ports differ from run to run and the replay has
  // to take B's port from the file.
  tUdpTransport* ta = udp_transport_open(0);
  tUdpTransport* tb = udp_transport_open(0);
  EXPECT_TRUE(ta && tb);
  if (!ta || !tb) return delivered;
  // Both transports keep a pointer to this variable as their clock, so it must outlive them.
  // Changing it moves A and B at the same moment.
  uint64_t now = kStart;
  udp_transport_set_clock(ta, fake_clock, &now);
  udp_transport_set_clock(tb, fake_clock, &now);
  tNetTransportOps raw_a, ob, oa;
  udp_transport_ops(&raw_a, ta);
  udp_transport_ops(&ob, tb);
  // The capture sits between A's endpoint and its socket: the endpoint gets oa, and oa passes on
  // to raw_a. B uses its own transport directly, so the file holds A's view only.
  tNetCapture* capture = NetCaptureOpen(&raw_a, path.c_str());
  EXPECT_TRUE(capture);
  NetCaptureOps(&oa, capture);
  tNetEndpoint* ea = NetEndpointCreate(&oa);
  tNetEndpoint* eb = NetEndpointCreate(&ob);
  tNetAddress addr_a, addr_b;
  net_endpoint_parse(&addr_a, loopback, udp_transport_port(ta));
  net_endpoint_parse(&addr_b, loopback, udp_transport_port(tb));
  tNetConnection* ca = NetConnectionCreate(ea, &addr_b, kToken, 1);
  tNetConnection* cb = NetConnectionCreate(eb, &addr_a, kToken, 1);
  uint32_t back = 0;
  for (int step = 0; step < kSteps; step++) {
    now = kStart + 10 * static_cast<uint64_t>(step);
    app_sends(ca, step);
    // B offers up to two messages in each of the steps 0 to 69. The number moves on only when a
    // send is accepted, so a refused number is offered again and back ends as the count of
    // accepted messages.
    for (int k = 0; k < 2 && step < 70; k++) {
      uint8_t p[4];
      net_put_u32(p, back);
      if (NetConnectionSend(cb, NET_MSG_LOBBY_SLOTS, 3, p, sizeof p)) back++;
    }
    NetEndpointPump(ea);
    drain(ca, step, &delivered);
    // The fake clock stands still here. The pause is real time, in which the loopback can hand A's
    // datagrams to B's socket before B is pumped.
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    NetEndpointPump(eb);
    // B's messages are taken and dropped, since only the delivery at A is compared.
    tNetReceivedMessage m;
    while (NetConnectionReceive(cb, &m)) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  *sent_by_b = back;
  // The capture gets its final name only when it is closed, so the caller can read the path once
  // this has returned.
  EXPECT_TRUE(NetCaptureClose(capture));
  NetEndpointDestroy(ea);
  NetEndpointDestroy(eb);
  // The transports go after the endpoints, whose operations still point at them.
  udp_transport_close(ta);
  udp_transport_close(tb);
  return delivered;
}

// A's side again, from the file alone; false when the replay went invalid.
bool run_replay(const char* loopback, const std::string& path, uint16_t port_b, tDelivery* delivered) {
  tNetReplay* replay = NetReplayOpen(path.c_str());
  EXPECT_TRUE(replay);
  if (!replay) return false;
  EXPECT_EQ(NetReplayStartTime(replay), kStart);
  tNetTransportOps ops;
  NetReplayOps(&ops, replay);
  tNetEndpoint* ea = NetEndpointCreate(&ops);
  tNetAddress addr_b;
  net_endpoint_parse(&addr_b, loopback, port_b);
  tNetConnection* ca = NetConnectionCreate(ea, &addr_b, kToken, 1);
  for (int step = 0; step < kSteps; step++) {
    uint64_t t = kStart + 10 * static_cast<uint64_t>(step);
    // The end time is that of the last record, and the live session may have had quiet steps after
    // it. With a last record at 51100, step 110 is the last one played and step 111 leaves the
    // loop.
    if (t > NetReplayEndTime(replay)) break;
    // A refused time is a failure of its own only while the replay is still valid. With the
    // changed file the replay is meant to go invalid, and the steps after that must not add
    // failures here.
    EXPECT_TRUE(NetReplaySetTime(replay, t) || !NetReplayValid(replay));
    // Send, pump and drain follow the order of the live loop. Another order would move sends or
    // deliveries against the record.
    app_sends(ca, step);
    NetEndpointPump(ea);
    drain(ca, step, delivered);
  }
  // Valid alone is not enough: a replay that stopped early without a mismatch would still have
  // records left. Both are read before the replay is closed.
  bool ok = NetReplayValid(replay) && NetReplayFinished(replay);
  NetEndpointDestroy(ea);
  NetReplayClose(replay);
  return ok;
}

// The peer's port as the capture recorded it (every send of A goes to B).
uint16_t recorded_peer_port(const std::vector<uint8_t>& file) {
  // Each record is a fixed header followed by its datagram, whose length is at offset 8. With a 16
  // byte file header and a 36 byte record header, a first datagram of 30 bytes puts the next
  // record at 16 + 36 + 30 = 82. A file without a send gives port 0.
  for (size_t at = NET_CAPTURE_HEADER; at + NET_CAPTURE_RECORD_HEADER <= file.size();
       at += NET_CAPTURE_RECORD_HEADER + net_get_u16(&file[at + 8]))
    if (file[at + 10] == NET_CAPTURE_SENT) return net_get_u16(&file[at + 12]);
  return 0;
}

}  // namespace

TEST(CaptureReplay, LoopbackSessionReplaysWithTheSameDelivery) {
  for (const char* loopback : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(loopback);
    const std::string path = temp_path(loopback[0] == ':' ? "v6.zntpcap" : "v4.zntpcap");
    uint32_t sent_by_b = 0;
    tDelivery live = run_live_session(loopback, path, &sent_by_b);
    std::vector<uint8_t> file = read_file(path);
    ASSERT_GT(file.size(), 1000u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "ZNTPCAP1");
    size_t ordered = 0;
    for (const auto& d : live) ordered += d.second[0] == NET_MSG_LOBBY_SLOTS;
    EXPECT_GT(sent_by_b, 100u);
    EXPECT_EQ(ordered, sent_by_b);  // all of B's messages reached A

    tDelivery replayed;
    EXPECT_TRUE(run_replay(loopback, path, recorded_peer_port(file), &replayed));
    // The step is part of each entry, so a message with the right bytes but delivered one step
    // late fails as well.
    EXPECT_EQ(replayed, live);

    // One byte changed in a datagram that A sent: A's send no longer
    // matches the record and the replay becomes invalid.
    size_t at = NET_CAPTURE_HEADER;
    // The search skips receives and short datagrams, because byte 30 of the datagram has to lie
    // inside it.
    while (file[at + 10] != NET_CAPTURE_SENT || net_get_u16(&file[at + 8]) < 40)
      at += NET_CAPTURE_RECORD_HEADER + net_get_u16(&file[at + 8]);
    // Flipping one bit always changes the byte and leaves the lengths and headers alone. The file
    // therefore still opens, and the replay fails at the send itself.
    file[at + NET_CAPTURE_RECORD_HEADER + 30] ^= 0x01;
    const std::string changed = path + ".changed";
    write_file(changed, file);
    tDelivery ignored;
    EXPECT_FALSE(run_replay(loopback, changed, recorded_peer_port(file), &ignored));
    std::remove(path.c_str());
    std::remove(changed.c_str());
  }
}

namespace {

// A transport that takes every send and has nothing to receive.
struct tSink {
  uint64_t now = 7;
  long long sent = 0;
};
// The operations keep the pointer to the sink, so the sink must outlive them and whatever wraps
// them.
tNetTransportOps sink_ops(tSink* s) {
  tNetTransportOps o{};
  o.pUser = s;
  o.send = [](void* u, const tNetAddress*, const uint8_t*, int n) {
    static_cast<tSink*>(u)->sent++;
    return n;
  };
  o.recv = [](void*, tNetAddress*, uint8_t*, int) { return 0; };
  o.now_ms = [](void* u) { return static_cast<tSink*>(u)->now; };
  return o;
}

}  // namespace

TEST(Capture, SizeCapStopsRecordingButNotSending) {
  tSink sink;
  tNetTransportOps inner = sink_ops(&sink);
  const std::string path = temp_path("cap.zntpcap");
  tNetCapture* c = NetCaptureOpen(&inner, path.c_str());
  ASSERT_TRUE(c);
  EXPECT_FALSE(std::ifstream(path).good());  // written under another name until closed
  tNetTransportOps ops;
  NetCaptureOps(&ops, c);
  std::vector<uint8_t> datagram(NET_MAX_DATAGRAM, 0x5A);
  tNetAddress to{};
  net_endpoint_parse(&to, "127.0.0.1:9", 0);
  // The division counts whole records only. A cap of 1000 bytes with a 16 byte header and records
  // of 100 bytes would give 984 / 100 = 9 and leave 84 bytes unused.
  const long long fit = (NET_CAPTURE_MAX_BYTES - NET_CAPTURE_HEADER) / (NET_CAPTURE_RECORD_HEADER + NET_MAX_DATAGRAM);
  // The last ten sends no longer fit in the file, yet each must return its full size: the caller
  // never notices the cap.
  for (long long i = 0; i < fit + 10; i++) ASSERT_EQ(ops.send(ops.pUser, &to, datagram.data(), NET_MAX_DATAGRAM), NET_MAX_DATAGRAM);
  EXPECT_EQ(sink.sent, fit + 10);
  EXPECT_FALSE(NetCaptureClose(c));  // the cap is reported
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  // The exact size shows that the ten extra sends left no partial record behind.
  EXPECT_EQ(static_cast<long long>(f.tellg()), NET_CAPTURE_HEADER + fit * (NET_CAPTURE_RECORD_HEADER + NET_MAX_DATAGRAM));
  tNetReplay* r = NetReplayOpen(path.c_str());  // what was written is a whole file
  EXPECT_TRUE(r);
  NetReplayClose(r);
  std::remove(path.c_str());
}

namespace {

std::vector<uint8_t> file_header(uint16_t version = 1) {
  std::vector<uint8_t> h(NET_CAPTURE_HEADER);
  std::memcpy(h.data(), "ZNTPCAP1", 8);
  net_put_u16(&h[8], version);
  net_put_u16(&h[10], 16);
  return h;
}

// Builds the 36 byte record header by offset: time at 0, length at 8, direction at 10, family at
// 11, port at 12 and address at 20. The rest stays zero. The fields aren't checked, so that tests
// can write bad records.
void add_record(std::vector<uint8_t>* f, uint64_t time, uint8_t direction, uint8_t family,
                std::vector<uint8_t> bytes = {1, 2, 3}, uint16_t port = 9) {
  std::vector<uint8_t> r(NET_CAPTURE_RECORD_HEADER);
  net_put_u64(&r[0], time);
  net_put_u16(&r[8], static_cast<uint16_t>(bytes.size()));
  r[10] = direction;
  r[11] = family;
  net_put_u16(&r[12], family ? port : 0);
  if (family) r[20] = 127, r[23] = 1;
  f->insert(f->end(), r.begin(), r.end());
  f->insert(f->end(), bytes.begin(), bytes.end());
}

}  // namespace

TEST(Replay, FileChecks) {
  struct tCase {
    const char* what;
    std::vector<uint8_t> bytes;
    bool ok;
  };
  std::vector<tCase> cases;
  cases.push_back({"header only", file_header(), true});
  auto short_file = file_header();
  short_file.pop_back();
  cases.push_back({"15 bytes", short_file, false});
  cases.push_back({"version 2", file_header(2), false});
  auto f = file_header();
  // The header size is stored low byte first, so this turns 16 into 17.
  f[10] = 17;
  cases.push_back({"header size 17", f, false});
  f = file_header();
  add_record(&f, 5, NET_CAPTURE_SENT, 0);
  // Two records may share a time, as here with 5 and 5. Only a step back is refused, as in the
  // case with 5 then 3.
  add_record(&f, 5, NET_CAPTURE_RECEIVED, 4);
  cases.push_back({"send without address, receive", f, true});
  f = file_header();
  add_record(&f, 5, NET_CAPTURE_RECEIVED, 0);
  cases.push_back({"receive of family 0", f, false});
  f = file_header();
  add_record(&f, 5, 3, 4);
  cases.push_back({"direction 3", f, false});
  f = file_header();
  add_record(&f, 5, NET_CAPTURE_SENT, 5);
  cases.push_back({"family 5", f, false});
  f = file_header();
  add_record(&f, 5, NET_CAPTURE_SENT, 4);
  add_record(&f, 3, NET_CAPTURE_SENT, 4);
  cases.push_back({"times 5 then 3", f, false});
  f = file_header();
  add_record(&f, 5, NET_CAPTURE_SENT, 4);
  f.push_back(0);
  cases.push_back({"a byte after the last record", f, false});
  f = file_header();
  add_record(&f, 5, NET_CAPTURE_SENT, 4);
  // The record still announces three bytes while only two are left.
  f.pop_back();
  cases.push_back({"last record cut short", f, false});
  f = file_header();
  // The empty braces pass an empty vector, not the default three bytes, so the record has length
  // 0.
  add_record(&f, 5, NET_CAPTURE_SENT, 4, {});
  cases.push_back({"empty datagram", f, false});
  f = file_header();
  // One byte over the limit of 1220. The length field and the data agree, so the size is all that
  // can fail.
  add_record(&f, 5, NET_CAPTURE_SENT, 4, std::vector<uint8_t>(NET_MAX_WIRE_DATAGRAM + 1));
  cases.push_back({"1221 bytes", f, false});
  f = file_header();
  add_record(&f, 5, NET_CAPTURE_SENT, 4);
  f[NET_CAPTURE_HEADER + 15] = 1;
  cases.push_back({"reserved bytes 14..15", f, false});
  const std::string path = temp_path("check.zntpcap");
  for (const tCase& c : cases) {
    write_file(path, c.bytes);
    tNetReplay* r = NetReplayOpen(path.c_str());
    EXPECT_EQ(r != nullptr, c.ok) << c.what;
    NetReplayClose(r);
  }
  std::remove(path.c_str());
  EXPECT_EQ(NetReplayOpen(temp_path("missing").c_str()), nullptr);
}

TEST(Replay, ReceivesWaitForTheirTimeAndSendsMustMatch) {
  auto f = file_header();
  add_record(&f, 5, NET_CAPTURE_SENT, 0, {9, 9});
  add_record(&f, 10, NET_CAPTURE_RECEIVED, 4, {1, 2, 3, 4});
  add_record(&f, 10, NET_CAPTURE_SENT, 4, {7});
  add_record(&f, 30, NET_CAPTURE_SENT, 4, {8});
  const std::string path = temp_path("rules.zntpcap");
  write_file(path, f);
  tNetReplay* r = NetReplayOpen(path.c_str());
  ASSERT_TRUE(r);
  EXPECT_EQ(NetReplayNow(r), 5u);
  EXPECT_EQ(NetReplayEndTime(r), 30u);
  uint8_t buf[16];
  tNetAddress from{};
  const uint8_t nine[] = {9, 9};
  EXPECT_EQ(NetReplaySend(r, nullptr, nine, 2), 2);  // no address: family 0
  // The receive is the next record but is due at 10 and the time is 5. That counts as nothing
  // waiting, not as an error.
  EXPECT_EQ(NetReplayRecv(r, &from, buf, sizeof buf), 0);  // its time has not come
  // The refusal must leave the replay usable, since the next call still moves it to 10.
  EXPECT_FALSE(NetReplaySetTime(r, 31));
  ASSERT_TRUE(NetReplaySetTime(r, 10));
  EXPECT_FALSE(NetReplaySetTime(r, 9));  // never backwards
  EXPECT_EQ(NetReplayRecv(r, &from, buf, sizeof buf), 4);
  EXPECT_EQ(from.ucFamily, 4);
  EXPECT_EQ(from.usPort, 9);
  tNetAddress to = from;
  const uint8_t seven = 7, eight = 8;
  EXPECT_EQ(NetReplaySend(r, &to, &seven, 1), 1);
  // The byte matches the next record, so the time alone makes this send fail.
  EXPECT_EQ(NetReplaySend(r, &to, &eight, 1), -1);  // due at 30, now is 10
  EXPECT_FALSE(NetReplayValid(r));
  // An invalid replay stays invalid and refuses further sends.
  EXPECT_EQ(NetReplaySend(r, &to, &eight, 1), -1);
  NetReplayClose(r);

  // Opening the file again starts from the first record with a valid replay; the failure belonged
  // to the handle, not to the file.
  r = NetReplayOpen(path.c_str());
  ASSERT_TRUE(r);
  EXPECT_EQ(NetReplaySend(r, nullptr, nine, 2), 2);
  NetReplaySetTime(r, 10);
  // The datagram has four bytes and the buffer three. It is not cut to fit, and the replay becomes
  // invalid.
  EXPECT_EQ(NetReplayRecv(r, &from, buf, 3), -1);  // too small a buffer
  EXPECT_FALSE(NetReplayValid(r));
  NetReplayClose(r);
  std::remove(path.c_str());
}

TEST(Capture, RecordsSendsAndReceivesWithTimesAndAddresses) {
  tSink sink;
  // This time needs five bytes, so a time cut to 32 bits would show in the file.
  sink.now = 0x0102030405ull;
  tNetTransportOps inner = sink_ops(&sink);
  inner.recv = [](void*, tNetAddress* from, uint8_t* buf, int) {
    net_endpoint_parse(from, "[fe80::2%4]:7001", 0);
    buf[0] = 0xEE;
    return 1;
  };
  const std::string path = temp_path("rec.zntpcap");
  EXPECT_EQ(NetCaptureOpen(&inner, (temp_path("no-such-dir") + "/x").c_str()), nullptr);
  tNetCapture* c = NetCaptureOpen(&inner, path.c_str());
  ASSERT_TRUE(c);
  tNetTransportOps ops;
  NetCaptureOps(&ops, c);
  const uint8_t out[] = {0xAB, 0xCD};
  EXPECT_EQ(ops.send(ops.pUser, nullptr, out, 2), 2);
  // A send of length 0 is refused and leaves no record, which the file size below confirms.
  EXPECT_EQ(ops.send(ops.pUser, nullptr, out, 0), -1);
  tNetAddress from{};
  uint8_t buf[8];
  EXPECT_EQ(ops.recv(ops.pUser, &from, buf, sizeof buf), 1);
  EXPECT_EQ(from.uiScope, 4u);
  EXPECT_EQ(ops.now_ms(ops.pUser), sink.now);
  ASSERT_TRUE(NetCaptureClose(c));
  std::vector<uint8_t> file = read_file(path);
  // The file header, a record with two bytes and a record with one: 91 bytes in all.
  ASSERT_EQ(file.size(), 16u + 36 + 2 + 36 + 1);
  const uint8_t header[16] = {'Z', 'N', 'T', 'P', 'C', 'A', 'P', '1', 1, 0, 16, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 16), std::vector<uint8_t>(header, header + 16));
  EXPECT_EQ(net_get_u64(&file[16]), sink.now);
  EXPECT_EQ(file[16 + 10], NET_CAPTURE_SENT);
  EXPECT_EQ(file[16 + 11], 0);
  // The second record starts at 16 + 36 + 2 = 54, and the offsets below count from there: port at
  // 12, scope at 16 and the first address byte at 20.
  const size_t second = 16 + 36 + 2;
  EXPECT_EQ(file[second + 10], NET_CAPTURE_RECEIVED);
  EXPECT_EQ(file[second + 11], 6);
  EXPECT_EQ(net_get_u16(&file[second + 12]), 7001);
  EXPECT_EQ(net_get_u32(&file[second + 16]), 4u);
  EXPECT_EQ(file[second + 20], 0xfe);
  EXPECT_EQ(file.back(), 0xEE);
  std::remove(path.c_str());
}
