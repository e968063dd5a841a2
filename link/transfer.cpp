#include "link/transfer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstring>
#include <limits>

#include "link/datagram.h"
#include "link/link_state.h"
#include "link/link_view.h"
#include "link/ui_hook.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "settings/settings.h"

std::unique_ptr<Send_NC_File_Thread_Class> Send_NC_File_Thread;

namespace {

constexpr size_t Transfer_Stack = 0x400000;
constexpr int Poll_ms = 1;

// The begin request's folder and file names must leave room for the frame in Tx.
constexpr size_t Longest_Names = 1481;

constexpr uint8_t Begin_No_Usb_Drive = 233;
constexpr uint8_t Chunk_Ack_Type = 11;
constexpr uint8_t Ack_Write_Failed = 1;
constexpr uint8_t Ack_Cancelled = 2;

constexpr int32_t Error_No_Response = 1;
constexpr int32_t Error_No_Usb_Drive = 2;
constexpr int32_t Error_Transfer = 3;
constexpr int32_t Error_Cancelled = 4;
constexpr int32_t Error_Write_Failed = 5;

// Paces the waits for a chunk's reply. A thread that blocks takes tens of microseconds to wake,
// and with one chunk in flight that is paid on every chunk; so the wait blocks until shortly
// before the reply is expected (from the round trips so far), then stays awake for a short
// stretch around that moment, and blocks again if the reply is late. No pause is ever longer
// than the poll period.
class Reply_Pacer {
  public:
    using Clock = std::chrono::steady_clock;

    void Pause(uint64_t seen, Clock::time_point sent_at) const {
        const long elapsed = Micros(Clock::now() - sent_at);
        const long wake_at = expected_us_ - Lead_us;
        if (elapsed >= wake_at && elapsed < expected_us_ + Tail_us) {
            std::this_thread::yield();
            return;
        }
        long wait = Poll_us;
        if (elapsed < wake_at) wait = std::min(wait, wake_at - elapsed);
        Link_Event.Wait_us(seen, static_cast<int>(wait));
    }

    void Replied(Clock::time_point sent_at) {
        const long sample = std::min(Micros(Clock::now() - sent_at), Poll_us * 1000);
        expected_us_ = have_sample_ ? (3 * expected_us_ + sample) / 4 : sample;
        have_sample_ = true;
    }

  private:
    static long Micros(Clock::duration d) {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
    }
    static constexpr long Poll_us = 1000;
    static constexpr long Lead_us = 600;
    static constexpr long Tail_us = 300;
    long expected_us_ = 0;
    bool have_sample_ = false;
};

// The file being sent: opened for reading only (other programs may go on using it) and read in
// order. Only regular files count: a folder or a device under a G-code name cannot be sent.
using Source_File = platform::Read_Only_File;

// The thread's own copy of the chunk in flight: every resend is filled from it, never from Tx.
struct Chunk {
    int32_t Index = 0;
    int32_t Length = 0;
    std::array<uint8_t, Chunk_Data_Max> Data{};
};

// Bytes 4 to 9 of the datagram that set the flag: reply type, status and the four after it.
struct Reply_Head {
    std::array<uint8_t, 6> Bytes{};
    uint8_t Type() const { return Bytes[0]; }
    uint8_t Reply_Status() const { return Bytes[1]; }
    bool Says_User() const { return std::memcmp(&Bytes[2], "USER", 4) == 0; }
    int32_t Count() const { return Read_Int32(Bytes.data(), 2); }
};

Reply_Head Copy_Reply_Head() {
    Reply_Head head;
    std::lock_guard<std::mutex> hold(Status_Lock);
    std::copy_n(Rx.begin() + 4, head.Bytes.size(), head.Bytes.begin());
    return head;
}

// Queued to the UI thread, never waited for: a UI thread that waits for this thread's end must
// not block it.
void Post_Caption(std::string text) {
    Post_To_Ui([text = std::move(text)] {
        if (Link_View* view = The_Link_View()) view->Set_File_Sent_Time_Caption(text);
    });
}

// Sent ÷ size × 100, rounded to the nearest integer with halves to even (the default rounding
// mode).
int32_t Percent_Of(int32_t sent, int32_t size) {
    return static_cast<int32_t>(
        std::nearbyint(static_cast<double>(sent) / static_cast<double>(size) * 100.0));
}

enum class Outcome { Data_Phase_Ended, Failed };

Outcome Fail(int32_t code) {
    Status.Error_Code = code;
    return Outcome::Failed;
}

enum class Clear_Rx { No, Yes };

void Send_Chunk(const Chunk& chunk, Clear_Rx clear) {
    std::lock_guard<std::mutex> hold(Tx_Lock);
    const int32_t n = Fill_File_Chunk(chunk.Index, chunk.Data.data(), chunk.Length);
    // Cleared before the send, so that only a reply that arrives after it can end the wait.
    if (clear == Clear_Rx::Yes) Rx_Received.store(false, std::memory_order_release);
    Send_Packet(n);
}

bool Is_Sending() {
    return Status.State.load(std::memory_order_acquire) == State_Sending;
}

// Sends the file chunk by chunk, one in flight, until every byte is acknowledged, a failure, or
// a stop request.
Outcome Send_Chunks(const platform::Worker_Thread& self, Source_File& file, int32_t size) {
    Transfer_Start = platform::Local_Now_Days();
    Transfer_Total_Bytes = size;
    Transfer_Sent_Bytes = 0;
    int32_t sent = 0;
    int32_t index = 0;
    Chunk chunk;
    Reply_Pacer pacer;
    while (sent < size && !self.Stop_Requested()) {
        chunk.Length = std::min(size - sent, Chunk_Data_Max);
        if (!file.Read(chunk.Data.data(), chunk.Length)) return Fail(Error_Transfer);
        chunk.Index = index;
        ++index;
        sent += chunk.Length;

        uint32_t give_up_from = platform::Monotonic_ms();
        for (;;) {
            Send_Chunk(chunk, Clear_Rx::Yes);
            uint32_t resend_from = platform::Monotonic_ms();
            auto sent_at = Reply_Pacer::Clock::now();
            for (;;) {
                // Read before the flag, so that a datagram that lands after the test still
                // ends the pause at once.
                const uint64_t seen = Link_Event.Generation();
                if (Rx_Received.load(std::memory_order_acquire)) break;
                if (self.Stop_Requested()) return Outcome::Data_Phase_Ended;
                if (!Is_Sending()) return Fail(Error_No_Response);
                if (platform::Elapsed_ms(give_up_from) >= static_cast<uint32_t>(Give_Up_ms))
                    return Fail(Error_No_Response);
                if (platform::Elapsed_ms(resend_from) > static_cast<uint32_t>(Resend_Interval_ms)) {
                    Send_Chunk(chunk, Clear_Rx::No);
                    resend_from = platform::Monotonic_ms();
                    sent_at = Reply_Pacer::Clock::now();
                }
                pacer.Pause(seen, sent_at);
            }
            pacer.Replied(sent_at);

            const Reply_Head reply = Copy_Reply_Head();
            // Another reply type sends the chunk again at once; the give-up clock runs on.
            if (reply.Type() != Chunk_Ack_Type) continue;
            give_up_from = platform::Monotonic_ms();
            if (reply.Reply_Status() == Ack_Cancelled && reply.Says_User())
                return Fail(Error_Cancelled);
            if (reply.Reply_Status() == Ack_Write_Failed) return Fail(Error_Write_Failed);
            // The count of chunks the controller holds: this one is in when it reaches index
            // (its own index plus one). Anything less is a reply to an earlier datagram.
            if (reply.Count() >= index) break;
        }
        Transfer_Percent = Percent_Of(sent, size);
        Transfer_Sent_Bytes = sent;
    }
    return Outcome::Data_Phase_Ended;
}

// Everything from the opening of the file to the end of the data phase; the caller runs the
// end path whatever the outcome.
Outcome Run_Transfer(const platform::Worker_Thread& self, std::string folder, Source_File& file) {
    if (!file.Open(Path_Field_Text(NCFile.Full_Path))) return Fail(Error_Transfer);
    // The request and the counters carry the size as a signed 32-bit number.
    if (file.Size() > std::numeric_limits<int32_t>::max()) return Fail(Error_Transfer);
    const auto size = static_cast<int32_t>(file.Size());

    Post_Caption("File size: " + std::to_string(size / 1024) + " KB");

    if (Status.Is_K3.load() && folder.empty()) folder = "\\";
    const std::string& name = NCFile.File_Name;
    if (folder.size() + name.size() > Longest_Names) return Fail(Error_Transfer);

    int32_t n = 0;
    Send_Request(Clear_Info::Yes, [&] { return n = Fill_File_Begin_Request(size, folder, name); });
    if (n == 0) return Fail(Error_Transfer);

    const bool replied = Wait_Info_Received(self);
    if (self.Stop_Requested()) return Outcome::Data_Phase_Ended;
    if (!replied) return Fail(Error_No_Response);

    // Whatever its type, the first datagram after the request is the answer to it.
    const uint8_t begin_status = Copy_Reply_Head().Reply_Status();
    if (begin_status == Begin_No_Usb_Drive) return Fail(Error_No_Usb_Drive);
    if (begin_status != 0) return Fail(Error_Transfer);

    return Send_Chunks(self, file, size);
}

} // namespace

void Send_NC_File_Thread_Class::Execute() {
    Status.State.store(State_Sending, std::memory_order_release);
    Status.Error_Code = 0;

    Source_File file;
    if (Run_Transfer(*this, Folder_Name, file) == Outcome::Data_Phase_Ended) {
        Seconds_Since_Sent = 0;
        Status.State.store(State_Sent, std::memory_order_release);
    }

    // The end path, taken by every outcome.
    if (Status.State.load(std::memory_order_acquire) != State_Sent)
        Status.State.store(State_Connected, std::memory_order_release);
    file.Close();
    Status.Shown_Machine_State = 0xFF;
    Status.Shown_Progress = 255;
    Post_Caption("");
    Request_Stop();
    Rx_Received.store(false, std::memory_order_release);
}

void Send_NC_File_Thread_Class::On_Stop_Requested() {
    // Ends a wait on the link's flags at once instead of at its next poll.
    Link_Event.Notify();
}

bool Wait_Info_Received(const platform::Worker_Thread& self) {
    const uint32_t started = platform::Monotonic_ms();
    for (;;) {
        const uint64_t seen = Link_Event.Generation();
        if (Info_Received.load(std::memory_order_acquire)) return true;
        if (self.Stop_Requested()) return false;
        if (platform::Elapsed_ms(started) > static_cast<uint32_t>(Begin_Wait_ms)) return false;
        Link_Event.Wait(seen, Poll_ms);
    }
}

void Send_File_Click() {
    Link_View* view = The_Link_View();
    if (!NCFile.Chosen) {
        if (view) view->Show_File_Line_Refusal("Drop gcode file first");
        return;
    }
    // Also absorbs the second click of a double click.
    if (Status.State.load(std::memory_order_acquire) == State_Sending) return;
    if (Send_NC_File_Thread && !Send_NC_File_Thread->Finished()) return;

    Status.State.store(State_Sending, std::memory_order_release);
    if (view) view->Show_Sending_Status();
    Transfer_Percent = 0;
    Transfer_Sent_Bytes = 0;
    if (view) view->Show_Progress(0);

    Send_NC_File_Thread.reset(); // the earlier thread has ended: this only joins and frees it
    Send_NC_File_Thread =
        std::make_unique<Send_NC_File_Thread_Class>(Short_Text(Settings.Destination_Folder_Name));
    if (!Send_NC_File_Thread->Start(Transfer_Stack)) {
        // No thread, no transfer: report it as a failed one and give the link back.
        Status.Error_Code = Error_Transfer;
        Status.State.store(State_Connected, std::memory_order_release);
        Status.Shown_Machine_State = 0xFF;
        Status.Shown_Progress = 255;
    }
}
