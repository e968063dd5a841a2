#pragma once
// A fake controller for tests and for trying the program by hand: it binds 127.0.0.N:65535,
// answers the program's requests with the controller's reply layouts from a model the test
// sets, and sends its replies to the port that the last Info_Request announced.
// It is written independently of the link's code (own framing, own reading and building of
// datagrams) so that it checks the program rather than agreeing with it; only the checksum is
// the link's, which the link's tests hold to its bitwise definition, and its sockets are the
// platform's UDP sockets, which have tests of their own, so that it runs wherever the link does.
//
// Where replies go: to the source address of the last Info_Request (before one, the source
// address of the request being answered) and the port the last Info_Request announced. Until a
// port has been announced nothing is answered. Replies are only ever sent within 127.0.0.0/8.
//
// Model effects (a jobs reset, a new file, a stored chunk) happen even when the reply is then
// held back by an Answer_* flag, Set_Silent, a drop or a request filter that lets it through;
// a request that the filter swallows or that is dropped on arrival has no effect at all.
//
// History: Requests() keeps the last History_Limit requests only, so that a transfer of many
// megabytes stays cheap; Count_Requests() counts every request since the last Clear_Requests().

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/udp_socket.h"

class Fake_Controller {
  public:
    // What the controller reports.
    struct Model {
        int32_t Serial = 7000;
        float Core_Version = 3.1f;
        std::string Software = "Router"; // sent in the 29-byte window (cut if longer)
        uint8_t Progress = 0;
        uint8_t Machine_State = 0; // 2 machining
        uint8_t Alarm_Code = 0xFF; // 0xFF no alarm
        int32_t Jobs = 0;
        bool Tool_Change = false; // sent as byte 0 when true
        int32_t Job_Time_s = 0;
        std::string Job_Name; // 33-byte window
        // Tool number -> name (33-byte window); a tool missing here is named "T<number>".
        std::map<int, std::string> Tool_Names;
        // The number the answer to a request for tool t carries (empty: t itself); the name is
        // always tool t's.
        std::function<int(int)> Tool_Number;
        uint8_t Begin_Status = 0; // File_Begin_Reply byte 5
        uint8_t Begin_Reply_Type = 10;
        bool Answer_Info = true, Answer_Status = true, Answer_Clock = true,
             Answer_Reset_Jobs = true, Answer_Tool_Name = true, Answer_File_Begin = true,
             Answer_File_Chunk = true;
    };

    // One file as the controller stored it.
    struct Received_File {
        std::string Folder; // the F bytes announced from byte 12
        std::string Name;   // from byte 13 + F up to its NUL
        int32_t Announced_Size = 0;
        std::vector<uint8_t> Data; // chunk data in index order
        bool Complete = false;     // Data.size() == Announced_Size
        int32_t Chunks = 0;        // chunks stored (the count an acknowledgement reports)
    };

    // One request as it arrived (after its checksum was checked).
    struct Request {
        std::vector<uint8_t> Bytes;
        bool Checksum_Ok = false;
        uint8_t Command() const { return Bytes.size() > 4 ? Bytes[4] : 0; }
    };

    static constexpr size_t History_Limit = 4096;

    // Binds 127.0.0.n:65535 (n from 1 to 254) and starts answering.
    explicit Fake_Controller(int n);
    ~Fake_Controller();
    Fake_Controller(const Fake_Controller&) = delete;
    Fake_Controller& operator=(const Fake_Controller&) = delete;

    std::string Address() const; // "127.0.0.n"
    bool Ok() const;             // bound and running

    // The model; change it with Change (under the fixture's lock) or with Set_Model.
    void Set_Model(const Model& model);
    Model Get_Model() const;
    template <typename F> void Change(F&& f) {
        std::lock_guard<std::mutex> g(mutex_);
        f(model_);
    }

    // Knobs for faults. Percentages are 0..100 and apply to replies (and, for the drop and
    // duplicate of requests, to what arrives).
    void Set_Drop_Replies_Percent(int p);
    void Set_Duplicate_Replies_Percent(int p);
    void Set_Drop_Requests_Percent(int p);
    void Set_Duplicate_Requests_Percent(int p); // a duplicated request is handled twice
    void Set_Reply_Delay_ms(int ms);            // every reply goes out this late, in order
    // That share of replies (each copy of a duplicated one on its own) goes out a further
    // 0..max_ms late, chosen at random: replies then overtake one another.
    void Set_Reply_Jitter(int percent, int max_ms);
    // The second copy of a duplicated reply goes out a further min_ms..max_ms late, chosen at
    // random: a late duplicate, which may reach the program's next exchange.
    void Set_Duplicate_Lateness(int min_ms, int max_ms);
    void Set_Corrupt_Replies(bool on); // replies carry a wrong checksum
    void Set_Silent(bool on);          // answers nothing at all
    void Set_Random_Seed(uint32_t seed);
    // Replies come from another address 127.0.0.m (bound to 127.0.0.m on a port of its own).
    void Set_Reply_From(int m); // 0: from the controller's own address
    // Chunk answers: status byte and, when next_four is not empty, the four bytes after it
    // (cut or zero-filled to four) in place of the count.
    void Set_Chunk_Status(uint8_t status, const std::string& next_four = "");
    // The count reported instead of the number of chunks received (nullopt: the real count).
    void Set_Chunk_Count_Override(std::optional<int32_t> count);
    // Called for each request before the model answers; return true to swallow it. It runs on
    // the receiving thread without the fixture's lock, so it may call the fixture.
    void Set_Request_Filter(std::function<bool(const Request&)> filter);

    // Sends a datagram the test builds as the controller's own replies go: through the drop,
    // duplicate, delay and jitter knobs (and only once a port has been announced).
    void Send_As_Reply(std::vector<uint8_t> datagram);
    // Sends the datagram as a reply (as Send_As_Reply) every period_ms until it is set again;
    // an empty datagram stops it.
    void Set_Repeated_Reply(std::vector<uint8_t> datagram, int period_ms);
    // Sends any datagram the test builds, at once and untouched by the fault knobs, to where
    // replies go (or to the given port of that address). From the reply address (Set_Reply_From).
    void Send_Raw(const std::vector<uint8_t>& datagram, int port = 0);
    // Builds a reply of the given type with the payload from byte 5 and a correct checksum.
    static std::vector<uint8_t> Build_Reply(uint8_t type, const std::vector<uint8_t>& payload);
    static uint16_t Checksum(const uint8_t* bytes, size_t count); // CRC-16/XMODEM

    // What arrived.
    std::vector<Request> Requests() const;
    int Count_Requests(uint8_t command) const;
    int Count_Replies() const; // datagrams sent since the last Clear_Requests (copies count)
    void Clear_Requests();
    int Announced_Port() const; // from the last Info_Request; 0 before one
    std::vector<Received_File> Files() const;
    size_t File_Count() const;
    // The newest file (an empty record when there is none); without its data when asked, which
    // keeps polling a large transfer cheap.
    Received_File Last_File(bool with_data = true) const;
    // Waits until pred() holds (checked whenever a request arrives or a reply leaves, and every
    // 10 ms). pred runs without the fixture's lock, so it may call the fixture.
    bool Wait_For(const std::function<bool()>& pred, int timeout_ms);

  private:
    struct Outgoing {
        std::chrono::steady_clock::time_point Due;
        platform::Udp_Socket* Socket;
        uint32_t To_Address; // host order
        uint16_t To_Port;
        std::vector<uint8_t> Bytes;
    };

    void Run();
    void Handle(const std::vector<uint8_t>& bytes, uint32_t from_address,
                std::chrono::steady_clock::time_point arrived);
    // Builds the answer to a checked request and applies its effect on the model; empty when
    // the request gets no answer. Called under mutex_.
    std::vector<uint8_t> Answer(const std::vector<uint8_t>& bytes);
    // A delayed reply is due `delay` after its request arrived, as a slow network would make it.
    void Reply(std::vector<uint8_t> datagram, std::chrono::steady_clock::time_point arrived);
    void Send_Now(const Outgoing& out);   // under send_mutex_, which is taken before mutex_
    bool Roll(int percent);               // under mutex_
    platform::Udp_Socket* Reply_Socket(); // under mutex_
    void Bump();                          // under mutex_: wakes Wait_For

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t events_ = 0;
    Model model_;
    std::deque<Request> requests_;
    std::array<int, 256> request_counts_{};
    int reply_count_ = 0;
    std::vector<Received_File> files_;
    bool file_open_ = false; // chunks go to files_.back()
    int announced_port_ = 0;
    bool have_info_source_ = false;
    uint32_t info_source_ = 0; // host order
    uint32_t last_source_ = 0;
    int n_;
    std::unique_ptr<platform::Udp_Socket> socket_;
    std::map<int, std::unique_ptr<platform::Udp_Socket>> other_sockets_; // m -> bound on 127.0.0.m
    int drop_replies_ = 0, duplicate_replies_ = 0, drop_requests_ = 0, duplicate_requests_ = 0;
    int delay_ms_ = 0;
    int jitter_percent_ = 0, jitter_max_ms_ = 0;
    int duplicate_late_min_ms_ = 0, duplicate_late_max_ms_ = 0;
    std::vector<uint8_t> repeated_;
    std::chrono::milliseconds repeat_period_{0};
    std::chrono::steady_clock::time_point repeat_due_{};
    bool corrupt_ = false, silent_ = false;
    int reply_from_ = 0;
    uint8_t chunk_status_ = 0;
    std::string chunk_next_four_;
    std::optional<int32_t> chunk_count_override_;
    std::function<bool(const Request&)> filter_;
    std::mt19937 random_{12345};

    // The reply queue, in the order the replies fall due: the receiving thread sends at once
    // when nothing waits in it and no delay is set; otherwise each entry goes when it is due.
    std::mutex send_mutex_;
    std::deque<Outgoing> queue_;

    std::atomic<bool> stop_{false};
    std::thread thread_;
};
