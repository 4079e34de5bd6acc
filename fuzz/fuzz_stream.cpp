// Fuzzes the TCP filter, the per-connection segment order and the stream reassembler: a fuzzed
// packet length table and a run of datagrams, each checked against a plain model of the same
// rules built on other data structures (a vector of connection records searched linearly, held
// bytes in a map keyed by an unwrapped 64-bit stream position, overlaps marked byte by byte).
// After every datagram the packets handed over must be the model's, in order, every entry of
// the connection table must equal the model's (addresses, step, end, expected number, carry,
// held pieces and their charge, SYN, FIN, hole clock), and what is held must stay within the
// bounds and equal its charge.
//
// Input: count (LE16, taken modulo 1000), 8 codes that fill the table by id modulo 8, the
// number of single-id overrides (1 byte, modulo 32) and the overrides (id LE16, code), then
// datagrams until the input ends. Each datagram is a kind byte, a length (LE16) and its bytes:
//   kind >> 6 == 0  a segment built here around the next `length` input bytes
//   kind >> 6 == 1  a segment built here whose payload is up to 8 input bytes padded to
//                   `length` with the byte that follows them (large payloads from a small input)
//   kind >> 6 == 2  the next `length` bytes as a whole raw datagram
//   kind >> 6 == 3  by kind & 0x30:
//                   0x00, 0x10  the next `length` bytes as a payload straight to the reassembler
//                               (a state of its own, apart from the connections)
//                   0x20        the clock (0 at the start) moves on by `length` milliseconds,
//                               then stale holes are given up, as the capture loop does
//                               whenever it wakes
//                   0x30        a flood: the last built segment sent again `length` & 0xFFF
//                               times, its sequence number moved on each time by the signed
//                               byte that follows (nothing when no segment was built yet)
// For built segments kind & 3 picks the server endpoint (the last one is no game server) and
// (kind >> 2) & 7 the flags: 0 to 3 PSH|ACK, 4 SYN|FIN|ACK, 5 FIN|PSH|ACK, 6 SYN|ACK, 7 RST.
// A built segment's length is followed by a byte that places it: & 3 picks the client (address
// and port), >> 2 the sequence number from the connection's sender, which keeps the next number
// it would send and where its last segment began: 0 the next number; 1 to 30 that many bytes
// after it (a gap); 31 to 60 1 to 30 bytes before it (an overlap); 61 the last segment's start
// (a repeat, which carries more when longer); 62 that start plus 2^31; 63 the LE32 that
// follows, as it is. A SYN starts the sender's stream afresh behind its own sequence number.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "capture/connection_table.h"
#include "capture/segment_order.h"
#include "capture/stream_reassembler.h"
#include "capture/tcp_filter.h"
#include "fuzz_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Packet {
  uint16_t id;
  Bytes bytes;
  bool operator==(const Packet& other) const { return id == other.id && bytes == other.bytes; }
};

// A table entry from one code byte: small lengths as they are, and the values that matter.
int32_t DecodeEntry(uint8_t code) {
  switch (code) {
    case 0xF0:
      return 191;  // the hotkey list
    case 0xF1:
      return 65535;  // the longest that can ever be held
    case 0xF2:
      return 65536;  // never completes
    case 0xF3:
      return 70000;
    case 0xF4:
      return std::numeric_limits<int32_t>::max();
    default:
      return code > 0xF4 ? -1 : code;  // 0 and 1 included
  }
}

// ---- The model: the rules as plainly as they can be written. ----

// The figures the capture promises, written out again rather than taken from its headers.
constexpr size_t kTableSize = 8;
constexpr int64_t kPieceCharge = 128;  // what each held piece costs beyond its bytes
constexpr int64_t kBoundPerConnection = 262144;
constexpr int64_t kBoundInAll = 1048576;
constexpr int64_t kHoleWait = 3000;  // milliseconds

constexpr int64_t kSequenceSpace = int64_t{1} << 32;

// How far `sequence` lies after `next`: the nearer way round the circle of 2^32 numbers,
// negative when before; exactly half-way round counts as before.
int64_t ModelAhead(uint32_t sequence, uint32_t next) {
  int64_t ahead = (static_cast<int64_t>(sequence) - static_cast<int64_t>(next)) % kSequenceSpace;
  if (ahead < 0) ahead += kSequenceSpace;
  if (ahead >= kSequenceSpace / 2) ahead -= kSequenceSpace;
  return ahead;
}

// The sequence number of an unwrapped position (conversion to unsigned is modulo 2^32).
uint32_t Low32(int64_t position) { return static_cast<uint32_t>(position); }

int ModelReassemble(const Bytes& payload, Bytes& carry, const std::vector<int32_t>& table,
                    std::vector<Packet>& out) {
  if (payload.empty()) return 0;
  if (carry.size() + payload.size() > 65535) {
    carry.clear();
    return -1;
  }
  Bytes stream = carry;
  stream.insert(stream.end(), payload.begin(), payload.end());
  carry.clear();
  size_t p = 0;
  size_t n = stream.size();
  while (n >= 2) {
    const uint16_t id = static_cast<uint16_t>(stream[p] | (stream[p + 1] << 8));
    if (id >= table.size()) return -1;
    int64_t whole = table[id];
    if (whole == -1) {
      if (n < 4) break;
      whole = stream[p + 2] | (stream[p + 3] << 8);
      // A packet shorter than its id and length field is the stream out of step.
      if (whole < 4) return -1;
    } else if (whole < 2) {
      // No length (0), or one that cannot even hold the id.
      return -1;
    }
    if (n < static_cast<uint64_t>(whole)) break;
    if (id != 0x02A3 && id != 0x02BD) {
      out.push_back({id, Bytes(stream.begin() + p, stream.begin() + p + whole)});
    }
    if (n == static_cast<uint64_t>(whole)) return 0;
    p += whole;
    n -= whole;
  }
  carry.assign(stream.begin() + p, stream.end());
  return 1;
}

// True when the bytes, walked from the first, are nothing but whole packets the table knows.
bool ModelWholePackets(const Bytes& bytes, const std::vector<int32_t>& table) {
  if (bytes.empty()) return false;
  size_t p = 0;
  while (p != bytes.size()) {
    const size_t left = bytes.size() - p;
    if (left < 2) return false;
    const uint16_t id = static_cast<uint16_t>(bytes[p] | (bytes[p + 1] << 8));
    if (id >= table.size()) return false;
    int64_t whole = table[id];
    if (whole == -1) {
      if (left < 4) return false;
      whole = bytes[p + 2] | (bytes[p + 3] << 8);
      if (whole < 4) return false;
    } else if (whole < 2) {
      return false;
    }
    if (static_cast<uint64_t>(whole) > left) return false;
    p += static_cast<size_t>(whole);
  }
  return true;
}

// One followed connection. Stream positions are unwrapped to 64 bits: the low 32 bits are
// the sequence number, and a held piece far ahead never looks as if it lay behind.
struct ModelConnection {
  uint32_t server = 0;
  uint16_t serverPort = 0;
  uint32_t client = 0;
  uint16_t clientPort = 0;
  bool inStep = false;
  bool ended = false;
  int64_t next = 0;
  Bytes carry;
  std::map<int64_t, Bytes> held;  // by the position of the first byte
  int64_t charge = 0;
  bool synSeen = false;
  uint32_t initial = 0;
  bool finSeen = false;
  uint32_t fin = 0;
  int64_t holeSince = -1;
  int64_t holeAt = 0;
  uint64_t lastActive = 0;
};

struct ModelTable {
  std::vector<ModelConnection> connections;  // in the order their places were first taken
  int64_t charge = 0;
  uint64_t activity = 0;
  std::vector<int32_t> lengths;
  std::vector<Packet>* out = nullptr;
};

ModelConnection* ModelFind(ModelTable& t, uint32_t server, uint16_t serverPort, uint32_t client,
                           uint16_t clientPort) {
  for (ModelConnection& c : t.connections) {
    if (c.server == server && c.serverPort == serverPort && c.client == client &&
        c.clientPort == clientPort) {
      return &c;
    }
  }
  return nullptr;
}

void ModelEnd(ModelTable& t, ModelConnection& c) {
  t.charge -= c.charge;
  c.charge = 0;
  c.held.clear();
  c.carry.clear();
  c.holeSince = -1;
  c.inStep = false;
  c.ended = true;
}

void ModelReset(ModelTable& t, ModelConnection& c) {
  ModelEnd(t, c);
  c.ended = false;
  c.synSeen = false;
  c.finSeen = false;
  c.next = 0;
}

ModelConnection& ModelAdd(ModelTable& t, uint32_t server, uint16_t serverPort, uint32_t client,
                          uint16_t clientPort) {
  ModelConnection* place = nullptr;
  if (t.connections.size() < kTableSize) {
    t.connections.emplace_back();
    place = &t.connections.back();
  } else {
    // An ended one if there is any, the quietest of them; else the quietest of all.
    for (ModelConnection& c : t.connections) {
      if (c.ended && (place == nullptr || c.lastActive < place->lastActive)) place = &c;
    }
    if (place == nullptr) {
      for (ModelConnection& c : t.connections) {
        if (place == nullptr || c.lastActive < place->lastActive) place = &c;
      }
    }
  }
  ModelReset(t, *place);
  place->server = server;
  place->serverPort = serverPort;
  place->client = client;
  place->clientPort = clientPort;
  return *place;
}

bool ModelFinReached(const ModelConnection& c) {
  return c.finSeen && ModelAhead(Low32(c.next), c.fin) >= 0;
}

// Bytes that start at the expected position.
void ModelCut(ModelTable& t, ModelConnection& c, const Bytes& bytes) {
  if (bytes.empty()) return;
  if (c.inStep) {
    if (ModelReassemble(bytes, c.carry, t.lengths, *t.out) == -1) c.inStep = false;
  } else if (ModelWholePackets(bytes, t.lengths)) {
    c.carry.clear();
    ModelReassemble(bytes, c.carry, t.lengths, *t.out);
    c.inStep = true;
  }
  c.next += static_cast<int64_t>(bytes.size());
}

// Cuts the held pieces that the stream has reached, in order. In step a piece further on is a
// hole to wait for; out of step the stream jumps to it.
void ModelDrain(ModelTable& t, ModelConnection& c) {
  while (!c.held.empty()) {
    const int64_t start = c.held.begin()->first;
    if (start > c.next) {
      if (c.inStep) return;
      c.next = start;
    }
    Bytes bytes = c.held.begin()->second;
    c.held.erase(c.held.begin());
    c.charge -= static_cast<int64_t>(bytes.size()) + kPieceCharge;
    t.charge -= static_cast<int64_t>(bytes.size()) + kPieceCharge;
    const int64_t had = c.next - start;
    bytes.erase(bytes.begin(), bytes.begin() + std::min<int64_t>(had, bytes.size()));
    ModelCut(t, c, bytes);
    if (ModelFinReached(c)) {
      ModelEnd(t, c);
      return;
    }
  }
}

// The hole in front of the held pieces will not be filled: what is carried goes, and the
// pieces are judged out of step.
void ModelGiveUp(ModelTable& t, ModelConnection& c) {
  c.carry.clear();
  c.inStep = false;
  ModelDrain(t, c);
}

// Holds what of `bytes` at `at` no held piece covers, one piece per uncovered run, or nothing
// at all when that passes a bound.
bool ModelHold(ModelTable& t, ModelConnection& c, int64_t at, const Bytes& bytes) {
  const int64_t end = at + static_cast<int64_t>(bytes.size());
  // A mark for each byte: 1 where a held piece has it already.
  std::vector<uint8_t> covered(bytes.size(), 0);
  // The pieces never overlap: of those that start before `at`, only the last can reach in.
  auto first = c.held.lower_bound(at);
  if (first != c.held.begin()) --first;
  const auto last = c.held.lower_bound(end);
  for (auto piece = first; piece != last; ++piece) {
    const int64_t from = std::max(piece->first, at);
    const int64_t to = std::min(piece->first + static_cast<int64_t>(piece->second.size()), end);
    if (from < to) std::memset(covered.data() + (from - at), 1, static_cast<size_t>(to - from));
  }
  // Each run of unmarked bytes is one piece; memchr finds the ends of the runs quickly.
  std::map<int64_t, Bytes> pieces;
  const uint8_t* marks = covered.data();
  const size_t size = bytes.size();
  const auto indexOf = [marks](const void* mark) {
    return static_cast<size_t>(static_cast<const uint8_t*>(mark) - marks);
  };
  size_t from = 0;
  while (from < size) {
    const void* unmarked = std::memchr(marks + from, 0, size - from);
    if (unmarked == nullptr) break;
    from = indexOf(unmarked);
    const void* marked = std::memchr(marks + from, 1, size - from);
    const size_t to = marked == nullptr ? size : indexOf(marked);
    pieces[at + static_cast<int64_t>(from)].assign(bytes.begin() + from, bytes.begin() + to);
    from = to;
  }
  int64_t charge = 0;
  for (const auto& piece : pieces) {
    charge += static_cast<int64_t>(piece.second.size()) + kPieceCharge;
  }
  if (c.charge + charge > kBoundPerConnection || t.charge + charge > kBoundInAll) return false;
  for (const auto& piece : pieces) c.held[piece.first] = piece.second;
  c.charge += charge;
  t.charge += charge;
  return true;
}

void ModelWatchHole(ModelConnection& c, int64_t now) {
  if (c.held.empty()) {
    c.holeSince = -1;
  } else if (c.holeSince < 0 || c.holeAt != c.next) {
    c.holeSince = now;
    c.holeAt = c.next;
  }
}

// One segment's payload and FIN for a connection that has an entry.
void ModelTake(ModelTable& t, ModelConnection& c, uint32_t sequence, Bytes bytes, bool fin,
               int64_t now) {
  c.lastActive = ++t.activity;
  const uint32_t end = sequence + static_cast<uint32_t>(bytes.size());
  if (c.ended) {
    if (ModelAhead(end, Low32(c.next)) <= 0) return;
    ModelReset(t, c);
    c.next = sequence;
  }
  if (fin) {
    c.finSeen = true;
    c.fin = end;
  }
  for (;;) {
    // Placed anew each time round: a hole given up moves the expected position.
    int64_t at = c.next + ModelAhead(sequence, Low32(c.next));
    if (at < c.next) {
      bytes.erase(bytes.begin(), bytes.begin() + std::min<int64_t>(c.next - at, bytes.size()));
      at = c.next;
      sequence = Low32(at);
    }
    if (at > c.next && c.inStep) {
      if (bytes.empty() || ModelHold(t, c, at, bytes)) break;
      ModelGiveUp(t, c);
      if (c.ended) return;
      continue;  // taken again, now out of step or behind a new hole
    }
    if (at > c.next) c.next = at;  // out of step: no waiting
    ModelCut(t, c, bytes);
    if (ModelFinReached(c)) {
      ModelEnd(t, c);
      return;
    }
    ModelDrain(t, c);
    if (c.ended) return;
    break;
  }
  ModelWatchHole(c, now);
}

void ModelGiveUpStale(ModelTable& t, int64_t now) {
  for (ModelConnection& c : t.connections) {
    if (c.ended || c.held.empty() || now - c.holeSince < kHoleWait) continue;
    ModelGiveUp(t, c);
    if (!c.ended) ModelWatchHole(c, now);
  }
}

void ModelHandleIp(const Bytes& received, ModelTable& t, int64_t now) {
  if (received.size() < 20 || (received[0] >> 4) != 4) return;
  const size_t h = 4u * (received[0] & 0x0F);
  if (h < 20) return;
  const size_t total = (received[2] << 8) | received[3];
  if (total > received.size() || total < h + 20) return;
  if (((received[6] << 8) | received[7]) & 0x3FFF) return;  // MF or a fragment offset
  // What follows the Total Length is link padding.
  const Bytes d(received.begin(), received.begin() + total);
  if (d[9] != 6) return;
  const uint16_t port = static_cast<uint16_t>((d[h] << 8) | d[h + 1]);
  if (port != 5121 && port != 6121 && port != 6900) return;
  const size_t tcpHeader = 4u * (d[h + 12] >> 4);
  if (tcpHeader < 20 || d.size() < h + tcpHeader) return;
  const uint8_t flags = d[h + 13];
  const bool fin = (flags & 0x01) != 0;
  const bool syn = (flags & 0x02) != 0;
  const bool rst = (flags & 0x04) != 0;
  const uint32_t server =
      d[12] | (d[13] << 8) | (d[14] << 16) | (static_cast<uint32_t>(d[15]) << 24);
  const uint32_t client =
      d[16] | (d[17] << 8) | (d[18] << 16) | (static_cast<uint32_t>(d[19]) << 24);
  const uint16_t clientPort = static_cast<uint16_t>((d[h + 2] << 8) | d[h + 3]);
  const uint32_t sequence = (static_cast<uint32_t>(d[h + 4]) << 24) | (d[h + 5] << 16) |
                            (d[h + 6] << 8) | d[h + 7];
  const Bytes payload(d.begin() + h + tcpHeader, d.end());

  ModelConnection* c = ModelFind(t, server, port, client, clientPort);
  if (rst) {
    if (c != nullptr) ModelEnd(t, *c);
    return;
  }
  if (syn) {
    if (c != nullptr && c->synSeen && c->initial == sequence) return;  // sent again
    if (c == nullptr) {
      c = &ModelAdd(t, server, port, client, clientPort);
    } else {
      ModelReset(t, *c);
    }
    c->synSeen = true;
    c->initial = sequence;
    c->next = static_cast<int64_t>(sequence) + 1;
    c->inStep = true;
    ModelTake(t, *c, sequence + 1, payload, fin, now);
    return;
  }
  if (payload.empty() && !fin) return;
  if (c == nullptr) {
    if (payload.empty()) return;
    c = &ModelAdd(t, server, port, client, clientPort);
    c->next = sequence;
  }
  ModelTake(t, *c, sequence, payload, fin, now);
}

// ---- The code under test, watched. ----

struct Watch {
  capture::ConnectionTable* table;
  const capture::StreamState* direct;
  uintptr_t fedBegin;  // the datagram or payload handed in, a heap block of exactly its size
  size_t fedSize;
  std::vector<Packet> packets;
};

bool Inside(uintptr_t begin, size_t size, uintptr_t at, size_t length) {
  return at >= begin && at - begin <= size && length <= size - (at - begin);
}

bool InsideOf(const void* begin, size_t size, uintptr_t at, size_t length) {
  return Inside(reinterpret_cast<uintptr_t>(begin), size, at, length);
}

// A packet lies in what was fed, in a working buffer that joins carry and payload, or in a
// held segment's own copy.
bool InsideKnownMemory(Watch& watch, uintptr_t at, size_t size) {
  if (Inside(watch.fedBegin, watch.fedSize, at, size)) return true;
  if (InsideOf(watch.direct->work, sizeof watch.direct->work, at, size)) return true;
  for (int i = 0; i < capture::ConnectionTable::Size(); ++i) {
    const capture::StreamState* s = watch.table->At(i);
    if (s == nullptr) continue;
    if (InsideOf(s->work, sizeof s->work, at, size)) return true;
    for (const capture::HeldSegment& h : s->held) {
      if (InsideOf(h.bytes.data(), h.bytes.size(), at, size)) return true;
    }
  }
  return false;
}

void OnPacket(void* context, uint16_t id, const uint8_t* bytes, int32_t length) {
  Watch& watch = *static_cast<Watch*>(context);
  FUZZ_CHECK(bytes != nullptr);
  FUZZ_CHECK(length >= 2);
  const size_t size = static_cast<size_t>(length);
  FUZZ_CHECK(InsideKnownMemory(watch, reinterpret_cast<uintptr_t>(bytes), size));
  FUZZ_CHECK(id == (bytes[0] | (bytes[1] << 8)));
  watch.packets.push_back({id, Bytes(bytes, bytes + size)});
}

void CheckCarry(const capture::StreamState& state, const Bytes& carry) {
  FUZZ_CHECK(state.carryLength >= 0 && state.carryLength <= capture::kCarryCapacity);
  FUZZ_CHECK(static_cast<size_t>(state.carryLength) == carry.size());
  FUZZ_CHECK(carry.empty() || std::memcmp(state.carry, carry.data(), carry.size()) == 0);
}

// heldInFull: every held piece compared, else their number, their first and last piece and
// what they are charged.
void CheckConnection(const capture::StreamState& s, const ModelConnection& m, bool heldInFull) {
  FUZZ_CHECK(s.sourceAddress == m.server);
  FUZZ_CHECK(s.sourcePort == m.serverPort);
  FUZZ_CHECK(s.destinationAddress == m.client);
  FUZZ_CHECK(s.destinationPort == m.clientPort);
  FUZZ_CHECK(s.inStep == m.inStep);
  FUZZ_CHECK(s.ended == m.ended);
  FUZZ_CHECK(s.nextSequence == Low32(m.next));
  CheckCarry(s, m.carry);
  FUZZ_CHECK(s.synSeen == m.synSeen);
  FUZZ_CHECK(!m.synSeen || s.initialSequence == m.initial);
  FUZZ_CHECK(s.finSeen == m.finSeen);
  FUZZ_CHECK(!m.finSeen || s.finSequence == m.fin);
  FUZZ_CHECK(s.holeSinceMs == m.holeSince);

  FUZZ_CHECK(s.held.size() == m.held.size());
  if (heldInFull) {
    auto piece = m.held.begin();
    for (const capture::HeldSegment& h : s.held) {
      FUZZ_CHECK(h.sequence == Low32(piece->first));
      FUZZ_CHECK(h.bytes == piece->second);
      ++piece;
    }
  } else if (!s.held.empty()) {
    FUZZ_CHECK(s.held.front().sequence == Low32(m.held.begin()->first));
    FUZZ_CHECK(s.held.front().bytes == m.held.begin()->second);
    FUZZ_CHECK(s.held.back().sequence == Low32(m.held.rbegin()->first));
    FUZZ_CHECK(s.held.back().bytes == m.held.rbegin()->second);
  }
  int64_t charge = 0;
  for (const capture::HeldSegment& h : s.held) {
    charge += static_cast<int64_t>(h.bytes.size()) + kPieceCharge;
  }
  // Memory: what is held is what is charged, within the connection's bound.
  FUZZ_CHECK(s.heldCharge == charge);
  FUZZ_CHECK(s.heldCharge == m.charge);
  FUZZ_CHECK(s.heldCharge <= capture::kMaxHeldPerConnection);
}

void CheckSame(capture::ConnectionTable& table, const ModelTable& model, bool heldInFull) {
  int64_t charge = 0;
  for (int i = 0; i < capture::ConnectionTable::Size(); ++i) {
    const capture::StreamState* s = table.At(i);
    if (static_cast<size_t>(i) >= model.connections.size()) {
      FUZZ_CHECK(s == nullptr);
      continue;
    }
    FUZZ_CHECK(s != nullptr);
    CheckConnection(*s, model.connections[static_cast<size_t>(i)], heldInFull);
    charge += s->heldCharge;
  }
  FUZZ_CHECK(table.HeldCharge() == charge);
  FUZZ_CHECK(table.HeldCharge() == model.charge);
  FUZZ_CHECK(table.HeldCharge() <= capture::kMaxHeldTotal);
}

struct Endpoint {
  uint8_t address[4];
  uint16_t port;
};

const Endpoint kEndpoints[4] = {{{192, 168, 7, 10}, 6900},
                                {{192, 168, 7, 10}, 5121},
                                {{192, 168, 7, 11}, 6121},
                                {{192, 168, 7, 10}, 80}};

// Two clients on each of two addresses: several connections to one server endpoint.
const Endpoint kClients[4] = {{{10, 0, 0, 2}, 50000},
                              {{10, 0, 0, 2}, 50001},
                              {{10, 0, 0, 3}, 50000},
                              {{10, 0, 0, 3}, 50001}};

// The sending side of one connection, as far as the built segments need it.
struct Sender {
  uint32_t next;
  uint32_t lastStart;
};

// One per server endpoint and client, starting a few bytes before the wrap at 2^32.
struct Senders {
  Sender at[4][4];
  Senders() {
    for (int server = 0; server < 4; ++server) {
      for (int client = 0; client < 4; ++client) {
        const uint32_t start = 0xFFFFFFC0u - 7u * static_cast<uint32_t>(server * 4 + client);
        at[server][client] = {start, start};
      }
    }
  }
};

uint8_t FlagsOf(uint8_t kind) {
  switch ((kind >> 2) & 7) {
    case 4:
      return 0x13;  // SYN FIN ACK
    case 5:
      return 0x19;  // FIN PSH ACK
    case 6:
      return 0x12;  // SYN ACK
    case 7:
      return 0x14;  // RST ACK
    default:
      return 0x18;  // PSH ACK
  }
}

// The sequence number of a segment as the placing byte chooses it (see the top of this file).
uint32_t PlaceSegment(Sender& sender, uint8_t placing, FuzzInput& in) {
  const unsigned choice = placing >> 2;
  uint32_t sequence = sender.next;
  if (choice >= 1 && choice <= 30) {
    sequence = sender.next + choice;
  } else if (choice >= 31 && choice <= 60) {
    sequence = sender.next - (choice - 30);
  } else if (choice == 61) {
    sequence = sender.lastStart;
  } else if (choice == 62) {
    sequence = sender.lastStart + 0x80000000u;
  } else if (choice == 63) {
    sequence = in.LE32();
  }
  return sequence;
}

// The sender moves on past what it sent, never back; a SYN starts its stream afresh.
void Sent(Sender& sender, uint8_t flags, uint32_t sequence, size_t length) {
  sender.lastStart = sequence;
  if ((flags & 0x02) != 0) {
    sender.next = sequence + 1 + static_cast<uint32_t>(length);
    return;
  }
  const uint32_t end = sequence + static_cast<uint32_t>(length);
  if (ModelAhead(end, sender.next) > 0) sender.next = end;
}

// An IPv4 header of 20 bytes and a TCP header of 20 bytes around `payload`.
Bytes BuildSegment(uint8_t kind, uint8_t placing, uint32_t sequence, const Bytes& payload) {
  const Endpoint& from = kEndpoints[kind & 3];
  const Endpoint& to = kClients[placing & 3];
  Bytes d(40, 0);
  const size_t total = 40 + payload.size();
  d[0] = 0x45;
  d[2] = static_cast<uint8_t>(total >> 8);
  d[3] = static_cast<uint8_t>(total);
  d[8] = 64;
  d[9] = 6;
  std::memcpy(&d[12], from.address, 4);
  std::memcpy(&d[16], to.address, 4);
  d[20] = static_cast<uint8_t>(from.port >> 8);
  d[21] = static_cast<uint8_t>(from.port);
  d[22] = static_cast<uint8_t>(to.port >> 8);
  d[23] = static_cast<uint8_t>(to.port);
  d[24] = static_cast<uint8_t>(sequence >> 24);
  d[25] = static_cast<uint8_t>(sequence >> 16);
  d[26] = static_cast<uint8_t>(sequence >> 8);
  d[27] = static_cast<uint8_t>(sequence);
  d[32] = 0x50;  // data offset 5
  d[33] = FlagsOf(kind);
  d.insert(d.end(), payload.begin(), payload.end());
  return d;
}

capture::StreamState& DirectState() {
  // 128 KiB: made once, its carry emptied for every input.
  static std::unique_ptr<capture::StreamState> state(new capture::StreamState);
  return *state;
}

// The last segment built, for a flood to send again.
struct Built {
  bool any = false;
  uint8_t kind = 0;
  uint8_t placing = 0;
  uint32_t sequence = 0;
  Bytes payload;
};

// The work one input may ask for, beyond which the rest of the input is left unread: floods
// of large segments, or of thousands of tiny ones again and again (each of which walks every
// held piece), would otherwise take seconds. Each datagram counts kWorkPerDatagram, its bytes
// and the pieces held after it. Far above what the bounds need: the table's bound in all is
// passed with 1.1 MB of segments, a connection's with 2033 tiny ones (3.2 M).
constexpr size_t kWorkPerInput = 4u << 20;
constexpr size_t kWorkPerDatagram = 512;

class Run {
 public:
  Run(const std::vector<int32_t>& table, const capture::PacketLengths& view)
      : view_(view), direct_(DirectState()) {
    model_.lengths = table;
    // Records are found by pointer while others are added.
    model_.connections.reserve(kTableSize);
    direct_.carryLength = 0;
  }

  // One datagram to HandleIpPacket and to the model, then everything compared (see
  // CheckConnection for heldInFull).
  void Datagram(const Bytes& fed, bool heldInFull = true) {
    work_ += kWorkPerDatagram + fed.size();
    std::unique_ptr<uint8_t[]> block = ExactCopy(fed);
    Watch watch = Watched(block.get(), fed.size());
    std::vector<Packet> expected;
    model_.out = &expected;
    capture::HandleIpPacket(block.get(), static_cast<int32_t>(fed.size()), connections_, view_,
                            &OnPacket, &watch, nowMs_);
    ModelHandleIp(fed, model_, nowMs_);
    FUZZ_CHECK(watch.packets == expected);
    CheckSame(connections_, model_, heldInFull);
    for (const ModelConnection& c : model_.connections) work_ += c.held.size();
  }

  // A payload straight to the reassembler, on a state apart from the connections.
  void Direct(const Bytes& fed) {
    work_ += kWorkPerDatagram + fed.size();
    std::unique_ptr<uint8_t[]> block = ExactCopy(fed);
    Watch watch = Watched(block.get(), fed.size());
    std::vector<Packet> expected;
    const int result = capture::ReassembleStream(block.get(), static_cast<int32_t>(fed.size()),
                                                 direct_, view_, &OnPacket, &watch);
    FUZZ_CHECK(result == ModelReassemble(fed, directCarry_, model_.lengths, expected));
    FUZZ_CHECK(watch.packets == expected);
    CheckCarry(direct_, directCarry_);
  }

  void Tick(int64_t ms) {
    nowMs_ += ms;
    Watch watch = Watched(nullptr, 0);
    std::vector<Packet> expected;
    model_.out = &expected;
    capture::GiveUpStaleHoles(connections_, nowMs_,
                              capture::PacketSink{view_, &OnPacket, &watch});
    ModelGiveUpStale(model_, nowMs_);
    FUZZ_CHECK(watch.packets == expected);
    CheckSame(connections_, model_, true);
  }

  bool WorkLeft() const { return work_ < kWorkPerInput; }

  void CheckAll() { CheckSame(connections_, model_, true);
  }

 private:
  // An exact heap copy: the vector may hold spare room that would hide an over-read.
  static std::unique_ptr<uint8_t[]> ExactCopy(const Bytes& fed) {
    std::unique_ptr<uint8_t[]> block(new uint8_t[fed.size()]);
    if (!fed.empty()) std::memcpy(block.get(), fed.data(), fed.size());
    return block;
  }

  Watch Watched(const uint8_t* block, size_t size) {
    return Watch{&connections_, &direct_, reinterpret_cast<uintptr_t>(block), size, {}};
  }

  const capture::PacketLengths view_;
  capture::StreamState& direct_;
  Bytes directCarry_;
  capture::ConnectionTable connections_;
  ModelTable model_;
  int64_t nowMs_ = 0;
  size_t work_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);

  const int32_t count = in.LE16() % 1000;
  int32_t pattern[8];
  for (int32_t& entry : pattern) entry = DecodeEntry(in.U8());
  std::vector<int32_t> table(static_cast<size_t>(count));
  for (int32_t id = 0; id < count; ++id) table[static_cast<size_t>(id)] = pattern[id % 8];
  for (int overrides = in.U8() % 32; overrides > 0; --overrides) {
    const uint16_t id = in.LE16();
    const int32_t entry = DecodeEntry(in.U8());
    if (id < count) table[id] = entry;
  }
  // The table in a heap block of exactly `count` entries, so a read past it is caught.
  std::unique_ptr<int32_t[]> lengths(new int32_t[table.size()]);
  std::copy(table.begin(), table.end(), lengths.get());
  capture::PacketLengths view;
  view.lengths = lengths.get();
  view.count = count;

  Run run(table, view);
  Senders senders;
  Built last;

  while (in.Remaining() > 0 && run.WorkLeft()) {
    const uint8_t kind = in.U8();
    size_t length = in.LE16();
    const unsigned mode = kind >> 6;
    if (mode == 0 || mode == 1) {
      length = std::min<size_t>(length, 65535 - 40);
      const uint8_t placing = in.U8();
      Sender& sender = senders.at[kind & 3][placing & 3];
      const uint32_t sequence = PlaceSegment(sender, placing, in);
      Bytes payload;
      if (mode == 0) {
        payload = in.Bytes(length);
      } else {
        payload = in.Bytes(std::min<size_t>(length, 8));
        payload.resize(length, in.U8());
      }
      Sent(sender, FlagsOf(kind), sequence, payload.size());
      run.Datagram(BuildSegment(kind, placing, sequence, payload));
      last = Built{true, kind, placing, sequence, std::move(payload)};
    } else if (mode == 2) {
      run.Datagram(in.Bytes(length));
    } else if ((kind & 0x20) == 0) {
      run.Direct(in.Bytes(length));
    } else if ((kind & 0x10) == 0) {
      run.Tick(static_cast<int64_t>(length));
    } else {
      const int8_t step = static_cast<int8_t>(in.U8());
      if (!last.any) continue;
      Sender& sender = senders.at[last.kind & 3][last.placing & 3];
      // Thousands of held pieces compared after each of thousands of segments would make a
      // flood quadratic: between its segments the pieces at both ends are compared, and all of
      // them once it is over.
      for (size_t k = length & 0xFFF; k > 0 && run.WorkLeft(); --k) {
        last.sequence += static_cast<uint32_t>(static_cast<int32_t>(step));
        Sent(sender, FlagsOf(last.kind), last.sequence, last.payload.size());
        run.Datagram(BuildSegment(last.kind, last.placing, last.sequence, last.payload), false);
      }
      run.CheckAll();
    }
  }
  return 0;
}
