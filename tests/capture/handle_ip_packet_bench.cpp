// Measures HandleIpPacket on a synthetic capture of game traffic, in order and with one
// segment in ten overtaken by the next, next to a plain memcpy.
// The packet length table is the real game's when ../shared lies beside the clone, else the
// demo folder's own (as the seed corpus keeps it). Without either it says why and fails.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "capture/packet_length_table.h"
#include "capture/tcp_filter.h"
#include "datagram_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kStreamBytes = 64u << 20;
constexpr size_t kSegmentPayload = 1460;  // the usual Ethernet MSS

struct Capture {
  std::string tablePath;         // where the packet length table came from
  std::vector<int32_t> lengths;
  Bytes stream;                  // the server's byte stream, whole packets only
  std::vector<Bytes> datagrams;  // the server's SYN+ACK, then the stream cut into datagrams
  std::vector<Bytes> reordered;  // the same with one segment in ten after the next one
  size_t packets = 0;            // packets the stream holds
  std::string error;             // why the capture could not be made
};

// The first table that can be read, and its path.
std::pair<std::string, std::string> ReadTable() {
  const char* const paths[] = {
      QB_SHARED_DIR "/testdata/real/packetlengths/PacketLength.txt",
      QB_SOURCE_DIR "/fuzz/corpus/fuzz_packet_lengths/demo_folder_table",
  };
  for (const char* path : paths) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      return {path, std::string((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>())};
    }
  }
  return {"", ""};
}

Capture MakeCapture() {
  Capture c;
  const auto [path, text] = ReadTable();
  if (path.empty()) {
    c.error = "cannot read " QB_SHARED_DIR "/testdata/real/packetlengths/PacketLength.txt nor "
              QB_SOURCE_DIR "/fuzz/corpus/fuzz_packet_lengths/demo_folder_table";
    return c;
  }
  c.tablePath = path;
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
  constexpr uint32_t kFirstSequence = 0xFFF00000u;
  Segment syn;
  syn.sequence = kFirstSequence - 1;
  syn.flags = 0x12;  // SYN ACK
  c.datagrams.push_back(BuildDatagram(syn, nullptr, 0));
  Segment segment;
  for (size_t from = 0; from < c.stream.size(); from += kSegmentPayload) {
    const size_t n = std::min(kSegmentPayload, c.stream.size() - from);
    segment.sequence = kFirstSequence + static_cast<uint32_t>(from);
    c.datagrams.push_back(BuildDatagram(segment, c.stream.data() + from, n));
  }
  // One segment in ten comes after the one behind it: each waits, held, for the late one.
  c.reordered = c.datagrams;
  for (size_t i = 1; i + 1 < c.reordered.size(); ++i) {
    if (random() % 10 == 0) {
      std::swap(c.reordered[i], c.reordered[i + 1]);
      ++i;
    }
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

void Run(benchmark::State& bench, const std::vector<Bytes>& datagrams) {
  const Capture& c = TheCapture();
  const capture::PacketLengths table{c.lengths.data(), static_cast<int32_t>(c.lengths.size())};
  size_t packets = 0;
  for (auto _ : bench) {
    capture::ConnectionTable connections;
    packets = 0;
    for (const Bytes& d : datagrams) {
      capture::HandleIpPacket(d.data(), static_cast<int32_t>(d.size()), connections, table,
                              CountPacket, &packets, 0);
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

void BM_HandleIpPacket(benchmark::State& bench) { Run(bench, TheCapture().datagrams); }

void BM_HandleIpPacketOneInTenReordered(benchmark::State& bench) {
  Run(bench, TheCapture().reordered);
}

void BM_Memcpy(benchmark::State& bench) {
  const Capture& c = TheCapture();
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
BENCHMARK(BM_HandleIpPacketOneInTenReordered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const Capture& c = TheCapture();
  if (!c.error.empty()) {
    std::fprintf(stderr, "handle_ip_packet_bench: %s\n", c.error.c_str());
    return 1;
  }
  std::fprintf(stderr, "packet length table: %s\n", c.tablePath.c_str());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
