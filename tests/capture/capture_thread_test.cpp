// The capture thread beside the toolkit: its loop and stop, and the dispatch of game packets
// with the hand-over of hotkey lists to the GUI thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <wx/app.h>

#include "captured_trace.h"
#include "datagram_builder.h"
#include "common/trace_log.h"
#include "capture/capture_thread.h"
#include "capture/hotkey_list_event.h"
#include "net/raw_socket.h"
#include "platform/last_error.h"

namespace {

using Clock = std::chrono::steady_clock;

// The loop's own bounds (its longest pause, about one second, and its 100 ms wait) with the
// room that the sanitizer runs give every exit bound through QB_EXIT_LIMIT (1.5 s plain).
double WithExitRoom(double seconds) {
  const char* limit = std::getenv("QB_EXIT_LIMIT");
  const double room = limit != nullptr ? std::atof(limit) / 1.5 : 1.0;
  return seconds * std::max(1.0, room);
}

class CaptureThreadTest : public testing::Test {
 protected:
  void SetUp() override {
    trace_.emplace();
    wxTheApp->Bind(EVT_TYPE_HOTKEY_LIST, &CaptureThreadTest::OnList, this);
  }
  void TearDown() override {
    wxTheApp->Unbind(EVT_TYPE_HOTKEY_LIST, &CaptureThreadTest::OnList, this);
    trace_.reset();
    CleanupWinsock();
  }

  void OnList(HotkeyListEvent& event) { lists_.push_back(event.GetList()); }

  std::vector<std::string> Trace() {
    std::vector<std::string> lines;
    std::rewind(trace_->file());
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, trace_->file())) {
      std::string line(buffer);
      line.pop_back();
      lines.push_back(line.substr(10));
    }
    return lines;
  }

  // How many trace lines equal `line`, read beside the stream (every line is flushed whole)
  // so that a thread still writing through it keeps its position.
  long CountInTrace(const std::string& line) {
    const int fd = fileno(trace_->file());
    std::string all;
    char buffer[4096];
    ssize_t n;
    while ((n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(all.size()))) > 0) {
      all.append(buffer, static_cast<size_t>(n));
    }
    long count = 0;
    for (size_t at = all.find(": " + line + "\n"); at != std::string::npos;
         at = all.find(": " + line + "\n", at + 1)) {
      ++count;
    }
    return count;
  }

  // Starts a capture thread the way start-up does. Capture that is on from the start
  // is on before the thread runs: set later, the thread may already be in its one-second pause.
  CaptureThread* Start(bool runningAtStart = true, bool capturingAtStart = false) {
    CaptureThread* thread = new CaptureThread(nullptr, alive_);
    if (!runningAtStart) thread->SetRunning(false);
    if (capturingAtStart) thread->SetCapturingForTesting(true);
    EXPECT_EQ(wxTHREAD_NO_ERROR, thread->Create(0));
    alive_.store(true);
    EXPECT_EQ(wxTHREAD_NO_ERROR, thread->Run());
    return thread;
  }

  // Stops it as the exit handler does; returns how long the thread took to end.
  double StopAndWait(CaptureThread* thread) {
    const Clock::time_point start = Clock::now();
    thread->StopCapture();
    thread->SetRunning(false);
    while (alive_.load()) {
      if (Clock::now() - start > std::chrono::seconds(5)) break;
      std::this_thread::yield();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Join(thread);
    return seconds;
  }

  // The owner joins the thread and then deletes its object, as the exit handler does.
  static void Join(CaptureThread* thread) {
    thread->Wait();
    delete thread;
  }

  std::optional<CapturedTrace> trace_;
  std::vector<HotkeyList> lists_;
  std::atomic<bool> alive_{false};  // the owner's flag, as the application holds it
};

TEST_F(CaptureThreadTest, StopBeforeTheFirstPassStillTracesAndClearsAlive) {
  CaptureThread* thread = Start(/*runningAtStart=*/false);
  const Clock::time_point start = Clock::now();
  while (alive_.load() && Clock::now() - start < std::chrono::seconds(5)) {
    std::this_thread::yield();
  }
  Join(thread);
  EXPECT_FALSE(alive_.load());
  EXPECT_EQ(std::vector<std::string>{"Entry"}, Trace());
}

TEST_F(CaptureThreadTest, StopWithCaptureOffEndsWithinitsLongestPause) {
  CaptureThread* thread = Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // into its 1000 ms pause
  const double seconds = StopAndWait(thread);
  EXPECT_FALSE(alive_.load());
  EXPECT_LT(seconds, WithExitRoom(1.2));
  const std::vector<std::string> trace = Trace();
  EXPECT_NE(trace.end(), std::find(trace.begin(), trace.end(), "Entry"));
  EXPECT_NE(trace.end(), std::find(trace.begin(), trace.end(), "StopCapture"));
}

TEST_F(CaptureThreadTest, StopWithCaptureOnAndNoTrafficIsQuick) {
  ASSERT_TRUE(InitWinsock());
  AdapterAddress loopback;
  ASSERT_EQ(1, inet_pton(AF_INET, "127.0.0.1", &loopback));
  ASSERT_TRUE(OpenRawSocket(loopback)) << GetLastError();
  CaptureThread* thread = Start(/*runningAtStart=*/true, /*capturingAtStart=*/true);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  const double seconds = StopAndWait(thread);
  EXPECT_LT(seconds, WithExitRoom(0.3));
  EXPECT_EQ(0, net_testing::WinsockReady()) << "the loop ends the socket service";
}

TEST_F(CaptureThreadTest, FailingReceiveIsTracedWithItsValueEveryPass) {
  const std::string failure = "パケットの受信に失敗しました。( ERROR = 8194 )";
  // On, but the socket service never started.
  CaptureThread* thread = Start(/*runningAtStart=*/true, /*capturingAtStart=*/true);
  // Stopped once it has failed twice: however slowly the thread gets going, it is stopped
  // only after it has been at work. The deadline only keeps a broken loop from hanging here.
  const Clock::time_point start = Clock::now();
  while (CountInTrace(failure) < 2 && Clock::now() - start < std::chrono::seconds(30)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  StopAndWait(thread);
  const std::vector<std::string> trace = Trace();
  const long failures = std::count(trace.begin(), trace.end(), failure);
  EXPECT_GT(failures, 1);
}

// A hotkey list packet with entry k = (type k % 2, id 500 + k, amount k).
std::vector<uint8_t> HotkeyPacket(size_t length) {
  std::vector<uint8_t> bytes(length, 0);
  bytes[0] = 0xB9;
  bytes[1] = 0x02;
  for (int k = 0; k < 27; ++k) {
    uint8_t* entry = &bytes[2 + 7 * k];
    entry[0] = static_cast<uint8_t>(k % 2);
    entry[1] = static_cast<uint8_t>((500 + k) & 0xFF);
    entry[2] = static_cast<uint8_t>((500 + k) >> 8);
    entry[5] = static_cast<uint8_t>(k);
  }
  return bytes;
}

TEST_F(CaptureThreadTest, HotkeyListIsTracedAndPostedOnce) {
  CaptureThread thread(nullptr, alive_);
  std::vector<uint8_t> packet = HotkeyPacket(191);
  // Entry 3: type 0x80, id FF FF FF FF, amount FF FF.
  const uint8_t odd[7] = {0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::copy(odd, odd + 7, packet.begin() + 2 + 7 * 3);
  thread.HandleGamePacket(0x02B9, packet.data(), 191);

  const std::vector<std::string> trace = Trace();
  ASSERT_EQ(28u, trace.size());
  EXPECT_EQ("case 0x02B9", trace[0]);
  EXPECT_EQ("    0: Flag=0 : ID=500 : Lv=0", trace[1]);
  EXPECT_EQ("    3: Flag=128 : ID=-1 : Lv=-1", trace[4]);
  EXPECT_EQ("    26: Flag=0 : ID=526 : Lv=26", trace[27]);

  wxTheApp->ProcessPendingEvents();
  ASSERT_EQ(1u, lists_.size());
  EXPECT_EQ(128, lists_[0].entries[3].type);
  EXPECT_EQ(-1, lists_[0].entries[3].id);
  EXPECT_EQ(-1, lists_[0].entries[3].amount);
  EXPECT_EQ(526, lists_[0].entries[26].id);
}

TEST_F(CaptureThreadTest, DispatchByIdAndLength) {
  const struct {
    const char* name;
    uint16_t id;
    size_t length;
    size_t traceLines;
    size_t posted;
  } cases[] = {
      {"0x010F only traced", 0x010F, 12, 1, 0},
      {"hotkey list with a longer table length", 0x02B9, 200, 28, 1},
      {"hotkey list too short for its entries", 0x02B9, 150, 1, 0},
      {"other id", 0x0080, 7, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureThread thread(nullptr, alive_);
    std::rewind(trace_->file());
    ASSERT_EQ(0, ftruncate(fileno(trace_->file()), 0));
    lists_.clear();
    std::vector<uint8_t> packet = HotkeyPacket(std::max<size_t>(c.length, 191));
    packet[0] = static_cast<uint8_t>(c.id & 0xFF);
    packet[1] = static_cast<uint8_t>(c.id >> 8);
    thread.HandleGamePacket(c.id, packet.data(), static_cast<int32_t>(c.length));
    EXPECT_EQ(c.traceLines, Trace().size());
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(c.posted, lists_.size());
  }
}

// Sends one whole IPv4 datagram on loopback, where the capture socket sees it arrive.
void SendOnLoopback(const std::vector<uint8_t>& datagram) {
  const int sender = socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
  ASSERT_NE(sender, -1);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(sendto(sender, datagram.data(), datagram.size(), 0,
                   reinterpret_cast<const sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(datagram.size()));
  close(sender);
}

// A segment that waits for a lost one in front of it is not left waiting for more traffic:
// the loop gives the hole up on its own clock, and the list held behind it is cut.
TEST_F(CaptureThreadTest, AHoleIsGivenUpOnTheLoopsClockWithoutMoreTraffic) {
  ASSERT_TRUE(InitWinsock());
  AdapterAddress loopback;
  ASSERT_EQ(1, inet_pton(AF_INET, "127.0.0.1", &loopback));
  ASSERT_TRUE(OpenRawSocket(loopback)) << GetLastError();
  CaptureThread* thread = new CaptureThread(nullptr, alive_);
  std::vector<int32_t> lengths(999, 0);
  lengths[0x02B9] = 191;
  thread->SetPacketLengths(lengths.data(), static_cast<int32_t>(lengths.size()));
  thread->SetCapturingForTesting(true);
  ASSERT_EQ(wxTHREAD_NO_ERROR, thread->Create(0));
  alive_.store(true);
  ASSERT_EQ(wxTHREAD_NO_ERROR, thread->Run());

  Segment segment;
  const uint8_t loopbackBytes[4] = {0x7F, 0x00, 0x00, 0x01};
  std::copy(loopbackBytes, loopbackBytes + 4, segment.source);
  std::copy(loopbackBytes, loopbackBytes + 4, segment.destination);
  segment.sequence = 999;
  segment.flags = 0x12;  // SYN ACK: the stream is in step from byte 1000
  SendOnLoopback(BuildDatagram(segment, nullptr, 0));
  // Bytes 1000 to 1002 never come; a whole list behind them waits.
  const std::vector<uint8_t> list = HotkeyPacket(191);
  segment.sequence = 1003;
  segment.flags = 0x18;
  SendOnLoopback(BuildDatagram(segment, list.data(), list.size()));

  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(0, CountInTrace("case 0x02B9")) << "the hole was not waited for";
  // Only a bound for a loop that never gives up; the hole's own is three seconds. The list's
  // last line is waited for: the capture thread writes its 28 lines one by one.
  const std::string lastLine = "    26: Flag=0 : ID=526 : Lv=26";
  const Clock::time_point start = Clock::now();
  while (CountInTrace(lastLine) == 0 && Clock::now() - start < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(1, CountInTrace("case 0x02B9"));
  EXPECT_EQ(1, CountInTrace(lastLine));
  StopAndWait(thread);
}

}  // namespace
