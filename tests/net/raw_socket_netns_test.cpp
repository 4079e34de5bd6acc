// Tests of the raw capture socket, run as root in a private network namespace with only lo.
#include "net/raw_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/last_error.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

AdapterAddress Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint8_t bytes[4] = {a, b, c, d};
  AdapterAddress value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

const AdapterAddress kLoopback = Address(127, 0, 0, 1);

std::vector<uint8_t> BytesOf(AdapterAddress address) {
  std::vector<uint8_t> bytes(sizeof address);
  std::memcpy(bytes.data(), &address, sizeof address);
  return bytes;
}

void Ip(const std::string& arguments) {
  const std::string command = "ip " + arguments;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The IPv4 addresses as `ip` lists them, a second reading of the kernel's order.
std::vector<AdapterAddress> AddressesListedByIp() {
  std::vector<AdapterAddress> listed;
  FILE* pipe = popen("ip -4 -o addr show", "r");
  if (pipe == nullptr) {
    return listed;
  }
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      if (word == "inet" && words >> word) {
        in_addr parsed{};
        if (inet_pton(AF_INET, word.substr(0, word.find('/')).c_str(), &parsed) == 1) {
          listed.push_back(parsed.s_addr);
        }
      }
    }
  }
  pclose(pipe);
  return listed;
}

// The number the next new descriptor gets: a descriptor left open moves it up.
int LowestFreeDescriptor() {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  close(fd);
  return fd;
}

// How many sockets hold lo in receive-all mode, as the kernel counts them (-1: unknown).
int LoopbackPromiscuity() {
  int promiscuity = -1;
  FILE* pipe = popen("ip -d -o link show lo", "r");
  if (pipe == nullptr) {
    return promiscuity;
  }
  std::string text;
  char chunk[512];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) {
    text += chunk;
  }
  pclose(pipe);
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    if (word == "promiscuity" && words >> promiscuity) {
      break;
    }
  }
  return promiscuity;
}

// Lowers the process's descriptor limit for one scope.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t limit) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

// Bounds-checked big-endian reads of captured bytes.
bool ReadU8(const std::vector<uint8_t>& data, size_t offset, uint8_t& value) {
  if (!(offset < data.size())) {
    return false;
  }
  value = data[offset];
  return true;
}

bool ReadBE16(const std::vector<uint8_t>& data, size_t offset, uint16_t& value) {
  if (!(2 <= data.size() && offset <= data.size() - 2)) {
    return false;
  }
  value = static_cast<uint16_t>((data[offset] << 8) | data[offset + 1]);
  return true;
}

struct Ipv4Datagram {
  uint8_t protocol = 0;
  size_t headerLength = 0;
};

// IPv4 header (RFC 791): version and header length in the first byte, the datagram's whole
// length at offset 2, the protocol at offset 9. True when the bytes are one whole datagram.
bool ParseIpv4(const std::vector<uint8_t>& data, Ipv4Datagram& out) {
  uint8_t versionAndLength = 0;
  uint16_t totalLength = 0;
  if (!ReadU8(data, 0, versionAndLength) || !ReadBE16(data, 2, totalLength) ||
      !ReadU8(data, 9, out.protocol)) {
    return false;
  }
  out.headerLength = static_cast<size_t>(versionAndLength & 0x0F) * 4;
  return (versionAndLength >> 4) == 4 && 20 <= out.headerLength &&
         out.headerLength <= data.size() && totalLength == data.size();
}

struct TcpSegment {
  uint16_t sourcePort = 0;
  uint16_t destinationPort = 0;
  uint8_t flags = 0;
  std::string payload;
};

constexpr uint8_t kFin = 0x01;
constexpr uint8_t kSyn = 0x02;
constexpr uint8_t kAck = 0x10;

// TCP header (RFC 793) behind the IPv4 header: ports at 0 and 2, data offset at 12, flags at 13.
bool ParseTcp(const std::vector<uint8_t>& data, TcpSegment& out) {
  Ipv4Datagram ip;
  if (!ParseIpv4(data, ip) || ip.protocol != IPPROTO_TCP) {
    return false;
  }
  const size_t at = ip.headerLength;
  uint8_t dataOffset = 0;
  if (!ReadBE16(data, at, out.sourcePort) || !ReadBE16(data, at + 2, out.destinationPort) ||
      !ReadU8(data, at + 12, dataOffset) || !ReadU8(data, at + 13, out.flags)) {
    return false;
  }
  const size_t tcpHeaderLength = static_cast<size_t>(dataOffset >> 4) * 4;
  if (!(20 <= tcpHeaderLength && tcpHeaderLength <= data.size() - at)) {
    return false;
  }
  out.payload.assign(data.begin() + static_cast<std::ptrdiff_t>(at + tcpHeaderLength), data.end());
  return true;
}

uint16_t PortOf(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

sockaddr_in LoopbackEndpoint(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = kLoopback;
  address.sin_port = htons(port);
  return address;
}

// Every datagram the layer delivers until it has been quiet for `quiet`, at most `limit` long.
std::vector<std::vector<uint8_t>> Drain(std::chrono::milliseconds quiet,
                                        std::chrono::milliseconds limit) {
  std::vector<std::vector<uint8_t>> captured;
  std::vector<uint8_t> buffer(kMaxDatagram);
  const auto start = std::chrono::steady_clock::now();
  auto lastSeen = start;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastSeen >= quiet || now - start >= limit) {
      return captured;
    }
    int32_t length = -2;
    if (!ReceivePacket(buffer.data(), length)) {
      ADD_FAILURE() << "receive failed with " << GetLastError();
      return captured;
    }
    if (length == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    captured.emplace_back(buffer.begin(), buffer.begin() + length);
    lastSeen = std::chrono::steady_clock::now();
  }
}

// Sends one IPv4 datagram as it is, header included (the kernel fills in the total length
// and the header checksum), from 127.0.0.1 to 127.0.0.1.
void SendRaw(const std::vector<uint8_t>& datagram) {
  const int sender = socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
  ASSERT_NE(sender, -1);
  const sockaddr_in to = LoopbackEndpoint(0);
  EXPECT_EQ(sendto(sender, datagram.data(), datagram.size(), 0,
                   reinterpret_cast<const sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(datagram.size()));
  close(sender);
}

// The header bytes followed by the payload, with the IPv4 total length (offset 2) set.
std::vector<uint8_t> Datagram(std::vector<uint8_t> header, const std::string& payload) {
  header.insert(header.end(), payload.begin(), payload.end());
  header[2] = static_cast<uint8_t>(header.size() >> 8);
  header[3] = static_cast<uint8_t>(header.size());
  return header;
}

// IPv4 (RFC 791) 127.0.0.1 to 127.0.0.1, then TCP (RFC 793) from port 6900 (1A F4) to 50000
// (C3 50), ACK PSH.
const std::vector<uint8_t> kFromGameServer = {
    0x45, 0x00, 0x00, 0x00, 0x00, 0x01, 0x40, 0x00, 0x40, 0x06, 0x00, 0x00,
    0x7F, 0x00, 0x00, 0x01, 0x7F, 0x00, 0x00, 0x01,
    0x1A, 0xF4, 0xC3, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
    0x50, 0x18, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};

bool Carries(const std::vector<std::vector<uint8_t>>& captured, const std::string& tag) {
  for (const std::vector<uint8_t>& datagram : captured) {
    if (std::string(datagram.begin(), datagram.end()).find(tag) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Sends one game server segment carrying `tag` and answers whether the layer delivers it.
bool DeliversProbe(const std::string& tag) {
  SendRaw(Datagram(kFromGameServer, tag));
  return Carries(Drain(std::chrono::milliseconds(200), std::chrono::seconds(2)), tag);
}

// Sets this namespace's limit on a socket's option memory, which a socket filter is charged
// against, for one scope. valid() is false where the limit is not the namespace's own.
class OptionMemoryLimit {
 public:
  explicit OptionMemoryLimit(const std::string& bytes) {
    std::FILE* file = std::fopen(kPath, "r");
    if (file == nullptr) {
      return;
    }
    char saved[32] = {};
    const bool read = std::fgets(saved, sizeof saved, file) != nullptr;
    std::fclose(file);
    if (read && Write(bytes)) {
      saved_ = saved;
    }
  }
  ~OptionMemoryLimit() {
    if (valid()) {
      Write(saved_);
    }
  }
  bool valid() const { return !saved_.empty(); }

 private:
  static constexpr const char* kPath = "/proc/sys/net/core/optmem_max";
  static bool Write(const std::string& value) {
    std::FILE* file = std::fopen(kPath, "w");
    if (file == nullptr) {
      return false;
    }
    const bool written = std::fputs(value.c_str(), file) >= 0;
    return std::fclose(file) == 0 && written;
  }
  std::string saved_;
};

// The layer's state is one per process: every case starts and leaves it not started.
class RawSocketLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(net_testing::WinsockReady(), 0);
    ASSERT_EQ(net_testing::RawSocketHandle(), -1);
  }
  void TearDown() override {
    net_testing::FailNonBlockingWith(0);
    CleanupWinsock();
  }
};

TEST_F(RawSocketLayer, EveryOperationButCleanupNeedsAStartedService) {
  struct Case {
    const char* name;
    std::function<bool()> call;
    std::function<void()> checkArguments;
  };
  AdapterAddress addresses[kMaxAdapterAddresses] = {};
  int32_t count = 0;
  uint8_t buffer[kMaxDatagram];
  int32_t length = 0;
  const Case cases[] = {
      {"ListAdapterAddresses", [&] { count = 7; return ListAdapterAddresses(addresses, count); },
       [&] { EXPECT_EQ(count, 0); }},
      {"OpenRawSocket", [&] { return OpenRawSocket(kLoopback); }, [] {}},
      {"ReceivePacket", [&] { length = 1234; return ReceivePacket(buffer, length); },
       [&] { EXPECT_EQ(length, 1234) << "the length is left as the caller set it"; }},
      {"WaitForPacket", [] { return WaitForPacket(10); }, [] {}},
  };
  // Never started, and started then ended: both answer the same.
  for (bool startedBefore : {false, true}) {
    if (startedBefore) {
      ASSERT_TRUE(InitWinsock());
      ASSERT_TRUE(CleanupWinsock());
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (startedBefore ? " after an end" : " before a start"));
      SetLastError(0);
      EXPECT_FALSE(c.call());
      EXPECT_EQ(GetLastError(), ERR_WINSOCK_NOT_READY);
      c.checkArguments();
      EXPECT_EQ(net_testing::RawSocketHandle(), -1);
    }
  }
}

TEST_F(RawSocketLayer, StartAndEnd) {
  // A failed start leaves the flag and the last-error value alone; ending then has nothing to do.
  net_testing::FailNextInit();
  SetLastError(4242);
  EXPECT_FALSE(InitWinsock());
  EXPECT_EQ(net_testing::WinsockReady(), 0);
  EXPECT_EQ(GetLastError(), 4242u);
  EXPECT_TRUE(CleanupWinsock());

  // The failure was for one start only.
  EXPECT_TRUE(InitWinsock());
  EXPECT_EQ(net_testing::WinsockReady(), 1);

  // A failed start while started leaves the service started.
  net_testing::FailNextInit();
  EXPECT_TRUE(InitWinsock());
  EXPECT_EQ(net_testing::WinsockReady(), 1);

  EXPECT_TRUE(CleanupWinsock());
  EXPECT_EQ(net_testing::WinsockReady(), 0);
  EXPECT_TRUE(CleanupWinsock());
  EXPECT_EQ(net_testing::WinsockReady(), 0);
}

TEST_F(RawSocketLayer, LoopbackOnlyGivesOneAddressInMemoryOrder) {
  // lo also has a link entry and ::1 in the system's list; those take no position.
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  int otherFamilies = 0;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    otherFamilies += entry->ifa_addr != nullptr && entry->ifa_addr->sa_family != AF_INET;
  }
  freeifaddrs(list);
  ASSERT_GT(otherFamilies, 0);

  ASSERT_TRUE(InitWinsock());
  AdapterAddress addresses[kMaxAdapterAddresses] = {};
  int32_t count = -5;
  ASSERT_TRUE(ListAdapterAddresses(addresses, count));
  ASSERT_EQ(count, 1);
  EXPECT_THAT(BytesOf(addresses[0]), ElementsAre(127, 0, 0, 1));
  EXPECT_EQ(net_testing::RawSocketHandle(), -1);
  // The listed address opens at once.
  EXPECT_TRUE(OpenRawSocket(addresses[0]));
}

TEST_F(RawSocketLayer, NoIpv4AddressIsAnEmptyList) {
  Ip("addr del 127.0.0.1/8 dev lo");
  ASSERT_TRUE(InitWinsock());
  AdapterAddress addresses[kMaxAdapterAddresses] = {};
  int32_t count = 3;
  const bool listed = ListAdapterAddresses(addresses, count);
  Ip("addr add 127.0.0.1/8 dev lo");
  EXPECT_TRUE(listed);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(net_testing::RawSocketHandle(), -1);
}

TEST_F(RawSocketLayer, MoreThanTenAddressesKeepsTheFirstTenInListOrder) {
  for (int n = 1; n <= 12; ++n) {
    Ip("addr add 10.9.0." + std::to_string(n) + "/32 dev lo");
  }
  const std::vector<AdapterAddress> listedByIp = AddressesListedByIp();
  ASSERT_TRUE(InitWinsock());
  // Two more slots than the list may fill, to see that nothing is written past ten.
  const AdapterAddress kUntouched = Address(1, 2, 3, 4);
  AdapterAddress addresses[kMaxAdapterAddresses + 2];
  for (AdapterAddress& slot : addresses) {
    slot = kUntouched;
  }
  int32_t count = 0;
  const bool listed = ListAdapterAddresses(addresses, count);
  for (int n = 1; n <= 12; ++n) {
    Ip("addr del 10.9.0." + std::to_string(n) + "/32 dev lo");
  }

  ASSERT_EQ(listedByIp.size(), 13u);
  EXPECT_TRUE(listed);
  ASSERT_EQ(count, kMaxAdapterAddresses);
  EXPECT_THAT(std::vector<AdapterAddress>(addresses, addresses + kMaxAdapterAddresses),
              ElementsAreArray(listedByIp.begin(), listedByIp.begin() + kMaxAdapterAddresses));
  EXPECT_EQ(addresses[kMaxAdapterAddresses], kUntouched);
  EXPECT_EQ(addresses[kMaxAdapterAddresses + 1], kUntouched);
  EXPECT_EQ(net_testing::RawSocketHandle(), -1);
}

TEST_F(RawSocketLayer, FailuresLeaveNoSocketOpen) {
  ASSERT_TRUE(InitWinsock());
  AdapterAddress addresses[kMaxAdapterAddresses] = {};
  int32_t count = 0;
  struct Case {
    const char* name;
    // The descriptor limit above the lowest free number: 0 leaves no room for the capture
    // socket, 1 leaves none for the address query behind it; -1 keeps the limit.
    int room;
    bool listsAddresses;
    std::function<bool()> call;
    unsigned long expected;
  };
  const Case cases[] = {
      {"list: socket refused", 0, true, [&] { return ListAdapterAddresses(addresses, count); },
       ERR_SOCKET_CREATE},
      {"list: query failed", 1, true, [&] { return ListAdapterAddresses(addresses, count); },
       ERR_ADDRESS_LIST_QUERY},
      {"open: socket refused", 0, false, [&] { return OpenRawSocket(kLoopback); }, ERR_SOCKET_CREATE},
      {"open: address not on this machine", -1, false,
       [&] { return OpenRawSocket(Address(10, 9, 0, 200)); }, ERR_BIND},
      {"open: non-blocking switch refused", -1, false,
       [&] {
         net_testing::FailNonBlockingWith(EINVAL);
         const bool opened = OpenRawSocket(kLoopback);
         net_testing::FailNonBlockingWith(0);
         return opened;
       },
       static_cast<unsigned long>(EINVAL)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int lowestFree = LowestFreeDescriptor();
    count = 9;
    SetLastError(0);
    bool answer = true;
    {
      std::unique_ptr<DescriptorLimit> lowered;
      if (c.room >= 0) {
        lowered = std::make_unique<DescriptorLimit>(static_cast<rlim_t>(lowestFree + c.room));
      }
      answer = c.call();
    }
    EXPECT_FALSE(answer);
    EXPECT_EQ(GetLastError(), c.expected);
    if (c.listsAddresses) {
      EXPECT_EQ(count, 0);
    }
    EXPECT_EQ(net_testing::RawSocketHandle(), -1);
    EXPECT_EQ(LowestFreeDescriptor(), lowestFree) << "a descriptor was left open";
  }
  // Every failure left the service started and the way free for an open.
  EXPECT_EQ(net_testing::WinsockReady(), 1);
  EXPECT_TRUE(OpenRawSocket(kLoopback));
}

// The kernel charges a socket filter to the socket's option memory: with too little of it
// allowed the filter is refused, and a socket without its filter is not opened.
TEST_F(RawSocketLayer, ARefusedFilterFailsTheOpenAsTheSocketsMaking) {
  ASSERT_TRUE(InitWinsock());
  const int lowestFree = LowestFreeDescriptor();
  bool opened = true;
  {
    OptionMemoryLimit limit("64");
    if (!limit.valid()) {
      GTEST_SKIP() << "optmem_max is not the namespace's own on this kernel";
    }
    SetLastError(0);
    opened = OpenRawSocket(kLoopback);
  }
  EXPECT_FALSE(opened);
  EXPECT_EQ(GetLastError(), ERR_SOCKET_CREATE);
  EXPECT_EQ(net_testing::RawSocketHandle(), -1);
  EXPECT_EQ(LowestFreeDescriptor(), lowestFree) << "a descriptor was left open";
  EXPECT_EQ(LoopbackPromiscuity(), 0);
  // With the limit back the open succeeds.
  EXPECT_TRUE(OpenRawSocket(kLoopback));
}

TEST_F(RawSocketLayer, WithoutCapturePrivilegeTheAddressListFailsAtTheSocket) {
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Leaving uid 0 drops every capability, CAP_NET_RAW and CAP_NET_ADMIN among them.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
      _exit(10);
    }
    if (!InitWinsock()) {
      _exit(11);
    }
    AdapterAddress addresses[kMaxAdapterAddresses] = {};
    int32_t count = 4;
    if (ListAdapterAddresses(addresses, count) || GetLastError() != ERR_SOCKET_CREATE) {
      _exit(12);
    }
    if (count != 0 || net_testing::RawSocketHandle() != -1) {
      _exit(13);
    }
    if (OpenRawSocket(kLoopback) || GetLastError() != ERR_SOCKET_CREATE) {
      _exit(14);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // 10: could not drop privilege; 11: no start; 12: wrong list answer; 13: list left state;
  // 14: wrong open answer.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(RawSocketLayer, AnOpenSocketIsNeitherListedOverNorOpenedTwice) {
  ASSERT_TRUE(InitWinsock());
  ASSERT_TRUE(OpenRawSocket(kLoopback));
  const int open = net_testing::RawSocketHandle();
  ASSERT_NE(open, -1);

  AdapterAddress addresses[kMaxAdapterAddresses] = {};
  int32_t count = 6;
  EXPECT_FALSE(ListAdapterAddresses(addresses, count));
  EXPECT_EQ(GetLastError(), ERR_SOCKET_IN_USE);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(net_testing::RawSocketHandle(), open);

  EXPECT_FALSE(OpenRawSocket(kLoopback));
  EXPECT_EQ(GetLastError(), ERR_SOCKET_IN_USE);
  EXPECT_EQ(net_testing::RawSocketHandle(), open);

  EXPECT_TRUE(DeliversProbe("still-capturing-after-refusals"));
}

TEST_F(RawSocketLayer, ReceiveAnswers) {
  ASSERT_TRUE(InitWinsock());
  uint8_t buffer[kMaxDatagram];
  int32_t length = 77;
  EXPECT_FALSE(ReceivePacket(buffer, length));
  EXPECT_EQ(GetLastError(), ERR_SOCKET_NOT_OPEN);
  EXPECT_EQ(length, 77);

  ASSERT_TRUE(OpenRawSocket(kLoopback));
  // Checked first, since a receive on a blocking socket would hang the test.
  ASSERT_NE(fcntl(net_testing::RawSocketHandle(), F_GETFL) & O_NONBLOCK, 0);
  // The namespace is quiet: nothing waits, and the receive does not wait either. A receive
  // that waited would wait every time; a busy machine only delays some of them, so the
  // quickest of a few is what is bounded.
  auto quickest = std::chrono::steady_clock::duration::max();
  for (int i = 0; i < 5; ++i) {
    length = 77;
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(ReceivePacket(buffer, length));
    quickest = std::min(quickest, std::chrono::steady_clock::now() - before);
    EXPECT_EQ(length, 0);
  }
  EXPECT_LT(quickest, std::chrono::milliseconds(50));
}

TEST_F(RawSocketLayer, WaitingEndsWithTheBoundOrAnArrival) {
  ASSERT_TRUE(InitWinsock());
  EXPECT_FALSE(WaitForPacket(10));
  EXPECT_EQ(GetLastError(), ERR_SOCKET_NOT_OPEN);

  ASSERT_TRUE(OpenRawSocket(kLoopback));
  std::vector<uint8_t> buffer(kMaxDatagram);
  int32_t length = -1;
  // Nothing comes: the wait ends at its bound and leaves the queue as it was.
  EXPECT_TRUE(WaitForPacket(20));
  EXPECT_TRUE(ReceivePacket(buffer.data(), length));
  EXPECT_EQ(length, 0);

  // A segment sent while the wait runs ends it, long before its bound, and is there to take.
  const std::string tag = "arrived-during-the-wait";
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    SendRaw(Datagram(kFromGameServer, tag));
  });
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitForPacket(60000));
  const auto waited = std::chrono::steady_clock::now() - before;
  sender.join();
  EXPECT_LT(waited, std::chrono::seconds(30)) << "the wait ran into its bound";
  ASSERT_TRUE(ReceivePacket(buffer.data(), length));
  ASSERT_GT(length, 0);
  EXPECT_NE(std::string(buffer.begin(), buffer.begin() + length).find(tag), std::string::npos);
}

TEST_F(RawSocketLayer, TheQueueHoldsSecondsOfTraffic) {
  ASSERT_TRUE(InitWinsock());
  ASSERT_TRUE(OpenRawSocket(kLoopback));
  int bytes = 0;
  socklen_t size = sizeof bytes;
  ASSERT_EQ(getsockopt(net_testing::RawSocketHandle(), SOL_SOCKET, SO_RCVBUF, &bytes, &size), 0);
  // Root may pass the system's limit; 4 MiB asked for (the kernel doubles it for overhead).
  EXPECT_GE(bytes, 4 << 20);
}

// Only the game servers' TCP segments are queued; all else on the card is dropped by the
// kernel before it takes room. Headers: IPv4 (RFC 791) 127.0.0.1 to 127.0.0.1, then TCP (RFC
// 793) or UDP (RFC 768); each datagram carries its case's name as payload.
TEST_F(RawSocketLayer, OnlyTheGameServersSegmentsAreQueued) {
  struct Case {
    const char* name;
    std::vector<uint8_t> header;
    bool queued;
  };
  const std::vector<uint8_t> ip = {0x45, 0x00, 0x00, 0x00, 0x00, 0x01, 0x40, 0x00, 0x40, 0x06,
                                   0x00, 0x00, 0x7F, 0x00, 0x00, 0x01, 0x7F, 0x00, 0x00, 0x01};
  // Flags ACK PSH unless others are given.
  auto tcp = [&ip](std::vector<uint8_t> ports, uint8_t flags = 0x18) {
    std::vector<uint8_t> header = ip;
    header.insert(header.end(), ports.begin(), ports.end());
    const uint8_t rest[] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                            0x50, flags, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
    header.insert(header.end(), rest, rest + sizeof rest);
    return header;
  };
  const Case cases[] = {
      {"from-6900", tcp({0x1A, 0xF4, 0xC3, 0x50}), true},
      {"from-6121", tcp({0x17, 0xE9, 0xC3, 0x50}), true},
      {"from-5121", tcp({0x14, 0x01, 0xC3, 0x50}), true},
      // The flags that start and end a connection's stream are the capture's to read.
      {"syn-ack-from-6900", tcp({0x1A, 0xF4, 0xC3, 0x50}, 0x12), true},
      {"fin-psh-ack-from-6121", tcp({0x17, 0xE9, 0xC3, 0x50}, 0x19), true},
      {"rst-from-5121", tcp({0x14, 0x01, 0xC3, 0x50}, 0x04), true},
      {"from-6901", tcp({0x1A, 0xF5, 0xC3, 0x50}), false},
      {"client-to-6900", tcp({0xC3, 0x50, 0x1A, 0xF4}), false},
      {"udp-from-6900",
       {0x45, 0x00, 0x00, 0x00, 0x00, 0x01, 0x40, 0x00, 0x40, 0x11, 0x00, 0x00, 0x7F, 0x00, 0x00,
        0x01, 0x7F, 0x00, 0x00, 0x01, 0x1A, 0xF4, 0xC3, 0x50, 0x00, 0x00, 0x00, 0x00},
       false},
      // IHL 6: four bytes of options (three NOPs and the end of the list) before the ports.
      {"options-from-6900",
       {0x46, 0x00, 0x00, 0x00, 0x00, 0x01, 0x40, 0x00, 0x40, 0x06, 0x00, 0x00, 0x7F, 0x00, 0x00,
        0x01, 0x7F, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x00, 0x1A, 0xF4, 0xC3, 0x50, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x50, 0x18, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00},
       true},
      // A later fragment (offset 8 bytes) has no TCP header, whatever its first bytes say.
      {"later-fragment",
       {0x45, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x40, 0x06, 0x00, 0x00, 0x7F, 0x00, 0x00,
        0x01, 0x7F, 0x00, 0x00, 0x01, 0x1A, 0xF4, 0xC3, 0x50},
       false},
  };
  ASSERT_TRUE(InitWinsock());
  ASSERT_TRUE(OpenRawSocket(kLoopback));
  for (const Case& c : cases) {
    SendRaw(Datagram(c.header, std::string("case-") + c.name + "-end"));
  }
  const std::vector<std::vector<uint8_t>> captured =
      Drain(std::chrono::milliseconds(300), std::chrono::seconds(5));
  for (const Case& c : cases) {
    EXPECT_EQ(Carries(captured, std::string("case-") + c.name + "-end"), c.queued) << c.name;
  }
  // Nothing else: the namespace is quiet but for these datagrams.
  int expected = 0;
  for (const Case& c : cases) {
    expected += c.queued;
  }
  EXPECT_EQ(captured.size(), static_cast<size_t>(expected));
}

TEST_F(RawSocketLayer, EndingTheServiceReleasesTheSocket) {
  ASSERT_TRUE(InitWinsock());
  EXPECT_EQ(LoopbackPromiscuity(), 0);
  ASSERT_TRUE(OpenRawSocket(kLoopback));
  EXPECT_EQ(LoopbackPromiscuity(), 1);
  const int open = net_testing::RawSocketHandle();
  EXPECT_TRUE(CleanupWinsock());
  EXPECT_EQ(fcntl(open, F_GETFD), -1) << "the capture socket is still open";
  EXPECT_EQ(LoopbackPromiscuity(), 0) << "receive-all mode outlived the socket";
  EXPECT_EQ(net_testing::RawSocketHandle(), -1);
  EXPECT_TRUE(CleanupWinsock());

  // Started again, the layer opens afresh.
  ASSERT_TRUE(InitWinsock());
  EXPECT_TRUE(OpenRawSocket(kLoopback));
}

TEST_F(RawSocketLayer, TheServersSideOfATcpExchangeArrivesWholeAndOnce) {
  ASSERT_TRUE(InitWinsock());
  ASSERT_TRUE(OpenRawSocket(kLoopback));

  // The server listens on a game server port: only its side of the exchange is queued.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in any = LoopbackEndpoint(6900);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  const uint16_t serverPort = PortOf(listener);
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const sockaddr_in server = LoopbackEndpoint(serverPort);
  ASSERT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&server), sizeof server), 0);
  const int accepted = accept(listener, nullptr, nullptr);
  ASSERT_NE(accepted, -1);
  setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const uint16_t clientPort = PortOf(client);

  const std::vector<std::string> sends = {"alpha-", "bravo-bravo-", "charlie!"};
  std::string sent;
  for (const std::string& part : sends) {
    ASSERT_EQ(send(client, part.data(), part.size(), 0), static_cast<ssize_t>(part.size()));
    sent += part;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string arrived;
  char chunk[256];
  while (arrived.size() < sent.size()) {
    const ssize_t got = recv(accepted, chunk, sizeof chunk, 0);
    ASSERT_GT(got, 0);
    arrived.append(chunk, static_cast<size_t>(got));
  }
  const std::string reply = "reply-from-server";
  ASSERT_EQ(send(accepted, reply.data(), reply.size(), 0), static_cast<ssize_t>(reply.size()));
  std::string replied;
  while (replied.size() < reply.size()) {
    const ssize_t got = recv(client, chunk, sizeof chunk, 0);
    ASSERT_GT(got, 0);
    replied.append(chunk, static_cast<size_t>(got));
  }
  close(client);
  close(accepted);
  close(listener);

  const std::vector<std::vector<uint8_t>> captured =
      Drain(std::chrono::milliseconds(300), std::chrono::seconds(5));
  std::string clientStream;
  std::string serverStream;
  int clientSyns = 0;
  int serverSynAcks = 0;
  int clientFins = 0;
  int serverFins = 0;
  std::set<std::vector<uint8_t>> distinct;
  for (const std::vector<uint8_t>& datagram : captured) {
    Ipv4Datagram ip;
    EXPECT_TRUE(ParseIpv4(datagram, ip)) << "not one whole IPv4 datagram, " << datagram.size()
                                         << " bytes";
    EXPECT_TRUE(distinct.insert(datagram).second) << "a datagram was delivered twice";
    TcpSegment segment;
    if (!ParseTcp(datagram, segment)) {
      continue;
    }
    if (segment.sourcePort == clientPort && segment.destinationPort == serverPort) {
      clientStream += segment.payload;
      clientSyns += (segment.flags & kSyn) != 0;
      clientFins += (segment.flags & kFin) != 0;
    } else if (segment.sourcePort == serverPort && segment.destinationPort == clientPort) {
      serverStream += segment.payload;
      serverSynAcks += (segment.flags & (kSyn | kAck)) == (kSyn | kAck);
      serverFins += (segment.flags & kFin) != 0;
    }
  }
  // The server's bytes exactly once and in order: a doubled or lost segment would show here.
  // The client's segments go to the server's port and are never queued.
  EXPECT_EQ(serverStream, reply);
  EXPECT_EQ(serverSynAcks, 1);
  EXPECT_EQ(serverFins, 1);
  EXPECT_EQ(clientStream, "");
  EXPECT_EQ(clientSyns, 0);
  EXPECT_EQ(clientFins, 0);
}

TEST_F(RawSocketLayer, LargestDatagramArrivesWhole) {
  ASSERT_TRUE(InitWinsock());
  ASSERT_TRUE(OpenRawSocket(kLoopback));

  // 20 bytes of IPv4 header and 20 of TCP header make this a datagram of 65535 bytes from
  // a game server's port, which loopback carries unfragmented.
  std::string payload(kMaxDatagram - 40, '\0');
  for (size_t i = 0; i < payload.size(); ++i) {
    payload[i] = static_cast<char>('a' + i % 26);
  }
  SendRaw(Datagram(kFromGameServer, payload));

  // The buffer is exactly as large as the layer may write.
  std::vector<uint8_t> buffer(kMaxDatagram);
  int32_t length = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (length == 0 && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(ReceivePacket(buffer.data(), length));
  }
  ASSERT_EQ(length, kMaxDatagram);
  Ipv4Datagram ip;
  ASSERT_TRUE(ParseIpv4(buffer, ip));
  EXPECT_EQ(ip.protocol, IPPROTO_TCP);
  EXPECT_EQ(std::string(buffer.begin() + 40, buffer.end()), payload);
}

}  // namespace
