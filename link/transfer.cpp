#include "link/transfer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>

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
// Waits end at once on a reply, a change of the link state made by a reply, and a stop request,
// which all wake the thread; the poll only bounds how long anything else goes unnoticed.
constexpr uint32_t Poll_ms = 10;

// The begin request's folder and file names must leave room for the frame in Tx.
constexpr size_t Longest_Names = 1481;

constexpr uint8_t Begin_No_Usb_Drive = 233;
constexpr uint8_t Ack_Write_Failed = 1;
constexpr uint8_t Ack_Cancelled = 2;

constexpr int32_t Error_No_Response = 1;
constexpr int32_t Error_No_Usb_Drive = 2;
constexpr int32_t Error_Transfer = 3;
constexpr int32_t Error_Cancelled = 4;
constexpr int32_t Error_Write_Failed = 5;

// The file being sent: opened for reading only (other programs may go on using it) and read in
// order. Only regular files count: a folder or a device under a G-code name cannot be sent.
using Source_File = platform::Read_Only_File;

// The thread's own copy of the chunk in flight: every resend is filled from it, never from Tx.
struct Chunk {
    int32_t Index = 0;
    int32_t Length = 0;
    std::array<uint8_t, Chunk_Data_Max> Data{};
};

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

void Send_Chunk(const Chunk& chunk) {
    std::lock_guard<std::mutex> hold(Tx_Lock);
    const int32_t n = Fill_File_Chunk(chunk.Index, chunk.Data.data(), chunk.Length);
    Send_Packet(n);
    Transfer_Replies.Note_Request_Sent();
}

bool Is_Sending() {
    return Status.State.load(std::memory_order_acquire) == State_Sending;
}

// What the replies that came in say about the chunk in flight.
enum class Answer { None, Acknowledged, Cancelled, Write_Failed };

// Looks at every reply that came in, oldest first. A cancel or a write failure ends the transfer
// whatever else came with it. Only an acknowledgement that counts exactly the chunks sent so far
// acknowledges the chunk in flight: a smaller count answers an earlier datagram (late or
// duplicated), a larger one comes from an earlier transfer. Taking either would send the next
// chunk twice for every duplicate (a storm) or skip a chunk the controller never got.
Answer Take_Answer(int32_t chunks_sent) {
    Transfer_Reply_Queue::Batch replies;
    const size_t count = Transfer_Replies.Take(replies);
    Answer answer = Answer::None;
    for (size_t i = 0; i < count; ++i) {
        const Transfer_Reply& reply = replies[i];
        if (reply.Type() != Chunk_Ack_Type) continue;
        if (reply.Reply_Status() == Ack_Cancelled && std::memcmp(&reply.Bytes[2], "USER", 4) == 0)
            return Answer::Cancelled;
        if (reply.Reply_Status() == Ack_Write_Failed) return Answer::Write_Failed;
        if (Read_Int32(reply.Bytes.data(), 2) == chunks_sent) answer = Answer::Acknowledged;
    }
    return answer;
}

// Milliseconds until a clock started at `from` passes `limit`, at least 0.
uint32_t Ms_Left(uint32_t from, uint32_t limit) {
    const uint32_t elapsed = platform::Elapsed_ms(from);
    return elapsed >= limit ? 0 : limit - elapsed;
}

enum class Chunk_Outcome { Acknowledged, Stopped, Failed };

Chunk_Outcome Chunk_Failed(int32_t code) {
    Fail(code);
    return Chunk_Outcome::Failed;
}

// With one chunk in flight, the sending thread's wake-up is paid on every chunk. Where replies
// come within tens of microseconds (a fast link, or the whole exchange on one busy CPU) the first
// wait for a chunk's reply gives the CPU away for a moment before it sleeps: on one CPU that lets
// the controller's side and the receiving thread run, and the reply is there when this thread
// comes back. It never spins for more than a few microseconds a chunk, and not at all where the
// replies take longer.
class Reply_Timer {
  public:
    using Clock = std::chrono::steady_clock;

    void Sent() { sent_at_ = Clock::now(); }
    void Replied() {
        const auto took =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent_at_).count();
        average_us_ = (3 * average_us_ + std::min<int64_t>(took, 1'000'000)) / 4;
    }
    void Brief_Spin(uint32_t seen) const {
        if (average_us_ > Fast_Reply_us) return;
        const auto until = Clock::now() + std::chrono::microseconds(Spin_us);
        do {
            std::this_thread::yield();
        } while (Link_Event.Generation() == seen && Clock::now() < until);
    }

  private:
    static constexpr int64_t Fast_Reply_us = 100;
    static constexpr int64_t Spin_us = 5;
    Clock::time_point sent_at_{};
    int64_t average_us_ = Fast_Reply_us + 1; // no spin before the first replies
};

// Sends one chunk until the controller acknowledges it: again whenever more than 100 ms have
// passed since it last went, giving up 15 s after it first went. While the first reply is
// awaited, prepare() readies what comes next.
template <typename Prepare>
Chunk_Outcome Send_Until_Acknowledged(const platform::Worker_Thread& self, const Chunk& chunk,
                                      int32_t chunks_sent, Reply_Timer& timer, Prepare&& prepare) {
    const uint32_t give_up_from = platform::Monotonic_ms();
    Send_Chunk(chunk);
    timer.Sent();
    uint32_t resend_from = platform::Monotonic_ms();
    prepare();
    bool first_wait = true;
    for (;;) {
        // Read before the replies are looked at, so that one that lands after the look still
        // ends the pause at once.
        const uint32_t seen = Link_Event.Generation();
        switch (Take_Answer(chunks_sent)) {
        case Answer::Acknowledged:
            timer.Replied();
            return Chunk_Outcome::Acknowledged;
        case Answer::Cancelled:
            return Chunk_Failed(Error_Cancelled);
        case Answer::Write_Failed:
            return Chunk_Failed(Error_Write_Failed);
        case Answer::None:
            break;
        }
        if (self.Stop_Requested()) return Chunk_Outcome::Stopped;
        if (!Is_Sending()) return Chunk_Failed(Error_No_Response);
        if (platform::Elapsed_ms(give_up_from) >= static_cast<uint32_t>(Give_Up_ms))
            return Chunk_Failed(Error_No_Response);
        if (platform::Elapsed_ms(resend_from) > static_cast<uint32_t>(Resend_Interval_ms)) {
            Send_Chunk(chunk);
            resend_from = platform::Monotonic_ms();
        }
        if (first_wait) {
            first_wait = false;
            timer.Brief_Spin(seen);
            if (Link_Event.Generation() != seen) continue;
        }
        // Woken at once by a reply or a stop request; otherwise at the next poll.
        const uint32_t until_resend = Ms_Left(resend_from, Resend_Interval_ms + 1);
        Link_Event.Wait(seen, static_cast<int>(std::min(until_resend, Poll_ms)));
    }
}

// Sends the file chunk by chunk, one in flight, until every byte is acknowledged, a failure, or
// a stop request. The next chunk is read while the controller answers the one in flight; a
// failed read ends the transfer when that chunk's turn comes.
Outcome Send_Chunks(const platform::Worker_Thread& self, Source_File& file, int32_t size) {
    Transfer_Start = platform::Local_Now_Days();
    Transfer_Total_Bytes = size;
    Transfer_Sent_Bytes = 0;
    int32_t sent = 0;
    std::array<Chunk, 2> chunks;
    auto read_chunk = [&](Chunk& chunk, int32_t index, int32_t at) {
        chunk.Index = index;
        chunk.Length = std::min(size - at, Chunk_Data_Max);
        return file.Read(chunk.Data.data(), chunk.Length);
    };
    Reply_Timer timer;
    bool have_next = size > 0 && read_chunk(chunks[0], 0, 0);
    for (int32_t index = 0; sent < size && !self.Stop_Requested(); ++index) {
        if (!have_next) return Fail(Error_Transfer);
        const Chunk& chunk = chunks[index % 2];
        sent += chunk.Length;
        auto read_next = [&] {
            if (sent < size) have_next = read_chunk(chunks[(index + 1) % 2], index + 1, sent);
        };
        switch (Send_Until_Acknowledged(self, chunk, index + 1, timer, read_next)) {
        case Chunk_Outcome::Acknowledged:
            break;
        case Chunk_Outcome::Stopped:
            return Outcome::Data_Phase_Ended;
        case Chunk_Outcome::Failed:
            return Outcome::Failed;
        }
        Transfer_Percent = Percent_Of(sent, size);
        Transfer_Sent_Bytes = sent;
    }
    return Outcome::Data_Phase_Ended;
}

// The begin wait: the status of the first reply that may answer the begin request, or nothing
// after more than 5000 ms or on a stop request. The begin reply's type is not fixed, so any type
// but those of the other requests' replies and of an acknowledgement ends the wait; a late
// status reply or an acknowledgement of an earlier transfer does not: taking one for the answer
// would start the data phase on a file the controller never opened.
std::optional<uint8_t> Wait_Begin_Reply(const platform::Worker_Thread& self) {
    const uint32_t started = platform::Monotonic_ms();
    for (;;) {
        const uint32_t seen = Link_Event.Generation();
        Transfer_Reply_Queue::Batch replies;
        const size_t count = Transfer_Replies.Take(replies);
        for (size_t i = 0; i < count; ++i)
            if (replies[i].Type() != Chunk_Ack_Type) return replies[i].Reply_Status();
        if (self.Stop_Requested()) return std::nullopt;
        if (platform::Elapsed_ms(started) > static_cast<uint32_t>(Begin_Wait_ms))
            return std::nullopt;
        Link_Event.Wait(seen,
                        static_cast<int>(std::min(Ms_Left(started, Begin_Wait_ms + 1), Poll_ms)));
    }
}

// Before a transfer announces its file: a late or duplicated reply of an earlier transfer must
// not be taken for an answer of this one. Waits until no reply of a transfer has come in and no
// request of one has gone out for Quiet_Interval_ms, far longer than a reply is late on a
// local network, but at most Quiet_Wait_Max_ms in all (a controller that never falls silent
// gets its transfer all the same), or until a stop request. Status polls and the other
// replies do not count. Returns false on a stop request.
bool Wait_For_Quiet(const platform::Worker_Thread& self) {
    const uint32_t started = platform::Monotonic_ms();
    for (;;) {
        const uint32_t seen = Link_Event.Generation();
        const uint32_t quiet = Transfer_Replies.Quiet_ms();
        if (self.Stop_Requested()) return false;
        if (quiet >= static_cast<uint32_t>(Quiet_Interval_ms)) return true;
        const uint32_t left = Ms_Left(started, Quiet_Wait_Max_ms);
        if (left == 0) return true;
        const uint32_t until_quiet = static_cast<uint32_t>(Quiet_Interval_ms) - quiet;
        Link_Event.Wait(seen, static_cast<int>(std::min({until_quiet, left, Poll_ms})));
    }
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

    if (!Wait_For_Quiet(self)) return Outcome::Data_Phase_Ended;
    // Replies to earlier requests are no answer to this one.
    Transfer_Replies.Clear();
    int32_t n = 0;
    Send_Request(Clear_Info::Yes, [&] { return n = Fill_File_Begin_Request(size, folder, name); });
    if (n == 0) return Fail(Error_Transfer);
    Transfer_Replies.Note_Request_Sent();

    const std::optional<uint8_t> begin_status = Wait_Begin_Reply(self);
    if (self.Stop_Requested()) return Outcome::Data_Phase_Ended;
    if (!begin_status) return Fail(Error_No_Response);
    if (*begin_status == Begin_No_Usb_Drive) return Fail(Error_No_Usb_Drive);
    if (*begin_status != 0) return Fail(Error_Transfer);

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
}

void Send_NC_File_Thread_Class::On_Stop_Requested() {
    // Ends a wait on the link event at once instead of at its next poll.
    Link_Event.Notify();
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
