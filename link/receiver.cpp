#include "link/receiver.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "link/datagram.h"
#include "link/link_state.h"
#include "platform/udp_socket.h"

std::unique_ptr<UDP_Server_Thread_Class> UDP_Server_Thread;

namespace {

constexpr int Shortest_Datagram = 5;
constexpr int32_t K3_Serial_Above = 5000;
constexpr int32_t K2_Tools = 32;
constexpr int32_t K3_Tools = 100;
constexpr int32_t K3_Lathe_Tools = 118;
// The whole of the largest IPv4 UDP payload fits, so the checksum covers every byte sent.
constexpr size_t Receive_Buffer_Size = 65536;

uint8_t Raise_Letter(uint8_t b) {
    return (b >= 'a' && b <= 'z') ? static_cast<uint8_t>(b - 32) : b;
}

// Asks for the tool after index, or ends the read when index was the last. Both the receiving
// thread (an answer) and the link tick (a tool given up) move the chain: only the first of them
// moves it past index, so that no tool is skipped. Returns whether this call moved it; only then
// does `untrust` end the trust in the controller's numbering, before the next request goes out.
// A call for the last tool that comes after its read has ended and a new one has started (the
// chain no longer at index) ends nothing: the new read is not the one whose last tool it was.
bool Advance_Tool_Chain(int32_t index, bool untrust) {
    if (index < Status.Tool_Count.load()) {
        // Restarted before the move, so that the tick re-sends the next request at once only
        // when it read the old clock just before.
        Status.Tool_Retry_ms = 0;
        int32_t expected = index;
        if (!Status.Tool_Index.compare_exchange_strong(expected, index + 1)) return false;
        if (untrust) Status.Tool_Numbers_Trusted = false;
        Send_Tool_Request(Clear_Info::Yes, index + 1);
        return true;
    }
    // Before anything else: a call that is not for this read's last tool leaves its clock alone,
    // which may be counting the new read's quiet wait or its re-send.
    if (Status.Tool_Index.load() != index) return false;
    Status.Tool_Retry_ms = 0;
    int32_t expected = State_Reading_Tools;
    return Status.State.compare_exchange_strong(expected, State_Tools_Read,
                                                std::memory_order_acq_rel);
}

// One step of the tool-name chain, after the datagram has been accepted and Status_Lock
// released. A name is stored only under the number of the tool asked for, and only while the
// controller's numbering is trusted, so that names never land under another tool:
// - a number outside 1..118 stores nothing and moves the chain on;
// - a number above the tool asked for names a tool not yet asked for: the controller numbers
//   its answers its own way, so nothing more is stored in this read, and this is its answer;
// - a number below it is a late or duplicated answer to an earlier request: it neither stores
//   nor moves the chain (the re-send clock runs on), and when it follows a re-send of the tool
//   asked for, it marks that re-send (see Give_Up_Tool); once numbering is no longer trusted,
//   every answer moves the chain on.
// Before tool 1 has been asked for, answers belong to an earlier read and are left alone.
void Tool_Chain_Step(int tool, const std::string& name) {
    const int32_t index = Status.Tool_Index.load();
    if (index == 0) return;
    const bool known_number = tool >= 1 && tool <= Highest_Tool;
    if (known_number && tool > index) Status.Tool_Numbers_Trusted = false;
    const bool trusted = Status.Tool_Numbers_Trusted.load();
    if (known_number && tool < index && trusted) {
        if (Status.Tool_Resent_Index.load() == index)
            Status.Tool_Stale_Resends.fetch_or(1u << (Status.Tool_Resends.load() & 31));
        return;
    }
    if (known_number && tool == index && trusted) {
        std::lock_guard<std::mutex> hold(Status_Lock);
        Tools_Data[tool].Tool_Name = name;
    }
    Advance_Tool_Chain(index, false);
}

} // namespace

int Compare_Software_Name(const std::string& a, const std::string& b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const uint8_t x = Raise_Letter(static_cast<uint8_t>(a[i]));
        const uint8_t y = Raise_Letter(static_cast<uint8_t>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

void Apply_Tool_Count_Rule(int32_t serial, const std::string& software) {
    if (serial > K3_Serial_Above) {
        Status.Is_K3 = true;
        Status.Tool_Count =
            Compare_Software_Name(software, "Lathe") > 0 ? K3_Tools : K3_Lathe_Tools;
    } else {
        Status.Is_K3 = false;
        Status.Tool_Count = K2_Tools;
    }
}

bool Accept_Datagram(const uint8_t* datagram, int32_t length) {
    if (datagram == nullptr || length < Shortest_Datagram) return false;
    if (!Reply_Checksum_Valid(datagram, length)) return false;

    const uint8_t type = datagram[4];
    int tool = 0;
    std::string tool_name;
    {
        std::lock_guard<std::mutex> hold(Status_Lock);
        // Bytes past a shorter datagram keep what earlier ones left, as the reply layouts expect.
        std::memcpy(Rx.data(), datagram,
                    static_cast<size_t>(std::min<int32_t>(length, Buffer_Size)));
        if (Is_Transfer_Reply_Type(type)) Transfer_Replies.Add(&Rx[4]);
        switch (type) {
        case 1:
            Status.Progress = Rx[5];
            Status.Machine_State = Rx[6];
            Status.Alarm_Code = Rx[7];
            Status.Jobs = Read_Int32(Rx.data(), 8);
            Status.Tool_Change = Rx[12] == 0;
            Status.Job_Time_s = Read_Int32(Rx.data(), 13);
            Status.Job_Name = Read_Text_Window(Rx.data(), 17, 49);
            break;
        case 2:
            Status.Serial = Read_Int32(Rx.data(), 5);
            Status.Core_Version = Read_Float(Rx.data(), 9);
            Status.Software = Read_Text_Window(Rx.data(), 13, 41);
            Apply_Tool_Count_Rule(Status.Serial, Status.Software);
            Status.State.store(State_Info_Received, std::memory_order_release);
            break;
        case 3:
        case 5:
            Status.State.store(State_Connected, std::memory_order_release);
            break;
        case 8:
            // Taken now, stored by the chain step only if a tool read runs.
            tool = Rx[5];
            tool_name = Read_Text_Window(Rx.data(), 6, 38);
            break;
        default:
            break;
        }
    }
    if (type == 8) Tool_Traffic.Stamp();
    Info_Received.store(true, std::memory_order_release);
    Status.Watchdog_ms = Watchdog_Reload_ms;
    Link_Event.Notify();

    if (type == 8 && Status.State.load(std::memory_order_acquire) == State_Reading_Tools)
        Tool_Chain_Step(tool, tool_name);
    return true;
}

void Send_Tool_Request(Clear_Info clear, int32_t index) {
    Send_Request(clear, [index] { return Fill_Tool_Name_Request(index); });
    Tool_Traffic.Stamp();
}

void Ask_First_Tool() {
    int32_t expected = 0;
    if (!Status.Tool_Index.compare_exchange_strong(expected, 1)) return;
    Status.Tool_Retry_ms = 0;
    Send_Tool_Request(Clear_Info::Yes, 1);
}

void Give_Up_Tool(int32_t index) {
    // Bits 1 to Tool_Resends_Max: an answer numbered below the tool after each of its re-sends.
    // One late duplicate after one re-send is no sign of a controller's own numbering.
    constexpr uint32_t Every_Resend = ((1u << (Tool_Resends_Max + 1)) - 1) & ~1u;
    const bool own_numbering = Status.Tool_Resent_Index.load() == index &&
                               (Status.Tool_Stale_Resends.load() & Every_Resend) == Every_Resend;
    Advance_Tool_Chain(index, own_numbering);
}

bool Start_Tool_Read() {
    const int32_t state = Status.State.load(std::memory_order_acquire);
    if (state == State_Reading_Tools || state == State_Sending) return false;
    // Everything the chain's steps read is set before State 9 lets them run.
    Status.Tool_Index = 0;
    Status.Tool_Resent_Index = 0;
    Status.Tool_Resends = 0;
    Status.Tool_Stale_Resends = 0;
    Status.Tool_Numbers_Trusted = true;
    Status.Tool_Retry_ms = 0;
    Status.State.store(State_Reading_Tools, std::memory_order_release);
    if (Tool_Traffic.Quiet()) Ask_First_Tool();
    return true;
}

void UDP_Server_Thread_Class::Execute() {
    platform::Udp_Socket socket;
    // The attempt on the port after the last ends the search whatever its outcome.
    uint16_t port = First_Local_Port;
    for (;; ++port) {
        const bool bound = socket.Bind("0.0.0.0", port);
        if (bound || port > Last_Local_Port) break;
    }
    if (port > Last_Local_Port) return;

    Network.Local_Port = port;
    UDP_Server_Running = true;

    // Set before the thread starts and not changed while it runs.
    const std::string controller = Network.Controller_IP;
    std::vector<uint8_t> buffer(Receive_Buffer_Size);
    while (!Stop_Requested()) {
        std::string from;
        const int length = socket.Receive(buffer.data(), buffer.size(), Receive_Timeout_ms, &from);
        if (length <= 0) continue; // time-out, error, or an empty datagram taken off the socket
        if (from != controller) continue;
        Accept_Datagram(buffer.data(), std::min<int32_t>(length, Receive_Buffer_Size));
    }
    socket.Close();
    UDP_Server_Running = false;
}
