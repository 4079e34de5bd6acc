// The game server connections the capture follows at once, within their bounds.
#include "capture/connection_table.h"

namespace capture {

ConnectionTable::ConnectionTable() = default;
ConnectionTable::~ConnectionTable() = default;

StreamState* ConnectionTable::Find(uint32_t sourceAddress, uint16_t sourcePort,
                                   uint32_t destinationAddress, uint16_t destinationPort) {
  for (int i = 0; i < kMaxConnections; ++i) {
    StreamState* s = At(i);
    if (s != nullptr && s->sourceAddress == sourceAddress && s->sourcePort == sourcePort &&
        s->destinationAddress == destinationAddress && s->destinationPort == destinationPort) {
      return s;
    }
  }
  return nullptr;
}

StreamState& ConnectionTable::Add(uint32_t sourceAddress, uint16_t sourcePort,
                                  uint32_t destinationAddress, uint16_t destinationPort) {
  // A free place first; then an ended connection, which only waits for late repeats; then
  // the connection that has been quiet the longest.
  int chosen = -1;
  for (int i = 0; i < kMaxConnections && chosen < 0; ++i) {
    if (!inUse_[i]) chosen = i;
  }
  for (int pass = 0; pass < 2 && chosen < 0; ++pass) {
    const bool endedOnly = pass == 0;
    for (int i = 0; i < kMaxConnections; ++i) {
      const StreamState& s = *slots_[i];
      if (endedOnly && !s.ended) continue;
      if (chosen < 0 || s.lastActive < slots_[chosen]->lastActive) chosen = i;
    }
  }
  if (!slots_[chosen]) slots_[chosen] = std::make_unique<StreamState>();
  StreamState& state = *slots_[chosen];
  inUse_[chosen] = true;
  state.sourceAddress = sourceAddress;
  state.sourcePort = sourcePort;
  state.destinationAddress = destinationAddress;
  state.destinationPort = destinationPort;
  Reset(state);
  return state;
}

void ConnectionTable::Reset(StreamState& state) {
  End(state);
  state.ended = false;
  state.synSeen = false;
  state.finSeen = false;
  state.nextSequence = 0;
}

void ConnectionTable::End(StreamState& state) {
  Charge(state, -state.heldCharge);
  // Swapped with an empty one: a cleared vector would keep its memory.
  std::vector<HeldSegment>().swap(state.held);
  state.holeSinceMs = -1;
  state.carryLength = 0;
  state.inStep = false;
  state.ended = true;
}

bool ConnectionTable::CanHold(const StreamState& state, int32_t charge) const {
  return charge <= kMaxHeldPerConnection - state.heldCharge &&
         charge <= kMaxHeldTotal - heldCharge_;
}

void ConnectionTable::Charge(StreamState& state, int32_t charge) {
  state.heldCharge += charge;
  heldCharge_ += charge;
}

}  // namespace capture
