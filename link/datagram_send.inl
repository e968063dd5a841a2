#pragma once
#include <mutex>

#include "link/link_state.h"

template <typename Fill> void Send_Request(Clear_Info clear, Fill&& fill) {
    std::lock_guard<std::mutex> hold(Tx_Lock);
    const int32_t n = fill();
    if (n <= 0) return;
    if (clear == Clear_Info::Yes) Info_Received.store(false, std::memory_order_release);
    Send_Packet(n);
}
