// How fast the NC file transfer runs against what the network allows.
//
// Sends a file through the real sending thread to a lean peer on loopback (one thread, a
// blocking socket, the fast checksum, no history: a controller with nothing in the way), and in
// the same run measures a plain UDP ping-pong of the same sizes (1438 bytes out, a 10-byte
// answer back, one in flight) against the same peer as the limit. Both run answered at once and
// answered 2 ms late as a Wi-Fi LAN would, first with the whole process pinned to one CPU (so
// that the figures do not depend on how the threads spread over the cores) and then unpinned.
// Prints the rates, the ratio of transfer to ping-pong, and the process CPU time over wall time.
//
// Run inside a network namespace with only loopback up, from a Release build:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEK_BENCH=ON
//         -DORVEK_WINDOWS=OFF
//   cmake --build build-bench --target transfer_bench
//   unshare --net bash -c 'ip link set lo up; build-bench/bench/transfer_bench'
// Optional arguments set the file sizes in MiB: for replies at once (default 20), and for
// replies 2 ms late (default a quarter of the first, at least 1).
//
// Exit status: 0 when every transfer arrived whole and the aims of the pinned runs are met
// (replies at once: transfer at least 0.4 of the ping-pong; 2 ms late: at least 0.97 of its
// rate with at most 1.3 times its CPU); 1 when something failed; 3 when only an aim fell short. The whole
// run gives up after 10 minutes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "link/datagram.h"
#include "link/link_state.h"
#include "link/receiver.h"
#include "link/transfer.h"
#include "platform/udp_socket.h"
#include "settings/settings.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr int Controller_Octet = 201;
constexpr int Responder_Octet = 202;
constexpr size_t Request_Bytes = 1438; // a full chunk datagram
constexpr size_t Answer_Bytes = 10;    // a chunk acknowledgement
constexpr int Phase_Limit_s = 240;
constexpr int Whole_Run_Limit_s = 600;
constexpr double At_Once_Ratio_Aim = 0.4;
constexpr double Delayed_Ratio_Aim = 0.97;
constexpr double Delayed_Cpu_Aim = 1.3;

double Seconds_Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Cpu_Seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool Wait_Until(const std::function<bool()>& pred, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct Measure {
    double Seconds = 0;
    double Megabytes_Per_Second = 0;
    double Cpu_Share = 0; // process CPU time over wall time (1.0 is one whole core)
    bool Ok = false;
};

// As late as a network would hold the answer: a timed sleep wakes a few tenths of a millisecond
// late, so the last stretch is spun.
void Wait_Precisely_Until(Clock::time_point due) {
    const auto spin = std::chrono::microseconds(400);
    if (Clock::now() < due - spin) std::this_thread::sleep_until(due - spin);
    while (Clock::now() < due)
        std::this_thread::yield();
}

int Bound_Socket(const std::string& address, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    timeval timeout{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

void Put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

void Seal(uint8_t* datagram, size_t length) {
    const uint16_t crc = CRC16_XModem(datagram, 2, static_cast<int32_t>(length) - 2);
    datagram[0] = static_cast<uint8_t>(crc & 0xFF);
    datagram[1] = static_cast<uint8_t>(crc >> 8);
}

// The peer on 127.0.0.n:65535: one thread that takes a datagram and answers it, delay_ms after
// it arrived. As a controller it checks the checksum, answers the hello, the begin request and
// the chunks, and keeps the file; as the ping-pong's far end it answers every datagram with ten
// bytes and nothing else.
class Lean_Peer {
  public:
    enum class Role { Controller, Ping_Pong };

    Lean_Peer(int n, Role role, int delay_ms)
        : address_("127.0.0." + std::to_string(n)), role_(role), delay_ms_(delay_ms),
          fd_(Bound_Socket(address_, Controller_Port)) {
        if (fd_ >= 0) thread_ = std::thread([this] { Run(); });
    }
    ~Lean_Peer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }
    const std::string& Address() const { return address_; }
    void Set_Delay_ms(int ms) { delay_ms_ = ms; }
    // The file as the peer holds it, and whether it is whole.
    bool Holds(const Bytes& content) {
        std::lock_guard<std::mutex> hold(file_mutex_);
        return announced_ == content.size() && file_ == content;
    }

  private:
    void Run() {
        Bytes in(2048);
        std::array<uint8_t, Answer_Bytes> answer{};
        uint16_t reply_port = 0;
        while (!stop_) {
            sockaddr_in from{};
            socklen_t from_length = sizeof from;
            const ssize_t got = ::recvfrom(fd_, in.data(), in.size(), 0,
                                           reinterpret_cast<sockaddr*>(&from), &from_length);
            if (got <= 0) continue; // time-out: look at stop again
            const auto arrived = Clock::now();
            const auto length = static_cast<size_t>(got);
            answer.fill(0);
            if (role_ == Role::Controller) {
                if (length < 10 || CRC16_XModem(in.data(), 2, static_cast<int32_t>(length) - 2) !=
                                       (in[0] | in[1] << 8))
                    continue;
                answer[2] = 3;
                answer[4] = in[4];
                switch (in[4]) {
                case Cmd_Info:
                    reply_port = static_cast<uint16_t>(Get32(&in[5]));
                    Put32(&answer[5], 7000); // a K3 serial number
                    break;
                case Cmd_File_Begin: {
                    std::lock_guard<std::mutex> hold(file_mutex_);
                    announced_ = Get32(&in[5]);
                    file_.clear();
                    file_.reserve(announced_); // no copying as the file grows
                    chunks_ = 0;
                    break;
                }
                case Cmd_File_Chunk: {
                    const uint32_t index = Get32(&in[5]);
                    const uint32_t c = Get32(&in[9]);
                    std::lock_guard<std::mutex> hold(file_mutex_);
                    if (index == chunks_ && c <= length - 13) {
                        file_.insert(file_.end(), in.begin() + 13, in.begin() + 13 + c);
                        ++chunks_;
                    }
                    Put32(&answer[6], chunks_);
                    break;
                }
                default:
                    continue;
                }
                Seal(answer.data(), answer.size());
                from.sin_port = htons(reply_port);
            }
            if (delay_ms_ > 0) Wait_Precisely_Until(arrived + std::chrono::milliseconds(delay_ms_));
            ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                     from_length);
        }
    }

    const std::string address_;
    const Role role_;
    std::atomic<int> delay_ms_;
    const int fd_;
    std::atomic<bool> stop_{false};
    std::mutex file_mutex_;
    Bytes file_;
    size_t announced_ = 0;
    uint32_t chunks_ = 0;
    std::thread thread_;
};

// The link as the program runs it: the receiving thread, the sending socket, and a peer that
// has answered the hello.
bool Link_Up(Lean_Peer& peer) {
    Reset_Link_State();
    Set_Short_Text(Settings.Destination_Folder_Name, "BENCH");
    Network.Controller_IP = peer.Address();
    UDP_Server_Thread = std::make_unique<UDP_Server_Thread_Class>();
    if (!UDP_Server_Thread->Start()) return false;
    if (!Wait_Until([] { return Network.Local_Port.load() != 0; }, 5000)) return false;
    {
        std::lock_guard<std::mutex> hold(Tx_Lock);
        UDP_Client = std::make_unique<platform::Udp_Socket>();
        UDP_Client->Aim(peer.Address(), Controller_Port);
    }
    Send_Request(Clear_Info::Yes, [] { return Fill_Info_Request(Network.Local_Port.load()); });
    if (!Wait_Until([] { return Status.State.load() == State_Info_Received; }, 5000)) return false;
    Status.State.store(State_Connected);
    return true;
}

void Link_Down() {
    if (Send_NC_File_Thread) {
        Send_NC_File_Thread->Request_Stop();
        Send_NC_File_Thread->Wait();
        Send_NC_File_Thread.reset();
    }
    if (UDP_Server_Thread) {
        UDP_Server_Thread->Request_Stop();
        UDP_Server_Thread->Wait(); // within the receiver's one-second time-out
        UDP_Server_Thread.reset();
    }
    std::lock_guard<std::mutex> hold(Tx_Lock);
    UDP_Client.reset();
}

Measure Time_Transfer(Lean_Peer& peer, const std::string& path, const Bytes& content) {
    Measure m;
    NCFile.Chosen = true;
    NCFile.File_Name = "bench.nc";
    NCFile.Base_Name = "bench";
    Set_Path_Field(NCFile.Full_Path, path);
    Status.State.store(State_Connected);

    const double cpu_before = Cpu_Seconds();
    const auto start = Clock::now();
    Send_File_Click();
    if (!Send_NC_File_Thread) return m;
    const bool ended =
        Wait_Until([] { return Send_NC_File_Thread->Finished(); }, Phase_Limit_s * 1000);
    m.Seconds = Seconds_Since(start);
    m.Cpu_Share = (Cpu_Seconds() - cpu_before) / m.Seconds;
    if (!ended) {
        std::fprintf(stderr, "transfer did not end within %d s\n", Phase_Limit_s);
        Send_NC_File_Thread->Request_Stop();
    }
    Send_NC_File_Thread->Wait();
    m.Ok = ended && Status.State.load() == State_Sent && Status.Error_Code.load() == 0 &&
           peer.Holds(content);
    if (ended && !m.Ok)
        std::fprintf(stderr, "transfer ended with state %d, code %d, the file not whole\n",
                     Status.State.load(), Status.Error_Code.load());
    m.Megabytes_Per_Second = static_cast<double>(content.size()) / m.Seconds / 1e6;
    return m;
}

// The limit: one thread sends a chunk-sized datagram and blocks for the answer, the peer
// answers each one; plain blocking sockets, nothing else in the way.
Measure Time_Ping_Pong(size_t round_trips, int delay_ms) {
    Measure m;
    Lean_Peer peer(Responder_Octet, Lean_Peer::Role::Ping_Pong, delay_ms);
    const int client = Bound_Socket("127.0.0.1", 0);
    if (!peer.Ok() || client < 0) {
        std::fprintf(stderr, "ping-pong sockets could not be bound\n");
        if (client >= 0) ::close(client);
        return m;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(Controller_Port);
    inet_pton(AF_INET, peer.Address().c_str(), &to.sin_addr);

    Bytes out(Request_Bytes);
    std::mt19937 random(5);
    for (auto& b : out)
        b = static_cast<uint8_t>(random());
    Bytes in(2048);
    const double cpu_before = Cpu_Seconds();
    const auto start = Clock::now();
    bool ok = true;
    for (size_t i = 0; i < round_trips && ok; ++i) {
        ::sendto(client, out.data(), out.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to);
        const ssize_t got = ::recv(client, in.data(), in.size(), 0);
        ok = got == static_cast<ssize_t>(Answer_Bytes);
        if (Seconds_Since(start) > Phase_Limit_s) ok = false;
    }
    m.Seconds = Seconds_Since(start);
    m.Cpu_Share = (Cpu_Seconds() - cpu_before) / m.Seconds;
    ::close(client);
    if (!ok) std::fprintf(stderr, "ping-pong lost an answer or ran out of time\n");
    m.Ok = ok;
    m.Megabytes_Per_Second = static_cast<double>(round_trips * Chunk_Data_Max) / m.Seconds / 1e6;
    return m;
}

// Threads started afterwards inherit the calling thread's CPUs.
bool Pin_To_One_Cpu(bool pin) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (pin) {
        CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &set);
    } else {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            CPU_SET(cpu, &set);
    }
    return sched_setaffinity(0, sizeof set, &set) == 0 || !pin;
}

std::string Write_File(const std::string& dir, const std::string& name, size_t size) {
    Bytes content(size);
    std::mt19937 random(static_cast<uint32_t>(size));
    for (auto& b : content)
        b = static_cast<uint8_t>(random());
    const std::string path = dir + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
    return path;
}

Bytes Read_File(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char** argv) {
    const long mib = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20;
    const long late_mib = argc > 2 ? std::strtol(argv[2], nullptr, 10) : std::max(mib / 4, 1L);
    if (mib < 1 || mib > 1024 || late_mib < 1 || late_mib > 1024) {
        std::fprintf(stderr, "usage: %s [MiB at once [MiB 2 ms late]], each 1 to 1024\n",
                     argv[0]);
        return 1;
    }
    // Bounded whatever happens on the network.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(Whole_Run_Limit_s));
        std::fprintf(stderr, "benchmark gave up after %d s\n", Whole_Run_Limit_s);
        std::_Exit(1);
    }).detach();

    char dir_template[] = "/tmp/orvek-bench-XXXXXX";
    if (!::mkdtemp(dir_template)) return 1;
    const std::string dir = dir_template;
    const size_t at_once_size = static_cast<size_t>(mib) * 1024 * 1024;
    const size_t late_size = static_cast<size_t>(late_mib) * 1024 * 1024;

    std::printf("Files of %zu MiB (replies at once) and %zu MiB (2 ms late), chunks of up to %d "
                "bytes, one in flight.\n",
                at_once_size >> 20, late_size >> 20, Chunk_Data_Max);
    std::printf("Rates in MB/s of file data (10^6 bytes; %d bytes per round trip for the "
                "ping-pong). CPU: process time over wall time.\n",
                Chunk_Data_Max);
    bool all_ok = true, aims_met = true;
    for (const bool pinned : {true, false}) {
        if (!Pin_To_One_Cpu(pinned)) {
            std::fprintf(stderr, "could not pin the process to one CPU\n");
            return 1;
        }
        std::printf("\n%s:\n", pinned ? "Pinned to one CPU" : "Unpinned");
        Lean_Peer controller(Controller_Octet, Lean_Peer::Role::Controller, 0);
        if (!controller.Ok() || !Link_Up(controller)) {
            std::fprintf(stderr, "no link to the peer (run inside unshare --net)\n");
            std::filesystem::remove_all(dir);
            return 1;
        }
        for (const int delay_ms : {0, 2}) {
            const size_t size = delay_ms == 0 ? at_once_size : late_size;
            const std::string path = Write_File(dir, "bench.nc", size);
            const Bytes content = Read_File(path);
            controller.Set_Delay_ms(delay_ms);
            const Measure transfer = Time_Transfer(controller, path, content);
            const size_t round_trips = (size + Chunk_Data_Max - 1) / Chunk_Data_Max;
            const Measure limit = Time_Ping_Pong(round_trips, delay_ms);
            all_ok = all_ok && transfer.Ok && limit.Ok;
            const double ratio = transfer.Megabytes_Per_Second / limit.Megabytes_Per_Second;
            const double cpu_ratio = transfer.Cpu_Share / limit.Cpu_Share;
            // The aims hold for the pinned runs, where CPU wake-ups do not decide the figures.
            if (pinned && delay_ms == 0) aims_met = aims_met && ratio >= At_Once_Ratio_Aim;
            if (pinned && delay_ms > 0)
                aims_met = aims_met && ratio >= Delayed_Ratio_Aim && cpu_ratio <= Delayed_Cpu_Aim;
            std::printf("Replies %s:\n", delay_ms == 0 ? "at once" : "2 ms late");
            std::printf("  transfer   %8.2f MB/s  %7.2f s  CPU %4.2f  %s\n",
                        transfer.Megabytes_Per_Second, transfer.Seconds, transfer.Cpu_Share,
                        transfer.Ok ? "arrived whole" : "FAILED");
            std::printf("  ping-pong  %8.2f MB/s  %7.2f s  CPU %4.2f\n", limit.Megabytes_Per_Second,
                        limit.Seconds, limit.Cpu_Share);
            std::printf("  ratio      %8.3f   transfer / ping-pong (CPU %.2f x)\n", ratio,
                        cpu_ratio);
            std::fflush(stdout);
        }
        Link_Down();
    }

    std::filesystem::remove_all(dir);
    if (!all_ok) return 1;
    if (!aims_met) {
        std::printf("\nAn aim was not met (pinned: at once >= %.2f; 2 ms late >= %.2f with CPU "
                    "<= %.1f x).\n",
                    At_Once_Ratio_Aim, Delayed_Ratio_Aim, Delayed_Cpu_Aim);
        return 3;
    }
    return 0;
}
