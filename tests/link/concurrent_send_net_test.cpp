// The receiving thread's tool-name chain and another thread send through the one Tx and the one
// sending socket at the same time: every datagram must leave whole, with its own checksum.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "link/datagram.h"
#include "link/link_state.h"
#include "link/receiver.h"
#include "platform/udp_socket.h"
#include "tests/support/fake_controller.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Controller_N = 214;

// Whole milliseconds since start, truncated by duration_cast; every polling loop in the test uses
// it as its time-out bound.
long Ms_Since(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A byte pattern fixed by position alone, wrapping modulo 256 (0 gives 7, 1 gives 38, 9 gives 286,
// kept as 30), so the checker can recompute it later and spot any chunk byte another fill
// overwrote.
uint8_t Chunk_Byte(int i) {
    return static_cast<uint8_t>(i * 31 + 7);
}

TEST(Concurrent_Send, ChainRequestsAndAnotherThreadsRequestsLeaveWhole) {
    // Link state is global: it is reset here and again at the end so that no other test's sockets,
    // threads or status leak in or out.
    Reset_Link_State();
    Fake_Controller fake(Controller_N);
    ASSERT_TRUE(fake.Ok());
    fake.Change([](Fake_Controller::Model& m) {
        m.Serial = 6000;
        m.Software = "Lathe"; // 118 tools: a long chain
        m.Answer_File_Chunk = false;
    });
    Network.Controller_IP = fake.Address();
    // The receiving thread is started before the sending socket is aimed, so replies to the first
    // request have somewhere to land.
    UDP_Server_Thread = std::make_unique<UDP_Server_Thread_Class>();
    ASSERT_TRUE(UDP_Server_Thread->Start());
    {
        // The sending socket is swapped only while Tx_Lock is held, the same lock the fillers run
        // under, so the swap cannot fall in the middle of a send.
        std::lock_guard<std::mutex> hold(Tx_Lock);
        UDP_Client = std::make_unique<platform::Udp_Socket>();
        ASSERT_TRUE(UDP_Client->Aim(fake.Address(), Controller_Port));
    }
    auto start = Clock::now();
    // Waits up to 2 s for the receiving thread to report it is running before the first request
    // goes out.
    while (!UDP_Server_Running && Ms_Since(start) < 2000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Clear_Info::Yes clears Info_Received before the info request is sent, so the wait below sees
    // only this request's reply.
    Send_Request(Clear_Info::Yes, [] { return Fill_Info_Request(Network.Local_Port); });
    start = Clock::now();
    while (Status.State != State_Info_Received && Ms_Since(start) < 2000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // 118 tools confirms the controller answered with the Lathe model set above.
    ASSERT_EQ(Status.Tool_Count.load(), 118);
    // The state is set by hand instead of by the link tick, and the recorded requests are cleared,
    // so the checks at the end see only the concurrent phase's datagrams.
    Status.State = State_Connected;
    fake.Clear_Requests();

    std::vector<uint8_t> chunk(Chunk_Data_Max);
    for (int i = 0; i < Chunk_Data_Max; ++i)
        chunk[i] = Chunk_Byte(i);

    // Plays the UI thread and the sending thread: status polls and full chunks, as fast as the
    // controller takes them, plus the link tick's re-send of a tool request the network lost.
    std::atomic<bool> done{false};
    std::atomic<int> other_sent{0};
    std::thread other([&] {
        // last_index and last_progress stand in for the link tick's loss check: when Tool_Index
        // has not moved for 200 ms during the tool read, the current index is requested again.
        int32_t last_index = 0;
        auto last_progress = Clock::now();
        // Bounded to 3000 rounds so the thread ends even if done is never set; with a 200 µs sleep
        // per round that is at least 0.6 s of traffic.
        for (int i = 0; !done && i < 3000; ++i) {
            if (i % 2 == 0)
                Send_Request(Clear_Info::No, [] { return Fill_Status_Request(); });
            else
                Send_Request(Clear_Info::No,
                             [&] { return Fill_File_Chunk(i, chunk.data(), Chunk_Data_Max); });
            ++other_sent;
            const int32_t index = Status.Tool_Index;
            if (index != last_index) {
                last_index = index;
                last_progress = Clock::now();
            } else if (Status.State == State_Reading_Tools && Ms_Since(last_progress) > 200) {
                // The index is captured by value, so the request asks for the tool seen at the
                // check, even if the chain moves on meanwhile.
                Send_Request(Clear_Info::No, [=] { return Fill_Tool_Name_Request(index); });
                last_progress = Clock::now();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // A 5 ms head start makes the other thread's sends already overlap the first tool request of
    // the chain.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(Start_Tool_Read());
    start = Clock::now();
    while (Status.State != State_Tools_Read && Ms_Since(start) < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // done is set and the thread joined before any check, so nothing more is sent while the
    // requests are walked.
    done = true;
    other.join();
    EXPECT_EQ(Status.State.load(), State_Tools_Read);
    EXPECT_GT(other_sent.load(), 0);

    // Stopping the receiving thread ends the chain's sends before the fake's record is read.
    UDP_Server_Thread->Request_Stop();
    UDP_Server_Thread->Wait();
    UDP_Server_Thread.reset();

    // Indexed by tool number 1..Highest_Tool; slot 0 stays unused.
    std::vector<bool> asked(Highest_Tool + 1, false);
    for (const auto& r : fake.Requests()) {
        // A datagram torn by two fills sharing Tx would fail here: the checksum, the frame bytes 3
        // and 0, or the size of its command.
        ASSERT_TRUE(r.Checksum_Ok);
        ASSERT_GE(r.Bytes.size(), 5u);
        EXPECT_EQ(r.Bytes[2], 3);
        EXPECT_EQ(r.Bytes[3], 0);
        switch (r.Command()) {
        case Cmd_Status:
            EXPECT_EQ(r.Bytes.size(), 10u);
            break;
        case Cmd_Tool_Name:
            ASSERT_EQ(r.Bytes.size(), 10u);
            ASSERT_GE(r.Bytes[5], 1);
            ASSERT_LE(r.Bytes[5], Highest_Tool);
            asked[r.Bytes[5]] = true;
            break;
        case Cmd_File_Chunk: {
            ASSERT_EQ(r.Bytes.size(), 1438u);
            // A chunk carries its count as an int32 at byte 9 and its data from byte 13, so 1422
            // data bytes make 1438 in all.
            EXPECT_EQ(Read_Int32(r.Bytes.data(), 9), Chunk_Data_Max);
            bool intact = true;
            for (int i = 0; i < Chunk_Data_Max; ++i)
                intact &= r.Bytes[13 + i] == Chunk_Byte(i);
            EXPECT_TRUE(intact);
            break;
        }
        default:
            ADD_FAILURE() << "unexpected command " << int(r.Command());
        }
    }
    // Each tool number must have been asked at least once, by the chain or by a re-send.
    for (int t = 1; t <= Highest_Tool; ++t)
        EXPECT_TRUE(asked[t]) << t;
    {
        std::lock_guard<std::mutex> hold(Status_Lock);
        // The names are read under Status_Lock, as the receiving thread writes them; the fake
        // names tool t "T" followed by t.
        for (int t = 1; t <= 118; ++t)
            EXPECT_EQ(Tools_Data[t].Tool_Name, "T" + std::to_string(t));
    }
    Reset_Link_State();
}

} // namespace
