// The reliable message layer over the in-memory network: frame checks,
// windows, sending rules, delivery, acknowledgements, time-outs, keepalives,
// round-trip times, connection lookup, relays, and a long lossy session.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "net/net_endpoint.h"
#include "tests/net/memory_transport.h"
#include "tests/net/net_test_frames.h"

namespace {

// Both ends start counting at the token's low 16 bits, here 0x0004. That is why the tests send
// ordered(4) as the first ordered message of a generation and hold 5 back until 4 has come.
constexpr uint64_t kToken = 0x1122334455660004ull;  // ordered sequences start at 4
constexpr uint8_t kGen = 1;

// Flags 0 with sequence 0. The four payload bytes hold n, so a test can tell from the received
// number which message arrived.
tTestMessage unreliable(uint32_t n, int length = 4) { return {NET_MSG_INPUT, 0, 0, numbered_payload(n, length)}; }
tTestMessage keepalive() { return {NET_MSG_KEEPALIVE, 0, 0, {}}; }
// Flags 3 mark a reliable, ordered message. The payload carries the sequence itself unless n is
// given, so ordered(5) is read back as 5. An n of 0 means "use seq" and can't be sent as a number
// of its own.
tTestMessage ordered(uint16_t seq, uint32_t n = 0) { return {NET_MSG_CHAT, 3, seq, numbered_payload(n ? n : seq)}; }

// Endpoint A with one connection to a raw peer P that the test speaks for
// with hand-made frames.
struct RawPeer : ::testing::Test {
  MemoryNet net;
  int a = net.add_node("10.0.0.1:7000");
  int p = net.add_node("10.0.0.2:7001");
  tNetTransportOps peer_ops = net.ops(p);
  tNetEndpoint* ea = nullptr;
  tNetConnection* ca = nullptr;
  // Frame sequence of P's next hand-made frame. It must go up with each new frame, because A drops
  // the messages of a frame whose sequence it has already recorded.
  uint16_t next_seq = 100;

  void SetUp() override {
    tNetTransportOps o = net.ops(a);
    ea = NetEndpointCreate(&o);
    ca = NetConnectionCreate(ea, &net.address(p), kToken, kGen);
    ASSERT_TRUE(ca);
  }
  void TearDown() override { NetEndpointDestroy(ea); }

  void send_from_peer(const std::vector<uint8_t>& f) {
    peer_ops.send(peer_ops.pUser, &net.address(a), f.data(), static_cast<int>(f.size()));
  }
  // Sends one frame and pumps A before returning, so the caller can check A's state at once. The
  // default ack 0 with no bits acknowledges nothing. The pump also runs A's sending side, so A may
  // put frames of its own in the log.
  void frame_from_peer(const std::vector<tTestMessage>& msgs, uint16_t ack = 0, uint32_t bits = 0) {
    send_from_peer(test_frame(next_seq++, ack, bits, kToken, kGen, msgs));
    NetEndpointPump(ea);
  }
  // What A sent to P since the last call, as parsed frames.
  std::vector<std::vector<uint8_t>> sent_by_a() {
    // Copies the datagrams out before the log is cleared, and clearing drops the sends of all
    // nodes, not just A's. A test that needs the send times must therefore read net.log() before
    // it calls this.
    std::vector<std::vector<uint8_t>> out;
    for (const tMemorySend& s : net.log())
      if (s.nFromNode == a) out.push_back(s.bytes);
    net.clear_log();
    tNetAddress from;
    uint8_t buf[NET_RECEIVE_BUFFER];
    // P never reads its datagrams through an endpoint, so they are taken out here and thrown away.
    // Otherwise A's frames would pile up at P.
    while (peer_ops.recv(peer_ops.pUser, &from, buf, sizeof buf) > 0) {
    }
    return out;
  }
  // Queues `count` unreliable messages numbered from 1000, in frames of up to 60.
  void fill_queue(int count) {
    // Both loops advance the same counter, so 125 messages go out as frames of 60, 60 and 5. A
    // frame of 60 takes 22 + 60 * 10 = 622 bytes, well below the 1200 limit. The queue holds 128,
    // so a larger count would have its last frames refused.
    for (int done = 0; done < count;) {
      std::vector<tTestMessage> msgs;
      for (; done < count && msgs.size() < 60; done++) msgs.push_back(unreliable(1000 + static_cast<uint32_t>(done)));
      frame_from_peer(msgs);
    }
  }
  int reorder_in_use() const {
    return static_cast<int>(std::count_if(std::begin(ca->aReorder), std::end(ca->aReorder),
                                          [](const tNetReorderSlot& r) { return r.bInUse; }));
  }
  // Empties the receive queue. Receiving also makes room for ordered messages that wait in reorder
  // slots, so the result can be longer than the queue was at the call. A payload under four bytes
  // is reported as 0.
  std::vector<uint32_t> received_numbers() {
    std::vector<uint32_t> out;
    tNetReceivedMessage m;
    while (NetConnectionReceive(ca, &m)) out.push_back(m.usLength >= 4 ? net_get_u32(m.aPayload) : 0);
    return out;
  }
};

// Two endpoints that talk to each other through the in-memory network.
struct Pair : ::testing::Test {
  // Both connections are made by hand with the same token and generation, so these tests begin
  // with an established session and no join exchange.
  MemoryNet net{7};
  int a = net.add_node("10.0.0.1:7000");
  int b = net.add_node("10.0.0.2:7001");
  tNetEndpoint* ea = nullptr;
  tNetEndpoint* eb = nullptr;
  tNetConnection* ca = nullptr;
  tNetConnection* cb = nullptr;

  void SetUp() override {
    tNetTransportOps oa = net.ops(a), ob = net.ops(b);
    ea = NetEndpointCreate(&oa);
    eb = NetEndpointCreate(&ob);
    ca = NetConnectionCreate(ea, &net.address(b), kToken, kGen);
    cb = NetConnectionCreate(eb, &net.address(a), kToken, kGen);
    ASSERT_TRUE(ca && cb);
  }
  void TearDown() override {
    NetEndpointDestroy(ea);
    NetEndpointDestroy(eb);
  }
  // The clock moves first, then A is pumped before B. An answer that B sends in this step can
  // therefore reach A in the next step at the earliest.
  void step(uint64_t ms = 10) {
    net.advance(ms);
    NetEndpointPump(ea);
    NetEndpointPump(eb);
  }
};

}  // namespace

TEST(FrameCheck, AcceptsOnlyWholeWellFormedFrames) {
  // The valid frame is 42 bytes: a 22-byte header and two messages of 6 header bytes plus 4
  // payload bytes. Several cases below are this frame with a single change, so a refusal can come
  // only from that change.
  auto valid = test_frame(1, 0, 0, kToken, kGen, {unreliable(1), ordered(4)});
  // The cases sit on both sides of the size limits. A payload of 1172 gives 22 + 6 + 1172 = 1200
  // bytes and passes, and 1173 fails. The "1201 bytes" case has two payloads that are fine by
  // themselves: 22 + 606 + 573 = 1201. Byte 21 of the header is the message count, and it has to
  // match the messages exactly, with nothing left over.
  struct tCase {
    const char* what;
    std::vector<uint8_t> bytes;
    bool ok;
  } cases[] = {
      {"two messages", valid, true},
      {"pure acknowledgement", test_frame(1, 0, 0, kToken, kGen, {}), true},
      {"count 0 with 23 bytes", [] { auto f = test_frame(1, 0, 0, kToken, kGen, {}); f.push_back(0); return f; }(),
       false},
      {"21 bytes", std::vector<uint8_t>(valid.begin(), valid.begin() + 21), false},
      {"last message one byte short", std::vector<uint8_t>(valid.begin(), valid.end() - 1), false},
      {"a byte after the last message", [&] { auto f = valid; f.push_back(0); return f; }(), false},
      {"flags 2", test_frame(1, 0, 0, kToken, kGen, {{NET_MSG_CHAT, 2, 4, {}}}), false},
      {"flags 4", test_frame(1, 0, 0, kToken, kGen, {{NET_MSG_CHAT, 4, 4, {}}}), false},
      {"type 0", test_frame(1, 0, 0, kToken, kGen, {{0, 0, 0, {}}}), false},
      {"type 29", test_frame(1, 0, 0, kToken, kGen, {{29, 0, 0, {}}}), false},
      {"largest frame", test_frame(1, 0, 0, kToken, kGen, {unreliable(1, NET_MAX_PAYLOAD)}), true},
      {"payload 1173", test_frame(1, 0, 0, kToken, kGen, {unreliable(1, NET_MAX_PAYLOAD + 1)}), false},
      {"1201 bytes", test_frame(1, 0, 0, kToken, kGen, {unreliable(1, 600), unreliable(2, 567)}), false},
      {"another magic", [&] { auto f = valid; f[0] ^= 1; return f; }(), false},
      {"count larger than the messages", [&] { auto f = valid; f[21] = 3; return f; }(), false},
  };
  for (const tCase& c : cases) {
    tNetFrame f;
    EXPECT_EQ(NetFrameParse(c.bytes.data(), static_cast<int>(c.bytes.size()), &f), c.ok) << c.what;
  }
}

TEST(SeqWindow, RecordsNewSequencesAndRefusesRepeats) {
  // Bit k of uiBits stands for the sequence k + 1 behind usHighest. A zeroed window has seen
  // nothing, so the first update takes whatever sequence it gets.
  tNetSeqWindow w{};
  EXPECT_TRUE(NetAckWindowUpdate(&w, 65530));  // initialises
  EXPECT_FALSE(NetAckWindowUpdate(&w, 65530));
  // The distance is taken modulo 65536: 2 - 65530 gives 8. The old highest moves to bit 7, which
  // is what the two checks below expect.
  EXPECT_TRUE(NetAckWindowUpdate(&w, 2));  // 8 newer across the wrap
  EXPECT_EQ(w.usHighest, 2);
  EXPECT_EQ(w.uiBits, 1u << 7);  // 65530 is 8 behind
  // 65535 is older than 2 by 3, so it is recorded in bit 2 and the highest stays at 2. Its
  // neighbour 65534 would be bit 3, which is still clear.
  EXPECT_TRUE(NetAckWindowUpdate(&w, 65535));
  EXPECT_FALSE(NetAckWindowUpdate(&w, 65535));
  EXPECT_TRUE(NetAckWindowTest(w.usHighest, w.uiBits, 65535));
  EXPECT_FALSE(NetAckWindowTest(w.usHighest, w.uiBits, 65534));
  // This is the edge of the window. The older bits all fall out and just the previous highest
  // survives, as the last bit. A plain 32-bit shift by 32 would be undefined in C++, so this
  // distance must not be handled by one.
  EXPECT_TRUE(NetAckWindowUpdate(&w, 34));  // 32 newer: only bit 31 (sequence 2)
  EXPECT_EQ(w.uiBits, 1u << 31);
  // The window can't tell whether something 33 behind was seen, so it answers "repeat". The price
  // is that a very late frame is dropped; its reliable messages come again in newer frames.
  EXPECT_FALSE(NetAckWindowUpdate(&w, 1));  // 33 behind counts as a repeat
  EXPECT_TRUE(NetAckWindowUpdate(&w, 100));  // 66 newer: all bits cleared
  EXPECT_EQ(w.uiBits, 0u);
  EXPECT_TRUE(NetSeqNewer(0, 65535));
  EXPECT_FALSE(NetSeqNewer(65535, 0));
}

// Two separate limits are checked here: the 64 send slots that messages of every kind share, and
// the smaller allowance of 32 for reliable unordered messages.
TEST_F(RawPeer, SendRefusesBadMessagesAndKeepsTheInFlightLimits) {
  const uint8_t byte = 0;
  EXPECT_FALSE(NetConnectionSend(ca, NET_MSG_CHAT, 2, &byte, 1));
  EXPECT_FALSE(NetConnectionSend(ca, NET_MSG_CHAT, 4, &byte, 1));
  EXPECT_FALSE(NetConnectionSend(ca, 0, 0, &byte, 1));
  EXPECT_FALSE(NetConnectionSend(ca, 29, 0, &byte, 1));
  EXPECT_FALSE(NetConnectionSend(ca, NET_MSG_CHAT, 0, nullptr, 1));
  std::vector<uint8_t> big(NET_MAX_PAYLOAD + 1);
  EXPECT_FALSE(NetConnectionSend(ca, NET_MSG_CHAT, 3, big.data(), NET_MAX_PAYLOAD + 1));
  EXPECT_TRUE(NetConnectionSend(ca, NET_MSG_CHAT, 0, big.data(), NET_MAX_PAYLOAD));
  // The slot must be free again before the next part, which counts on all 64 being available. An
  // unreliable message leaves its slot once it is sent, while a reliable one keeps it until the
  // acknowledgement.
  NetEndpointPump(ea);  // the unreliable message goes and frees its slot
  sent_by_a();

  // 64 ordered messages may be in flight; the 65th waits for an acknowledgement.
  for (int i = 0; i < 64; i++) ASSERT_TRUE(NetConnectionSend(ca, NET_MSG_CHAT, 3, &byte, 1)) << i;
  EXPECT_FALSE(NetConnectionSend(ca, NET_MSG_CHAT, 3, &byte, 1));
  EXPECT_FALSE(NetConnectionSend(ca, NET_MSG_CHAT, 0, &byte, 1));  // and all 64 slots are taken
  EXPECT_EQ(NetConnectionPendingReliable(ca), 64);
  NetEndpointPump(ea);
  auto frames = sent_by_a();
  // 64 messages of 6 + 1 bytes and the header make 470 bytes, so one frame holds them and a single
  // acknowledgement further down can release all 64.
  ASSERT_EQ(frames.size(), 1u);  // 64 small messages fit one frame
  tNetFrame f;
  ASSERT_TRUE(NetFrameParse(frames[0].data(), static_cast<int>(frames[0].size()), &f));
  ASSERT_EQ(f.ucCount, 64);
  frame_from_peer({}, f.usSequence);
  EXPECT_EQ(NetConnectionPendingReliable(ca), 0);
  EXPECT_TRUE(NetConnectionSend(ca, NET_MSG_CHAT, 3, &byte, 1));

  // Reliable unordered messages: at most 32 open, the receiver's window.
  for (int i = 0; i < 32; i++) ASSERT_TRUE(NetConnectionSend(ca, NET_MSG_CHAT, 1, &byte, 1)) << i;
  // Only 33 of the 64 slots are in use now, one ordered and 32 unordered. The refusal therefore
  // comes from the limit for unordered messages and not from a lack of slots.
  EXPECT_FALSE(NetConnectionSend(ca, NET_MSG_CHAT, 1, &byte, 1));
}

// Sequence 4 comes first because of the token, so 5 and 6 have to wait in reorder slots. The
// arrival of 4 releases all three and makes 7 the next one expected, and 7 + 64 = 71 is then just
// outside the 64 sequences that can be held.
TEST_F(RawPeer, OrderedMessagesComeOutInOrderOnce) {
  frame_from_peer({ordered(5)});
  frame_from_peer({ordered(6)});
  EXPECT_TRUE(received_numbers().empty());
  frame_from_peer({ordered(4)});
  frame_from_peer({ordered(5)});  // a resend after delivery
  frame_from_peer({ordered(7 + 64)});  // 64 ahead: dropped, the sender resends it later
  EXPECT_EQ(received_numbers(), (std::vector<uint32_t>{4, 5, 6}));
  // Ordered and reliable unordered messages count separately, so unordered sequence 9 is accepted
  // although the ordered stream is only at 7. The second message with sequence 9 has another
  // payload and is still dropped: the sequence decides, not the content.
  frame_from_peer({ordered(7), {NET_MSG_CHAT, 1, 9, numbered_payload(900)}, {NET_MSG_CHAT, 1, 9, numbered_payload(901)}});
  EXPECT_EQ(received_numbers(), (std::vector<uint32_t>{7, 900}));  // reliable repeats dropped too
}

TEST_F(RawPeer, RepeatedFrameAcknowledgesButDeliversNothing) {
  const uint8_t byte = 1;
  ASSERT_TRUE(NetConnectionSend(ca, NET_MSG_CHAT, 3, &byte, 1));
  NetEndpointPump(ea);
  auto frames = sent_by_a();
  ASSERT_EQ(frames.size(), 1u);
  const uint16_t sent = net_get_u16(frames[0].data() + 4);
  auto f = test_frame(50, 0, 0, kToken, kGen, {unreliable(77)});
  send_from_peer(f);
  NetEndpointPump(ea);
  EXPECT_EQ(received_numbers(), std::vector<uint32_t>{77});
  // Less than the 100 ms resend time, so the message has been sent exactly once and the
  // acknowledgement gives a clear sample of 30 ms.
  net.advance(30);
  // The repeated sequence 50 stops the message from being delivered again, but the header's
  // acknowledgement is still used. If a repeat were thrown away whole, a newer acknowledgement
  // carried by it would be lost.
  f = test_frame(50, sent, 0, kToken, kGen, {unreliable(77)});  // same frame, now acknowledging A's
  send_from_peer(f);
  NetEndpointPump(ea);
  EXPECT_TRUE(received_numbers().empty());
  EXPECT_EQ(NetConnectionPendingReliable(ca), 0);
  EXPECT_FLOAT_EQ(NetConnectionRtt(ca), 30.0f);
}

TEST_F(RawPeer, FrameThatWouldOverflowTheQueueIsRefusedUnacknowledged) {
  fill_queue(125);
  // Read before the call, because frame_from_peer uses this number and then moves on.
  const uint16_t refused = next_seq;
  // The queue holds 128 messages and 125 + 4 = 129, so the whole frame is refused before its
  // sequence is recorded. If it were acknowledged first, the peer would not resend its reliable
  // messages and they would be gone. The next frame has three messages, which fill the queue
  // exactly.
  frame_from_peer({unreliable(1), unreliable(2), unreliable(3), unreliable(4)});
  EXPECT_FALSE(NetAckWindowTest(ca->received.usHighest, ca->received.uiBits, refused));
  frame_from_peer({unreliable(1), unreliable(2), unreliable(3)});
  EXPECT_EQ(received_numbers().size(), 128u);
}

// The receive queue nearly full, early ordered messages waiting, then the
// missing one arrives together with more messages: draining the early ones
// must leave room for the rest of the acknowledged frame.
TEST_F(RawPeer, AcknowledgedMessagesAreNeverLostWhenTheQueueFills) {
  fill_queue(120);
  for (uint16_t s = 5; s <= 14; s++) frame_from_peer({ordered(s)});
  // The frame fits, as 120 + 3 = 123. Delivering 4 makes 121 and releases 5 to 14, but two places
  // must stay free for 2000 and 2001. So only 5 to 9 are drained, up to 126, and the two
  // unreliable messages then fill the queue to 128. The other five wait in their slots until the
  // reader makes room.
  frame_from_peer({ordered(4), unreliable(2000), unreliable(2001)});

  std::vector<uint32_t> got = received_numbers();
  std::vector<uint32_t> want;
  for (uint32_t i = 0; i < 120; i++) want.push_back(1000 + i);
  want.push_back(4);
  for (uint32_t s = 5; s <= 9; s++) want.push_back(s);  // drained while room was left
  want.push_back(2000);
  want.push_back(2001);
  for (uint32_t s = 10; s <= 14; s++) want.push_back(s);  // drained by the receives
  EXPECT_EQ(got, want);
  EXPECT_EQ(reorder_in_use(), 0);
  // Shows that the expected sequence moved on while the receives drained the slots: 15 is now next
  // and is delivered at once, not held back.
  frame_from_peer({ordered(15)});
  EXPECT_EQ(received_numbers(), std::vector<uint32_t>{15});
}

// A resend of an ordered message that is held back in its reorder slot is
// the same message: it is delivered once and its slot is freed.
TEST_F(RawPeer, ResendOfAHeldBackMessageIsDeliveredOnce) {
  fill_queue(125);
  for (uint16_t s = 5; s <= 9; s++) frame_from_peer({ordered(s)});
  // One place is kept for the keepalive while the slots are drained: 125, then 126 with 4 and 127
  // with 5. The keepalive itself is never handed to the reader, so one place stays free and the
  // resend of 6 in the next frame passes the overflow check.
  frame_from_peer({ordered(4), keepalive()});  // 4 and 5 fit; 6..9 wait, 6 being next
  frame_from_peer({ordered(6)});
  std::vector<uint32_t> got = received_numbers();
  std::vector<uint32_t> want;
  for (uint32_t i = 0; i < 125; i++) want.push_back(1000 + i);
  for (uint32_t s = 4; s <= 9; s++) want.push_back(s);
  EXPECT_EQ(got, want);
  // If the resend were delivered without freeing the slot that holds the first copy of 6, that
  // slot would stay in use for good and this count would not be 0.
  EXPECT_EQ(reorder_in_use(), 0);
}

TEST_F(RawPeer, FirstRoundTripSamplesSetTheEstimates) {
  const uint8_t byte = 0;
  // Sends one message, lets `ms` pass without a pump and then acknowledges the frame, so the
  // sample is exactly `ms`. Even 120 ms brings no resend in between, because nothing is sent
  // without a pump. An ASSERT that fails in here leaves only the lambda, and the test goes on.
  auto ack_next_after = [&](uint64_t ms) {
    ASSERT_TRUE(NetConnectionSend(ca, NET_MSG_CHAT, 3, &byte, 1));
    NetEndpointPump(ea);
    auto frames = sent_by_a();
    ASSERT_EQ(frames.size(), 1u);
    net.advance(ms);
    frame_from_peer({}, net_get_u16(frames[0].data() + 4));
  };
  // The first sample is taken as the estimate, and half of it, 40, as the variation.
  ack_next_after(80);
  EXPECT_FLOAT_EQ(NetConnectionRtt(ca), 80.0f);
  EXPECT_FLOAT_EQ(NetConnectionRttVar(ca), 40.0f);
  // The variation moves by a quarter, measured against the old estimate: 0.75 * 40 + 0.25 * |80 -
  // 120| = 40. The estimate moves by an eighth: 0.875 * 80 + 0.125 * 120 = 85. Updating the
  // estimate before the variation would give 38.75 instead of 40.
  ack_next_after(120);
  EXPECT_FLOAT_EQ(NetConnectionRtt(ca), 85.0f);
  EXPECT_FLOAT_EQ(NetConnectionRttVar(ca), 40.0f);
}

TEST_F(RawPeer, ReliableMessagesAreResentEvery100msUntilAcknowledged) {
  const uint8_t byte = 0;
  ASSERT_TRUE(NetConnectionSend(ca, NET_MSG_CHAT, 1, &byte, 1));
  std::vector<uint64_t> times;
  uint16_t last = 0;
  // 35 pumps at 10 ms cover the times 1000 to 1340, enough for the first send and three resends. A
  // frame with this message has 22 + 6 + 1 = 29 bytes, and that size is how the test picks it out.
  for (int i = 0; i < 35; i++) {
    NetEndpointPump(ea);
    for (const tMemorySend& s : net.log())
      if (s.nFromNode == a && s.bytes.size() == 29) {
        times.push_back(s.ullTime);
        last = net_get_u16(s.bytes.data() + 4);
      }
    sent_by_a();
    net.advance(10);
  }
  EXPECT_EQ(times, (std::vector<uint64_t>{1000, 1100, 1200, 1300}));
  // Each resend travels in a frame with its own sequence. Acknowledging the newest one is enough
  // to finish the message.
  frame_from_peer({}, last);
  // The last send was at 1300, so after this step a resend would be long overdue if the message
  // were still pending. Frames of other sizes, such as keepalives, are allowed.
  net.advance(200);
  NetEndpointPump(ea);
  for (const auto& f : sent_by_a()) EXPECT_NE(f.size(), 29u);
}

TEST_F(RawPeer, FramesArePackedInSerialOrderUpTo1200Bytes) {
  for (uint32_t n : {1u, 2u, 3u})
    ASSERT_TRUE(NetConnectionSend(ca, NET_MSG_CHAT, 0, numbered_payload(n, 580).data(), 580));
  NetEndpointPump(ea);
  auto frames = sent_by_a();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].size(), 22u + 2 * 586);  // two fit, the third would pass 1200
  EXPECT_EQ(frames[1].size(), 22u + 586);
  EXPECT_EQ(net_get_u16(frames[1].data() + 4), static_cast<uint16_t>(net_get_u16(frames[0].data() + 4) + 1));

  std::vector<uint8_t> full(NET_MAX_PAYLOAD);
  // Each of these messages fills a frame alone. All 64 frames leave in one pump, so a full set of
  // send slots doesn't have to wait for a later pump.
  for (int i = 0; i < 64; i++) ASSERT_TRUE(NetConnectionSend(ca, NET_MSG_CHAT, 0, full.data(), NET_MAX_PAYLOAD));
  NetEndpointPump(ea);
  frames = sent_by_a();
  ASSERT_EQ(frames.size(), 64u);
  for (const auto& f : frames) EXPECT_EQ(f.size(), 1200u);

  // A send the transport does not complete keeps the message for later.
  ASSERT_TRUE(NetConnectionSend(ca, NET_MSG_CHAT, 0, full.data(), 4));
  net.fail_sends(a, true);
  NetEndpointPump(ea);
  net.fail_sends(a, false);
  NetEndpointPump(ea);
  frames = sent_by_a();
  // The message goes out once, in a frame of 22 + 6 + 4 = 32 bytes. Even an unreliable message may
  // give up its slot only after the transport has taken the frame.
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size(), 32u);
}

// An acknowledgement of 0 without bits is what a peer sends before it has heard anything. If a
// real frame had sequence 0, that empty answer would acknowledge it and its reliable messages
// would never be resent. The counter therefore goes from 65535 straight to 1.
TEST_F(RawPeer, FrameSequenceZeroIsNeverUsed) {
  // A connection whose token starts its frames at 65535.
  tNetConnection* c = NetConnectionCreate(ea, &net.address(p), 0xABCDFFFFull, 2);
  const uint8_t byte = 0;
  std::vector<uint16_t> seqs;
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(NetConnectionSend(c, NET_MSG_CHAT, 3, &byte, 1));
    NetEndpointPump(ea);
    // The fixture's own connection has the same peer address, so frames are told apart by the
    // token at byte 12 of the header.
    for (const auto& f : sent_by_a())
      if (net_get_u64(f.data() + 12) == 0xABCDFFFFull) seqs.push_back(net_get_u16(f.data() + 4));
    net.advance(10);
  }
  EXPECT_EQ(seqs, (std::vector<uint16_t>{65535, 1, 2}));
  // A peer that heard nothing yet says "0, no bits": that acknowledges nothing.
  send_from_peer(test_frame(9, 0, 0, 0xABCDFFFFull, 2, {}));
  NetEndpointPump(ea);
  // Just 30 ms have passed and no real acknowledgement came, so the three messages must all still
  // be pending.
  EXPECT_EQ(NetConnectionPendingReliable(c), 3);
}

TEST_F(RawPeer, ReceiveErrorDoesNotStopThePump) {
  const uint8_t byte = 0;
  ASSERT_TRUE(NetConnectionSend(ca, NET_MSG_CHAT, 3, &byte, 1));
  send_from_peer(test_frame(next_seq++, 0, 0, kToken, kGen, {unreliable(5)}));
  net.fail_receives(a, 1);
  // The failed receive ends the reading part of this pump, but the sending part must still run.
  // The datagram stays with the transport and is read by the second pump.
  NetEndpointPump(ea);
  EXPECT_EQ(sent_by_a().size(), 1u);  // the message still went out
  NetEndpointPump(ea);
  EXPECT_EQ(received_numbers(), std::vector<uint32_t>{5});  // and the datagram is taken next time
}

TEST_F(Pair, IdleConnectionSendsOneKeepalivePerSecondAndAcksMessages) {
  // B's frames hold no messages, so they don't call for an acknowledgement themselves. If they
  // did, the two ends would answer each other without end and the counts would be far above 10.
  // B's acknowledgements also stand in for its own keepalives: none of its frames has the 28 bytes
  // of one.
  for (int i = 0; i < 1000; i++) step();  // 10 s
  int keepalives = 0, acks = 0;
  for (const tMemorySend& s : net.log()) {
    if (s.nFromNode == a && s.bytes.size() == 28) keepalives++;
    if (s.nFromNode == b) {
      EXPECT_EQ(s.bytes.size(), 22u);  // B only answers
      acks++;
    }
  }
  EXPECT_EQ(keepalives, 10);
  EXPECT_EQ(acks, 10);
  EXPECT_FALSE(NetConnectionIsClosed(ca));
  EXPECT_FALSE(NetConnectionIsClosed(cb));

  // The counts below are for the new messages alone, so the idle traffic has to leave the log
  // first. The five messages are answered by one bare 22-byte header and not by five.
  net.clear_log();
  for (uint32_t n = 0; n < 5; n++) ASSERT_TRUE(NetConnectionSend(ca, NET_MSG_CHAT, 0, numbered_payload(n).data(), 4));
  step();
  step();
  int from_b = 0;
  for (const tMemorySend& s : net.log()) {
    if (s.nFromNode != b) continue;
    from_b++;
    EXPECT_EQ(s.bytes.size(), 22u);
  }
  EXPECT_EQ(from_b, 1);
}

TEST_F(Pair, SilenceOfMoreThanTenSecondsClosesTheConnection) {
  step();
  net.set_cut_off(b, true);
  // The limit runs from the time the connection itself last noted, so the test reads that value
  // and doesn't work it out from the clock. From here the clock goes in steps of 1 ms: at exactly
  // 10000 ms of silence the connection is still open, and one more closes it.
  const uint64_t heard = NetConnectionLastReceive(ca);
  while (net.now() < heard + 10000) step(1);
  EXPECT_FALSE(NetConnectionIsClosed(ca));
  step(1);
  EXPECT_TRUE(NetConnectionIsClosed(ca));
  const uint8_t byte = 0;
  EXPECT_FALSE(NetConnectionSend(ca, NET_MSG_CHAT, 3, &byte, 1));
}

TEST_F(Pair, PeerThatMovesKeepsItsConnectionOnceTheNewAddressAnswers) {
  step();
  net.move_node(b, "10.0.0.9:4444");
  // A gets a frame with the right token from an unknown address. It doesn't deliver the message
  // yet but sends a challenge to that address. Once B has answered, the message gets through with
  // its resend after 100 ms, and the 30 steps of 10 ms leave time for both.
  ASSERT_TRUE(NetConnectionSend(cb, NET_MSG_CHAT, 3, numbered_payload(1).data(), 4));
  tNetReceivedMessage m;
  bool arrived = false;
  for (int i = 0; i < 30 && !arrived; i++) {
    step();
    arrived = NetConnectionReceive(ca, &m);
  }
  ASSERT_TRUE(arrived);  // after one challenge round trip and a resend
  EXPECT_GE(ca->uiPathChallenges, 1u);
  tNetAddress peer;
  NetConnectionGetPeer(ca, &peer);
  EXPECT_TRUE(net_endpoint_equal(&peer, &net.address(b)));
  ASSERT_TRUE(NetConnectionSend(ca, NET_MSG_CHAT, 3, numbered_payload(2).data(), 4));
  step();
  step();
  EXPECT_TRUE(NetConnectionReceive(cb, &m));  // replies reach the new address
}

// What A sent to `to`, as (length, first message type) pairs.
static std::vector<std::pair<size_t, int>> sends_to(const MemoryNet& net, int from, const tNetAddress& to) {
  // A frame without messages gives type 0, which no valid message has. The first message starts
  // right after the frame header with its type byte.
  std::vector<std::pair<size_t, int>> out;
  for (const tMemorySend& s : net.log())
    if (s.nFromNode == from && net_endpoint_equal(&s.to, &to))
      out.push_back({s.bytes.size(), s.bytes.size() > NET_FRAME_HEADER ? s.bytes[NET_FRAME_HEADER] : 0});
  return out;
}

static uint64_t challenge_nonce(const std::vector<uint8_t>& frame) {
  // A path check travels as the payload of a keepalive: one byte for its kind, then the 8-byte
  // nonce. The + 1 steps over the kind. The frame must really be a challenge, as nothing is
  // checked here.
  return net_get_u64(frame.data() + NET_FRAME_HEADER + NET_MESSAGE_HEADER + 1);
}

static tTestMessage path_answer(uint64_t nonce) {
  std::vector<uint8_t> p(NET_PATH_CHECK_SIZE);
  p[0] = NET_PATH_ANSWER;
  net_put_u64(p.data() + 1, nonce);
  return {NET_MSG_KEEPALIVE, 0, 0, p};
}

// A token alone must not be able to move a connection, or anyone who had read it could steer the
// peer's traffic to an address of their choice. A new address gets small challenges until it
// proves that it receives them, and meanwhile the session goes on with the old one.
TEST_F(RawPeer, SpoofedAddressChangeGetsOnlyAChallenge) {
  const tNetAddress victim = memory_address("10.0.0.66:9999");
  const tNetAddress other = memory_address("10.0.0.67:9999");
  const std::vector<uint8_t> bulk(1100, 0xAB);
  // Still queued when the spoofed frames begin, so there is large traffic that could go to the
  // wrong address. Two messages of 1106 bytes don't fit one frame, so each travels alone in a
  // frame of more than 1000 bytes, the size counted further down.
  for (int i = 0; i < 4; i++) ASSERT_TRUE(NetConnectionSend(ca, NET_MSG_CHAT, 3, bulk.data(), 1100));
  net.clear_log();
  // Somebody who read the token sends frames in the peer's name from the
  // victim's address for a whole second.
  for (int i = 0; i < 50; i++) {
    auto f = test_frame(next_seq++, 0, 0, kToken, kGen, {unreliable(1)});
    net.inject(a, victim, f.data(), static_cast<int>(f.size()));
    NetEndpointPump(ea);
    net.advance(20);
  }
  tNetAddress peer;
  NetConnectionGetPeer(ca, &peer);
  EXPECT_TRUE(net_endpoint_equal(&peer, &net.address(p)));
  EXPECT_TRUE(received_numbers().empty());  // nothing from the spoofer was delivered
  auto to_victim = sends_to(net, a, victim);
  ASSERT_FALSE(to_victim.empty());
  // 50 frames at 20 ms apart span 1000 ms. Limiting the challenges by time keeps a flood of
  // spoofed frames from becoming a flood of challenges towards the victim.
  EXPECT_LE(to_victim.size(), 10u);  // at most one challenge every 100 ms
  for (auto& [length, type] : to_victim) {
    EXPECT_EQ(length, static_cast<size_t>(NET_FRAME_HEADER + NET_MESSAGE_HEADER + NET_PATH_CHECK_SIZE));
    EXPECT_EQ(type, NET_MSG_KEEPALIVE);
  }
  size_t bulk_to_peer = 0;
  for (auto& [length, type] : sends_to(net, a, net.address(p))) bulk_to_peer += length > 1000;
  EXPECT_GE(bulk_to_peer, 4u);  // the peer keeps getting its messages

  // A wrong nonce, or the right one from another address, moves nothing.
  uint64_t nonce = 0;
  // Keeps the nonce of the last challenge in the log, which is the one still open.
  for (const tMemorySend& s : net.log())
    if (s.nFromNode == a && net_endpoint_equal(&s.to, &victim)) nonce = challenge_nonce(s.bytes);
  auto wrong = test_frame(next_seq++, 0, 0, kToken, kGen, {path_answer(nonce + 1)});
  net.inject(a, victim, wrong.data(), static_cast<int>(wrong.size()));
  // An answer counts only from the address that was challenged. This frame must not disturb the
  // open challenge either: the same nonce sent from the victim's address below still has to work.
  auto elsewhere = test_frame(next_seq++, 0, 0, kToken, kGen, {path_answer(nonce)});
  net.inject(a, other, elsewhere.data(), static_cast<int>(elsewhere.size()));
  NetEndpointPump(ea);
  NetConnectionGetPeer(ca, &peer);
  EXPECT_TRUE(net_endpoint_equal(&peer, &net.address(p)));
  // The address that really answers its challenge takes the connection.
  auto right = test_frame(next_seq++, 0, 0, kToken, kGen, {path_answer(nonce)});
  net.inject(a, victim, right.data(), static_cast<int>(right.size()));
  NetEndpointPump(ea);
  NetConnectionGetPeer(ca, &peer);
  EXPECT_TRUE(net_endpoint_equal(&peer, &victim));
}

TEST(Connections, TokenZeroConnectionsAreFoundByAddress) {
  MemoryNet net;
  int a = net.add_node("10.0.0.1:7000"), p = net.add_node("10.0.0.2:7001");
  tNetTransportOps o = net.ops(a);
  tNetEndpoint* e = NetEndpointCreate(&o);
  tNetConnection* c = NetConnectionCreate(e, &net.address(p), 0, 0);
  // The same bytes are used twice. The first copy comes from an address without a connection and
  // must leave no trace, neither in the sequence window nor in the count of rejected frames;
  // otherwise the second copy would be dropped as a repeat.
  auto f = test_frame(1, 0, 0, 0, 0, {unreliable(3)});
  net.inject(a, memory_address("10.0.0.3:7001"), f.data(), static_cast<int>(f.size()));
  NetEndpointPump(e);
  tNetReceivedMessage m;
  EXPECT_FALSE(NetConnectionReceive(c, &m));
  net.inject(a, net.address(p), f.data(), static_cast<int>(f.size()));
  NetEndpointPump(e);
  EXPECT_TRUE(NetConnectionReceive(c, &m));
  EXPECT_EQ(NetConnectionRejectedFrames(c), 0);

  // A join accept that names the token and generation reaches the
  // joiner's token-0 connection; the session then takes the token.
  const uint64_t t = 0x0000777700000003ull;
  // The frame carries a token and generation that the connection doesn't have yet. It is accepted
  // because it comes from the right address and its join accept names the same pair. The ordered
  // sequence is 0, as the connection was created with token 0.
  f = test_frame(2, 0, 0, t, 5, {{NET_MSG_JOIN_ACCEPT, 3, 0, token_payload(t, 5, 12)}});
  net.inject(a, net.address(p), f.data(), static_cast<int>(f.size()));
  NetEndpointPump(e);
  ASSERT_TRUE(NetConnectionReceive(c, &m));
  EXPECT_EQ(m.ucType, NET_MSG_JOIN_ACCEPT);

  // Creation limits and removal keep the order.
  const tNetAddress none{};
  EXPECT_FALSE(NetConnectionCreate(e, &none, 1, 1));
  std::vector<tNetConnection*> more;
  // Starts at 1 because c already takes one place, so the table is exactly full afterwards. more[i
  // - 1] sits at index i of apConnections.
  for (int i = 1; i < NET_MAX_CONNECTIONS; i++) more.push_back(NetConnectionCreate(e, &net.address(p), 100 + i, 1));
  EXPECT_FALSE(NetConnectionCreate(e, &net.address(p), 999, 1));
  EXPECT_TRUE(NetConnectionRemove(e, more[3]));
  EXPECT_EQ(e->nConnections, NET_MAX_CONNECTIONS - 1);
  // more[3] was at index 4. The later entries move down by one, so more[4] comes from index 5 and
  // the order of creation is kept.
  EXPECT_EQ(e->apConnections[4], more[4]);
  EXPECT_FALSE(NetConnectionRemove(e, more[3]));
  NetEndpointDestroy(e);
}

// Counts its calls through the user pointer and gives the newcomer a connection with token 0, the
// kind that is found by address. The endpoint then hands the join request to the connection
// returned here.
static tNetConnection* accept_one(void* user, tNetEndpoint* e, const tNetAddress* from) {
  ++*static_cast<int*>(user);
  return NetConnectionCreate(e, from, 0, 0);
}

TEST(Connections, JoinRequestFromANewAddressGoesToTheAcceptCallback) {
  MemoryNet net;
  int host = net.add_node("10.0.0.1:7000"), c1 = net.add_node("10.0.0.2:7001"), c2 = net.add_node("10.0.0.3:7001");
  tNetTransportOps oh = net.ops(host), o1 = net.ops(c1), o2 = net.ops(c2);
  tNetEndpoint* eh = NetEndpointCreate(&oh);
  tNetEndpoint* e1 = NetEndpointCreate(&o1);
  tNetEndpoint* e2 = NetEndpointCreate(&o2);
  int accepted = 0;
  NetEndpointSetAcceptCallback(eh, accept_one, &accepted);
  std::vector<uint8_t> hello(13, 7);
  tNetConnection* k1 = NetConnectionCreate(e1, &net.address(host), 0, 0);
  tNetConnection* k2 = NetConnectionCreate(e2, &net.address(host), 0, 0);
  ASSERT_TRUE(NetConnectionSend(k1, NET_MSG_CHAT, 3, hello.data(), 13));  // not a join request
  ASSERT_TRUE(NetConnectionSend(k2, NET_MSG_JOIN_REQUEST, 1, hello.data(), 13));  // not flags 3
  // The newest endpoints are pumped first, so both clients send before the host reads. Neither
  // message may open a connection: one has the wrong type and the other is not ordered.
  NetEndpointPumpAll();
  NetEndpointPumpAll();
  EXPECT_EQ(accepted, 0);
  EXPECT_EQ(eh->nConnections, 0);
  tNetConnection* k3 = NetConnectionCreate(e2, &net.address(host), 0, 0);
  // Both connections of e2 have token 0 and the same host address. Removing k2 also drops its
  // pending message, so only the proper join request is left to send from there.
  NetConnectionRemove(e2, k2);
  ASSERT_TRUE(NetConnectionSend(k3, NET_MSG_JOIN_REQUEST, 3, hello.data(), 13));
  NetEndpointPumpAll();
  NetEndpointPumpAll();
  EXPECT_EQ(accepted, 1);
  ASSERT_EQ(eh->nConnections, 1);
  tNetReceivedMessage m;
  ASSERT_TRUE(NetConnectionReceive(eh->apConnections[0], &m));
  EXPECT_EQ(m.ucType, NET_MSG_JOIN_REQUEST);
  tNetAddress peer;
  NetConnectionGetPeer(eh->apConnections[0], &peer);
  EXPECT_TRUE(net_endpoint_equal(&peer, &net.address(c2)));
  NetEndpointDestroy(eh);
  NetEndpointDestroy(e1);
  NetEndpointDestroy(e2);
}

TEST_F(RawPeer, RejoinWithTheNextGenerationResetsTheConnection) {
  const uint8_t byte = 0;
  frame_from_peer({ordered(4), ordered(5)});
  // Left unacknowledged on purpose. The reset has to discard it, which the check for 0 pending
  // messages shows later.
  ASSERT_TRUE(NetConnectionSend(ca, NET_MSG_CHAT, 3, &byte, 1));
  EXPECT_EQ(received_numbers().size(), 2u);
  // Wrong generation (+2), or a second message: counted and dropped.
  send_from_peer(test_frame(1, 0, 0, kToken, kGen + 2, {{NET_MSG_REJOIN_REQUEST, 3, 4, token_payload(kToken, kGen + 2, 12)}}));
  send_from_peer(test_frame(1, 0, 0, kToken, kGen + 1,
                            {{NET_MSG_REJOIN_REQUEST, 3, 4, token_payload(kToken, kGen + 1, 12)}, unreliable(1)}));
  NetEndpointPump(ea);
  EXPECT_EQ(NetConnectionRejectedFrames(ca), 2);
  EXPECT_EQ(NetConnectionGeneration(ca), kGen);
  // From a new address the rejoin first gets a challenge in the new
  // generation; once its answer came back from there, the rejoin resets.
  net.move_node(p, "10.0.0.5:6000");
  net.clear_log();
  const auto rejoin = test_frame(1, 0, 0, kToken, kGen + 1, {{NET_MSG_REJOIN_REQUEST, 3, 4, token_payload(kToken, kGen + 1, 12)}});
  send_from_peer(rejoin);
  NetEndpointPump(ea);
  EXPECT_EQ(NetConnectionGeneration(ca), kGen);
  std::vector<std::vector<uint8_t>> sent = sent_by_a();
  // Exactly one frame: the pending chat message isn't due for a resend because the clock has not
  // moved, so this has to be the challenge.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][20], kGen + 1);
  // The token gives 4 as the first sequence, so the challenge carries 3. It lies just before the
  // frames that the new generation will send and takes none of their numbers.
  EXPECT_EQ(net_get_u16(sent[0].data() + 4), static_cast<uint16_t>((kToken & 0xFFFF) - 1));
  send_from_peer(test_frame(2, 0, 0, kToken, kGen + 1, {path_answer(challenge_nonce(sent[0]))}));
  NetEndpointPump(ea);
  // The answer proves the address but doesn't reset anything. Only the rejoin request, sent again,
  // starts the new generation. Neither the first request nor the answer counts as rejected.
  EXPECT_EQ(NetConnectionGeneration(ca), kGen);
  EXPECT_EQ(NetConnectionRejectedFrames(ca), 2);
  send_from_peer(rejoin);
  NetEndpointPump(ea);
  EXPECT_EQ(NetConnectionGeneration(ca), kGen + 1);
  EXPECT_EQ(NetConnectionRejectedFrames(ca), 2);  // kept across the reset
  EXPECT_EQ(NetConnectionPendingReliable(ca), 0);
  tNetAddress peer;
  NetConnectionGetPeer(ca, &peer);
  EXPECT_TRUE(net_endpoint_equal(&peer, &net.address(p)));
  tNetReceivedMessage m;
  // The request has ordered sequence 4, which the old generation had already delivered. It comes
  // through only because the reset put the expected sequence back to its start.
  ASSERT_TRUE(NetConnectionReceive(ca, &m));  // the ordered sequences started again
  EXPECT_EQ(m.ucType, NET_MSG_REJOIN_REQUEST);
}

TEST_F(RawPeer, DatagramsThatAreNotFramesGoToTheDatagramCallback) {
  struct tSeen {
    int count = 0;
    int length = 0;
    tNetAddress from{};
  } seen;
  NetEndpointSetDatagramCallback(
      ea,
      [](void* user, const tNetAddress* from, const uint8_t*, int length) {
        auto* s = static_cast<tSeen*>(user);
        s->count++;
        s->length = length;
        s->from = *from;
      },
      &seen);
  const uint8_t rvz[] = {0x31, 0x5A, 0x56, 0x52, 0, 0};
  send_from_peer(std::vector<uint8_t>(rvz, rvz + 6));
  // The frame magic takes four bytes, so a datagram shorter than that can't be a frame and goes to
  // the callback.
  send_from_peer({0x31, 0x54, 0x4E});  // three bytes: too short to be a frame
  send_from_peer(std::vector<uint8_t>(23, 0x31));
  NetEndpointPump(ea);
  EXPECT_EQ(seen.count, 3);
  EXPECT_EQ(seen.length, 23);
  EXPECT_TRUE(net_endpoint_equal(&seen.from, &net.address(p)));
  // This one opens with the frame magic but is too short for a header. The magic alone decides who
  // gets a datagram, so it is treated as a bad frame.
  send_from_peer({0x31, 0x54, 0x4E, 0x5A, 1});  // a broken frame is not handed on
  NetEndpointPump(ea);
  EXPECT_EQ(seen.count, 3);
  // Clearing the callback clears the user pointer too, whatever is passed for it, so the endpoint
  // keeps no pointer to a local that is about to go out of scope.
  NetEndpointSetDatagramCallback(ea, nullptr, &seen);
  EXPECT_EQ(ea->pDatagramUser, nullptr);
}

TEST(Relay, FramesToARoutedPeerTravelInRelayFrames) {
  MemoryNet net(3);
  int a = net.add_node("10.0.0.1:7000"), b = net.add_node("10.0.0.2:7001"), relay = net.add_node("10.9.9.9:7778");
  tNetTransportOps oa = net.ops(a), ob = net.ops(b), orl = net.ops(relay);
  tNetEndpoint* ea = NetEndpointCreate(&oa);
  tNetEndpoint* eb = NetEndpointCreate(&ob);
  tNetConnection* ca = NetConnectionCreate(ea, &net.address(b), kToken, kGen);
  tNetConnection* cb = NetConnectionCreate(eb, &net.address(a), kToken, kGen);
  // Session 0 and token 0 are both refused. Setting a route again for the same peer uses its slot
  // again, so repeated calls don't fill the table.
  EXPECT_FALSE(NetEndpointSetRoute(ea, &net.address(b), &net.address(relay), 0, 5));
  EXPECT_FALSE(NetEndpointSetRoute(ea, &net.address(b), &net.address(relay), 44, 0));
  ASSERT_TRUE(NetEndpointSetRoute(ea, &net.address(b), &net.address(relay), 44, 0xFEEDull));
  ASSERT_TRUE(NetEndpointSetRoute(eb, &net.address(a), &net.address(relay), 44, 0xFEEDull));
  ASSERT_TRUE(NetEndpointSetRoute(ea, &net.address(b), &net.address(relay), 44, 0xFEEDull));  // reused
  EXPECT_EQ(std::count_if(std::begin(ea->aRoutes), std::end(ea->aRoutes), [](const tNetRoute& r) { return r.bInUse; }), 1);

  // The relay forwards between its two members unchanged.
  auto forward = [&] {
    uint8_t buf[NET_RECEIVE_BUFFER];
    tNetAddress from;
    int n;
    // Reads until the relay's inbox is empty. Whatever didn't come from A is taken to be from B,
    // which holds because just these two send here.
    while ((n = orl.recv(orl.pUser, &from, buf, sizeof buf)) > 0) {
      const tNetAddress& to = net_endpoint_equal(&from, &net.address(a)) ? net.address(b) : net.address(a);
      orl.send(orl.pUser, &to, buf, n);
    }
  };
  std::vector<uint8_t> big(NET_MAX_PAYLOAD, 9);
  ASSERT_TRUE(NetConnectionSend(ca, NET_MSG_DELTA_SNAPSHOT, 0, big.data(), NET_MAX_PAYLOAD));
  ASSERT_TRUE(NetConnectionSend(ca, NET_MSG_CHAT, 3, numbered_payload(8).data(), 4));
  // The first forward in a round carries A's frames to B, the second B's acknowledgements back to
  // A. Without the second one the chat message would stay pending.
  for (int i = 0; i < 5; i++) {
    net.advance(10);
    NetEndpointPump(ea);
    forward();
    NetEndpointPump(eb);
    forward();
  }
  tNetReceivedMessage m;
  ASSERT_TRUE(NetConnectionReceive(cb, &m));
  EXPECT_EQ(m.usLength, NET_MAX_PAYLOAD);  // a full frame fits a relay frame of 1220 bytes
  ASSERT_TRUE(NetConnectionReceive(cb, &m));
  EXPECT_EQ(net_get_u32(m.aPayload), 8u);
  EXPECT_EQ(NetConnectionPendingReliable(ca), 0);
  // The relay's own sends go to the members and are left out. What A and B sent must go to the
  // relay and not to each other, and the length field at byte 16 plus the 20-byte relay header
  // must give the size of the datagram.
  for (const tMemorySend& s : net.log()) {
    if (s.nFromNode == relay) continue;
    EXPECT_TRUE(net_endpoint_equal(&s.to, &net.address(relay)));
    EXPECT_EQ(net_get_u32(s.bytes.data()), NET_RELAY_MAGIC);
    EXPECT_EQ(net_get_u16(s.bytes.data() + 16) + 20u, s.bytes.size());
  }

  // Relay frames from elsewhere, with another session, or empty are dropped.
  auto relayed = [](uint32_t session, uint64_t token, const std::vector<uint8_t>& inner) {
    // Lays out the relay header by hand: magic, session at byte 4, token at 8 and inner length at
    // 16. The vector starts zeroed, so the bytes not written stay 0.
    std::vector<uint8_t> r(NET_RELAY_HEADER);
    net_put_u32(r.data(), NET_RELAY_MAGIC);
    net_put_u32(r.data() + 4, session);
    net_put_u64(r.data() + 8, token);
    net_put_u16(r.data() + 16, static_cast<uint16_t>(inner.size()));
    r.insert(r.end(), inner.begin(), inner.end());
    return r;
  };
  // The same inner frame is used for the bad cases and the good one. A bad case must be dropped
  // before the inner sequence 900 is recorded, or the good frame would be refused as a repeat.
  auto inner = test_frame(900, 0, 0, kToken, kGen, {unreliable(31)});
  for (const auto& [from, frame] : std::vector<std::pair<tNetAddress, std::vector<uint8_t>>>{
           {net.address(relay), relayed(45, 0xFEEDull, inner)},
           {net.address(relay), relayed(44, 0xBEEFull, inner)},
           {net.address(relay), relayed(44, 0xFEEDull, {})},
           {net.address(a), relayed(44, 0xFEEDull, inner)},
       }) {
    net.inject(b, from, frame.data(), static_cast<int>(frame.size()));
  }
  NetEndpointPump(eb);
  EXPECT_FALSE(NetConnectionReceive(cb, &m));
  auto good = relayed(44, 0xFEEDull, inner);
  net.inject(b, net.address(relay), good.data(), static_cast<int>(good.size()));
  NetEndpointPump(eb);
  EXPECT_TRUE(NetConnectionReceive(cb, &m));
  NetEndpointClearRoutes(ea);
  EXPECT_FALSE(ea->aRoutes[0].bInUse);
  NetEndpointDestroy(ea);
  NetEndpointDestroy(eb);
}

TEST(Endpoints, PumpAllPumpsTheNewestFirstAndCreateNeedsAllOperations) {
  MemoryNet net;
  int a = net.add_node("10.0.0.1:1"), b = net.add_node("10.0.0.2:2");
  tNetTransportOps oa = net.ops(a), ob = net.ops(b);
  tNetTransportOps partial = oa;
  partial.now_ms = nullptr;
  EXPECT_FALSE(NetEndpointCreate(&partial));
  tNetEndpoint* older = NetEndpointCreate(&oa);
  tNetEndpoint* newer = NetEndpointCreate(&ob);
  NetConnectionCreate(older, &net.address(b), 1, 1);
  NetConnectionCreate(newer, &net.address(a), 1, 1);
  // After one idle second each connection owes exactly one keepalive, so the two log entries show
  // the order in which the endpoints were pumped.
  net.advance(1000);
  NetEndpointPumpAll();
  ASSERT_EQ(net.log().size(), 2u);
  EXPECT_EQ(net.log()[0].nFromNode, b);
  EXPECT_EQ(net.log()[1].nFromNode, a);
  EXPECT_FALSE(NetEndpointSendRaw(older, &net.address(b), nullptr, 0));
  std::vector<uint8_t> raw(1201);
  // Raw datagrams keep the same 1200-byte limit as frames, and empty ones are refused.
  EXPECT_FALSE(NetEndpointSendRaw(older, &net.address(b), raw.data(), 1201));
  EXPECT_TRUE(NetEndpointSendRaw(older, &net.address(b), raw.data(), 1200));
  NetEndpointDestroy(newer);
  NetEndpointDestroy(older);
}

// Thousands of messages both ways over a network that loses, repeats and
// reorders datagrams, with a receiver that reads slowly: every reliable
// message arrives exactly once (ordered ones in order), no unreliable one
// twice, and the connections stay up.
TEST_F(Pair, LossySessionDeliversEveryReliableMessageExactlyOnce) {
  // The loss and the delays make resends, repeats and early messages happen all through the run,
  // so the rules tested one by one above have to work together here.
  net.set_link({0.2, 0.1, 5, 60});
  constexpr uint32_t kOrdered = 3000, kReliable = 800, kUnreliable = 2000;
  uint32_t next_ordered = 0, next_reliable = 0, next_unreliable = 0, next_back = 0;
  std::vector<uint32_t> ordered_got, back_got;
  std::multiset<uint32_t> reliable_got, unreliable_got;
  int refused = 0;
  for (int i = 0; i < 4000; i++) {
    // The counters move only when a send was accepted. A refused message is tried again with the
    // same number, so the numbers that went out have no gaps and can be checked one by one at the
    // end.
    for (int k = 0; k < 8; k++) {
      if (next_ordered < kOrdered) {
        if (NetConnectionSend(ca, NET_MSG_CHAT, 3, numbered_payload(next_ordered, 40).data(), 40))
          next_ordered++;
        else
          refused++;
      }
      if (next_back < kOrdered && NetConnectionSend(cb, NET_MSG_CHAT, 3, numbered_payload(next_back).data(), 4))
        next_back++;
    }
    if (next_reliable < kReliable && NetConnectionSend(ca, NET_MSG_READY, 1, numbered_payload(next_reliable).data(), 4))
      next_reliable++;
    if (next_unreliable < kUnreliable &&
        NetConnectionSend(ca, NET_MSG_INPUT, 0, numbered_payload(next_unreliable, 100).data(), 100))
      next_unreliable++;
    step();
    tNetReceivedMessage m;
    // Four reads a step against up to ten new messages fill B's queue, so whole frames get refused
    // and must be resent. Over 4000 steps there is room for 16000 reads, far more than the 5800
    // messages, so B can still catch up before the loop ends.
    for (int r = 0; r < 4 && NetConnectionReceive(cb, &m); r++) {  // a slow reader: the queue fills
      uint32_t n = net_get_u32(m.aPayload);
      if (m.ucType == NET_MSG_CHAT) ordered_got.push_back(n);
      if (m.ucType == NET_MSG_READY) reliable_got.insert(n);
      if (m.ucType == NET_MSG_INPUT) unreliable_got.insert(n);
    }
    while (NetConnectionReceive(ca, &m)) back_got.push_back(net_get_u32(m.aPayload));
  }
  // The sizes are checked first, as the loops index the vectors up to the expected count. An
  // ASSERT stops the test before it could read past the end.
  ASSERT_EQ(ordered_got.size(), kOrdered);
  for (uint32_t n = 0; n < kOrdered; n++) ASSERT_EQ(ordered_got[n], n);
  ASSERT_EQ(back_got.size(), kOrdered);
  for (uint32_t n = 0; n < kOrdered; n++) ASSERT_EQ(back_got[n], n);
  ASSERT_EQ(reliable_got.size(), kReliable);
  for (uint32_t n = 0; n < kReliable; n++) EXPECT_EQ(reliable_got.count(n), 1u) << n;
  // Unreliable messages may be missing, so only the numbers that did arrive are looked at. A
  // multiset keeps doubles, which a plain set would hide.
  for (uint32_t n : unreliable_got) EXPECT_EQ(unreliable_got.count(n), 1u) << n;
  EXPECT_GT(unreliable_got.size(), kUnreliable / 2);
  EXPECT_LT(unreliable_got.size(), kUnreliable);  // some were lost, as unreliable ones may be
  EXPECT_GT(refused, 0);                          // the in-flight limit held the sender back
  EXPECT_FALSE(NetConnectionIsClosed(ca));
  EXPECT_FALSE(NetConnectionIsClosed(cb));
  EXPECT_GT(NetConnectionRtt(ca), 10.0f);
  EXPECT_LT(NetConnectionRtt(ca), 400.0f);
}
