// How fast the NC file transfer runs against what the network allows.
//
// Sends a 20 MiB file through the real sending thread to the fake controller on loopback, and
// in the same run measures a plain UDP ping-pong of the same sizes (1438 bytes out, a 10-byte
// answer back, one in flight) as the limit. Both run twice: answered at once, and answered
// 2 ms late as a Wi-Fi LAN would. Prints the rates and the ratio of transfer to limit.
//
// A third figure, a plain client sending the same datagrams straight to a fake controller,
// shows the fake controller's own floor, so that the link's share of each round trip can be
// told from the fake's.
//
// Run inside a network namespace with only loopback up, from a Release build:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEK_BENCH=ON
//         -DORVEK_WINDOWS=OFF
//   cmake --build build-bench --target transfer_bench
//   unshare --net bash -c 'ip link set lo up; build-bench/bench/transfer_bench'
// An optional argument sets the file size in MiB (default 20).
//
// Exit status: 0 when every transfer arrived whole and the 2 ms ratio is at least 0.95; 1 when
// something failed; 3 when only the ratio fell short. The whole run gives up after 10 minutes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include "tests/support/fake_controller.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr int Controller_Octet = 201;
constexpr int Responder_Octet = 202;
constexpr int Floor_Controller_Octet = 203;
constexpr size_t Request_Bytes = 1438; // a full chunk datagram
constexpr size_t Answer_Bytes = 10;    // a chunk acknowledgement
constexpr int Phase_Limit_s = 240;
constexpr int Whole_Run_Limit_s = 600;
constexpr double Delayed_Ratio_Target = 0.95;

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

// The link as the program runs it: the receiving thread, the sending socket, and the fake
// controller that has answered the hello.
bool Link_Up(Fake_Controller& controller) {
    Reset_Link_State();
    Set_Short_Text(Settings.Destination_Folder_Name, "BENCH");
    Network.Controller_IP = controller.Address();
    UDP_Server_Thread = std::make_unique<UDP_Server_Thread_Class>();
    if (!UDP_Server_Thread->Start()) return false;
    if (!Wait_Until([] { return Network.Local_Port.load() != 0; }, 5000)) return false;
    {
        std::lock_guard<std::mutex> hold(Tx_Lock);
        UDP_Client = std::make_unique<platform::Udp_Socket>();
        UDP_Client->Aim(controller.Address(), Controller_Port);
    }
    Send_Request(Clear_Info::Yes, [] { return Fill_Info_Request(Network.Local_Port.load()); });
    if (!Wait_Until([] { return Status.State.load() == State_Info_Received; }, 5000)) return false;
    Status.State.store(State_Connected);
    return true;
}

void Link_Down(Fake_Controller& controller) {
    if (Send_NC_File_Thread) {
        Send_NC_File_Thread->Request_Stop();
        Send_NC_File_Thread->Wait();
        Send_NC_File_Thread.reset();
    }
    if (UDP_Server_Thread) {
        UDP_Server_Thread->Request_Stop();
        controller.Send_Raw({0}); // ends the receiver's wait at once
        UDP_Server_Thread->Wait();
        UDP_Server_Thread.reset();
    }
    std::lock_guard<std::mutex> hold(Tx_Lock);
    UDP_Client.reset();
}

Measure Time_Transfer(Fake_Controller& controller, const std::string& path, const Bytes& content,
                      int delay_ms) {
    Measure m;
    controller.Set_Reply_Delay_ms(delay_ms);
    controller.Clear_Requests();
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
    const auto file = controller.Last_File();
    m.Ok = ended && Status.State.load() == State_Sent && Status.Error_Code.load() == 0 &&
           file.Data == content && file.Name == "bench.nc" && file.Folder == "BENCH";
    if (ended && !m.Ok)
        std::fprintf(stderr, "transfer ended with state %d, code %d, %zu of %zu bytes\n",
                     Status.State.load(), Status.Error_Code.load(), file.Data.size(),
                     content.size());
    m.Megabytes_Per_Second = static_cast<double>(content.size()) / m.Seconds / 1e6;
    return m;
}

// As late as the fake controller answers: a timed sleep wakes a few tenths of a millisecond
// late, so the last stretch is spun, as the fake controller does.
void Wait_Precisely_Until(Clock::time_point due) {
    const auto spin = std::chrono::microseconds(400);
    if (Clock::now() < due - spin) std::this_thread::sleep_until(due - spin);
    while (Clock::now() < due)
        std::this_thread::yield();
}

int Bound_Socket(const std::string& address) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    timeval timeout{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

sockaddr_in Address_Of(int fd) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    return a;
}

// The limit: one thread sends a chunk-sized datagram and blocks for the answer, another answers
// each one, delay_ms after it arrived; plain blocking sockets, nothing else in the way.
Measure Time_Ping_Pong(size_t round_trips, int delay_ms) {
    Measure m;
    const int responder = Bound_Socket("127.0.0." + std::to_string(Responder_Octet));
    const int client = Bound_Socket("127.0.0.1");
    if (responder < 0 || client < 0) {
        std::fprintf(stderr, "ping-pong sockets could not be bound\n");
        if (responder >= 0) ::close(responder);
        if (client >= 0) ::close(client);
        return m;
    }
    const sockaddr_in responder_address = Address_Of(responder);
    std::atomic<bool> stop{false};
    std::thread answering([&] {
        Bytes in(2048);
        const Bytes answer(Answer_Bytes, 0xA5);
        while (!stop) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t got = ::recvfrom(responder, in.data(), in.size(), 0,
                                           reinterpret_cast<sockaddr*>(&from), &length);
            if (got <= 0) continue; // time-out: look at stop again
            if (delay_ms > 0)
                Wait_Precisely_Until(Clock::now() + std::chrono::milliseconds(delay_ms));
            ::sendto(responder, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                     length);
        }
    });

    Bytes out(Request_Bytes);
    std::mt19937 random(5);
    for (auto& b : out)
        b = static_cast<uint8_t>(random());
    Bytes in(2048);
    const double cpu_before = Cpu_Seconds();
    const auto start = Clock::now();
    bool ok = true;
    for (size_t i = 0; i < round_trips && ok; ++i) {
        ::sendto(client, out.data(), out.size(), 0,
                 reinterpret_cast<const sockaddr*>(&responder_address), sizeof responder_address);
        const ssize_t got = ::recv(client, in.data(), in.size(), 0);
        ok = got == static_cast<ssize_t>(Answer_Bytes);
        if (Seconds_Since(start) > Phase_Limit_s) ok = false;
    }
    m.Seconds = Seconds_Since(start);
    m.Cpu_Share = (Cpu_Seconds() - cpu_before) / m.Seconds;
    stop = true;
    answering.join();
    ::close(responder);
    ::close(client);
    if (!ok) std::fprintf(stderr, "ping-pong lost an answer or ran out of time\n");
    m.Ok = ok;
    m.Megabytes_Per_Second = static_cast<double>(round_trips * Chunk_Data_Max) / m.Seconds / 1e6;
    return m;
}

// The fake controller's own floor: a plain blocking client sends it the transfer's datagrams
// (the begin request, then chunk after chunk, one in flight) and takes its acknowledgements.
// What the transfer loses against this is the link's own cost per chunk.
Measure Time_Fake_Ping_Pong(const Bytes& content, int delay_ms) {
    Measure m;
    Fake_Controller controller(Floor_Controller_Octet);
    controller.Set_Reply_Delay_ms(delay_ms);
    const int client = Bound_Socket("127.0.0.1");
    if (!controller.Ok() || client < 0) {
        std::fprintf(stderr, "fake controller floor: sockets could not be bound\n");
        if (client >= 0) ::close(client);
        return m;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    inet_pton(AF_INET, controller.Address().c_str(), &to.sin_addr);
    to.sin_port = htons(Controller_Port);
    const auto put32 = [](Bytes& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    Bytes in(2048);
    const auto exchange = [&](Bytes request) {
        const uint16_t crc =
            CRC16_XModem(request.data(), 2, static_cast<int32_t>(request.size()) - 2);
        request[0] = static_cast<uint8_t>(crc & 0xFF);
        request[1] = static_cast<uint8_t>(crc >> 8);
        ::sendto(client, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
        return ::recv(client, in.data(), in.size(), 0) > 0;
    };
    Bytes hello(10, 0);
    hello[2] = 3;
    hello[4] = Cmd_Info;
    put32(hello, 5, ntohs(Address_Of(client).sin_port));
    Bytes begin(20, 0);
    begin[2] = 3;
    begin[4] = Cmd_File_Begin;
    put32(begin, 5, static_cast<uint32_t>(content.size()));
    begin[13] = 'f';
    bool ok = exchange(hello) && exchange(begin);

    const double cpu_before = Cpu_Seconds();
    const auto start = Clock::now();
    Bytes chunk(Request_Bytes, 0);
    chunk[2] = 3;
    chunk[4] = Cmd_File_Chunk;
    int32_t index = 0;
    for (size_t at = 0; ok && at < content.size(); at += Chunk_Data_Max, ++index) {
        const size_t c = std::min<size_t>(Chunk_Data_Max, content.size() - at);
        chunk.resize(static_cast<size_t>(Request_Length(static_cast<int32_t>(13 + c))));
        put32(chunk, 5, static_cast<uint32_t>(index));
        put32(chunk, 9, static_cast<uint32_t>(c));
        std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(at), c, chunk.begin() + 13);
        ok = exchange(chunk) && Seconds_Since(start) < Phase_Limit_s;
    }
    m.Seconds = Seconds_Since(start);
    m.Cpu_Share = (Cpu_Seconds() - cpu_before) / m.Seconds;
    ::close(client);
    m.Ok = ok && controller.Last_File(false).Complete;
    if (!m.Ok) std::fprintf(stderr, "fake controller floor: lost an answer or ran out of time\n");
    m.Megabytes_Per_Second = static_cast<double>(content.size()) / m.Seconds / 1e6;
    return m;
}

} // namespace

int main(int argc, char** argv) {
    const long mib = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20;
    if (mib < 1 || mib > 1024) {
        std::fprintf(stderr, "usage: %s [file size in MiB, 1 to 1024]\n", argv[0]);
        return 1;
    }
    // Bounded whatever happens on the network.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(Whole_Run_Limit_s));
        std::fprintf(stderr, "benchmark gave up after %d s\n", Whole_Run_Limit_s);
        std::_Exit(1);
    }).detach();

    const size_t size = static_cast<size_t>(mib) * 1024 * 1024;
    Bytes content(size);
    std::mt19937 random(20);
    for (auto& b : content)
        b = static_cast<uint8_t>(random());
    char dir_template[] = "/tmp/orvek-bench-XXXXXX";
    if (!::mkdtemp(dir_template)) return 1;
    const std::string dir = dir_template;
    const std::string path = dir + "/bench.nc";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()),
                  static_cast<std::streamsize>(content.size()));
    }

    Fake_Controller controller(Controller_Octet);
    if (!controller.Ok() || !Link_Up(controller)) {
        std::fprintf(stderr, "no link to the fake controller (run inside unshare --net)\n");
        std::filesystem::remove_all(dir);
        return 1;
    }

    const size_t round_trips = (size + Chunk_Data_Max - 1) / Chunk_Data_Max;
    std::printf("File of %ld MiB: %zu chunks of up to %d bytes, one in flight.\n", mib, round_trips,
                Chunk_Data_Max);
    std::printf("Rates in MB/s of file data (10^6 bytes; %d bytes per round trip for the "
                "ping-pong). CPU: process time over wall time.\n\n",
                Chunk_Data_Max);
    bool all_ok = true;
    double delayed_ratio = 0;
    for (const int delay_ms : {0, 2}) {
        const Measure transfer = Time_Transfer(controller, path, content, delay_ms);
        const Measure limit = Time_Ping_Pong(round_trips, delay_ms);
        const Measure floor = Time_Fake_Ping_Pong(content, delay_ms);
        all_ok = all_ok && transfer.Ok && limit.Ok && floor.Ok;
        const double ratio = transfer.Megabytes_Per_Second / limit.Megabytes_Per_Second;
        if (delay_ms > 0) delayed_ratio = ratio;
        std::printf("Replies %s:\n", delay_ms == 0 ? "at once" : "2 ms late");
        std::printf("  transfer   %8.2f MB/s  %7.2f s  CPU %4.2f  %s\n",
                    transfer.Megabytes_Per_Second, transfer.Seconds, transfer.Cpu_Share,
                    transfer.Ok ? "arrived whole" : "FAILED");
        std::printf("  ping-pong  %8.2f MB/s  %7.2f s  CPU %4.2f\n", limit.Megabytes_Per_Second,
                    limit.Seconds, limit.Cpu_Share);
        std::printf("  ratio      %8.3f   transfer / ping-pong\n", ratio);
        std::printf("  fake floor %8.2f MB/s  %7.2f s  CPU %4.2f  (plain client to the fake "
                    "controller)\n",
                    floor.Megabytes_Per_Second, floor.Seconds, floor.Cpu_Share);
        std::printf("  ratio      %8.3f   transfer / fake floor\n\n",
                    transfer.Megabytes_Per_Second / floor.Megabytes_Per_Second);
        std::fflush(stdout);
    }

    Link_Down(controller);
    std::filesystem::remove_all(dir);
    if (!all_ok) return 1;
    if (delayed_ratio < Delayed_Ratio_Target) {
        std::printf("The 2 ms ratio is below %.2f.\n", Delayed_Ratio_Target);
        return 3;
    }
    return 0;
}
