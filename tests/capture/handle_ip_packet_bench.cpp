// Measures HandleIpPacket on a synthetic capture of game traffic, next to a plain memcpy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "capture/packet_length_table.h"
#include "capture/tcp_filter.h"
#include "datagram_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kStreamBytes = 64u << 20;
constexpr size_t kSegmentPayload = 1460;  // the usual Ethernet MSS

struct Capture {
  std::vector<int32_t> lengths;
  Bytes stream;                  // the server's byte stream, whole packets only
  std::vector<Bytes> datagrams;  // the stream cut into IPv4 datagrams
  size_t packets = 0;            // packets the stream holds
  std::string error;             // why the capture could not be made
};

Capture MakeCapture() {
  Capture c;
  const std::string path = QB_SHARED_DIR "/testdata/real/packetlengths/PacketLength.txt";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    c.error = "cannot read " + path;
    return c;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  c.lengths.assign(capture::kMaxPacketLengths, 0);
  int32_t count = 0;
  capture::ParsePacketLengthText(text, c.lengths.data(), count);
  c.lengths.resize(static_cast<size_t>(count));

  // Every id the table can cut, except the ones the capture treats apart.
  std::vector<uint16_t> ids;
  for (int32_t id = 0; id < count; ++id) {
    if (id == 0x010F || id == 0x02B9 || id == 0x02A3 || id == 0x02BD) continue;
    if (c.lengths[id] > 0 || c.lengths[id] == -1) ids.push_back(static_cast<uint16_t>(id));
  }
  if (ids.empty()) {
    c.error = "no usable ids in " + path;
    return c;
  }

  std::mt19937 random(20080311);
  c.stream.reserve(kStreamBytes + 70000);
  while (c.stream.size() < kStreamBytes) {
    const uint16_t id = ids[random() % ids.size()];
    size_t whole = c.lengths[id] > 0 ? static_cast<size_t>(c.lengths[id]) : 4 + random() % 96;
    const size_t start = c.stream.size();
    c.stream.resize(start + whole, static_cast<uint8_t>(random()));
    c.stream[start] = static_cast<uint8_t>(id);
    c.stream[start + 1] = static_cast<uint8_t>(id >> 8);
    if (c.lengths[id] == -1) {
      c.stream[start + 2] = static_cast<uint8_t>(whole);
      c.stream[start + 3] = static_cast<uint8_t>(whole >> 8);
    }
    ++c.packets;
  }

  // The stream is 64 MiB long: sequence numbers counted from 2^32 - 2^20 cross the wrap.
  Segment segment;
  for (size_t from = 0; from < c.stream.size(); from += kSegmentPayload) {
    const size_t n = std::min(kSegmentPayload, c.stream.size() - from);
    segment.sequence = 0xFFF00000u + static_cast<uint32_t>(from);
    c.datagrams.push_back(BuildDatagram(segment, c.stream.data() + from, n));
  }
  return c;
}

const Capture& TheCapture() {
  static const Capture capture = MakeCapture();
  return capture;
}

void CountPacket(void* context, uint16_t, const uint8_t*, int32_t) {
  ++*static_cast<size_t*>(context);
}

void BM_HandleIpPacket(benchmark::State& bench) {
  const Capture& c = TheCapture();
  if (!c.error.empty()) {
    bench.SkipWithError(c.error.c_str());
    return;
  }
  const capture::PacketLengths table{c.lengths.data(), static_cast<int32_t>(c.lengths.size())};
  auto state = std::make_unique<capture::StreamState>();
  size_t packets = 0;
  for (auto _ : bench) {
    state->sourceAddress = 0;
    state->sourcePort = 0;
    state->carryLength = 0;
    packets = 0;
    for (const Bytes& d : c.datagrams) {
      capture::HandleIpPacket(d.data(), static_cast<int32_t>(d.size()), *state, table,
                              CountPacket, &packets);
    }
    benchmark::DoNotOptimize(packets);
  }
  if (packets != c.packets) {
    bench.SkipWithError("the stream went out of step");
    return;
  }
  bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations()) *
                          static_cast<int64_t>(c.stream.size()));
  bench.counters["packets"] = static_cast<double>(packets);
}

void BM_Memcpy(benchmark::State& bench) {
  const Capture& c = TheCapture();
  if (!c.error.empty()) {
    bench.SkipWithError(c.error.c_str());
    return;
  }
  Bytes copy(c.stream.size());
  for (auto _ : bench) {
    std::memcpy(copy.data(), c.stream.data(), c.stream.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations()) *
                          static_cast<int64_t>(c.stream.size()));
}

BENCHMARK(BM_HandleIpPacket)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
