// The receiving thread on its real socket, against the fake controller on 127.0.0.213.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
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

// Handed to the fake and, plus 3, to Set_Reply_From, so that the fake answers from a neighbouring
// loopback address whose replies the receiver must drop.
constexpr int Controller_N = 213;
// A loopback address that is not the fake's, for a well-formed reply that must still be dropped.
constexpr const char* Stranger_Address = "127.0.0.215";

// Whole milliseconds on the steady clock, truncated by duration_cast.
long Ms_Since(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Waits until pred() holds, waking whenever the link accepts a datagram.
bool Wait_Until(const std::function<bool()>& pred, int timeout_ms = 3000) {
    // The timeout is tested only after pred, so a condition that turns true just at the deadline
    // still counts as met.
    const auto start = Clock::now();
    for (;;) {
        // The generation is read before pred is tested: a datagram accepted between the test and
        // the wait bumps it, and Wait then returns at once instead of sleeping through the change.
        const uint32_t seen = Link_Event.Generation();
        if (pred()) return true;
        if (Ms_Since(start) > timeout_ms) return false;
        // The 20 ms bound makes the loop test pred and the timeout again even when no datagram
        // arrives.
        Link_Event.Wait(seen, 20);
    }
}

std::string Tool_Name(int t) {
    // Tools_Data is written by the receiving thread, so the name is copied out under Status_Lock.
    std::lock_guard<std::mutex> hold(Status_Lock);
    return Tools_Data[t].Tool_Name;
}

// Holds the given receiving ports, as other programs would.
std::vector<std::unique_ptr<platform::Udp_Socket>> Take_Ports(int first, int last) {
    std::vector<std::unique_ptr<platform::Udp_Socket>> taken;
    for (int port = first; port <= last; ++port) {
        // A failed bind is only an EXPECT, so the remaining ports are still taken; the sockets
        // hold their ports until the returned vector is destroyed.
        taken.push_back(std::make_unique<platform::Udp_Socket>());
        EXPECT_TRUE(taken.back()->Bind("0.0.0.0", static_cast<uint16_t>(port))) << port;
    }
    return taken;
}

class Receiver_Net_Test : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test starts from the reset link state with the controller address aimed at this
        // test's fake.
        Reset_Link_State();
        ASSERT_TRUE(fake_.Ok());
        Network.Controller_IP = fake_.Address();
    }

    void TearDown() override {
        // The thread is stopped before the state is reset, so it cannot write into the freshly
        // reset state.
        Stop_Receiver();
        Reset_Link_State();
    }

    void Start_Receiver() {
        UDP_Server_Thread = std::make_unique<UDP_Server_Thread_Class>();
        ASSERT_TRUE(UDP_Server_Thread->Start());
        // Tests read Network.Local_Port and send to it, so they must wait until the thread reports
        // running.
        ASSERT_TRUE(Wait_Until([] { return UDP_Server_Running.load(); }));
    }

    void Stop_Receiver() {
        // A no-op when no receiver was started, which lets TearDown serve tests that never start
        // one.
        if (!UDP_Server_Thread) return;
        UDP_Server_Thread->Request_Stop();
        UDP_Server_Thread->Wait();
        // Destroyed only after Wait has returned, so the object never goes away while its thread
        // still runs.
        UDP_Server_Thread.reset();
    }

    // The receiving thread and a sending socket aimed at the fake, as a connection start makes.
    void Start_Link() {
        ASSERT_NO_FATAL_FAILURE(Start_Receiver());
        std::lock_guard<std::mutex> hold(Tx_Lock);
        UDP_Client = std::make_unique<platform::Udp_Socket>();
        ASSERT_TRUE(UDP_Client->Aim(fake_.Address(), Controller_Port));
    }

    // Sends a request that clears Info_Received and waits for the reply it brings.
    template <typename Fill> bool Ask(Fill&& fill) {
        // Clear_Info::Yes clears Info_Received, so a true seen afterwards comes from a datagram
        // accepted after this request.
        Send_Request(Clear_Info::Yes, std::forward<Fill>(fill));
        return Wait_Until([] { return Info_Received.load(); });
    }

    // Aimed at Network.Local_Port, so it needs a running receiver to reach anything.
    void Send_Raw(const std::vector<uint8_t>& d) { fake_.Send_Raw(d, Network.Local_Port); }

    Fake_Controller fake_{Controller_N};
};

// --- Port search and lifetime -----------------------------------------------------------

TEST_F(Receiver_Net_Test, TakenPortIsSkippedAndTheNextOneAnnounced) {
    // Held for the whole test, so the receiver's search must move on to 11001.
    const auto taken = Take_Ports(11000, 11000);
    ASSERT_NO_FATAL_FAILURE(Start_Link());
    EXPECT_EQ(Network.Local_Port.load(), 11001);
    ASSERT_TRUE(Ask([] { return Fill_Info_Request(Network.Local_Port); }));
    EXPECT_EQ(fake_.Announced_Port(), 11001);
    EXPECT_EQ(Status.State.load(), State_Info_Received);
}

TEST_F(Receiver_Net_Test, NoFreePortEndsTheThreadAndLeavesItsFlags) {
    const auto taken = Take_Ports(11000, 11050);
    struct Case {
        bool running;
        int32_t port;
    };
    // Both cases set flags that a failed start must leave untouched: not running with port 0, and
    // running with 11007.
    for (const Case c : {Case{false, 0}, Case{true, 11007}}) {
        SCOPED_TRACE(c.port);
        UDP_Server_Running = c.running;
        Network.Local_Port = c.port;
        UDP_Server_Thread = std::make_unique<UDP_Server_Thread_Class>();
        ASSERT_TRUE(UDP_Server_Thread->Start());
        UDP_Server_Thread->Wait();
        EXPECT_TRUE(UDP_Server_Thread->Finished());
        EXPECT_EQ(UDP_Server_Running.load(), c.running);
        EXPECT_EQ(Network.Local_Port.load(), c.port);
        UDP_Server_Thread.reset();
        // The attempt on 11051 ended the search and did not keep the port.
        platform::Udp_Socket after;
        // Binding 11051 afterwards shows that the failed attempt did not keep that port.
        EXPECT_TRUE(after.Bind("0.0.0.0", 11051));
    }
}

TEST_F(Receiver_Net_Test, StopEndsTheThreadWithinAboutASecond) {
    ASSERT_NO_FATAL_FAILURE(Start_Receiver());
    EXPECT_EQ(Network.Local_Port.load(), 11000);
    // The stop request must arrive while the thread is blocked in its receive wait; ending within
    // 1500 ms shows that wait is bounded.
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // inside its receive wait
    const auto start = Clock::now();
    UDP_Server_Thread->Request_Stop();
    while (!UDP_Server_Thread->Finished() && Ms_Since(start) < 3000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(UDP_Server_Thread->Finished());
    EXPECT_LT(Ms_Since(start), 1500);
    EXPECT_FALSE(UDP_Server_Running.load());
    EXPECT_EQ(Network.Local_Port.load(), 11000); // kept after the end
    Stop_Receiver();
    platform::Udp_Socket again; // the socket was closed
    // Binding 11000 again shows that the thread closed its socket.
    EXPECT_TRUE(again.Bind("0.0.0.0", 11000));
}

// --- Acceptance on the socket -----------------------------------------------------------

TEST_F(Receiver_Net_Test, StrangersShortAndBadlyCheckedDatagramsAreDropped) {
    ASSERT_NO_FATAL_FAILURE(Start_Receiver());
    Status.Watchdog_ms = 1234;
    Status.State = State_Connecting;
    // The payload starts with 0x10, 0x27, read little-endian as 0x2710 = 10000, the serial
    // expected once the reply is accepted.
    const auto info = Fake_Controller::Build_Reply(2, {0x10, 0x27, 0, 0, 0, 0, 0x80, 0x3F});

    // A valid reply from another loopback address.
    platform::Udp_Socket stranger;
    // Port 0 lets the system choose the stranger's port; only its source address matters.
    ASSERT_TRUE(stranger.Bind(Stranger_Address, 0));
    ASSERT_EQ(stranger.Send_To(info.data(), info.size(), "127.0.0.1",
                               static_cast<uint16_t>(Network.Local_Port.load())),
              static_cast<int>(info.size()));
    // From the controller: empty, four bytes, a wrong checksum.
    Send_Raw({});
    Send_Raw({0xC3, 0x31, 3, 0});
    auto spoiled = info;
    // Flipping one bit of byte 6 is enough to break the checksum.
    spoiled[6] ^= 1;
    Send_Raw(spoiled);

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(Info_Received.load());
    // The watchdog, state and serial stay untouched, so none of the four datagrams got past the
    // receiver's checks.
    EXPECT_EQ(Status.Watchdog_ms.load(), 1234);
    EXPECT_EQ(Status.State.load(), State_Connecting);
    EXPECT_EQ(Status.Serial.load(), 0);

    // The loop goes on: the same reply from the controller is taken.
    Send_Raw(info);
    ASSERT_TRUE(Wait_Until([] { return Info_Received.load(); }));
    EXPECT_EQ(Status.Serial.load(), 10000);
    EXPECT_EQ(Status.State.load(), State_Info_Received);
    // One accepted info reply sets the serial, moves the state to Info_Received and re-arms the
    // watchdog to 10000.
    EXPECT_EQ(Status.Watchdog_ms.load(), 10000);
}

TEST_F(Receiver_Net_Test, ReplyFromAnotherAddressOfTheFakeIsDropped) {
    ASSERT_NO_FATAL_FAILURE(Start_Link());
    fake_.Set_Reply_From(Controller_N + 3);
    Send_Request(Clear_Info::Yes, [] { return Fill_Info_Request(Network.Local_Port); });
    // The request reaches the fake and is counted; only the reply, which comes from the other
    // address, is dropped.
    ASSERT_TRUE(fake_.Wait_For([&] { return fake_.Count_Requests(Cmd_Info) == 1; }, 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(Info_Received.load());
    EXPECT_EQ(Status.State.load(), State_Idle);

    // 0 makes the fake answer from its own address again.
    fake_.Set_Reply_From(0);
    ASSERT_TRUE(Ask([] { return Fill_Info_Request(Network.Local_Port); }));
    EXPECT_EQ(Status.State.load(), State_Info_Received);
}

TEST_F(Receiver_Net_Test, LargestDatagramIsCheckedWholeAndStoredCut) {
    ASSERT_NO_FATAL_FAILURE(Start_Receiver());
    // 65502 payload bytes plus the 5 header bytes give 65507, the largest UDP payload over IPv4.
    std::vector<uint8_t> payload(65502);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i * 13 + 1);
    const auto largest = Fake_Controller::Build_Reply(42, payload);
    ASSERT_EQ(largest.size(), 65507u);
    Send_Raw(largest);
    ASSERT_TRUE(Wait_Until([] { return Info_Received.load(); }));
    {
        std::lock_guard<std::mutex> hold(Status_Lock);
        // std::equal runs over Rx's length only, so this checks the stored prefix of the datagram.
        EXPECT_TRUE(std::equal(Rx.begin(), Rx.end(), largest.begin()));
    }

    // A wrong byte far past what Rx holds still makes the checksum fail.
    Info_Received = false;
    auto spoiled = Fake_Controller::Build_Reply(43, std::vector<uint8_t>(3000, 7));
    spoiled[2990] ^= 1;
    Send_Raw(spoiled);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(Info_Received.load());
    std::lock_guard<std::mutex> hold(Status_Lock);
    // The spoiled reply stored nothing: Rx still holds the first reply, whose byte 4 is its
    // command, 42.
    EXPECT_EQ(Rx[4], 42);
}

// --- Decoding the fake controller's replies ---------------------------------------------

TEST_F(Receiver_Net_Test, EveryReplyTypeIsDecodedIntoItsFields) {
    fake_.Change([](Fake_Controller::Model& m) {
        m.Serial = 5001;
        m.Core_Version = 3.5f;
        // The 31-byte name is cut to 29, while the 33-byte job name below is kept whole.
        m.Software = std::string(31, 'L'); // cut to the 29-byte window
        m.Progress = 42;
        m.Machine_State = 2;
        m.Alarm_Code = 5;
        m.Jobs = 17;
        m.Tool_Change = true;
        m.Job_Time_s = 3600;
        m.Job_Name = std::string(33, 'N');
    });
    ASSERT_NO_FATAL_FAILURE(Start_Link());

    ASSERT_TRUE(Ask([] { return Fill_Info_Request(Network.Local_Port); }));
    EXPECT_EQ(Status.State.load(), State_Info_Received);
    EXPECT_EQ(Status.Serial.load(), 5001);
    EXPECT_FLOAT_EQ(Status.Core_Version.load(), 3.5f);
    EXPECT_TRUE(Status.Is_K3.load());
    EXPECT_EQ(Status.Tool_Count.load(), 100); // "LLL..." sorts after "Lathe"
    {
        std::lock_guard<std::mutex> hold(Status_Lock);
        EXPECT_EQ(Status.Software, std::string(29, 'L'));
    }

    // Set by hand so that the clock reply has a Set_Clock state to move on to Connected; the same
    // is done for Reset_Jobs below.
    Status.State = State_Set_Clock;
    ASSERT_TRUE(Ask([] { return Fill_Set_Clock_Request(10, 20, 30, 1, 2, 2024); }));
    EXPECT_EQ(Status.State.load(), State_Connected);

    ASSERT_TRUE(Ask([] { return Fill_Status_Request(); }));
    EXPECT_EQ(Status.Progress.load(), 42);
    EXPECT_EQ(Status.Machine_State.load(), 2);
    EXPECT_EQ(Status.Alarm_Code.load(), 5);
    EXPECT_EQ(Status.Jobs.load(), 17);
    EXPECT_TRUE(Status.Tool_Change.load());
    EXPECT_EQ(Status.Job_Time_s.load(), 3600);
    {
        std::lock_guard<std::mutex> hold(Status_Lock);
        EXPECT_EQ(Status.Job_Name, std::string(33, 'N'));
    }

    Status.State = State_Reset_Jobs;
    ASSERT_TRUE(Ask([] { return Fill_Reset_Jobs_Request(); }));
    EXPECT_EQ(Status.State.load(), State_Connected);
    // A fresh status poll reads the job count that the reset cleared.
    ASSERT_TRUE(Ask([] { return Fill_Status_Request(); }));
    EXPECT_EQ(Status.Jobs.load(), 0);
}

// --- Tool-name chain --------------------------------------------------------------------

TEST_F(Receiver_Net_Test, ThirtyTwoToolReadEndsInState10EvenWithEveryReplyTwice) {
    fake_.Change([](Fake_Controller::Model& m) {
        m.Serial = 4999;
        // Names go up to tool 118, so any request or store past the 32-tool count would show as
        // tool 33's name.
        for (int t = 1; t <= 118; ++t)
            m.Tool_Names[t] = "Tool #" + std::to_string(t);
    });
    ASSERT_NO_FATAL_FAILURE(Start_Link());
    ASSERT_TRUE(Ask([] { return Fill_Info_Request(Network.Local_Port); }));
    // Serial 4999 gives a 32-tool controller.
    ASSERT_EQ(Status.Tool_Count.load(), 32);
    Status.State = State_Connected;
    {
        std::lock_guard<std::mutex> hold(Status_Lock);
        for (int t = 1; t <= Highest_Tool; ++t)
            Tools_Data[t].Tool_Name = "-";
    }

    fake_.Clear_Requests();
    // Every reply arrives twice; the exact list 1..32 below shows that a duplicate neither skips a
    // tool nor asks for one again.
    fake_.Set_Duplicate_Replies_Percent(100);
    ASSERT_TRUE(Start_Tool_Read());
    ASSERT_TRUE(Wait_Until([] { return Status.State.load() == State_Tools_Read; }, 5000));
    // Let the second copy of the last reply arrive too: it must not send anything.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    std::vector<int> asked;
    for (const auto& r : fake_.Requests())
        if (r.Command() == Cmd_Tool_Name) asked.push_back(r.Bytes[5]);
    std::vector<int> expected;
    for (int t = 1; t <= 32; ++t)
        expected.push_back(t);
    EXPECT_EQ(asked, expected);
    for (int t = 1; t <= 32; ++t)
        EXPECT_EQ(Tool_Name(t), "Tool #" + std::to_string(t));
    EXPECT_EQ(Tool_Name(33), "-");
    EXPECT_EQ(Status.State.load(), State_Tools_Read);
}

TEST_F(Receiver_Net_Test, ToolNameReplyOutsideAReadStoresAndSendsNothing) {
    ASSERT_NO_FATAL_FAILURE(Start_Link());
    // Connected, not Reading_Tools, so a reply whose number 3 equals Tool_Index must still be
    // ignored.
    Status.State = State_Connected;
    Status.Tool_Index = 3;
    Status.Tool_Count = 32;
    std::vector<uint8_t> payload(34, 0);
    payload[0] = 3;
    payload[1] = 'x';
    Send_Raw(Fake_Controller::Build_Reply(8, payload));
    // Info_Received still turns true, showing the datagram itself was accepted.
    ASSERT_TRUE(Wait_Until([] { return Info_Received.load(); }));
    // Gives any wrongly sent follow-up request time to reach the fake before it is counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Tool_Name(3), "");
    EXPECT_EQ(fake_.Count_Requests(Cmd_Tool_Name), 0);
    EXPECT_EQ(Status.State.load(), State_Connected);
}

} // namespace
