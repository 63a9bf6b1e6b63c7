#include "sound/midi_events.h"

#include <SDL3/SDL_log.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// One parse: the list, the next sequence number and the log prefix.
struct tParse {
  tMidiEventList* pList;
  int32_t iSequence;
  const char* szPrefix;
  bool bDamaged;  // the file broke off or held what no song holds
};

uint32_t be16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

// A byte count as the log's %d shows it.
int log_count(size_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

// Appends an event; a list that cannot grow drops it (and its long data).
void add_event(tParse& parse, tMidiEvent event) {
  tMidiEventList* list = parse.pList;
  event.iSequence = parse.iSequence++;
  if (list->iCount == list->iCapacity) {
    const int32_t capacity = list->iCapacity ? list->iCapacity * 2 : MIDI_EVENTS_FIRST_CAPACITY;
    void* grown = list->iCapacity < INT32_MAX / 2
                      ? std::realloc(list->pEvents, static_cast<size_t>(capacity) * sizeof(tMidiEvent))
                      : nullptr;
    if (!grown) {
      std::free(event.pLong);
      return;
    }
    list->pEvents = static_cast<tMidiEvent*>(grown);
    list->iCapacity = capacity;
  }
  list->pEvents[list->iCount++] = event;
}

void add_short(tParse& parse, int64_t tick, const uint8_t* bytes, int length) {
  tMidiEvent e{};
  e.iTick = tick;
  std::memcpy(e.aShort, bytes, static_cast<size_t>(length));
  e.uiShortLength = static_cast<uint8_t>(length);
  add_event(parse, e);
}

void add_tempo(tParse& parse, int64_t tick, uint32_t tempo) {
  tMidiEvent e{};
  e.iTick = tick;
  e.uiTempo = tempo;
  add_event(parse, e);
}

// A system-exclusive message: 0xF0 and the `length` bytes that followed its
// length in the file.
void add_sysex(tParse& parse, int64_t tick, const uint8_t* bytes, uint32_t length) {
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length) + 1));
  if (!copy) return;
  copy[0] = 0xF0;
  std::memcpy(copy + 1, bytes, length);
  tMidiEvent e{};
  e.iTick = tick;
  e.pLong = copy;
  e.uiLongLength = length + 1;
  add_event(parse, e);
}

// Data bytes that follow a channel status: 1 for program change and channel
// pressure, 2 for the others.
int channel_data_bytes(uint8_t status) { return status >= 0xC0 && status <= 0xDF ? 1 : 2; }

// A standard variable-length quantity (high 7-bit group first, the high bit
// set on every byte but the last) of at most `max_bytes` bytes, read from
// d[*at] within n bytes; false when the data ends inside it. One that has
// not ended after `max_bytes` is taken as it stands, but the file is
// damaged: another reader would go on reading it.
bool read_number(tParse& parse, const uint8_t* d, size_t n, size_t* at, int max_bytes, uint64_t* value) {
  uint64_t v = 0;
  bool ended = false;
  for (int i = 0; i < max_bytes && !ended; ++i) {
    if (*at >= n) return false;
    const uint8_t b = d[(*at)++];
    v = v << 7 | (b & 0x7F);
    ended = !(b & 0x80);
  }
  if (!ended) parse.bDamaged = true;
  *value = v;
  return true;
}

// True when the `count` data bytes at d are data bytes (below 0x80); a
// status byte there means the message broke off.
bool data_bytes(const uint8_t* d, int count) {
  for (int i = 0; i < count; ++i)
    if (d[i] & 0x80) return false;
  return true;
}

// The HMP form: the low 7-bit group first, the high bit set on the last
// byte; false when the data ends (or `max_bytes` pass) before that byte.
bool read_hmp_number(const uint8_t* d, size_t n, size_t* at, int max_bytes, uint64_t* value) {
  uint64_t v = 0;
  for (int i = 0; i < max_bytes; ++i) {
    if (*at >= n) return false;
    const uint8_t b = d[(*at)++];
    v |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
    if (b & 0x80) {
      *value = v;
      return true;
    }
  }
  return false;
}

// The number of events a track or chunk gave, after it broke off inside an
// event.
int broken(tParse& parse, int32_t before) {
  parse.bDamaged = true;
  return parse.pList->iCount - before;
}

// The events of one track of a standard MIDI file; the number of events.
int parse_smf_track(tParse& parse, const uint8_t* d, size_t n) {
  const int32_t before = parse.pList->iCount;
  int64_t tick = 0;
  uint8_t running = 0;
  size_t at = 0;
  while (at < n) {
    uint64_t delta = 0;
    if (!read_number(parse, d, n, &at, 4, &delta)) return broken(parse, before);
    tick += static_cast<int64_t>(delta);
    if (at >= n) return broken(parse, before);
    uint8_t status = d[at];
    if (status == 0xF0 || status == 0xF7) {
      ++at;
      uint64_t length = 0;
      if (!read_number(parse, d, n, &at, 5, &length) || length > n - at) return broken(parse, before);
      if (status == 0xF0 && length > 0) add_sysex(parse, tick, d + at, static_cast<uint32_t>(length));
      at += static_cast<size_t>(length);
      running = 0;
      continue;
    }
    if (status == 0xFF) {
      if (n - at < 2) return broken(parse, before);
      const uint8_t type = d[at + 1];
      at += 2;
      uint64_t length = 0;
      if (!read_number(parse, d, n, &at, 4, &length) || length > n - at) return broken(parse, before);
      if (type == 0x51 && length == 3) {
        const uint32_t tempo = static_cast<uint32_t>(d[at]) << 16 | static_cast<uint32_t>(d[at + 1]) << 8 | d[at + 2];
        if (tempo == 0) parse.bDamaged = true;  // no tempo: the song would pass in no time at all
        add_tempo(parse, tick, tempo);
      } else if (type == 0x51) {
        parse.bDamaged = true;  // a tempo is three bytes; another reader takes the next three
      }
      at += static_cast<size_t>(length);
      running = 0;
      continue;
    }
    if (status < 0x80) {
      if (!running) {
        parse.bDamaged = true;
        ++at;  // a data byte with nothing to continue
        continue;
      }
      status = running;  // this byte is the first data byte
    } else if (status <= 0xEF) {
      running = status;
      ++at;
    } else {
      add_short(parse, tick, &status, 1);
      ++at;
      continue;
    }
    const int data = channel_data_bytes(status);
    if (n - at < static_cast<size_t>(data)) return broken(parse, before);
    if (!data_bytes(d + at, data)) parse.bDamaged = true;
    const uint8_t message[3] = {status, d[at], data == 2 ? d[at + 1] : uint8_t(0)};
    add_short(parse, tick, message, 1 + data);
    at += static_cast<size_t>(data);
  }
  return parse.pList->iCount - before;
}

bool parse_smf(tParse& parse, const uint8_t* data, size_t length) {
  const uint32_t format = be16(data + 8), tracks = be16(data + 10), division = be16(data + 12);
  const char* p = parse.szPrefix;
  SDL_Log("%sformat=%d ntracks=%d division=%d", p, static_cast<int>(format), static_cast<int>(tracks),
          static_cast<int>(division));
  if (division & 0x8000) {
    SDL_Log("%sload failed - SMPTE timecode not supported", p);
    return false;
  }
  if (format > 1) {
    SDL_Log("%sload failed - format %d not supported", p, static_cast<int>(format));
    return false;
  }
  if (division == 0) {
    // No tick would take any time: the whole song would come at once.
    SDL_Log("%sload failed - division 0", p);
    return false;
  }
  parse.pList->uiPpqn = division;
  size_t at = 14;  // the header is taken as 6 bytes long, whatever it says
  for (uint32_t track = 0; track < tracks; ++track) {
    if (length - at < 8 || std::memcmp(data + at, "MTrk", 4) != 0) {
      SDL_Log("%strack %d missing MTrk marker", p, static_cast<int>(track));
      parse.bDamaged = true;
      break;
    }
    const uint32_t claimed = be32(data + at + 4);
    const size_t remain = length - at - 8;
    if (claimed > remain) {
      SDL_Log("%strack %d truncated (claims %d bytes, only %d remain)", p, static_cast<int>(track),
              log_count(claimed), log_count(remain));
      parse.bDamaged = true;
      break;
    }
    int events = 0;
    if (claimed != 0 && !(claimed & 0x80000000u)) events = parse_smf_track(parse, data + at + 8, claimed);
    SDL_Log("%strack %d parsed %d events", p, static_cast<int>(track), events);
    at += 8 + static_cast<size_t>(claimed);
  }
  return true;
}

// The events of one HMP chunk (its 12-byte header already passed). False
// when the chunk breaks off inside an event or holds a byte that starts
// none (HMP chunks have no running status).
bool parse_hmp_chunk(tParse& parse, const uint8_t* d, size_t n) {
  int64_t tick = 0;
  size_t at = 0;
  while (at < n) {
    uint64_t delta = 0;
    if (!read_hmp_number(d, n, &at, 4, &delta)) return false;
    tick += static_cast<int64_t>(delta);
    if (at >= n) return false;
    const uint8_t status = d[at];
    if (status == 0xFF) {
      if (n - at < 3) return false;
      const uint8_t type = d[at + 1];
      if (type == 0x2F && d[at + 2] == 0x00) return true;  // the end of the chunk
      if (type == 0x51 && d[at + 2] == 0x03) {
        if (n - at < 6) return false;
        const uint32_t tempo = static_cast<uint32_t>(d[at + 3]) << 16 | static_cast<uint32_t>(d[at + 4]) << 8 | d[at + 5];
        // 0 stands for the default here; a reader that takes it as it is
        // would play the song in no time at all.
        if (tempo == 0) parse.bDamaged = true;
        add_tempo(parse, tick, tempo ? tempo : MIDI_DEFAULT_TEMPO_US);
        at += 6;
        continue;
      }
      if (type == 0x51) parse.bDamaged = true;  // a tempo is three bytes; another reader takes the next three
      at += 2;
      uint64_t length = 0;
      if (!read_number(parse, d, n, &at, 4, &length) || length > n - at) return false;
      at += static_cast<size_t>(length);
    } else if (status == 0xF0 || status == 0xF7) {
      ++at;
      uint64_t length = 0;
      if (!read_hmp_number(d, n, &at, 5, &length) || length > n - at) return false;
      if (status == 0xF0 && length > 0) add_sysex(parse, tick, d + at, static_cast<uint32_t>(length));
      at += static_cast<size_t>(length);
    } else if (status >= 0x80 && status <= 0xEF) {
      const int data = channel_data_bytes(status);
      if (n - at < static_cast<size_t>(1 + data)) return false;
      if (!data_bytes(d + at + 1, data)) parse.bDamaged = true;
      const uint8_t message[3] = {status, d[at + 1], data == 2 ? d[at + 2] : uint8_t(0)};
      // The HMP driver's own loop markers, not music.
      const bool loop_marker = (status & 0xF0) == 0xB0 && (message[1] == 110 || message[1] == 111);
      if (!loop_marker) add_short(parse, tick, message, 1 + data);
      at += static_cast<size_t>(1 + data);
    } else {
      return false;
    }
  }
  return true;
}

bool parse_hmp(tParse& parse, const uint8_t* data, size_t length) {
  const char* p = parse.szPrefix;
  const bool variant2 = length >= 14 && std::memcmp(data + 8, "013195", 6) == 0;
  const size_t header = variant2 ? 904 : 776;
  if (length <= 775 || length < header || le32(data + 48) == 0) {
    SDL_Log("%sHMP parse failed", p);
    return false;
  }
  const uint32_t chunks = le32(data + 48);
  uint32_t bpm = le32(data + 56);
  if (bpm == 0) bpm = 120;
  uint32_t tempo = 60000000u / bpm;
  if (tempo == 0) {
    tempo = 1;  // a tempo of 0 would give the whole song at once
    parse.bDamaged = true;
  }
  parse.pList->uiPpqn = HMP_PPQN;
  add_tempo(parse, 0, tempo);
  SDL_Log("%sHMP%s bpm=%u tempo_us=%u chunks=%u", p, variant2 ? "2" : "1", bpm, tempo, chunks);
  size_t at = header;
  uint32_t chunk = 0;
  for (; chunk < chunks && length - at > 11; ++chunk) {
    size_t claimed = le32(data + at + 4);
    if (claimed < 12) break;
    if (claimed > length - at) {
      SDL_Log("%sHMP chunk %d truncated (claims %d bytes, only %d remain)", p, static_cast<int>(chunk),
              log_count(claimed), log_count(length - at));
      claimed = length - at;
      parse.bDamaged = true;
    }
    if (!parse_hmp_chunk(parse, data + at + 12, claimed - 12)) parse.bDamaged = true;
    at += claimed;
  }
  // Fewer chunks than the header counts: the count is not the file's.
  if (chunk < chunks) parse.bDamaged = true;
  return true;
}

}  // namespace

int midi_player_event_compare(const void* a, const void* b) {
  const tMidiEvent& x = *static_cast<const tMidiEvent*>(a);
  const tMidiEvent& y = *static_cast<const tMidiEvent*>(b);
  if (x.iTick != y.iTick) return x.iTick < y.iTick ? -1 : 1;
  const bool tx = midi_event_is_tempo(x), ty = midi_event_is_tempo(y);
  if (tx != ty) return tx ? -1 : 1;
  if (x.iSequence != y.iSequence) return x.iSequence < y.iSequence ? -1 : 1;
  return 0;
}

bool midi_events_parse(tMidiEventList* list, const uint8_t* data, size_t length, const char* log_prefix) {
  tParse parse{list, list->iCount, log_prefix ? log_prefix : "", false};
  bool understood;
  if (data && length > 13 && std::memcmp(data, "MThd", 4) == 0) {
    understood = parse_smf(parse, data, length);
  } else if (data && length >= 8 && std::memcmp(data, "HMIMIDIP", 8) == 0) {
    understood = parse_hmp(parse, data, length);
  } else {
    SDL_Log("%sload failed - unknown format (len=%d)", parse.szPrefix, log_count(length));
    return false;
  }
  list->bDamaged = parse.bDamaged;
  if (!understood) return false;
  if (list->iCount > 1) std::qsort(list->pEvents, static_cast<size_t>(list->iCount), sizeof(tMidiEvent), midi_player_event_compare);
  SDL_Log("%sload done - %d total events, ppqn=%d", parse.szPrefix, list->iCount, static_cast<int>(list->uiPpqn));
  return list->iCount > 0;
}

uint64_t midi_events_duration_ns(const tMidiEventList& list) {
  uint64_t ns = 0;
  uint32_t tempo = MIDI_DEFAULT_TEMPO_US;
  int64_t previous = 0;
  for (int32_t i = 0; i < list.iCount; ++i) {
    const tMidiEvent& e = list.pEvents[i];
    if (!midi_event_is_tempo(e) && e.uiShortLength < 2) continue;
    const uint64_t step = midi_ticks_to_ns(e.iTick - previous, tempo, list.uiPpqn);
    ns = step > UINT64_MAX - ns ? UINT64_MAX : ns + step;
    previous = e.iTick;
    if (midi_event_is_tempo(e)) tempo = e.uiTempo;
  }
  return ns;
}

bool midi_events_parse_whole(tMidiEventList* list, const uint8_t* data, size_t length, const char* log_prefix) {
  const bool understood = midi_events_parse(list, data, length, log_prefix);
  const uint64_t duration = midi_events_duration_ns(*list);
  return understood && !list->bDamaged && duration >= MIDI_SHORTEST_SONG_NS && duration <= MIDI_LONGEST_SONG_NS;
}

std::vector<uint8_t> midi_events_to_smf(const tMidiEventList& list) {
  constexpr int64_t LONGEST_DELTA = 0x0FFFFFFF;  // four bytes of seven bits
  std::vector<uint8_t> track;
  auto delta = [&track](int64_t ticks) {
    uint8_t groups[4];
    int n = 0;
    do {
      groups[n++] = static_cast<uint8_t>(ticks & 0x7F);
      ticks >>= 7;
    } while (ticks && n < 4);
    while (n > 1) track.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
    track.push_back(groups[0]);
  };
  int64_t previous = 0;
  for (int32_t i = 0; i < list.iCount; ++i) {
    const tMidiEvent& e = list.pEvents[i];
    const bool tempo = midi_event_is_tempo(e);
    if (!tempo && e.uiShortLength < 2) continue;
    if (e.iTick - previous > LONGEST_DELTA) break;
    delta(e.iTick - previous);
    previous = e.iTick;
    if (tempo) {
      const uint32_t t = e.uiTempo > 0xFFFFFF ? 0xFFFFFF : e.uiTempo;
      track.insert(track.end(), {0xFF, 0x51, 0x03, static_cast<uint8_t>(t >> 16), static_cast<uint8_t>(t >> 8),
                                 static_cast<uint8_t>(t)});
    } else {
      track.insert(track.end(), e.aShort, e.aShort + e.uiShortLength);
    }
  }
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  const uint32_t ppqn = list.uiPpqn > 0x7FFF ? 0x7FFF : list.uiPpqn;
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, static_cast<uint8_t>(ppqn >> 8),
                               static_cast<uint8_t>(ppqn), 'M', 'T', 'r', 'k'};
  const uint32_t size = static_cast<uint32_t>(track.size());
  for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<uint8_t>(size >> shift));
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

void midi_events_free(tMidiEventList* list) {
  if (!list) return;
  for (int32_t i = 0; i < list->iCount; ++i) std::free(list->pEvents[i].pLong);
  std::free(list->pEvents);
  *list = tMidiEventList{};
}

uint64_t midi_ticks_to_ns(int64_t ticks, uint32_t tempo, uint32_t ppqn) {
  if (ticks <= 0 || ppqn == 0) return 0;
  const unsigned __int128 ns = static_cast<unsigned __int128>(ticks) * tempo * 1000u / ppqn;
  return ns > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(ns);
}
