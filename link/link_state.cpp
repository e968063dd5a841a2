/*
 * Holds the link's shared globals and the small helpers that the receiving, sending and UI threads
 * use on them. The receiving thread adds possible transfer replies to a 64-slot ring while it
 * holds Status_Lock, and the sending thread drains them all at once with Take. Traffic_Clock keeps
 * the time of the last traffic of one kind, so a new exchange can wait for quiet. Link_Signal lets
 * a thread sleep on a generation counter until Notify bumps it. Reset_Link_State puts everything
 * back to its starting values.
 */
#include "link/link_state.h"

#include "link/datagram.h"
#include "platform/clock.h"
#include "platform/wake_word.h"

#include <algorithm>
#include <chrono>
#include <cstring>

ORVEK_Status_Structure Status;
Network_Structure Network;
NC_File_To_Send_Structure NCFile;
std::array<Tools_Data_Structure, Highest_Tool + 1> Tools_Data;

std::atomic<double> Transfer_Start{0.0};
std::atomic<int32_t> Transfer_Total_Bytes{0};
std::atomic<int32_t> Transfer_Sent_Bytes{0};
std::atomic<int32_t> Transfer_Percent{0};
int32_t Transfer_Percent_Shown = 0;
std::atomic<int32_t> Seconds_Since_Sent{0};

std::atomic<bool> Info_Received{false};
std::atomic<bool> UDP_Server_Running{false};

std::array<uint8_t, Buffer_Size> Tx{};
std::array<uint8_t, Buffer_Size> Rx{};

std::mutex Tx_Lock;
std::mutex Status_Lock;

std::unique_ptr<platform::Udp_Socket> UDP_Client;

int32_t Tools_Shown_Count = 0;
int32_t Tools_Rows = 0;

Link_Signal Link_Event;
Transfer_Reply_Queue Transfer_Replies;
Traffic_Clock Tool_Traffic;

// Only the five non-transfer reply types give false, so any other type, including an unknown one,
// is queued as a possible transfer reply.
bool Is_Transfer_Reply_Type(uint8_t type) {
    switch (type) {
    case Cmd_Status:
    case Cmd_Info:
    case Cmd_Set_Clock:
    case Cmd_Reset_Jobs:
    case Cmd_Tool_Name:
        return false;
    default:
        return true;
    }
}

void Traffic_Clock::Stamp() {
    last_ms_.store(platform::Monotonic_ms(), std::memory_order_relaxed);
    // The flag is stored with release after the time, so a reader whose acquire load sees it true
    // also reads this stamp's time.
    any_.store(true, std::memory_order_release);
}

uint32_t Traffic_Clock::Quiet_ms() const {
    // Never_ms is UINT32_MAX, so Quiet() is true before the first stamp.
    if (!any_.load(std::memory_order_acquire)) return Never_ms;
    return platform::Elapsed_ms(last_ms_.load(std::memory_order_relaxed));
}

void Traffic_Clock::Reset() {
    // Only the flag is cleared; the old last_ms_ is ignored until the next Stamp.
    any_.store(false, std::memory_order_release);
}

void Transfer_Reply_Queue::Note_Request_Sent() {
    traffic_.Stamp();
}

void Transfer_Reply_Queue::Reset() {
    Clear();
    traffic_.Reset();
}

void Transfer_Reply_Queue::Add(const uint8_t* reply) {
    traffic_.Stamp();
    // The slot is one past the newest. When the ring is full (count_ 64, first_ 10), it is (10 +
    // 64) % 64 = 10, the oldest, which the else branch then steps past.
    Transfer_Reply& slot = ring_[(first_ + count_) % Capacity];
    // Six bytes are always copied, so reply must have six readable bytes.
    std::copy_n(reply, slot.Bytes.size(), slot.Bytes.begin());
    if (count_ < Capacity)
        ++count_;
    else
        first_ = (first_ + 1) % Capacity; // the oldest made room
}

size_t Transfer_Reply_Queue::Take(Batch& batch) {
    // Add runs under this same lock, held by its caller, so no reply lands halfway through the
    // copy.
    std::lock_guard<std::mutex> hold(Status_Lock);
    const size_t taken = count_;
    for (size_t i = 0; i < taken; ++i)
        batch[i] = ring_[(first_ + i) % Capacity];
    first_ = 0;
    count_ = 0;
    return taken;
}

void Transfer_Reply_Queue::Clear() {
    std::lock_guard<std::mutex> hold(Status_Lock);
    first_ = 0;
    count_ = 0;
}

void Link_Signal::Notify() {
    generation_.fetch_add(1, std::memory_order_seq_cst);
    // Most datagrams find nobody waiting and cost one atomic add and one load. A waiter
    // registers before it looks at the generation, so one of the two always sees the other.
    if (waiters_.load(std::memory_order_seq_cst) != 0) platform::Wake_Word_Waiters(generation_);
}

uint32_t Link_Signal::Wait(uint32_t seen, int timeout_ms) {
    // A negative time-out becomes 0; 250 ms becomes 250000 µs.
    return Wait_us(seen, std::max(timeout_ms, 0) * 1000);
}

uint32_t Link_Signal::Wait_us(uint32_t seen, int timeout_us) {
    // The waiter registers before it reads the generation, which pairs with Notify's
    // add-then-load.
    waiters_.fetch_add(1, std::memory_order_seq_cst);
    // When a Notify came after seen was read, it returns at once without sleeping.
    if (generation_.load(std::memory_order_seq_cst) == seen)
        platform::Wait_On_Word(generation_, seen, timeout_us);
    waiters_.fetch_sub(1, std::memory_order_relaxed);
    return Generation();
}

void Reset_Link_State() {
    Status.State.store(State_Idle, std::memory_order_release);
    Status.Watchdog_ms = 0;
    Status.Is_K3 = false;
    Status.Serial = 0;
    Status.Core_Version = 0.0f;
    Status.Shown_Machine_State = 0;
    Status.Machine_State = 0;
    Status.Alarm_Code = No_Alarm;
    Status.Shown_Progress = 0;
    Status.Progress = 0;
    Status.Tool_Change = false;
    Status.Tool_Change_Shown = false;
    Status.Shown_Job_Time = 0;
    Status.Job_Time_s = 0;
    Status.Shown_Jobs = 0;
    Status.Jobs = 0;
    Status.Error_Code = 0;
    Status.Tool_Count = 0;
    Status.Tool_Index = 0;
    Status.Tool_Retry_ms = 0;
    Status.Tool_Resent_Index = 0;
    Status.Tool_Resends = 0;
    Status.Tool_Stale_Resends = 0;
    Status.Tool_Numbers_Trusted = true;
    // Reset takes Status_Lock itself, so it must run outside the locked block below.
    Transfer_Replies.Reset();
    Tool_Traffic.Reset();

    Network.Controller_IP.clear();
    Network.Local_Port = 0;

    NCFile.Chosen = false;
    NCFile.File_Name.clear();
    NCFile.Base_Name.clear();
    NCFile.Full_Path.fill(0);

    Transfer_Start = 0.0;
    Transfer_Total_Bytes = 0;
    Transfer_Sent_Bytes = 0;
    Transfer_Percent = 0;
    Transfer_Percent_Shown = 0;
    Seconds_Since_Sent = 0;

    Info_Received.store(false, std::memory_order_release);
    UDP_Server_Running = false;

    Tools_Shown_Count = 0;
    Tools_Rows = 0;

    {
        std::lock_guard<std::mutex> hold(Status_Lock);
        Status.Software.clear();
        Status.Job_Name.clear();
        for (auto& tool : Tools_Data)
            tool.Tool_Name.clear();
        Rx.fill(0);
    }
    {
        // A separate block, so the two locks are never held together.
        std::lock_guard<std::mutex> hold(Tx_Lock);
        Tx.fill(0);
        UDP_Client.reset();
    }
}

std::string Path_Field_Text(const std::array<char, Path_Field_Size>& field) {
    // Without a NUL, all 4095 bytes are taken.
    const char* end = std::find(field.begin(), field.end(), '\0');
    return std::string(field.data(), static_cast<size_t>(end - field.data()));
}

bool Set_Path_Field(std::array<char, Path_Field_Size>& field, const std::string& path) {
    // One byte stays NUL: a 5000-byte path keeps 4094 bytes and returns false.
    const size_t kept = std::min(path.size(), static_cast<size_t>(Path_Field_Size - 1));
    field.fill(0);
    std::memcpy(field.data(), path.data(), kept);
    return kept == path.size();
}
