// The game server connections the capture follows at once: a small table with bounds on what
// it holds, so a flood of connections or of early segments cannot grow the capture's memory.
#pragma once

#include <cstdint>
#include <memory>

#include "capture/stream_state.h"

namespace capture {

// Connections followed at once: a player has one or two game clients, each with one server
// connection at a time, and a map change opens a new one before the old one is closed.
constexpr int kMaxConnections = 8;
// Early segments held per connection and in all. A lost segment of a bulk transfer (a map
// load) stops the stream for a round trip or a retransmission timeout while the server sends
// on; 256 KiB is several times what arrives in that time on a home line, and far above the
// 64 KiB that such a burst already fills.
constexpr int32_t kMaxHeldPerConnection = 256 * 1024;
constexpr int32_t kMaxHeldTotal = 1024 * 1024;
// What each held segment counts beyond its bytes: its bookkeeping, so that a flood of tiny
// segments is bounded as well as a few large ones.
constexpr int32_t kHeldSegmentCharge = 128;
// How long a hole is waited for. A server retransmits a lost segment within a few hundred
// milliseconds and, when that copy is lost too, again after twice that: three seconds cover
// three losses of the same segment in a row.
constexpr int64_t kHoleTimeoutMs = 3000;

class ConnectionTable {
 public:
  ConnectionTable();
  ~ConnectionTable();
  ConnectionTable(const ConnectionTable&) = delete;
  ConnectionTable& operator=(const ConnectionTable&) = delete;

  // The entry of this connection, ended or not; nullptr when the table has none.
  StreamState* Find(uint32_t sourceAddress, uint16_t sourcePort, uint32_t destinationAddress,
                    uint16_t destinationPort);
  // A fresh entry for this connection: out of step, nothing carried or held. It takes a free
  // place, else that of an ended connection, else that of the least recently active one.
  StreamState& Add(uint32_t sourceAddress, uint16_t sourcePort, uint32_t destinationAddress,
                   uint16_t destinationPort);
  // Marks the entry as the most recently active.
  void Touch(StreamState& state) { state.lastActive = ++activity_; }

  // Starts the entry afresh for the same connection: nothing carried or held, out of step.
  void Reset(StreamState& state);
  // The connection ended (FIN or RST): what it carried and held is let go.
  void End(StreamState& state);

  // Holding and letting go of early segments, counted against the bounds.
  bool CanHold(const StreamState& state, int32_t charge) const;
  void Charge(StreamState& state, int32_t charge);

  int32_t HeldCharge() const { return heldCharge_; }
  // The entries in use, in no particular order: at(i) for i below Size(), or nullptr.
  StreamState* At(int index) { return inUse_[index] ? slots_[index].get() : nullptr; }
  static constexpr int Size() { return kMaxConnections; }

 private:
  // Each entry holds its carry and working buffer (128 KiB); made when first needed and kept.
  std::unique_ptr<StreamState> slots_[kMaxConnections];
  bool inUse_[kMaxConnections] = {};
  uint64_t activity_ = 0;
  int32_t heldCharge_ = 0;
};

}  // namespace capture
