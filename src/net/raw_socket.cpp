// The raw capture socket over Linux packet sockets: address list, open, receive and release.
#include "net/raw_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/last_error.h"

namespace {

// The kernel reports a failure as a value from -1 to -4095 (MAX_ERRNO in the kernel's err.h),
// so an errno passed on as the last-error value can never be mistaken for one of our codes,
// which callers tell apart by value.
constexpr unsigned long kLargestErrno = 4095;
static_assert(kLargestErrno < ERR_SOCKET_IN_USE && kLargestErrno < ERR_SOCKET_NOT_OPEN,
              "an errno passed on must never equal one of the layer's codes");

// The open capture socket, or while ListAdapterAddresses runs its temporary socket; -1: none.
int g_rawSocket = -1;
// 1 from a successful InitWinsock until CleanupWinsock. Nothing needs starting before a packet
// socket is made, but the flag keeps the order of calls that callers rely on: no socket
// before the layer is ready, none after it is cleaned up.
int g_winsockReady = 0;

bool g_failNextInit = false;
int g_failNonBlockingWith = 0;

// What the kernel may queue on the capture socket: TCP segments from the game servers' ports,
// the only datagrams the capture reads. Everything else on the card (a download, a video call)
// is dropped before it takes room in the queue, so it can neither fill the queue nor push a
// game segment out of it. The segment filter behind the socket still checks every field.
constexpr char kServerTrafficFilter[] =
    "ip and tcp and (src port 6900 or src port 6121 or src port 5121)";

// The queue the kernel keeps for the socket. The loop drains it back to back and is away at
// most about 100 ms at a time, but a busy map or a slow GUI hand-over can keep it away longer:
// 4 MiB holds well over a thousand full-sized segments (each charged with its buffer
// overhead, some 2 to 4 KiB), that is seconds of game traffic.
constexpr int kReceiveBufferBytes = 4 << 20;

// A packet socket that delivers IPv4 datagrams from their IPv4 header on, without the link
// header. Made with protocol 0 it receives nothing until bind names the protocol and the
// interface, so no datagram of another interface slips into its queue before the bind.
// Making one needs CAP_NET_RAW, which is the capture privilege the address list checks for.
int MakeCaptureSocket() { return socket(AF_PACKET, SOCK_DGRAM, 0); }

// The index of the interface that holds this IPv4 address (network byte order), 0 when the
// machine has no such address.
unsigned int InterfaceIndexOf(AdapterAddress address) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    return 0;
  }
  unsigned int index = 0;
  for (const ifaddrs* entry = list; entry != nullptr && index == 0; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
      continue;
    }
    const sockaddr_in* inet = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (inet->sin_addr.s_addr == address) {
      index = if_nametoindex(entry->ifa_name);
    }
  }
  freeifaddrs(list);
  return index;
}

// Compiles the filter with libpcap for raw IPv4 (a packet socket of type SOCK_DGRAM hands
// the filter each datagram from its IPv4 header on, just as DLT_RAW expects) and attaches it.
bool AttachServerTrafficFilter(int fd) {
  pcap_t* dead = pcap_open_dead(DLT_RAW, kMaxDatagram);
  if (dead == nullptr) {
    return false;
  }
  bpf_program program = {};
  bool attached = false;
  if (pcap_compile(dead, &program, kServerTrafficFilter, 1, PCAP_NETMASK_UNKNOWN) == 0) {
    // libpcap's instruction and the kernel's are the same four fields in the same layout.
    static_assert(sizeof(bpf_insn) == sizeof(sock_filter), "BPF instruction layouts differ");
    sock_fprog kernelProgram = {};
    kernelProgram.len = static_cast<unsigned short>(program.bf_len);
    kernelProgram.filter = reinterpret_cast<sock_filter*>(program.bf_insns);
    attached = program.bf_len <= BPF_MAXINSNS &&
               setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &kernelProgram,
                          sizeof kernelProgram) == 0;
    pcap_freecode(&program);
  }
  pcap_close(dead);
  return attached;
}

// Asks for a large queue. SO_RCVBUFFORCE passes the system's limit but needs CAP_NET_ADMIN;
// a process holding only CAP_NET_RAW gets SO_RCVBUF, capped at net.core.rmem_max. A smaller
// queue than asked for still captures, so neither answer is a reason to fail the open.
void EnlargeReceiveBuffer(int fd) {
  const int bytes = kReceiveBufferBytes;
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  }
}

bool BindToInterface(int fd, int index) {
  sockaddr_ll link = {};
  link.sll_family = AF_PACKET;
  link.sll_protocol = htons(ETH_P_IP);
  link.sll_ifindex = index;
  return bind(fd, reinterpret_cast<const sockaddr*>(&link), sizeof link) == 0;
}

// Receive-all mode: the interface takes every frame on its wire, not only those sent to it.
bool SwitchPromiscuousOn(int fd, int index) {
  packet_mreq request = {};
  request.mr_ifindex = index;
  request.mr_type = PACKET_MR_PROMISC;
  return setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &request, sizeof request) == 0;
}

// Answers 0 on success, otherwise the errno of the failed call.
int SwitchNonBlockingOn(int fd) {
  if (g_failNonBlockingWith != 0) {
    return g_failNonBlockingWith;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1) {
    return errno;
  }
  return 0;
}

// The start of the two calls that make the socket: the layer must be ready and no socket
// open, tested in that order, then the socket is made. False with the reason left.
bool MakeSocketWhenFree() {
  if (g_winsockReady == 0) {
    SetLastError(ERR_WINSOCK_NOT_READY);
    return false;
  }
  if (g_rawSocket != -1) {
    SetLastError(ERR_SOCKET_IN_USE);
    return false;
  }
  g_rawSocket = MakeCaptureSocket();
  if (g_rawSocket == -1) {
    SetLastError(ERR_SOCKET_CREATE);
    return false;
  }
  return true;
}

// The start of the two calls that use the open socket: the layer must be ready and the
// socket open, tested in that order. False with the reason left.
bool SocketIsOpen() {
  if (g_winsockReady == 0) {
    SetLastError(ERR_WINSOCK_NOT_READY);
    return false;
  }
  if (g_rawSocket == -1) {
    SetLastError(ERR_SOCKET_NOT_OPEN);
    return false;
  }
  return true;
}

// Closes the socket of a failed open and leaves the reason; the reason is set last so that
// nothing done on the way out can replace it.
bool FailOpen(unsigned long reason) {
  close(g_rawSocket);
  g_rawSocket = -1;
  SetLastError(reason);
  return false;
}

}  // namespace

bool InitWinsock() {
  if (g_failNextInit) {
    g_failNextInit = false;
  } else {
    g_winsockReady = 1;
  }
  return g_winsockReady != 0;
}

bool CleanupWinsock() {
  if (g_winsockReady == 0) {
    return true;
  }
  g_winsockReady = 0;
  // Cleaning up releases the layer's socket, the one capture socket. Forgetting its number
  // as well keeps a later open from meeting a number the system may already have handed to
  // someone else.
  if (g_rawSocket != -1) {
    close(g_rawSocket);
    g_rawSocket = -1;
  }
  return true;
}

bool ListAdapterAddresses(AdapterAddress* addresses, int32_t& count) {
  count = 0;
  // The temporary socket is of the capture socket's kind, so a process that may not capture
  // learns it here, before the user is asked to choose an address.
  if (!MakeSocketWhenFree()) {
    return false;
  }

  ifaddrs* list = nullptr;
  const bool listed = getifaddrs(&list) == 0;
  if (listed) {
    for (const ifaddrs* entry = list; entry != nullptr && count < kMaxAdapterAddresses;
         entry = entry->ifa_next) {
      if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
        continue;
      }
      addresses[count] = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
      ++count;
    }
    freeifaddrs(list);
  }

  close(g_rawSocket);
  g_rawSocket = -1;
  if (!listed) {
    SetLastError(ERR_ADDRESS_LIST_QUERY);
    return false;
  }
  return true;
}

bool OpenRawSocket(AdapterAddress address) {
  if (!MakeSocketWhenFree()) {
    return false;
  }
  // The filter goes on before the bind, which starts the queue, so that no datagram gets in
  // unfiltered. A socket the filter cannot be put on is not the capture socket we need: its
  // making failed.
  if (!AttachServerTrafficFilter(g_rawSocket)) {
    return FailOpen(ERR_SOCKET_CREATE);
  }
  EnlargeReceiveBuffer(g_rawSocket);
  // A packet socket binds to an interface, not to an address: the one holding the address.
  const int index = static_cast<int>(InterfaceIndexOf(address));
  if (index == 0 || !BindToInterface(g_rawSocket, index)) {
    return FailOpen(ERR_BIND);
  }
  if (!SwitchPromiscuousOn(g_rawSocket, index)) {
    return FailOpen(ERR_PROMISCUOUS);
  }
  const int nonBlockingError = SwitchNonBlockingOn(g_rawSocket);
  if (nonBlockingError != 0) {
    return FailOpen(static_cast<unsigned long>(nonBlockingError));
  }
  return true;
}

bool ReceivePacket(uint8_t* buffer, int32_t& length) {
  if (!SocketIsOpen()) {
    return false;
  }
  // Bound to ETH_P_IP rather than to every protocol, the packet socket is given only the
  // datagrams the interface receives, not copies of those the machine sends, so on loopback
  // too each datagram arrives once.
  // Without MSG_TRUNC a longer datagram is cut to the buffer, so the count never exceeds it.
  const ssize_t got = recv(g_rawSocket, buffer, kMaxDatagram, 0);
  if (got == -1) {
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      length = 0;
      return true;
    }
    SetLastError(static_cast<unsigned long>(error));
    length = -1;
    return false;
  }
  length = static_cast<int32_t>(got);
  return true;
}

bool WaitForPacket(int timeoutMs) {
  if (!SocketIsOpen()) {
    return false;
  }
  pollfd waiting = {};
  waiting.fd = g_rawSocket;
  waiting.events = POLLIN;
  // A signal ends the wait early; the caller receives and asks again, so that is no failure.
  if (poll(&waiting, 1, timeoutMs) == -1 && errno != EINTR) {
    SetLastError(static_cast<unsigned long>(errno));
    return false;
  }
  return true;
}

namespace net_testing {

int RawSocketHandle() { return g_rawSocket; }

int WinsockReady() { return g_winsockReady; }

void FailNextInit() { g_failNextInit = true; }

void FailNonBlockingWith(int error) { g_failNonBlockingWith = error; }

}  // namespace net_testing
