// Fuzzes the TCP filter and the stream reassembler: a fuzzed packet length table and a run of
// datagrams, each checked against a plain model of the same rules built on std::vector.
//
// Input: count (LE16, taken modulo 1000), 8 codes that fill the table by id modulo 8, the
// number of single-id overrides (1 byte, modulo 32) and the overrides (id LE16, code), then
// datagrams until the input ends. Each datagram is a kind byte, a length (LE16) and its bytes:
//   kind >> 6 == 0  a segment built here around the next `length` input bytes
//   kind >> 6 == 1  a segment built here whose payload is up to 8 input bytes padded to
//                   `length` with the byte that follows them (large payloads from a small input)
//   kind >> 6 == 2  the next `length` bytes as a whole raw datagram
//   kind >> 6 == 3  the next `length` bytes as a payload straight to the reassembler
// For built segments kind & 3 picks the server endpoint (the last one is no game server) and
// (kind >> 2) & 7 the flags: 5 adds FIN, 6 SYN, 7 RST. A built segment's length is followed by
// a byte that places it: & 3 picks the client (address and port), >> 2 the sequence number
// from the connection's sender, which keeps the next number it would send and where its last
// segment began: 0 the next number; 1 to 30 that many bytes after it (a gap); 31 to 60 1 to 30
// bytes before it (an overlap); 61 the last segment's start (a repeat, which carries more when
// longer); 62 that start plus 2^31; 63 the LE32 that follows, as it is.
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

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

struct Model {
  uint32_t address = 0;
  uint16_t port = 0;
  uint32_t clientAddress = 0;
  uint16_t clientPort = 0;
  uint32_t next = 0;
  Bytes carry;
};

constexpr int64_t kSequenceSpace = int64_t{1} << 32;

// How far `sequence` lies after `next`: the nearer way round the circle of 2^32 numbers,
// negative when before; exactly half-way round counts as before.
int64_t ModelAhead(uint32_t sequence, uint32_t next) {
  int64_t ahead = (static_cast<int64_t>(sequence) - static_cast<int64_t>(next)) % kSequenceSpace;
  if (ahead < 0) ahead += kSequenceSpace;
  if (ahead >= kSequenceSpace / 2) ahead -= kSequenceSpace;
  return ahead;
}

int ModelReassemble(const Bytes& payload, Model& model, const std::vector<int32_t>& table,
                    std::vector<Packet>& out) {
  if (payload.empty()) return 0;
  if (model.carry.size() + payload.size() > 65535) {
    model.carry.clear();
    return -1;
  }
  Bytes stream = model.carry;
  stream.insert(stream.end(), payload.begin(), payload.end());
  model.carry.clear();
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
  model.carry.assign(stream.begin() + p, stream.end());
  return 1;
}

void ModelHandleIp(const Bytes& received, Model& model, const std::vector<int32_t>& table,
                   std::vector<Packet>& out) {
  if (received.size() < 20 || (received[0] >> 4) != 4) return;
  const size_t h = 4u * (received[0] & 0x0F);
  if (h < 20) return;
  const size_t total = (received[2] << 8) | received[3];
  if (total > received.size() || total < h + 20) return;
  if (((received[6] << 8) | received[7]) & 0x3FFF) return;  // MF or a fragment offset
  // What follows the Total Length is link padding.
  const Bytes d(received.begin(), received.begin() + total);
  if (d[9] != 6) return;
  if (d[h + 13] & 0x07) return;
  const uint16_t port = static_cast<uint16_t>((d[h] << 8) | d[h + 1]);
  if (port != 5121 && port != 6121 && port != 6900) return;
  const size_t t = 4u * (d[h + 12] >> 4);
  if (t < 20 || d.size() < h + t) return;
  const uint32_t address =
      d[12] | (d[13] << 8) | (d[14] << 16) | (static_cast<uint32_t>(d[15]) << 24);
  const uint32_t clientAddress =
      d[16] | (d[17] << 8) | (d[18] << 16) | (static_cast<uint32_t>(d[19]) << 24);
  const uint16_t clientPort = static_cast<uint16_t>((d[h + 2] << 8) | d[h + 3]);
  const uint32_t sequence = (static_cast<uint32_t>(d[h + 4]) << 24) | (d[h + 5] << 16) |
                            (d[h + 6] << 8) | d[h + 7];
  if (address != model.address || port != model.port || clientAddress != model.clientAddress ||
      clientPort != model.clientPort) {
    model.address = address;
    model.port = port;
    model.clientAddress = clientAddress;
    model.clientPort = clientPort;
    model.carry.clear();
    model.next = sequence;
  }
  Bytes payload(d.begin() + h + t, d.end());
  if (payload.empty()) return;
  const int64_t ahead = ModelAhead(sequence, model.next);
  if (ahead > 0) {
    model.carry.clear();  // a gap: start afresh with this segment
  } else if (ahead < 0) {
    if (static_cast<uint64_t>(-ahead) >= payload.size()) return;  // had every byte already
    payload.erase(payload.begin(), payload.begin() + (-ahead));
  }
  model.next = static_cast<uint32_t>((sequence + static_cast<int64_t>(d.size() - h - t)) %
                                     kSequenceSpace);
  ModelReassemble(payload, model, table, out);
}

// ---- The code under test, watched. ----

struct Watch {
  const capture::StreamState* state;
  uintptr_t fedBegin;  // the datagram or payload handed in, a heap block of exactly its size
  size_t fedSize;
  std::vector<Packet> packets;
};

bool Inside(uintptr_t begin, size_t size, uintptr_t at, size_t length) {
  return at >= begin && at - begin <= size && length <= size - (at - begin);
}

void OnPacket(void* context, uint16_t id, const uint8_t* bytes, int32_t length) {
  Watch& watch = *static_cast<Watch*>(context);
  FUZZ_CHECK(bytes != nullptr);
  FUZZ_CHECK(length >= 2);
  const size_t size = static_cast<size_t>(length);
  const uintptr_t at = reinterpret_cast<uintptr_t>(bytes);
  // Every packet lies in what was fed or in the working buffer that joins carry and payload.
  FUZZ_CHECK(
      Inside(watch.fedBegin, watch.fedSize, at, size) ||
      Inside(reinterpret_cast<uintptr_t>(watch.state->work), sizeof watch.state->work, at, size));
  FUZZ_CHECK(id == (bytes[0] | (bytes[1] << 8)));
  watch.packets.push_back({id, Bytes(bytes, bytes + size)});
}

void CheckSame(const capture::StreamState& state, const Model& model) {
  FUZZ_CHECK(state.carryLength >= 0 && state.carryLength <= capture::kCarryCapacity);
  FUZZ_CHECK(static_cast<size_t>(state.carryLength) == model.carry.size());
  FUZZ_CHECK(model.carry.empty() ||
             std::memcmp(state.carry, model.carry.data(), model.carry.size()) == 0);
  FUZZ_CHECK(state.sourceAddress == model.address);
  FUZZ_CHECK(state.sourcePort == model.port);
  FUZZ_CHECK(state.destinationAddress == model.clientAddress);
  FUZZ_CHECK(state.destinationPort == model.clientPort);
  FUZZ_CHECK(state.nextSequence == model.next);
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
  sender.lastStart = sequence;
  return sequence;
}

// An IPv4 header of 20 bytes and a TCP header of 20 bytes around `payload`.
Bytes BuildSegment(uint8_t kind, uint8_t placing, uint32_t sequence, const Bytes& payload) {
  const Endpoint& from = kEndpoints[kind & 3];
  const Endpoint& to = kClients[placing & 3];
  const unsigned flagChoice = (kind >> 2) & 7;
  uint8_t flags = 0x18;  // PSH, ACK
  if (flagChoice == 5) flags |= 0x01;
  if (flagChoice == 6) flags |= 0x02;
  if (flagChoice == 7) flags |= 0x04;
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
  d[33] = flags;
  d.insert(d.end(), payload.begin(), payload.end());
  return d;
}

capture::StreamState& SharedState() {
  // 128 KiB: made once, reset for every input.
  static std::unique_ptr<capture::StreamState> state(new capture::StreamState);
  return *state;
}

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

  capture::StreamState& state = SharedState();
  state.sourceAddress = 0;
  state.sourcePort = 0;
  state.destinationAddress = 0;
  state.destinationPort = 0;
  state.nextSequence = 0;
  state.carryLength = 0;
  Model model;
  Senders senders;

  while (in.Remaining() > 0) {
    const uint8_t kind = in.U8();
    size_t length = in.LE16();
    const unsigned mode = kind >> 6;
    Bytes fed;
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
      // The sender moves on past what it sent, never back.
      const uint32_t end = sequence + static_cast<uint32_t>(payload.size());
      if (ModelAhead(end, sender.next) > 0) sender.next = end;
      fed = BuildSegment(kind, placing, sequence, payload);
    } else {
      fed = in.Bytes(length);
    }

    // An exact heap copy: the vector may hold spare room that would hide an over-read.
    std::unique_ptr<uint8_t[]> block(new uint8_t[fed.size()]);
    if (!fed.empty()) std::memcpy(block.get(), fed.data(), fed.size());
    Watch watch{&state, reinterpret_cast<uintptr_t>(block.get()), fed.size(), {}};
    std::vector<Packet> expected;

    if (mode == 3) {
      const int result = capture::ReassembleStream(block.get(), static_cast<int32_t>(fed.size()),
                                                   state, view, &OnPacket, &watch);
      const int modelResult = ModelReassemble(fed, model, table, expected);
      FUZZ_CHECK(result == modelResult);
    } else {
      capture::HandleIpPacket(block.get(), static_cast<int32_t>(fed.size()), state, view, &OnPacket,
                              &watch);
      ModelHandleIp(fed, model, table, expected);
    }
    FUZZ_CHECK(watch.packets == expected);
    CheckSame(state, model);
  }
  return 0;
}
