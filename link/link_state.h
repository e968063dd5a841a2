#pragma once
// The link's shared state: what the UI thread, the receiving thread and the sending thread
// know and share. Numbers and flags are atomics; the two texts of Status, the tool names and
// Rx are guarded by Status_Lock; Tx and the sending socket by Tx_Lock. The two locks are never
// held together.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/udp_socket.h"

// Link state numbers. There is no state 4.
constexpr int32_t State_Idle = 0;
constexpr int32_t State_Connecting = 1;
constexpr int32_t State_Info_Received = 2;
constexpr int32_t State_Set_Clock = 3;
constexpr int32_t State_Connected = 5;
constexpr int32_t State_Reset_Jobs = 6;
constexpr int32_t State_Sending = 7;
constexpr int32_t State_Sent = 8;
constexpr int32_t State_Reading_Tools = 9;
constexpr int32_t State_Tools_Read = 10;

constexpr int Buffer_Size = 1501;     // Tx and Rx
constexpr int Path_Field_Size = 4095; // Full_Path: at most 4094 bytes and a NUL
constexpr int Highest_Tool = 118;
constexpr uint8_t No_Alarm = 0xFF;

struct ORVEK_Status_Structure {
    // State is stored with release and loaded with acquire order.
    std::atomic<int32_t> State{State_Idle};
    std::atomic<int32_t> Watchdog_ms{0};
    std::atomic<bool> Is_K3{false};
    std::atomic<int32_t> Serial{0};
    std::atomic<float> Core_Version{0.0f};
    std::string Software; // Status_Lock; at most 29 bytes
    std::atomic<uint8_t> Shown_Machine_State{0};
    std::atomic<uint8_t> Machine_State{0};
    // Starts as "no alarm", so that nothing is reported before the first status reply.
    std::atomic<uint8_t> Alarm_Code{No_Alarm};
    std::string Job_Name; // Status_Lock; at most 33 bytes
    std::atomic<int32_t> Shown_Progress{0};
    std::atomic<int32_t> Progress{0};
    std::atomic<bool> Tool_Change{false};
    std::atomic<bool> Tool_Change_Shown{false};
    std::atomic<int32_t> Shown_Job_Time{0};
    std::atomic<int32_t> Job_Time_s{0};
    std::atomic<int32_t> Shown_Jobs{0};
    std::atomic<int32_t> Jobs{0};
    std::atomic<int32_t> Error_Code{0};
    std::atomic<int32_t> Tool_Count{0};
    // The tool whose name the read asks for now; 0 while the read waits for the tool-name traffic
    // to fall quiet before it asks for tool 1.
    std::atomic<int32_t> Tool_Index{0};
    // Milliseconds of link ticks since the request for that tool last went out (a re-send too);
    // added by the link tick, set back to 0 by an answer that steps the chain. While Tool_Index
    // is 0 it counts the quiet wait instead.
    std::atomic<int32_t> Tool_Retry_ms{0};
    // The tool whose request the link tick sent again last (0: none in this read), and how
    // often it went again; written by the link tick, set back by the start of a read.
    std::atomic<int32_t> Tool_Resent_Index{0};
    std::atomic<int32_t> Tool_Resends{0};
    // The re-sends of Tool_Resent_Index that met an answer numbered below it: bit k for the
    // k-th re-send. Set by the receiving thread, cleared by the link tick and the start of a read.
    std::atomic<uint32_t> Tool_Stale_Resends{0};
    // True from the start of a read until the answers show that the controller numbers them its
    // own way; from then on no name is stored in this read.
    std::atomic<bool> Tool_Numbers_Trusted{true};
};

struct Network_Structure {
    std::string Controller_IP; // set by the UI before the receiving thread starts
    std::atomic<int32_t> Local_Port{0};
};

struct NC_File_To_Send_Structure {
    // Written only by the UI thread, never while a transfer runs.
    bool Chosen = false;
    std::string File_Name;
    std::string Base_Name;
    std::array<char, Path_Field_Size> Full_Path{}; // NUL-terminated, zero-filled
};

struct Tools_Data_Structure {
    std::string Tool_Name; // Status_Lock once a link has started
};

extern ORVEK_Status_Structure Status;
extern Network_Structure Network;
extern NC_File_To_Send_Structure NCFile;
extern std::array<Tools_Data_Structure, Highest_Tool + 1> Tools_Data; // entry 0 unused

// Transfer counters.
extern std::atomic<double> Transfer_Start; // local date-time in days
extern std::atomic<int32_t> Transfer_Total_Bytes;
extern std::atomic<int32_t> Transfer_Sent_Bytes;
extern std::atomic<int32_t> Transfer_Percent;
extern int32_t Transfer_Percent_Shown; // UI thread only
extern std::atomic<int32_t> Seconds_Since_Sent;

// Flags. Info_Received uses release stores and acquire loads.
extern std::atomic<bool> Info_Received;
extern std::atomic<bool> UDP_Server_Running;

// Buffers, never cleared.
extern std::array<uint8_t, Buffer_Size> Tx; // Tx_Lock
extern std::array<uint8_t, Buffer_Size> Rx; // Status_Lock

extern std::mutex Tx_Lock;
extern std::mutex Status_Lock;

// The sending socket, aimed at the controller's port 65535; Tx_Lock. At most one exists.
extern std::unique_ptr<platform::Udp_Socket> UDP_Client;

// Tool list state of the main window (UI thread only): how many tools the list spans and how
// many rows it shows.
extern int32_t Tools_Shown_Count;
extern int32_t Tools_Rows;

// A new exchange of one kind (a transfer, a tool read) starts once that kind's traffic has been
// quiet for Quiet_Interval_ms, so that the late replies of an earlier exchange are not taken for
// its own; it waits for that at most Quiet_Wait_Max_ms (a controller that never falls silent is
// still served), and not at all when no exchange of its kind came within the interval. The
// protocol numbers neither transfers nor reads, so a reply that comes later than the interval
// can still be taken for an answer of the new exchange; 600 ms is far past the lateness of a
// local network.
// The transfer's wait (on the sending thread) measures both on the real clock. The tool read
// judges the quiet on the real clock too, but counts its Quiet_Wait_Max_ms in link ticks, each
// taken as its set interval (10 ms during a read): where the UI timer is coarse, as on Windows
// at about 15.6 ms a tick, the longest wait is about 3.1 s.
constexpr int Quiet_Interval_ms = 600;
constexpr int Quiet_Wait_Max_ms = 2000;

// When traffic of one kind (a request sent, a reply received) was last seen.
class Traffic_Clock {
  public:
    static constexpr uint32_t Never_ms = UINT32_MAX;
    void Stamp();
    // Milliseconds since the last Stamp(); Never_ms when there was none since the start or Reset().
    uint32_t Quiet_ms() const;
    bool Quiet() const { return Quiet_ms() >= static_cast<uint32_t>(Quiet_Interval_ms); }
    void Reset();

  private:
    std::atomic<uint32_t> last_ms_{0};
    std::atomic<bool> any_{false};
};

// Tool-name requests sent and tool-name replies received, in any state.
extern Traffic_Clock Tool_Traffic;

// Bytes 4 to 9 of a reply that the sending thread reads: type, status and the four after it.
struct Transfer_Reply {
    std::array<uint8_t, 6> Bytes{};
    uint8_t Type() const { return Bytes[0]; }
    uint8_t Reply_Status() const { return Bytes[1]; }
};

constexpr uint8_t Chunk_Ack_Type = 11;

// Whether a reply may belong to a transfer: every type but those of the replies to the other
// requests (status 1, information 2, clock 3, jobs reset 5, tool name 8). Nothing fixes the
// begin reply's type, so any type the other requests do not use may be it.
bool Is_Transfer_Reply_Type(uint8_t type);

// The replies that may belong to a transfer, in arrival order. The receiving thread adds each
// one as it copies it into Rx; the sending thread takes them all at once. A reply that lands
// while the sending thread is busy is kept here instead of being overwritten in Rx by the next
// datagram. Holds the newest Capacity replies.
// It also keeps the time of the transfer's last traffic (a reply added, a request sent), so that
// a new transfer can wait until the late replies of an earlier one have had their time.
class Transfer_Reply_Queue {
  public:
    static constexpr size_t Capacity = 64;
    using Batch = std::array<Transfer_Reply, Capacity>;

    // The caller holds Status_Lock; reply points at byte 4 of the datagram.
    void Add(const uint8_t* reply);
    // Moves every queued reply into batch, oldest first; returns how many. Takes Status_Lock.
    size_t Take(Batch& batch);
    // Forgets every queued reply. Takes Status_Lock.
    void Clear();
    // A transfer request (begin or chunk) has gone out.
    void Note_Request_Sent();
    // Milliseconds since the last reply was added or request noted; Never_ms when there was none.
    static constexpr uint32_t Never_ms = Traffic_Clock::Never_ms;
    uint32_t Quiet_ms() const { return traffic_.Quiet_ms(); }
    // Clear(), and no traffic remembered.
    void Reset();

  private:
    Batch ring_{};
    size_t first_ = 0;
    size_t count_ = 0;
    Traffic_Clock traffic_;
};
extern Transfer_Reply_Queue Transfer_Replies;

// Wakes threads that wait for a datagram of the controller or for a stop request at once,
// instead of letting them sleep out their poll period.
class Link_Signal {
  public:
    void Notify();
    // Waits until Notify() is called after `seen` was read, or timeout_ms passes.
    // Returns the current generation.
    uint32_t Wait(uint32_t seen, int timeout_ms);
    // The same with the time-out in microseconds.
    uint32_t Wait_us(uint32_t seen, int timeout_us);
    uint32_t Generation() const { return generation_.load(std::memory_order_seq_cst); }

  private:
    // Counts notifications; wraps at 2^32, far beyond any one wait.
    std::atomic<uint32_t> generation_{0};
    std::atomic<int> waiters_{0};
};
extern Link_Signal Link_Event;

// Puts every item above back to its value at program start (the tool table back to empty
// entries). For tests, which run link after link in one process.
void Reset_Link_State();

// Helpers for the NUL-terminated path field.
std::string Path_Field_Text(const std::array<char, Path_Field_Size>& field);
// Stores at most 4094 bytes of path and zero-fills the rest; returns false when it had to cut.
bool Set_Path_Field(std::array<char, Path_Field_Size>& field, const std::string& path);
