#pragma once
// A blocking IPv4 UDP socket: bind, aim, send, receive one datagram with a time-out.
// POSIX sockets or Winsock underneath (udp_socket_posix.cpp, udp_socket_win32.cpp).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// For tests: while on, Aim and Send_To refuse every destination outside 127.0.0.0/8 (with the
// system's "permission denied"), so that nothing a test sets up can send past loopback. Off
// unless a test program turns it on; the program never does.
void Restrict_Sends_To_Loopback(bool on);
// Whether a destination (host byte order) may be sent to under that rule.
bool Destination_Allowed(uint32_t address);

class Udp_Socket {
  public:
    Udp_Socket();  // creates an IPv4 datagram socket
    ~Udp_Socket(); // closes it
    Udp_Socket(const Udp_Socket&) = delete;
    Udp_Socket& operator=(const Udp_Socket&) = delete;

    // Binds to a dotted-decimal address ("0.0.0.0" for all) and a port. Returns true on success;
    // Last_Error() tells why not.
    bool Bind(const std::string& address, uint16_t port);

    // Sets the default destination. Sends nothing.
    bool Aim(const std::string& address, uint16_t port);

    // Sends one datagram to the aimed destination. Returns the bytes sent or -1.
    int Send(const uint8_t* data, size_t length);

    // Sends one datagram to the given destination. Returns the bytes sent or -1.
    int Send_To(const uint8_t* data, size_t length, const std::string& address, uint16_t port);

    // Takes one datagram off the socket. Returns its whole length (which may exceed capacity:
    // only the first capacity bytes are stored) or -1 on a time-out or an error. A zero-length
    // datagram is taken off the socket and returns 0. The same on every system:
    //   timeout_ms > 0:  waits at most that long for a datagram;
    //   timeout_ms == 0: does not wait: takes a datagram that is already there, or times out;
    //   timeout_ms < 0:  waits without limit (until a datagram comes or the socket fails).
    int Receive(uint8_t* buffer, size_t capacity, int timeout_ms,
                std::string* from_address = nullptr, uint16_t* from_port = nullptr);

    // The port the socket is bound to (0 when unbound).
    uint16_t Local_Port() const;

    void Close();
    bool Is_Open() const { return socket_ != No_Socket; }

    // The system's code of the last failure (errno, or a Winsock code), 0 after a success.
    // One thread may receive while another sends on the same socket.
    int Last_Error() const { return last_error_.load(std::memory_order_relaxed); }
    std::string Last_Error_Text() const;

  private:
    static constexpr std::uintptr_t No_Socket = ~std::uintptr_t{0};

    int Fail(int error) {
        last_error_.store(error, std::memory_order_relaxed);
        return -1;
    }
    void Succeed() { last_error_.store(0, std::memory_order_relaxed); }

    std::uintptr_t socket_ = No_Socket; // a descriptor or a Winsock SOCKET
    std::atomic<int> last_error_{0};
    uint32_t aim_address_ = 0; // host byte order
    uint16_t aim_port_ = 0;
    bool aimed_ = false;
    struct System_State; // what only one system's side keeps (udp_socket_*.cpp)
    std::unique_ptr<System_State> system_;
};

} // namespace platform
