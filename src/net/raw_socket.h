// The program's only contact with the network: one raw capture socket bound to one local
// IPv4 address, promiscuous and non-blocking, queueing only the game servers' TCP segments,
// received from one datagram at a time.
// Every failure answers false and leaves a reason as the calling thread's last-error value.
#pragma once

#include <cstdint>

constexpr unsigned long ERR_SOCKET_IN_USE = 0x2001;
constexpr unsigned long ERR_WINSOCK_NOT_READY = 0x2002;
constexpr unsigned long ERR_SOCKET_CREATE = 0x2003;
constexpr unsigned long ERR_ADDRESS_LIST_QUERY = 0x2004;
constexpr unsigned long ERR_BIND = 0x2005;
constexpr unsigned long ERR_PROMISCUOUS = 0x2006;
constexpr unsigned long ERR_SOCKET_NOT_OPEN = 0x2007;

// The most addresses ListAdapterAddresses stores.
constexpr int kMaxAdapterAddresses = 10;
// The largest IPv4 datagram; ReceivePacket's buffer must hold this many bytes.
constexpr int kMaxDatagram = 65535;

// An adapter address: the IPv4 address in network byte order, so its bytes in memory are
// the dotted form's numbers, first to last.
typedef uint32_t AdapterAddress;

bool InitWinsock();
bool CleanupWinsock();
bool ListAdapterAddresses(AdapterAddress* addresses, int32_t& count);
bool OpenRawSocket(AdapterAddress address);
bool ReceivePacket(uint8_t* buffer, int32_t& length);
// Waits until a datagram is waiting on the open socket or timeoutMs have passed; true in both
// cases (and when a signal cut the wait short). It never receives.
bool WaitForPacket(int timeoutMs);

namespace net_testing {
// Exposed for tests: the file-scope state of the layer.
int RawSocketHandle();
int WinsockReady();
// Makes the next InitWinsock fail, as a failed start of the socket service would.
void FailNextInit();
// Replaces the O_NONBLOCK switch's outcome with this errno (0: real call).
void FailNonBlockingWith(int error);
}  // namespace net_testing
