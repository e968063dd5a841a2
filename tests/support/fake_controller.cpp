/*
 * Simulates a controller on a loopback address. Run, a background thread, receives UDP requests.
 * Handle checks each request's checksum, records it and passes it to Answer, which builds a reply
 * from the model and applies its effect. Reply applies the fault knobs and either sends the reply
 * at once or queues it by due time for Run to send. mutex_ guards the model, the history and the
 * knobs, and send_mutex_ guards the queue; when both are held, send_mutex_ is taken first
 * (Send_Now). Tests change knobs from their own thread and wait on results through Wait_For, which
 * Bump wakes.
 */
#include "tests/support/fake_controller.h"

#include "link/datagram.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

// The last 400 microseconds before a queued reply falls due are spent yielding rather than inside
// the receive timeout.
constexpr auto Spin = std::chrono::microseconds(400);

constexpr uint32_t Loopback(int n) {
    // Host order: Loopback(5) is 0x7F000005, that is 127.0.0.5.
    return (127u << 24) | static_cast<uint32_t>(n);
}

bool Is_Loopback(uint32_t address) {
    return (address >> 24) == 127;
}

// Reads a byte of a request; bytes past its end read as 0, so short requests stay harmless.
uint8_t Byte_At(const std::vector<uint8_t>& bytes, size_t at) {
    return at < bytes.size() ? bytes[at] : 0;
}

int32_t Int32_At(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v = 0;
    // Little-endian: the loop shifts in the highest byte first, so the bytes 0x10 0x27 0 0 give
    // 0x2710 = 10000.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | Byte_At(bytes, at + i);
    return static_cast<int32_t>(v);
}

void Put_Int32(std::vector<uint8_t>& out, size_t at, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    // out must already hold at+4 bytes; callers write only into fixed-size blank replies.
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A text window: the text's bytes, cut to the window; the rest stays zero.
void Put_Text(std::vector<uint8_t>& out, size_t at, size_t window, const std::string& text) {
    // A shorter text leaves the zero fill after it; a longer one is cut to the window with no
    // terminating zero.
    std::memcpy(out.data() + at, text.data(), std::min(window, text.size()));
}

void Seal(std::vector<uint8_t>& datagram) {
    // The checksum covers bytes 2 to the end and is stored little-endian in bytes 0 and 1, so
    // sealing must come after every other change.
    const uint16_t crc = Fake_Controller::Checksum(datagram.data() + 2, datagram.size() - 2);
    datagram[0] = static_cast<uint8_t>(crc & 0xFF);
    datagram[1] = static_cast<uint8_t>(crc >> 8);
}

// A reply of the given type and total length (at least 6 bytes), payload zero, not yet sealed.
std::vector<uint8_t> Blank_Reply(uint8_t type, size_t length) {
    // Byte 2 is always 3 and byte 4 carries the type; lengths below 6 are raised to 6.
    std::vector<uint8_t> out(std::max<size_t>(length, 6), 0);
    out[2] = 3;
    out[4] = type;
    return out;
}

std::string Dotted(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// 0 for anything but four dotted numbers.
uint32_t Parse_Dotted(const std::string& text) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return 0;
    // Each of the last three parts keeps only its low 8 bits; the 0 returned on failure is not a
    // loopback address, so Send_Now refuses it.
    return (a << 24) | ((b & 0xFF) << 16) | ((c & 0xFF) << 8) | (d & 0xFF);
}

// A socket bound to the address, or nothing.
std::unique_ptr<platform::Udp_Socket> Bound_Socket(uint32_t address, uint16_t port) {
    auto socket = std::make_unique<platform::Udp_Socket>();
    if (!socket->Is_Open() || !socket->Bind(Dotted(address), port)) return nullptr;
    return socket;
}

} // namespace

uint16_t Fake_Controller::Checksum(const uint8_t* bytes, size_t count) {
    // The link's own: its tests hold it to the bitwise definition, and it keeps the fixture's
    // cost per datagram far below a round trip.
    return CRC16_XModem(bytes, 0, static_cast<int32_t>(count));
}

std::vector<uint8_t> Fake_Controller::Build_Reply(uint8_t type,
                                                  const std::vector<uint8_t>& payload) {
    // A 4-byte payload gives a 9-byte datagram with the payload in bytes 5 to 8; an empty payload
    // gives 6 bytes with byte 5 zero.
    std::vector<uint8_t> out = Blank_Reply(type, 5 + payload.size());
    std::copy(payload.begin(), payload.end(), out.begin() + 5);
    Seal(out);
    return out;
}

Fake_Controller::Fake_Controller(int n) : n_(n) {
    // An out-of-range n leaves no socket and no thread, so Ok() is false, though Address() still
    // reports n.
    if (n < 1 || n > 254) return;
    socket_ = Bound_Socket(Loopback(n), Controller_Port);
    if (!socket_) return;
    // The thread is started only after socket_ is set, because Run reads socket_ without a lock.
    thread_ = std::thread([this] { Run(); });
}

Fake_Controller::~Fake_Controller() {
    // The thread sees stop_ at the top of its next loop, after at most one receive wait.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::string Fake_Controller::Address() const {
    return "127.0.0." + std::to_string(n_);
}

bool Fake_Controller::Ok() const {
    return socket_ && thread_.joinable() && !stop_;
}

void Fake_Controller::Set_Model(const Model& model) {
    std::lock_guard<std::mutex> g(mutex_);
    model_ = model;
}

Fake_Controller::Model Fake_Controller::Get_Model() const {
    std::lock_guard<std::mutex> g(mutex_);
    return model_;
}

void Fake_Controller::Set_Drop_Replies_Percent(int p) {
    std::lock_guard<std::mutex> g(mutex_);
    drop_replies_ = p;
}
void Fake_Controller::Set_Duplicate_Replies_Percent(int p) {
    std::lock_guard<std::mutex> g(mutex_);
    duplicate_replies_ = p;
}
void Fake_Controller::Set_Drop_Requests_Percent(int p) {
    std::lock_guard<std::mutex> g(mutex_);
    drop_requests_ = p;
}
void Fake_Controller::Set_Duplicate_Requests_Percent(int p) {
    std::lock_guard<std::mutex> g(mutex_);
    duplicate_requests_ = p;
}
void Fake_Controller::Set_Reply_Delay_ms(int ms) {
    std::lock_guard<std::mutex> g(mutex_);
    // Negative delays become 0.
    delay_ms_ = std::max(ms, 0);
}
void Fake_Controller::Set_Reply_Jitter(int percent, int max_ms) {
    std::lock_guard<std::mutex> g(mutex_);
    jitter_percent_ = percent;
    jitter_max_ms_ = std::max(max_ms, 0);
}
void Fake_Controller::Set_Duplicate_Lateness(int min_ms, int max_ms) {
    std::lock_guard<std::mutex> g(mutex_);
    duplicate_late_min_ms_ = std::max(min_ms, 0);
    // The maximum is raised to the minimum when it is lower, so (5, 2) gives exactly 5 ms.
    duplicate_late_max_ms_ = std::max(max_ms, duplicate_late_min_ms_);
}
void Fake_Controller::Set_Repeated_Reply(std::vector<uint8_t> datagram, int period_ms) {
    std::lock_guard<std::mutex> g(mutex_);
    repeated_ = std::move(datagram);
    // The period is at least 1 ms, and the first copy goes out one period after the call, not at
    // once.
    repeat_period_ = std::chrono::milliseconds(std::max(period_ms, 1));
    repeat_due_ = std::chrono::steady_clock::now() + repeat_period_;
}
void Fake_Controller::Send_As_Reply(std::vector<uint8_t> datagram) {
    // Run passes an empty vector on most loops, which is ignored; the delay counts from this call.
    if (!datagram.empty()) Reply(std::move(datagram), std::chrono::steady_clock::now());
}
void Fake_Controller::Set_Corrupt_Replies(bool on) {
    std::lock_guard<std::mutex> g(mutex_);
    corrupt_ = on;
}
void Fake_Controller::Set_Silent(bool on) {
    std::lock_guard<std::mutex> g(mutex_);
    silent_ = on;
}
void Fake_Controller::Set_Random_Seed(uint32_t seed) {
    std::lock_guard<std::mutex> g(mutex_);
    random_.seed(seed);
}

void Fake_Controller::Set_Reply_From(int m) {
    std::lock_guard<std::mutex> g(mutex_);
    // reply_from_ is reset first, so an invalid m or a failed bind leaves replies on the
    // controller's own socket.
    reply_from_ = 0;
    if (m < 1 || m > 254 || m == n_) return;
    // Sockets stay open for the fixture's life: a delayed reply may still name one.
    if (!other_sockets_.count(m)) {
        // Port 0 lets the system choose the port.
        auto socket = Bound_Socket(Loopback(m), 0);
        if (!socket) return;
        other_sockets_[m] = std::move(socket);
    }
    reply_from_ = m;
}

void Fake_Controller::Set_Chunk_Status(uint8_t status, const std::string& next_four) {
    std::lock_guard<std::mutex> g(mutex_);
    chunk_status_ = status;
    chunk_next_four_ = next_four;
}

void Fake_Controller::Set_Chunk_Count_Override(std::optional<int32_t> count) {
    std::lock_guard<std::mutex> g(mutex_);
    chunk_count_override_ = count;
}

void Fake_Controller::Set_Request_Filter(std::function<bool(const Request&)> filter) {
    std::lock_guard<std::mutex> g(mutex_);
    filter_ = std::move(filter);
}

std::vector<Fake_Controller::Request> Fake_Controller::Requests() const {
    std::lock_guard<std::mutex> g(mutex_);
    return {requests_.begin(), requests_.end()};
}

int Fake_Controller::Count_Requests(uint8_t command) const {
    std::lock_guard<std::mutex> g(mutex_);
    // Counted by the command byte, which is 0 for requests of 4 bytes or fewer.
    return request_counts_[command];
}

int Fake_Controller::Count_Replies() const {
    std::lock_guard<std::mutex> g(mutex_);
    return reply_count_;
}

void Fake_Controller::Clear_Requests() {
    std::lock_guard<std::mutex> g(mutex_);
    requests_.clear();
    request_counts_.fill(0);
    // Count_Replies restarts with the history.
    reply_count_ = 0;
}

int Fake_Controller::Announced_Port() const {
    std::lock_guard<std::mutex> g(mutex_);
    return announced_port_;
}

std::vector<Fake_Controller::Received_File> Fake_Controller::Files() const {
    std::lock_guard<std::mutex> g(mutex_);
    return files_;
}

size_t Fake_Controller::File_Count() const {
    std::lock_guard<std::mutex> g(mutex_);
    return files_.size();
}

Fake_Controller::Received_File Fake_Controller::Last_File(bool with_data) const {
    std::lock_guard<std::mutex> g(mutex_);
    if (files_.empty()) return {};
    const Received_File& last = files_.back();
    if (with_data) return last;
    // Every field is copied except Data.
    Received_File summary;
    summary.Folder = last.Folder;
    summary.Name = last.Name;
    summary.Announced_Size = last.Announced_Size;
    summary.Complete = last.Complete;
    summary.Chunks = last.Chunks;
    return summary;
}

bool Fake_Controller::Wait_For(const std::function<bool()>& pred, int timeout_ms) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard<std::mutex> g(mutex_);
            // events_ is read before pred runs, so an event that comes between pred and the wait
            // makes events_ differ from seen, and the wait ends at once.
            seen = events_;
        }
        if (pred()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::unique_lock<std::mutex> lock(mutex_);
        // The 10 ms cap re-checks pred for changes that never call Bump.
        changed_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(10)),
                            [&] { return events_ != seen; });
    }
}

void Fake_Controller::Bump() {
    ++events_;
    changed_.notify_all();
}

bool Fake_Controller::Roll(int percent) {
    // 0 or below and 100 or above draw no random number; otherwise a draw from 0 to 99 decides, so
    // 30 is true for draws 0 to 29.
    if (percent <= 0) return false;
    if (percent >= 100) return true;
    return std::uniform_int_distribution<int>(0, 99)(random_) < percent;
}

platform::Udp_Socket* Fake_Controller::Reply_Socket() {
    if (reply_from_ != 0) {
        const auto it = other_sockets_.find(reply_from_);
        if (it != other_sockets_.end()) return it->second.get();
    }
    // Used when no other address was chosen or its socket is missing.
    return socket_.get();
}

void Fake_Controller::Run() {
    // One thread takes the requests and also sends the delayed replies when they fall due, as a
    // single-threaded responder would: handing a reply to another thread would add that
    // thread's wake-up to every round trip.
    std::vector<uint8_t> buffer(65536);
    while (!stop_) {
        int wait_ms = 20;
        std::vector<uint8_t> repeat;
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (!repeated_.empty()) {
                const auto now = std::chrono::steady_clock::now();
                if (now >= repeat_due_) {
                    repeat = repeated_;
                    repeat_due_ = now + repeat_period_;
                }
                const auto until =
                    std::chrono::duration_cast<std::chrono::milliseconds>(repeat_due_ - now)
                        .count();
                // The receive wait is shortened to the next repeat, from 1 to 20 ms; a repeat due
                // in 7 ms gives a 7 ms wait.
                wait_ms = static_cast<int>(std::clamp<long long>(until, 1, wait_ms));
            }
        }
        // Sent outside mutex_ because Reply takes mutex_ itself.
        Send_As_Reply(std::move(repeat));
        {
            std::unique_lock<std::mutex> lock(send_mutex_);
            while (!queue_.empty()) {
                const auto now = std::chrono::steady_clock::now();
                const auto due = queue_.front().Due;
                if (due <= now) {
                    Send_Now(queue_.front());
                    queue_.pop_front();
                    continue;
                }
                // If the reply is due in 3 ms, ms is 2 (2.6 rounded down), so the receive waits 2
                // ms and the next loop spins the remaining 0.6 ms or so.
                if (due - now > Spin) {
                    // A timed wait wakes a little late; sleep to just before the due time (whole
                    // milliseconds, rounded down: the rest is spun).
                    const auto ms =
                        std::chrono::duration_cast<std::chrono::milliseconds>(due - now - Spin)
                            .count();
                    if (ms < wait_ms) wait_ms = static_cast<int>(ms);
                    break;
                }
                // The last stretch is spun, so that a 2 ms delay stays 2 ms.
                lock.unlock();
                std::this_thread::yield();
                lock.lock();
            }
        }
        std::string from;
        const int got = socket_->Receive(buffer.data(), buffer.size(), wait_ms, &from);
        // A timeout or error goes round again to check stop_ and the queue.
        if (got < 0) continue;
        const auto arrived = std::chrono::steady_clock::now();
        const std::vector<uint8_t> bytes(buffer.begin(), buffer.begin() + got);
        int times = 1;
        {
            std::lock_guard<std::mutex> g(mutex_);
            // A dropped request never reaches Handle, so it is neither counted nor recorded.
            if (Roll(drop_requests_)) continue;
            if (Roll(duplicate_requests_)) times = 2;
        }
        for (int i = 0; i < times; ++i)
            Handle(bytes, Parse_Dotted(from), arrived);
    }
}

void Fake_Controller::Handle(const std::vector<uint8_t>& bytes, uint32_t from_address,
                             std::chrono::steady_clock::time_point arrived) {
    Request request;
    // The same rule as Seal; requests shorter than 2 bytes fail.
    request.Checksum_Ok =
        bytes.size() >= 2 && Checksum(bytes.data() + 2, bytes.size() - 2) ==
                                 static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    request.Bytes = bytes;

    std::function<bool(const Request&)> filter;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // The count is taken before the filter and the checksum decide anything, so swallowed and
        // corrupt requests are counted too.
        ++request_counts_[request.Command()];
        filter = filter_;
    }
    // The filter runs on a copy and outside mutex_, so it may call fixture methods that take the
    // lock.
    const bool swallowed = filter && filter(request);

    std::vector<uint8_t> reply;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // A request that fails its checksum is recorded but changes no state and gets no reply.
        if (!swallowed && request.Checksum_Ok) {
            last_source_ = from_address;
            if (request.Command() == 2 && bytes.size() >= 9) {
                const int32_t port = Int32_At(bytes, 5);
                // A port outside 1..65535 is stored as 0, which stops all replies until a valid
                // one is announced.
                announced_port_ = (port > 0 && port <= 65535) ? port : 0;
                info_source_ = from_address;
                have_info_source_ = true;
            }
            reply = Answer(bytes);
            if (silent_) reply.clear();
        }
        // Every request is recorded, swallowed or not; the oldest is dropped beyond History_Limit.
        requests_.push_back(std::move(request));
        if (requests_.size() > History_Limit) requests_.pop_front();
        Bump();
    }
    // Reply is called after mutex_ is released, because it takes mutex_ and then send_mutex_
    // itself.
    if (!reply.empty()) Reply(std::move(reply), arrived);
}

std::vector<uint8_t> Fake_Controller::Answer(const std::vector<uint8_t>& bytes) {
    const uint8_t command = Byte_At(bytes, 4);
    std::vector<uint8_t> out;
    switch (command) {
    case 1: { // Status
        out = Blank_Reply(1, 50);
        out[5] = model_.Progress;
        out[6] = model_.Machine_State;
        out[7] = model_.Alarm_Code;
        Put_Int32(out, 8, model_.Jobs);
        // The flag is inverted: true is sent as 0.
        out[12] = model_.Tool_Change ? 0 : 1;
        Put_Int32(out, 13, model_.Job_Time_s);
        Put_Text(out, 17, 33, model_.Job_Name);
        if (!model_.Answer_Status) out.clear();
        break;
    }
    case 2: { // Info
        out = Blank_Reply(2, 42);
        Put_Int32(out, 5, model_.Serial);
        uint32_t core;
        // The float's raw bit pattern is sent as a little-endian int.
        std::memcpy(&core, &model_.Core_Version, 4);
        Put_Int32(out, 9, static_cast<int32_t>(core));
        Put_Text(out, 13, 29, model_.Software);
        if (!model_.Answer_Info) out.clear();
        break;
    }
    case 3: // Set clock
        if (model_.Answer_Clock) out = Blank_Reply(3, 10);
        break;
    case 5: // Reset jobs
        // The reset applies even when Answer_Reset_Jobs holds the reply back.
        model_.Jobs = 0;
        if (model_.Answer_Reset_Jobs) out = Blank_Reply(5, 10);
        break;
    case 8: { // Tool name
        const uint8_t tool = Byte_At(bytes, 5);
        const auto it = model_.Tool_Names.find(tool);
        out = Blank_Reply(8, 39);
        // Only the number sent is mapped; the name is still looked up by the requested tool.
        out[5] = model_.Tool_Number ? static_cast<uint8_t>(model_.Tool_Number(tool)) : tool;
        Put_Text(out, 6, 33,
                 it != model_.Tool_Names.end() ? it->second : "T" + std::to_string(tool));
        if (!model_.Answer_Tool_Name) out.clear();
        break;
    }
    case 10: { // File begin
        // Only status 0 opens a file; otherwise file_open_ is false and later chunks store
        // nothing.
        file_open_ = model_.Begin_Status == 0;
        if (file_open_) {
            Received_File file;
            file.Announced_Size = Int32_At(bytes, 5);
            // Byte 11 is the folder length F. The folder runs from byte 12 for F bytes, byte 12+F
            // is skipped, and the name runs from 13+F to its NUL. With F = 3 the name starts at
            // byte 16, and every bound is clamped to the datagram's end.
            const size_t folder_length = Byte_At(bytes, 11);
            const size_t folder_end = std::min(bytes.size(), 12 + folder_length);
            if (folder_end > 12) file.Folder.assign(bytes.begin() + 12, bytes.begin() + folder_end);
            const size_t name_start = std::min(bytes.size(), 13 + folder_length);
            const auto name_end = std::find(bytes.begin() + name_start, bytes.end(), 0);
            file.Name.assign(bytes.begin() + name_start, name_end);
            // A zero-size file is complete at once.
            file.Complete = file.Announced_Size == 0;
            files_.push_back(std::move(file));
        }
        out = Blank_Reply(model_.Begin_Reply_Type, 10);
        out[5] = model_.Begin_Status;
        if (!model_.Answer_File_Begin) out.clear();
        break;
    }
    case 11: { // File chunk
        const int32_t index = Int32_At(bytes, 5);
        const int32_t length = Int32_At(bytes, 9);
        const bool refused =
            chunk_status_ == 1 || (chunk_status_ == 2 && chunk_next_four_.substr(0, 4) == "USER");
        int32_t count = 0;
        if (file_open_) {
            Received_File& file = files_.back();
            const bool fits = length >= 0 && bytes.size() >= 13 &&
                              static_cast<size_t>(length) <= bytes.size() - 13;
            // A chunk is stored only when its index equals the number already stored. After chunks
            // 0 and 1, a repeated index 1 is acknowledged with the count unchanged at 2.
            if (!refused && fits && index == file.Chunks) {
                file.Data.insert(file.Data.end(), bytes.begin() + 13, bytes.begin() + 13 + length);
                ++file.Chunks;
                // More data than announced leaves Complete false.
                file.Complete = file.Data.size() == static_cast<size_t>(file.Announced_Size);
            }
            count = file.Chunks;
        }
        out = Blank_Reply(11, 10);
        out[5] = chunk_status_;
        // The four bytes replace the count, override or not.
        if (!chunk_next_four_.empty())
            Put_Text(out, 6, 4, chunk_next_four_);
        else
            Put_Int32(out, 6, chunk_count_override_.value_or(count));
        if (!model_.Answer_File_Chunk) out.clear();
        break;
    }
    default:
        break;
    }
    // Unknown commands and held-back answers stay empty and get no reply.
    if (!out.empty()) Seal(out);
    return out;
}

void Fake_Controller::Reply(std::vector<uint8_t> datagram,
                            std::chrono::steady_clock::time_point arrived) {
    Outgoing out;
    std::array<std::chrono::microseconds, 2> delays{};
    int copies = 1;
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (Roll(drop_replies_)) return;
        if (Roll(duplicate_replies_)) copies = 2;
        // Flipping byte 0 after sealing leaves the checksum wrong.
        if (corrupt_) datagram[0] ^= 0x5A;
        out.Socket = Reply_Socket();
        out.To_Address = have_info_source_ ? info_source_ : last_source_;
        out.To_Port = static_cast<uint16_t>(announced_port_);
        for (int i = 0; i < copies; ++i) {
            // With a 5 ms delay and 100% jitter up to 2 ms, a copy falls due 5 to 7 ms after
            // arrival; the second copy may also add the lateness.
            delays[i] = std::chrono::milliseconds(delay_ms_);
            if (Roll(jitter_percent_))
                delays[i] += std::chrono::microseconds(
                    std::uniform_int_distribution<int>(0, jitter_max_ms_ * 1000)(random_));
            if (i == 1 && duplicate_late_max_ms_ > 0)
                delays[i] += std::chrono::microseconds(std::uniform_int_distribution<int>(
                    duplicate_late_min_ms_ * 1000, duplicate_late_max_ms_ * 1000)(random_));
        }
    }
    // With no port announced nothing is sent, though the rolls above have already drawn from
    // random_.
    if (out.To_Port == 0) return;
    out.Bytes = std::move(datagram);
    {
        std::lock_guard<std::mutex> g(send_mutex_);
        for (int i = 0; i < copies; ++i) {
            out.Due = arrived + delays[i];
            // A zero delay behind a non-empty queue is still queued; since it falls due at
            // arrival, it goes out after the entries due no later.
            if (delays[i].count() == 0 && queue_.empty()) {
                Send_Now(out); // under send_mutex_, so it cannot overtake a queued reply
                continue;
            }
            // After every entry due no later, so that equal delays keep their order.
            const auto at =
                std::upper_bound(queue_.begin(), queue_.end(), out.Due,
                                 [](auto due, const Outgoing& queued) { return due < queued.Due; });
            queue_.insert(at, out);
        }
    }
}

void Fake_Controller::Send_Now(const Outgoing& out) {
    if (!Is_Loopback(out.To_Address) || out.To_Port == 0) return;
    // The result of Send_To is not checked; reply_count_ counts every datagram handed to it.
    out.Socket->Send_To(out.Bytes.data(), out.Bytes.size(), Dotted(out.To_Address), out.To_Port);
    std::lock_guard<std::mutex> g(mutex_);
    ++reply_count_;
    Bump();
}

void Fake_Controller::Send_Raw(const std::vector<uint8_t>& datagram, int port) {
    Outgoing out;
    {
        std::lock_guard<std::mutex> g(mutex_);
        out.Socket = Reply_Socket();
        out.To_Address =
            have_info_source_ ? info_source_ : (last_source_ ? last_source_ : Loopback(1));
        // A port out of range falls back to the announced one; if that is still 0, Send_Now sends
        // nothing.
        out.To_Port = static_cast<uint16_t>(port > 0 && port <= 65535 ? port : announced_port_);
    }
    out.Bytes = datagram;
    // Taken so that a raw send never interleaves with Run's sends from the queue.
    std::lock_guard<std::mutex> g(send_mutex_);
    Send_Now(out);
}
