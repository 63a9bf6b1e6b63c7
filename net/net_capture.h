// Packet capture and replay. A capture wraps a transport and appends every
// datagram sent or received through it, with its time and address, to a
// ZNTPCAP1 file; a replay plays such a file back as a transport: received
// datagrams come out at their recorded times and every send must match the
// recorded one exactly, so a recorded session runs again deterministically.
#pragma once
#include <cstdint>
#include <cstdio>

#include "net/net_address.h"

constexpr int NET_CAPTURE_HEADER = 16;
constexpr int NET_CAPTURE_RECORD_HEADER = 36;
constexpr long long NET_CAPTURE_MAX_BYTES = 64LL * 1024 * 1024;
constexpr uint8_t NET_CAPTURE_SENT = 1;
constexpr uint8_t NET_CAPTURE_RECEIVED = 2;

struct tNetCapture {
  tNetTransportOps wrapped;
  FILE* pFile;
  long long llBytesWritten;  // the header included
  bool bGood;                // every record so far was written
  bool bWhole;               // no write was left incomplete
  char szPath[4096];         // where the file goes once closed
  char szTempPath[4096];     // where it is written until then
};

struct tNetReplay {
  uint8_t* pData;
  long long llSize;
  long long llPos;  // the current record
  bool bValid;
  bool bFinished;
  uint64_t ullNow;
  uint64_t ullStart;
  uint64_t ullEnd;
  // the current record
  uint64_t ullRecordTime;
  tNetAddress recordAddress;
  int nRecordLength;
  uint8_t ucRecordDirection;
  long long llPayloadPos;
};

// All three operations must be present. The file is written under a
// temporary name and put in place by NetCaptureClose, so an existing
// capture of that name is never replaced by a broken one.
tNetCapture* NetCaptureOpen(const tNetTransportOps* ops, const char* path);
void NetCaptureOps(tNetTransportOps* out, tNetCapture* capture);
int NetCaptureSend(void* capture, const tNetAddress* address, const uint8_t* bytes, int length);
int NetCaptureRecv(void* capture, tNetAddress* from, uint8_t* buffer, int capacity);
uint64_t NetCaptureNow(void* capture);
void NetCaptureWriteRecord(tNetCapture* capture, uint8_t direction, const tNetAddress* address, const uint8_t* bytes,
                           int length);
// True when every record was written and the file closed well. A capture
// stopped by the size cap is still put in place (it is a valid file) but
// reports false; one with a failed write is removed.
bool NetCaptureClose(tNetCapture* capture);

// Null when the file cannot be read or is not a valid capture.
tNetReplay* NetReplayOpen(const char* path);
void NetReplayClose(tNetReplay* replay);
void NetReplayOps(tNetTransportOps* out, tNetReplay* replay);
int NetReplaySend(void* replay, const tNetAddress* address, const uint8_t* bytes, int length);
int NetReplayRecv(void* replay, tNetAddress* from, uint8_t* buffer, int capacity);
uint64_t NetReplayNow(void* replay);
// Moves the replay's time forward, up to the last record's time.
bool NetReplaySetTime(tNetReplay* replay, uint64_t time);
uint64_t NetReplayStartTime(const tNetReplay* replay);
uint64_t NetReplayEndTime(const tNetReplay* replay);
bool NetReplayFinished(const tNetReplay* replay);
bool NetReplayValid(const tNetReplay* replay);
