// The entry points of the legacy LAN stack, one list declared twice:
// net_legacy.h includes it at file scope (the facade that everything outside
// the stack calls: it counts the call, checks the network mode and takes the
// stack's lock) and legacy_internal.h inside namespace legacy (the body of
// each entry point, under its own name, which the stack's modules call
// directly). So this header has no include guard and includes nothing (it
// may stand inside a namespace): the includer brings <cstdint>,
// tCommsNetAddr and tCommsLocalAddr.

// the datagram layer
void ZANTORCommsSetLocalPort(int port);
void ZANTORCommsSetPeer(const char* ip, int port);
void ZANTORCommsSetLocalIP(const char* ip);
// 1 when the layer is (or already was) up, 0 on failure.
int ZANTORCommsInitSystem(int type);
void ZANTORCommsUnInitSystem();
void ZANTORCommsSetType(int type);
int ZANTORCommsGetType();
void ZANTORCommsUpdateLocalAddrForPeer(const tCommsNetAddr* peer);
int ZANTORCommsGetActiveNodes();
int ZANTORCommsGetConsoleNode();
// 0 added, 1 already present, 2 refused.
int ZANTORCommsAddNode(const tCommsNetAddr* address);
void ZANTORCommsUpdateNodeTransportAddr(const tCommsNetAddr* address, const tCommsNetAddr* via);
// 0 done, 1 no such node.
int ZANTORCommsDeleteNode(int index);
void ZANTORCommsSortNodes();
int ZANTORCommsNetAddrToNode(const tCommsNetAddr* address);
void ZANTORCommsGetNetworkAddr(tCommsNetAddr* out);
void ZANTORCommsGetLastPacketAddr(tCommsNetAddr* out);
void ZANTORCommsGetNodeAddrStr(int index, char* buffer, int size);
void ZANTORCommsFormatAddr(const tCommsNetAddr* address, char* buffer, int size);
int ZANTORCommsEnumLocalAddrs(tCommsLocalAddr* entries, int count);
// Sends header then block now (1 sent whole, 0 not); node 21 = all others.
int ZANTORCommsSendData(const void* header, int header_len, const void* block, int block_len, int node);
// The same through the node's send queue, which the pump drains.
int ZANTORCommsQueueSend(const void* header, int header_len, const void* block, int block_len, int node);
void ZANTORCommsPumpSendQueue();
int ZANTORCommsSendQueueDepth(int node);
// 1 when at least one broadcast datagram went out.
int ZANTORCommsBroadcastData(const void* header, int header_len, const void* block, int block_len, int port);
int ZANTORCommsSendDataToAddr(const void* header, int header_len, const void* block, int block_len,
                              const tCommsNetAddr* address);
// Takes one pending datagram: 1 when it held at least header_len bytes; the
// payload that follows stays readable through ZANTORCommsGetBlock.
int ZANTORCommsGetHeader(void* header_out, int header_len, const uint8_t** payload_out);
// Copies size bytes of the current payload from `from`; 0 (and a zero-filled
// result) when they are not all there.
int ZANTORCommsGetBlock(const uint8_t* from, void* to, int size);
int ZANTORCommsPostListen();
void ZANTORclrrx();
void ZANTORclrtx();

// start-up and discovery

void network_initialise_begin(int browse);
int network_initialise_update();  // 0 while the start-up runs, -1 when it ended
int network_initialise_active();  // -1 while the start-up runs, else 0
int network_broadcast_wait_start(int code, int repeats);
int network_broadcast_wait_update();  // 0 while waiting, -1 when done
int network_broadcast_wait_active();  // 1 while news or repeats remain
void CheckNewNodes();
void BroadcastNews();
int TransmitInit();  // -1 without a game, 1 sent, 0 not
int send_broadcast(int code);
void FoundNodes();
void SendPlayerInfo();
void SendAMessage();
void send_ready();
void send_seed(uint32_t seed);
void send_record_to_master(int track);
void send_record_to_slaves(int track);
void send_slot();
void remove_messages(int flag);
void clear_network_game();
void reset_net_wait();
void reset_network(int announce);
void close_network();

// the race exchange

void send_single(uint32_t word);
void receive_all_singles();
void send_multiple();
int receive_multiple();  // ticks stored
void do_sync_stuff();
void send_pause();
void transmitpausetoslaves();
void send_mes(int message, int target);
void send_quit();
void send_net_error();
void send_network_sync_error();
void send_resync(int tick);
