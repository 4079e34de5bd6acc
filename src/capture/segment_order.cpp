// Puts one connection's segments in sequence order and cuts them into packets.
#include "capture/segment_order.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "capture/sequence_number.h"
#include "capture/stream_reassembler.h"

namespace capture {

namespace {

int32_t ChargeOf(size_t length) { return static_cast<int32_t>(length) + kHeldSegmentCharge; }

// Cuts bytes that start at the expected sequence number and moves it past them.
void Cut(StreamState& state, const uint8_t* bytes, size_t length, const PacketSink& sink) {
  if (length == 0) return;
  const int32_t size = static_cast<int32_t>(length);
  if (state.inStep) {
    // An id without a length in the middle of a stream that was in step: the table does not
    // fit this stream, or its bytes are not what the server sent. What follows is not cut on
    // a guess either.
    if (ReassembleStream(bytes, size, state, sink.table, sink.handler, sink.context) < 0) {
      state.inStep = false;
    }
  } else if (CutsIntoWholePackets(bytes, length, sink.table)) {
    state.carryLength = 0;
    ReassembleStream(bytes, size, state, sink.table, sink.handler, sink.context);
    state.inStep = true;
  }
  state.nextSequence += static_cast<uint32_t>(length);
}

// Ends the connection once its stream has reached the server's FIN.
bool EndIfFinished(ConnectionTable& connections, StreamState& state) {
  if (!state.finSeen || SequenceAhead(state.nextSequence, state.finSequence) < 0) return false;
  connections.End(state);
  return true;
}

// Cuts the held segments that the stream has reached. Out of step, the hole in front of the
// first one is not waited for: each is judged by itself, in order.
void Drain(ConnectionTable& connections, StreamState& state, const PacketSink& sink) {
  size_t taken = 0;
  int32_t released = 0;
  while (taken < state.held.size()) {
    const HeldSegment& segment = state.held[taken];
    int32_t ahead = SequenceAhead(segment.sequence, state.nextSequence);
    if (ahead > 0) {
      if (state.inStep) break;
      state.nextSequence = segment.sequence;
      ahead = 0;
    }
    ++taken;
    released += ChargeOf(segment.bytes.size());
    // A later segment may have brought some of its bytes already.
    const size_t had = static_cast<size_t>(-static_cast<int64_t>(ahead));
    if (had < segment.bytes.size()) {
      Cut(state, segment.bytes.data() + had, segment.bytes.size() - had, sink);
    }
    // Ending lets go of every held segment at once.
    if (EndIfFinished(connections, state)) return;
  }
  state.held.erase(state.held.begin(), state.held.begin() + static_cast<std::ptrdiff_t>(taken));
  connections.Charge(state, -released);
}

// Holds the parts of an early segment that no held segment covers, in sequence order. False,
// with nothing held, when that would pass a bound.
bool Hold(ConnectionTable& connections, StreamState& state, uint32_t sequence,
          const uint8_t* bytes, size_t length) {
  // Every held segment starts after the expected number and less than 2^31 after it, so
  // their offsets from it order them.
  const uint32_t base = state.nextSequence;
  const auto offsetOf = [base](uint32_t s) { return s - base; };
  const uint32_t from = offsetOf(sequence);
  const uint32_t to = from + static_cast<uint32_t>(length);

  std::vector<std::pair<uint32_t, uint32_t>> pieces;  // offsets [first, second)
  uint32_t at = from;
  for (const HeldSegment& h : state.held) {
    const uint32_t start = offsetOf(h.sequence);
    const uint32_t end = start + static_cast<uint32_t>(h.bytes.size());
    if (end <= at) continue;
    if (start >= to) break;
    if (start > at) pieces.emplace_back(at, start);
    at = std::max(at, end);
    if (at >= to) break;
  }
  if (at < to) pieces.emplace_back(at, to);

  int32_t charge = 0;
  for (const auto& piece : pieces) charge += ChargeOf(piece.second - piece.first);
  if (!connections.CanHold(state, charge)) return false;

  for (const auto& piece : pieces) {
    const auto place = std::lower_bound(
        state.held.begin(), state.held.end(), piece.first,
        [&](const HeldSegment& h, uint32_t offset) { return offsetOf(h.sequence) < offset; });
    HeldSegment segment;
    segment.sequence = base + piece.first;
    segment.bytes.assign(bytes + (piece.first - from), bytes + (piece.second - from));
    state.held.insert(place, std::move(segment));
  }
  connections.Charge(state, charge);
  return true;
}

void GiveUpHole(ConnectionTable& connections, StreamState& state, const PacketSink& sink) {
  state.carryLength = 0;
  state.inStep = false;
  Drain(connections, state, sink);
}

// Starts the clock of a hole when the stream begins to wait at a new place.
void WatchHole(StreamState& state, int64_t nowMs) {
  if (state.held.empty()) {
    state.holeSinceMs = -1;
  } else if (state.holeSinceMs < 0 || state.holeSequence != state.nextSequence) {
    state.holeSinceMs = nowMs;
    state.holeSequence = state.nextSequence;
  }
}

}  // namespace

void TakeSegment(ConnectionTable& connections, StreamState& state, const SegmentData& segment,
                 int64_t nowMs, const PacketSink& sink) {
  connections.Touch(state);
  uint32_t sequence = segment.sequence;
  const uint8_t* bytes = segment.bytes;
  size_t length = segment.bytes == nullptr ? 0 : segment.length;
  const uint32_t end = sequence + static_cast<uint32_t>(length);

  if (state.ended) {
    // Late copies of an ended connection's last segments add nothing. New bytes mean the
    // connection was taken up again without a SYN this capture saw: as if first seen now.
    if (SequenceAhead(end, state.nextSequence) <= 0) return;
    connections.Reset(state);
    state.nextSequence = sequence;
  }
  if (segment.fin) {
    state.finSeen = true;
    state.finSequence = end;
  }

  for (;;) {
    int32_t ahead = SequenceAhead(sequence, state.nextSequence);
    if (ahead < 0) {
      const size_t had = static_cast<size_t>(-static_cast<int64_t>(ahead));
      bytes += std::min(had, length);
      length -= std::min(had, length);
      sequence = state.nextSequence;
      ahead = 0;
    }
    if (ahead > 0) {
      if (state.inStep) {
        // A FIN without data ahead of the stream waits in finSequence alone.
        if (length == 0 || Hold(connections, state, sequence, bytes, length)) break;
        GiveUpHole(connections, state, sink);
        if (state.ended) return;
        continue;
      }
      state.nextSequence = sequence;
    }
    Cut(state, bytes, length, sink);
    if (EndIfFinished(connections, state)) return;
    Drain(connections, state, sink);
    if (state.ended) return;
    break;
  }
  WatchHole(state, nowMs);
}

void GiveUpStaleHoles(ConnectionTable& connections, int64_t nowMs, const PacketSink& sink) {
  for (int i = 0; i < ConnectionTable::Size(); ++i) {
    StreamState* state = connections.At(i);
    if (state == nullptr || state->ended || state->held.empty() || state->holeSinceMs < 0 ||
        nowMs - state->holeSinceMs < kHoleTimeoutMs) {
      continue;
    }
    GiveUpHole(connections, *state, sink);
    if (!state->ended) WatchHole(*state, nowMs);
  }
}

}  // namespace capture
