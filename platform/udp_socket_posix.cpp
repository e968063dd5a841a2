#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/udp_socket.h"

namespace platform {
namespace {

bool Make_Address(const std::string& address, uint16_t port, sockaddr_in* out) {
    std::memset(out, 0, sizeof(*out));
    out->sin_family = AF_INET;
    out->sin_port = htons(port);
    return inet_pton(AF_INET, address.c_str(), &out->sin_addr) == 1;
}

int Descriptor(std::uintptr_t socket) {
    return static_cast<int>(socket);
}

constexpr int Without_Limit = -1; // as a remembered time-out

} // namespace

struct Udp_Socket::System_State {
    // The receive time-out set on the socket: a fresh socket waits without limit.
    int receive_timeout_ms = Without_Limit;
};

Udp_Socket::Udp_Socket() : system_(std::make_unique<System_State>()) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Fail(errno);
        return;
    }
    socket_ = static_cast<std::uintptr_t>(fd);
}

Udp_Socket::~Udp_Socket() {
    Close();
}

void Udp_Socket::Close() {
    if (Is_Open()) ::close(Descriptor(socket_));
    socket_ = No_Socket;
}

bool Udp_Socket::Bind(const std::string& address, uint16_t port) {
    sockaddr_in a{};
    if (!Make_Address(address, port, &a)) {
        Fail(EINVAL);
        return false;
    }
    if (::bind(Descriptor(socket_), reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        Fail(errno);
        return false;
    }
    Succeed();
    return true;
}

bool Udp_Socket::Aim(const std::string& address, uint16_t port) {
    sockaddr_in a{};
    if (!Make_Address(address, port, &a)) {
        Fail(EINVAL);
        return false;
    }
    if (!Destination_Allowed(ntohl(a.sin_addr.s_addr))) {
        Fail(EACCES);
        return false;
    }
    // The destination is kept rather than connect()ed: a connected datagram socket reports an
    // earlier "port unreachable" on the next send and drops that datagram.
    aim_address_ = ntohl(a.sin_addr.s_addr);
    aim_port_ = port;
    aimed_ = true;
    Succeed();
    return true;
}

int Udp_Socket::Send(const uint8_t* data, size_t length) {
    if (!aimed_) return Fail(EDESTADDRREQ);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(aim_address_);
    a.sin_port = htons(aim_port_);
    const ssize_t n = ::sendto(Descriptor(socket_), data, length, MSG_NOSIGNAL,
                               reinterpret_cast<sockaddr*>(&a), sizeof(a));
    if (n < 0) return Fail(errno);
    Succeed();
    return static_cast<int>(n);
}

int Udp_Socket::Send_To(const uint8_t* data, size_t length, const std::string& address,
                        uint16_t port) {
    sockaddr_in a{};
    if (!Make_Address(address, port, &a)) return Fail(EINVAL);
    if (!Destination_Allowed(ntohl(a.sin_addr.s_addr))) return Fail(EACCES);
    const ssize_t n = ::sendto(Descriptor(socket_), data, length, MSG_NOSIGNAL,
                               reinterpret_cast<sockaddr*>(&a), sizeof(a));
    if (n < 0) return Fail(errno);
    Succeed();
    return static_cast<int>(n);
}

int Udp_Socket::Receive(uint8_t* buffer, size_t capacity, int timeout_ms, std::string* from_address,
                        uint16_t* from_port) {
    if (!Is_Open()) return Fail(EBADF);
    // The time-out lives on the socket, so that one call both waits and takes the datagram; it
    // is set again only when it changes. No wait at all is a flag of the call instead: on the
    // socket a zero time-out means no limit.
    const int wait_ms = timeout_ms < 0 ? Without_Limit : timeout_ms;
    if (wait_ms != 0 && wait_ms != system_->receive_timeout_ms) {
        const timeval timeout =
            wait_ms > 0 ? timeval{wait_ms / 1000, (wait_ms % 1000) * 1000} : timeval{0, 0};
        if (::setsockopt(Descriptor(socket_), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) !=
            0)
            return Fail(errno);
        system_->receive_timeout_ms = wait_ms;
    }
    sockaddr_in from{};
    socklen_t from_length = sizeof(from);
    // MSG_TRUNC makes recvfrom return the datagram's real length even when it is cut.
    const ssize_t n = ::recvfrom(Descriptor(socket_), buffer, capacity,
                                 MSG_TRUNC | (wait_ms == 0 ? MSG_DONTWAIT : 0),
                                 reinterpret_cast<sockaddr*>(&from), &from_length);
    if (n < 0) return Fail(errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno);
    Succeed();
    if (from_address) {
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
        *from_address = text;
    }
    if (from_port) *from_port = ntohs(from.sin_port);
    return static_cast<int>(n);
}

uint16_t Udp_Socket::Local_Port() const {
    sockaddr_in a{};
    socklen_t length = sizeof(a);
    if (!Is_Open() ||
        ::getsockname(Descriptor(socket_), reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return 0;
    return ntohs(a.sin_port);
}

std::string Udp_Socket::Last_Error_Text() const {
    return std::strerror(Last_Error());
}

} // namespace platform
