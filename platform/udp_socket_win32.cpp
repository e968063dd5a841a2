#include <mswsock.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/text_win32.h"
#include "platform/udp_socket.h"

namespace platform {
namespace {

// The largest IPv4 datagram payload is 65507 bytes; a buffer this size takes any of them whole.
constexpr size_t Whole_Datagram = 65536;

// Winsock is started once for the process and left running until it ends.
int Start_Winsock() {
    static const int result = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return result;
}

bool Make_Address(const std::string& address, uint16_t port, sockaddr_in* out) {
    std::memset(out, 0, sizeof(*out));
    out->sin_family = AF_INET;
    out->sin_port = htons(port);
    return inet_pton(AF_INET, address.c_str(), &out->sin_addr) == 1;
}

SOCKET Handle(std::uintptr_t socket) {
    return static_cast<SOCKET>(socket);
}

} // namespace

struct Udp_Socket::System_State {
    std::vector<uint8_t> whole_datagram; // where a datagram longer than the buffer lands
};

Udp_Socket::Udp_Socket() : system_(std::make_unique<System_State>()) {
    if (const int error = Start_Winsock(); error != 0) {
        Fail(error);
        return;
    }
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        Fail(WSAGetLastError());
        return;
    }
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    // Otherwise an ICMP "port unreachable" for an earlier datagram (a controller that is off)
    // makes the next recvfrom fail with WSAECONNRESET instead of waiting for a datagram.
    BOOL report = FALSE;
    DWORD returned = 0;
    WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof(report), nullptr, 0, &returned, nullptr,
             nullptr);
    socket_ = static_cast<std::uintptr_t>(s);
}

Udp_Socket::~Udp_Socket() {
    Close();
}

void Udp_Socket::Close() {
    if (Is_Open()) ::closesocket(Handle(socket_));
    socket_ = No_Socket;
}

bool Udp_Socket::Bind(const std::string& address, uint16_t port) {
    sockaddr_in a{};
    if (!Make_Address(address, port, &a)) {
        Fail(WSAEINVAL);
        return false;
    }
    if (::bind(Handle(socket_), reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        Fail(WSAGetLastError());
        return false;
    }
    Succeed();
    return true;
}

bool Udp_Socket::Aim(const std::string& address, uint16_t port) {
    sockaddr_in a{};
    if (!Make_Address(address, port, &a)) {
        Fail(WSAEINVAL);
        return false;
    }
    if (!Destination_Allowed(ntohl(a.sin_addr.s_addr))) {
        Fail(WSAEACCES);
        return false;
    }
    // Kept rather than connect()ed, as on every system: see udp_socket_posix.cpp.
    aim_address_ = ntohl(a.sin_addr.s_addr);
    aim_port_ = port;
    aimed_ = true;
    Succeed();
    return true;
}

int Udp_Socket::Send(const uint8_t* data, size_t length) {
    if (!aimed_) return Fail(WSAEDESTADDRREQ);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(aim_address_);
    a.sin_port = htons(aim_port_);
    const int n = ::sendto(Handle(socket_), reinterpret_cast<const char*>(data),
                           static_cast<int>(length), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    if (n == SOCKET_ERROR) return Fail(WSAGetLastError());
    Succeed();
    return n;
}

int Udp_Socket::Send_To(const uint8_t* data, size_t length, const std::string& address,
                        uint16_t port) {
    sockaddr_in a{};
    if (!Make_Address(address, port, &a)) return Fail(WSAEINVAL);
    if (!Destination_Allowed(ntohl(a.sin_addr.s_addr))) return Fail(WSAEACCES);
    const int n = ::sendto(Handle(socket_), reinterpret_cast<const char*>(data),
                           static_cast<int>(length), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    if (n == SOCKET_ERROR) return Fail(WSAGetLastError());
    Succeed();
    return n;
}

int Udp_Socket::Receive(uint8_t* buffer, size_t capacity, int timeout_ms, std::string* from_address,
                        uint16_t* from_port) {
    if (!Is_Open()) return Fail(WSAENOTSOCK);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(Handle(socket_), &readable);
    // A zero limit polls; no limit at all waits until a datagram comes.
    timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    const int ready = ::select(0, &readable, nullptr, nullptr, timeout_ms < 0 ? nullptr : &limit);
    if (ready == 0) return Fail(WSAETIMEDOUT);
    if (ready == SOCKET_ERROR) return Fail(WSAGetLastError());

    // Winsock cuts a long datagram without telling its length (WSAEMSGSIZE), so a buffer that
    // might be too small is filled from one that takes any datagram whole.
    uint8_t* into = buffer;
    size_t room = capacity;
    if (capacity < Whole_Datagram) {
        system_->whole_datagram.resize(Whole_Datagram);
        into = system_->whole_datagram.data();
        room = system_->whole_datagram.size();
    }
    sockaddr_in from{};
    int from_length = sizeof(from);
    const int n = ::recvfrom(Handle(socket_), reinterpret_cast<char*>(into), static_cast<int>(room),
                             0, reinterpret_cast<sockaddr*>(&from), &from_length);
    if (n == SOCKET_ERROR) return Fail(WSAGetLastError());
    if (into != buffer) std::memcpy(buffer, into, std::min(static_cast<size_t>(n), capacity));
    Succeed();
    if (from_address) {
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
        *from_address = text;
    }
    if (from_port) *from_port = ntohs(from.sin_port);
    return n;
}

uint16_t Udp_Socket::Local_Port() const {
    sockaddr_in a{};
    int length = sizeof(a);
    if (!Is_Open() || ::getsockname(Handle(socket_), reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return 0;
    return ntohs(a.sin_port);
}

std::string Udp_Socket::Last_Error_Text() const {
    return Error_Text_Win32(static_cast<unsigned long>(Last_Error()));
}

} // namespace platform
