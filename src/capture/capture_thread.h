// The capture thread: receives the datagrams of the raw socket, keeps the game server's
// TCP stream, cuts it into game packets and posts each hotkey list to the GUI thread.
#pragma once

#include <atomic>
#include <cstdint>

#include <wx/thread.h>

#include "capture/capture_host.h"
#include "capture/connection_table.h"
#include "capture/packet_length_table.h"
#include "capture/segment_order.h"
#include "capture/stream_state.h"

class CaptureThread : public wxThread {
 public:
  // `alive` is the owner's flag: set before the thread runs, cleared by the thread as its
  // last act. The owner keeps it, so it outlives whatever becomes of this object.
  CaptureThread(CaptureHost* dialog, std::atomic<bool>& alive);
  ~CaptureThread() override;

  // Copies the packet length table; before the thread runs.
  void SetPacketLengths(const int32_t* lengths, int32_t count);

  // Opens the raw socket on the chosen adapter address (GUI thread, once at start-up).
  bool StartCapture();
  bool StopCapture();
  void SetRunning(bool running);

  // Every connection the loop follows lives in `connections`; the time of arrival is read here.
  void HandleIpPacket(const uint8_t* data, int32_t length, capture::ConnectionTable& connections);
  int ReassembleStream(const uint8_t* payload, int32_t length, capture::StreamState& state);
  void HandleGamePacket(uint16_t id, const uint8_t* bytes, int32_t length);

  // For tests of the receive loop: capture on without opening a socket.
  void SetCapturingForTesting(bool capturing) { m_capturing.store(capturing); }

 protected:
  ExitCode Entry() override;
  void OnExit() override;

 private:
  capture::PacketLengths Lengths() const;
  capture::PacketSink Sink();
  // A failure of the capture start, in a box under "エラー" above the window.
  void ShowError(const wxString& message);
  static void DispatchGamePacket(void* context, uint16_t id, const uint8_t* bytes,
                                 int32_t length);

  CaptureHost* m_dialog;  // the window; GUI thread only (StartCapture)
  std::atomic<bool>& m_alive;
  std::atomic<bool> m_running{true};
  // Set with release once the socket layer's state is ready; loaded with acquire before
  // every receive, so a thread that sees capture on also sees the open socket.
  std::atomic<bool> m_capturing{false};
  int32_t m_packetLengthCount = 0;
  int32_t m_packetLengths[capture::kMaxPacketLengths] = {};
};
