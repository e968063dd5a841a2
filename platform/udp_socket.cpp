#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

bool Make_Address(const std::string& address, uint16_t port, sockaddr_in* out) {
    std::memset(out, 0, sizeof(*out));
    out->sin_family = AF_INET;
    out->sin_port = htons(port);
    return inet_pton(AF_INET, address.c_str(), &out->sin_addr) == 1;
}

} // namespace

Udp_Socket::Udp_Socket() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    last_error_ = fd_ < 0 ? errno : 0;
}

Udp_Socket::~Udp_Socket() { Close(); }

void Udp_Socket::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool Udp_Socket::Bind(const std::string& address, uint16_t port) {
    sockaddr_in a{};
    if (!Make_Address(address, port, &a)) {
        last_error_ = EINVAL;
        return false;
    }
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        last_error_ = errno;
        return false;
    }
    last_error_ = 0;
    return true;
}

bool Udp_Socket::Aim(const std::string& address, uint16_t port) {
    sockaddr_in a{};
    if (!Make_Address(address, port, &a)) {
        last_error_ = EINVAL;
        return false;
    }
    // The destination is kept rather than connect()ed: a connected datagram socket reports an
    // earlier "port unreachable" on the next send and drops that datagram.
    aim_ = a;
    aimed_ = true;
    last_error_ = 0;
    return true;
}

int Udp_Socket::Send(const uint8_t* data, size_t length) {
    if (!aimed_) {
        last_error_ = EDESTADDRREQ;
        return -1;
    }
    const ssize_t n = ::sendto(fd_, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&aim_),
                               sizeof(aim_));
    last_error_ = n < 0 ? errno : 0;
    return static_cast<int>(n);
}

int Udp_Socket::Send_To(const uint8_t* data, size_t length, const std::string& address,
                        uint16_t port) {
    sockaddr_in a{};
    if (!Make_Address(address, port, &a)) {
        last_error_ = EINVAL;
        return -1;
    }
    const ssize_t n = ::sendto(fd_, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a),
                               sizeof(a));
    last_error_ = n < 0 ? errno : 0;
    return static_cast<int>(n);
}

int Udp_Socket::Receive(uint8_t* buffer, size_t capacity, int timeout_ms, std::string* from_address,
                        uint16_t* from_port) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeout_ms);
    if (ready <= 0) {
        last_error_ = ready == 0 ? ETIMEDOUT : errno;
        return -1;
    }
    sockaddr_in from{};
    socklen_t from_length = sizeof(from);
    // MSG_TRUNC makes recvfrom return the datagram's real length even when it is cut.
    const ssize_t n = ::recvfrom(fd_, buffer, capacity, MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &from_length);
    if (n < 0) {
        last_error_ = errno;
        return -1;
    }
    last_error_ = 0;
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
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0) return 0;
    return ntohs(a.sin_port);
}

std::string Udp_Socket::Last_Error_Text() const { return std::strerror(last_error_); }

} // namespace platform
