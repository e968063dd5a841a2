/*
 * Holds the process-wide switch that limits sends to loopback.
 */
#include "platform/udp_socket.h"

namespace platform {
namespace {

std::atomic<bool> Loopback_Only{false};

} // namespace

void Restrict_Sends_To_Loopback(bool on) {
    Loopback_Only.store(on, std::memory_order_relaxed);
}

bool Destination_Allowed(uint32_t address) {
    return !Loopback_Only.load(std::memory_order_relaxed) || (address >> 24) == 127;
}

} // namespace platform
