/*
 * Records the datagrams that pass through a wrapped transport, and plays such a recording back as
 * a transport. On capture, the operations from NetCaptureOps forward each call and log the
 * successful transfers, and NetCaptureClose decides whether the temporary file takes its final
 * name. On replay, NetReplayOpen loads and checks the whole file; sends and receives then consume
 * its records strictly in file order, while the clock moves only through NetReplaySetTime. A send
 * that does not match clears bValid for good, and after that nothing more is played.
 */
#include "net/net_capture.h"

#include <cstdlib>
#include <cstring>

#include "net/net_wire.h"

static const char kMagic[8] = {'Z', 'N', 'T', 'P', 'C', 'A', 'P', '1'};

// ---- capture ----

tNetCapture* NetCaptureOpen(const tNetTransportOps* ops, const char* path) {
  if (!ops || !ops->send || !ops->recv || !ops->now_ms || !path || !*path) return nullptr;
  auto* c = static_cast<tNetCapture*>(std::calloc(1, sizeof(tNetCapture)));
  if (!c) return nullptr;
  int n1 = std::snprintf(c->szPath, sizeof c->szPath, "%s", path);
  int n2 = std::snprintf(c->szTempPath, sizeof c->szTempPath, "%s.tmp", path);
  // Checking the longer name is enough: both buffers have the same size, so if the path with
  // ".tmp" fits, the path alone does too.
  if (n1 < 0 || n2 < 0 || static_cast<size_t>(n2) >= sizeof c->szTempPath) {
    std::free(c);
    return nullptr;
  }
  c->pFile = std::fopen(c->szTempPath, "wb");
  if (!c->pFile) {
    std::free(c);
    return nullptr;
  }
  // The operations are copied, but pUser still points at the caller's transport, which must
  // outlive the capture.
  c->wrapped = *ops;
  // The last four header bytes stay zero, and NetReplayOpen refuses a file where they are not.
  uint8_t header[NET_CAPTURE_HEADER] = {};
  std::memcpy(header, kMagic, 8);
  net_put_u16(header + 8, 1);
  net_put_u16(header + 10, NET_CAPTURE_HEADER);
  // A failed header write clears both flags: no record is then written, and NetCaptureClose
  // removes the file.
  c->bWhole = std::fwrite(header, 1, sizeof header, c->pFile) == sizeof header;
  c->bGood = c->bWhole;
  c->llBytesWritten = NET_CAPTURE_HEADER;
  return c;
}

void NetCaptureOps(tNetTransportOps* out, tNetCapture* c) {
  if (!out) return;
  *out = tNetTransportOps{};
  if (!c) return;
  out->pUser = c;
  out->send = NetCaptureSend;
  out->recv = NetCaptureRecv;
  out->now_ms = NetCaptureNow;
}

void NetCaptureWriteRecord(tNetCapture* c, uint8_t direction, const tNetAddress* address, const uint8_t* bytes,
                           int length) {
  if (!c || !c->bGood || !bytes || length < 1 || length > NET_MAX_WIRE_DATAGRAM) return;
  const long long size = NET_CAPTURE_RECORD_HEADER + length;
  // Checked before writing, so the file ends on a record boundary and bWhole stays true. A
  // 100-byte datagram counts as 136 bytes. Once the cap is hit, later records are dropped too,
  // even smaller ones, so the recording has no gap in the middle.
  if (c->llBytesWritten + size > NET_CAPTURE_MAX_BYTES) {
    c->bGood = false;
    return;
  }
  // Zeroed so that bytes 14 and 15, which read_record requires to be zero, need no write of their
  // own. Without an address the family stays 0, which read_record accepts for sent datagrams only.
  uint8_t record[NET_CAPTURE_RECORD_HEADER + NET_MAX_WIRE_DATAGRAM] = {};
  net_put_u64(record, c->wrapped.now_ms(c->wrapped.pUser));
  net_put_u16(record + 8, static_cast<uint16_t>(length));
  record[10] = direction;
  if (address) {
    record[11] = address->ucFamily;
    net_put_u16(record + 12, address->usPort);
    net_put_u32(record + 16, address->uiScope);
    std::memcpy(record + 20, address->aAddress, 16);
  }
  std::memcpy(record + NET_CAPTURE_RECORD_HEADER, bytes, static_cast<size_t>(length));
  if (std::fwrite(record, 1, static_cast<size_t>(size), c->pFile) != static_cast<size_t>(size)) {
    c->bGood = false;
    c->bWhole = false;
    return;
  }
  c->llBytesWritten += size;
}

int NetCaptureSend(void* user, const tNetAddress* address, const uint8_t* bytes, int length) {
  auto* c = static_cast<tNetCapture*>(user);
  if (!c || !bytes || length < 1 || length > NET_MAX_WIRE_DATAGRAM) return -1;
  int r = c->wrapped.send(c->wrapped.pUser, address, bytes, length);
  // A failed or partial send goes back to the caller unrecorded.
  if (r == length) NetCaptureWriteRecord(c, NET_CAPTURE_SENT, address, bytes, length);
  return r;
}

int NetCaptureRecv(void* user, tNetAddress* from, uint8_t* buffer, int capacity) {
  auto* c = static_cast<tNetCapture*>(user);
  if (!c) return -1;
  // Received into a local so the sender is recorded even when the caller passes no `from`.
  tNetAddress sender{};
  int r = c->wrapped.recv(c->wrapped.pUser, &sender, buffer, capacity);
  if (r > 0) {
    if (from) *from = sender;
    NetCaptureWriteRecord(c, NET_CAPTURE_RECEIVED, &sender, buffer, r);
  }
  return r;
}

uint64_t NetCaptureNow(void* user) {
  auto* c = static_cast<tNetCapture*>(user);
  return c ? c->wrapped.now_ms(c->wrapped.pUser) : 0;
}

bool NetCaptureClose(tNetCapture* c) {
  if (!c) return false;
  // Buffered data may fail to reach the disk only now, so both results count. fclose runs whatever
  // fflush returned, and the rename waits until the file is closed.
  bool flushed = std::fflush(c->pFile) == 0;
  bool closed = std::fclose(c->pFile) == 0;
  bool whole = c->bWhole && flushed && closed;
  if (whole)
    whole = std::rename(c->szTempPath, c->szPath) == 0;
  else
    std::remove(c->szTempPath);
  bool ok = whole && c->bGood;
  std::free(c);
  return ok;
}

// ---- replay ----

// The record at `pos`: complete and valid, and not older than `previous`.
static bool read_record(const tNetReplay* r, long long pos, uint64_t previous, uint64_t* time, tNetAddress* address,
                        int* length, uint8_t* direction) {
  // Makes sure a whole record header remains before any of it is read; the payload is checked
  // below once its length is known.
  if (r->llSize - pos < NET_CAPTURE_RECORD_HEADER) return false;
  const uint8_t* h = r->pData + pos;
  const uint64_t t = net_get_u64(h);
  const int len = net_get_u16(h + 8);
  const uint8_t dir = h[10];
  const uint8_t family = h[11];
  if (len < 1 || len > NET_MAX_WIRE_DATAGRAM) return false;
  if (dir != NET_CAPTURE_SENT && dir != NET_CAPTURE_RECEIVED) return false;
  if (!(family == 4 || family == 6 || (family == 0 && dir == NET_CAPTURE_SENT))) return false;
  if (net_get_u16(h + 14) != 0) return false;
  if (r->llSize - pos - NET_CAPTURE_RECORD_HEADER < len) return false;
  // Equal times are fine, going back is not. The outputs are written only after this last check,
  // so a refused record leaves the current one intact.
  if (t < previous) return false;
  *time = t;
  *length = len;
  *direction = dir;
  *address = tNetAddress{};
  address->ucFamily = family;
  address->usPort = net_get_u16(h + 12);
  address->uiScope = net_get_u32(h + 16);
  std::memcpy(address->aAddress, h + 20, 16);
  return true;
}

// Makes the record at `pos` current; false when it is not valid.
static bool load_record(tNetReplay* r, long long pos, uint64_t previous) {
  if (!read_record(r, pos, previous, &r->ullRecordTime, &r->recordAddress, &r->nRecordLength,
                   &r->ucRecordDirection))
    return false;
  r->llPos = pos;
  r->llPayloadPos = pos + NET_CAPTURE_RECORD_HEADER;
  return true;
}

static bool advance(tNetReplay* r) {
  // The next record starts where this payload ends: a first record at 16 with 100 bytes has its
  // payload at 52 and its successor at 152. Ending exactly at the file size finishes the replay
  // and leaves it valid.
  long long next = r->llPayloadPos + r->nRecordLength;
  if (next == r->llSize) {
    r->bFinished = true;
    return true;
  }
  if (!load_record(r, next, r->ullRecordTime)) {
    r->bValid = false;
    return false;
  }
  return true;
}

tNetReplay* NetReplayOpen(const char* path) {
  if (!path) return nullptr;
  FILE* f = std::fopen(path, "rb");
  if (!f) return nullptr;
  tNetReplay* r = nullptr;
  uint8_t* data = nullptr;
  long long size = -1;
  // If seeking or ftell fails, size is -1 and the range check below refuses the file.
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size >= NET_CAPTURE_HEADER && size <= NET_CAPTURE_MAX_BYTES && std::fseek(f, 0, SEEK_SET) == 0) {
    data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    if (data && std::fread(data, 1, static_cast<size_t>(size), f) != static_cast<size_t>(size)) {
      std::free(data);
      data = nullptr;
    }
  }
  std::fclose(f);
  if (!data) return nullptr;

  bool ok = std::memcmp(data, kMagic, 8) == 0 && net_get_u16(data + 8) == 1 &&
            net_get_u16(data + 10) == NET_CAPTURE_HEADER && net_get_u32(data + 12) == 0;
  r = static_cast<tNetReplay*>(std::calloc(1, sizeof(tNetReplay)));
  if (!ok || !r) {
    std::free(r);
    std::free(data);
    return nullptr;
  }
  r->pData = data;
  r->llSize = size;
  // Walk every record once: a fault anywhere rejects the whole file.
  long long pos = NET_CAPTURE_HEADER;
  uint64_t previous = 0;
  bool first = true;
  while (pos < size) {
    uint64_t t;
    tNetAddress a;
    int len;
    uint8_t dir;
    // The replay owns the data by now, so NetReplayClose frees both.
    if (!read_record(r, pos, previous, &t, &a, &len, &dir)) {
      NetReplayClose(r);
      return nullptr;
    }
    if (first) r->ullStart = t;
    first = false;
    previous = t;
    pos += NET_CAPTURE_RECORD_HEADER + len;
  }
  r->ullEnd = previous;
  r->bValid = true;
  r->ullNow = r->ullStart;
  // A file with a header and no records is a valid replay that is finished from the start, with
  // start and end time 0.
  if (first)
    r->bFinished = true;
  else
    load_record(r, NET_CAPTURE_HEADER, 0);
  return r;
}

void NetReplayClose(tNetReplay* r) {
  if (!r) return;
  std::free(r->pData);
  std::free(r);
}

void NetReplayOps(tNetTransportOps* out, tNetReplay* r) {
  if (!out) return;
  *out = tNetTransportOps{};
  if (!r) return;
  out->pUser = r;
  out->send = NetReplaySend;
  out->recv = NetReplayRecv;
  out->now_ms = NetReplayNow;
}

int NetReplaySend(void* user, const tNetAddress* address, const uint8_t* bytes, int length) {
  auto* r = static_cast<tNetReplay*>(user);
  if (!r || !r->bValid || r->bFinished) return -1;
  // A null address becomes all zeros, matching a record that was captured without one.
  tNetAddress given = address ? *address : tNetAddress{};
  const tNetAddress& rec = r->recordAddress;
  // The clock must stand exactly at the recorded time, and a received record that comes first must
  // be taken before this send. The length is compared ahead of the bytes, which keeps memcmp
  // inside the record.
  bool same = r->ucRecordDirection == NET_CAPTURE_SENT && r->ullRecordTime == r->ullNow && bytes &&
              length == r->nRecordLength && given.ucFamily == rec.ucFamily && given.usPort == rec.usPort &&
              given.uiScope == rec.uiScope &&
              (rec.ucFamily == 0 || std::memcmp(given.aAddress, rec.aAddress, 16) == 0) &&
              std::memcmp(bytes, r->pData + r->llPayloadPos, static_cast<size_t>(length)) == 0;
  if (!same) {
    r->bValid = false;
    return -1;
  }
  return advance(r) ? length : -1;
}

int NetReplayRecv(void* user, tNetAddress* from, uint8_t* buffer, int capacity) {
  auto* r = static_cast<tNetReplay*>(user);
  if (!r || !r->bValid || r->bFinished) return 0;
  // Nothing is waiting while the next record is a send or lies in the future; neither harms the
  // replay. A receive may come late, unlike a send.
  if (r->ucRecordDirection != NET_CAPTURE_RECEIVED || r->ullRecordTime > r->ullNow) return 0;
  if (!buffer || capacity < r->nRecordLength) {
    r->bValid = false;
    return -1;
  }
  // Kept because advance overwrites nRecordLength with that of the next record.
  const int length = r->nRecordLength;
  std::memcpy(buffer, r->pData + r->llPayloadPos, static_cast<size_t>(length));
  if (from) *from = r->recordAddress;
  return advance(r) ? length : -1;
}

uint64_t NetReplayNow(void* user) {
  auto* r = static_cast<tNetReplay*>(user);
  return r ? r->ullNow : 0;
}

bool NetReplaySetTime(tNetReplay* r, uint64_t time) {
  // A refused time changes nothing and leaves the replay valid. With records from 1000 to 5000 and
  // the clock at 2000, 2000 to 5000 is accepted.
  if (!r || !r->bValid || time < r->ullNow || time > r->ullEnd) return false;
  r->ullNow = time;
  return true;
}

uint64_t NetReplayStartTime(const tNetReplay* r) { return r ? r->ullStart : 0; }
uint64_t NetReplayEndTime(const tNetReplay* r) { return r ? r->ullEnd : 0; }
bool NetReplayFinished(const tNetReplay* r) { return r && r->bFinished; }
bool NetReplayValid(const tNetReplay* r) { return r && r->bValid; }
