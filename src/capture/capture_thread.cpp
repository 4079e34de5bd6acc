// The capture thread's life: construction, the receive loop, the stop and the hand-over of
// every complete game packet.
#include "capture/capture_thread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include <wx/app.h>

#include "common/trace_log.h"
#include "capture/hotkey_list_decoder.h"
#include "capture/hotkey_list_event.h"
#include "capture/segment_order.h"
#include "capture/stream_reassembler.h"
#include "capture/tcp_filter.h"
#include "net/raw_socket.h"
#include "platform/last_error.h"

namespace {

// The age of a hole is measured on a clock that a change of the wall clock does not move.
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Joinable: the application joins the thread before the process may end. A detached thread
// would still be inside the toolkit's own clean-up of it after its last act, while exit()
// unloads the toolkit's static data.
CaptureThread::CaptureThread(CaptureHost* dialog, std::atomic<bool>& alive)
    : wxThread(wxTHREAD_JOINABLE), m_dialog(dialog), m_alive(alive) {}

CaptureThread::~CaptureThread() = default;

void CaptureThread::SetPacketLengths(const int32_t* lengths, int32_t count) {
  count = std::clamp(count, 0, capture::kMaxPacketLengths);
  std::copy(lengths, lengths + count, m_packetLengths);
  m_packetLengthCount = count;
}

bool CaptureThread::StopCapture() {
  Trace(wxS("StopCapture"));
  // Capture goes off before running does: a loop that sees the stop never receives again.
  m_capturing.store(false);
  m_running.store(false);
  return true;
}

void CaptureThread::SetRunning(bool running) { m_running.store(running); }

wxThread::ExitCode CaptureThread::Entry() {
  AttachTraceToThisThread();
  Trace(wxS("Entry"));

  auto connections = std::make_unique<capture::ConnectionTable>();
  std::vector<uint8_t> buffer(kMaxDatagram + 1);

  while (m_running.load()) {
    if (!m_capturing.load(std::memory_order_acquire)) {
      wxThread::Sleep(1000);
      continue;
    }
    wxThread::Yield();

    int32_t length = 0;
    if (!ReceivePacket(buffer.data(), length)) {
      Trace(wxString::Format(wxS("パケットの受信に失敗しました。( ERROR = %lu )"), GetLastError()));
      continue;
    }
    if (length == 0) {
      // Every datagram that has arrived is read: only now can a hole be known to have waited
      // in vain. Judged while datagrams still wait in the queue, a hole would be given up
      // whenever this thread falls behind (a busy machine), with its retransmission among
      // them. An idle loop comes by here at least every 100 ms.
      capture::GiveUpStaleHoles(*connections, SteadyMs(), Sink());
      // Wakes as soon as a datagram arrives instead of letting the queue fill for a whole
      // pause, and waits no longer than that pause did, so a stop is still seen in time.
      if (!WaitForPacket(100)) {
        wxThread::Sleep(100);
      }
      continue;
    }
    HandleIpPacket(buffer.data(), length, *connections);
  }

  connections.reset();
  CleanupWinsock();
  return 0;
}

void CaptureThread::OnExit() {
  // The application deletes the trace target once this thread has ended: let go first.
  DetachTraceFromThisThread();
  m_alive.store(false);
}

capture::PacketLengths CaptureThread::Lengths() const {
  capture::PacketLengths table;
  table.lengths = m_packetLengths;
  table.count = m_packetLengthCount;
  return table;
}

void CaptureThread::DispatchGamePacket(void* context, uint16_t id, const uint8_t* bytes,
                                       int32_t length) {
  static_cast<CaptureThread*>(context)->HandleGamePacket(id, bytes, length);
}

capture::PacketSink CaptureThread::Sink() {
  return capture::PacketSink{Lengths(), &DispatchGamePacket, this};
}

void CaptureThread::HandleIpPacket(const uint8_t* data, int32_t length,
                                   capture::ConnectionTable& connections) {
  capture::HandleIpPacket(data, length, connections, Lengths(), &DispatchGamePacket, this,
                          SteadyMs());
}

int CaptureThread::ReassembleStream(const uint8_t* payload, int32_t length,
                                    capture::StreamState& state) {
  return capture::ReassembleStream(payload, length, state, Lengths(), &DispatchGamePacket, this);
}

void CaptureThread::HandleGamePacket(uint16_t id, const uint8_t* bytes, int32_t length) {
  if (id == 0x010F) {
    Trace(wxS("case 0x010F"));
    return;
  }
  if (id != capture::kHotkeyListId) return;

  Trace(wxS("case 0x02B9"));
  HotkeyList list;
  if (!capture::DecodeHotkeyList(bytes, length, list)) return;
  for (int k = 0; k < kHotkeySlotCount; ++k) {
    Trace(wxString::FromAscii(capture::HotkeyEntryLine(k, list.entries[k]).c_str()));
  }
  // The GUI thread gets its own copy; this thread never waits for it to be applied.
  wxQueueEvent(wxTheApp, new HotkeyListEvent(list));
}
