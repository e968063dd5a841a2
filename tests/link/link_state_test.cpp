#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "link/link_state.h"
#include "link/receiver.h"
#include "tests/support/fake_controller.h"

namespace {

using Clock = std::chrono::steady_clock;

long Ms_Since(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

TEST(Link_State, ResetPutsEveryItemBackToItsStartValue) {
    Status.State = State_Sending;
    Status.Watchdog_ms = 500;
    Status.Is_K3 = true;
    Status.Serial = 9;
    Status.Core_Version = 2.5f;
    Status.Shown_Machine_State = 255;
    Status.Machine_State = 2;
    Status.Alarm_Code = 3;
    Status.Shown_Progress = 255;
    Status.Progress = 50;
    Status.Tool_Change = true;
    Status.Tool_Change_Shown = true;
    Status.Shown_Job_Time = 4;
    Status.Job_Time_s = 5;
    Status.Shown_Jobs = 255;
    Status.Jobs = 6;
    Status.Error_Code = 3;
    Status.Tool_Count = 118;
    Status.Tool_Index = 7;
    Status.Tool_Retry_ms = 8;
    Status.Software = "Router";
    Status.Job_Name = "job";
    Network.Controller_IP = "127.0.0.9";
    Network.Local_Port = 11000;
    NCFile.Chosen = true;
    NCFile.File_Name = "a.nc";
    NCFile.Base_Name = "a";
    NCFile.Full_Path.fill('x');
    for (auto& tool : Tools_Data)
        tool.Tool_Name = "-";
    Transfer_Start = 1.5;
    Transfer_Total_Bytes = 1;
    Transfer_Sent_Bytes = 2;
    Transfer_Percent = 3;
    Transfer_Percent_Shown = 4;
    Seconds_Since_Sent = 5;
    Info_Received = true;
    UDP_Server_Running = true;
    Tx.fill(1);
    Rx.fill(2);
    UDP_Client = std::make_unique<platform::Udp_Socket>();
    Tools_Shown_Count = 32;
    Tools_Rows = 10;

    Reset_Link_State();

    EXPECT_EQ(Status.State.load(), State_Idle);
    EXPECT_EQ(Status.Watchdog_ms.load(), 0);
    EXPECT_FALSE(Status.Is_K3.load());
    EXPECT_EQ(Status.Serial.load(), 0);
    EXPECT_EQ(Status.Core_Version.load(), 0.0f);
    EXPECT_EQ(Status.Shown_Machine_State.load(), 0);
    EXPECT_EQ(Status.Machine_State.load(), 0);
    EXPECT_EQ(Status.Alarm_Code.load(), No_Alarm);
    EXPECT_EQ(Status.Shown_Progress.load(), 0);
    EXPECT_EQ(Status.Progress.load(), 0);
    EXPECT_FALSE(Status.Tool_Change.load());
    EXPECT_FALSE(Status.Tool_Change_Shown.load());
    EXPECT_EQ(Status.Shown_Job_Time.load(), 0);
    EXPECT_EQ(Status.Job_Time_s.load(), 0);
    EXPECT_EQ(Status.Shown_Jobs.load(), 0);
    EXPECT_EQ(Status.Jobs.load(), 0);
    EXPECT_EQ(Status.Error_Code.load(), 0);
    EXPECT_EQ(Status.Tool_Count.load(), 0);
    EXPECT_EQ(Status.Tool_Index.load(), 0);
    EXPECT_EQ(Status.Tool_Retry_ms.load(), 0);
    EXPECT_EQ(Status.Software, "");
    EXPECT_EQ(Status.Job_Name, "");
    EXPECT_EQ(Network.Controller_IP, "");
    EXPECT_EQ(Network.Local_Port.load(), 0);
    EXPECT_FALSE(NCFile.Chosen);
    EXPECT_EQ(NCFile.File_Name, "");
    EXPECT_EQ(NCFile.Base_Name, "");
    EXPECT_EQ(Path_Field_Text(NCFile.Full_Path), "");
    EXPECT_EQ(NCFile.Full_Path[Path_Field_Size - 1], 0);
    for (const auto& tool : Tools_Data)
        EXPECT_EQ(tool.Tool_Name, "");
    EXPECT_EQ(Transfer_Start.load(), 0.0);
    EXPECT_EQ(Transfer_Total_Bytes.load(), 0);
    EXPECT_EQ(Transfer_Sent_Bytes.load(), 0);
    EXPECT_EQ(Transfer_Percent.load(), 0);
    EXPECT_EQ(Transfer_Percent_Shown, 0);
    EXPECT_EQ(Seconds_Since_Sent.load(), 0);
    EXPECT_FALSE(Info_Received.load());
    EXPECT_FALSE(UDP_Server_Running.load());
    EXPECT_TRUE(std::all_of(Tx.begin(), Tx.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(Rx.begin(), Rx.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(UDP_Client, nullptr);
    EXPECT_EQ(Tools_Shown_Count, 0);
    EXPECT_EQ(Tools_Rows, 0);
}

TEST(Path_Field, StoresAtMost4094BytesAndReadsToTheFirstNul) {
    std::array<char, Path_Field_Size> field{};
    field.fill('?');
    EXPECT_TRUE(Set_Path_Field(field, "/home/op/part.nc"));
    EXPECT_EQ(Path_Field_Text(field), "/home/op/part.nc");
    EXPECT_TRUE(std::all_of(field.begin() + 16, field.end(), [](char c) { return c == 0; }));

    const std::string longest(4094, 'p');
    EXPECT_TRUE(Set_Path_Field(field, longest));
    EXPECT_EQ(Path_Field_Text(field), longest);
    EXPECT_EQ(field[4094], 0);

    EXPECT_FALSE(Set_Path_Field(field, longest + "qr"));
    EXPECT_EQ(Path_Field_Text(field), longest);
    EXPECT_EQ(field[4094], 0);

    // A field without any NUL (as a corrupted copy could be) is read to its end, not past it.
    field.fill('z');
    EXPECT_EQ(Path_Field_Text(field), std::string(Path_Field_Size, 'z'));
}

TEST(Link_Signal, WakesAWaiterAtOnceAndTimesOutOtherwise) {
    Link_Signal signal;
    const uint32_t seen = signal.Generation();

    auto start = Clock::now();
    EXPECT_EQ(signal.Wait(seen, 50), seen);
    EXPECT_GE(Ms_Since(start), 45);

    std::atomic<bool> woken{false};
    std::thread waiter([&] {
        signal.Wait(seen, 5000);
        woken = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    start = Clock::now();
    signal.Notify();
    waiter.join();
    EXPECT_TRUE(woken.load());
    EXPECT_LT(Ms_Since(start), 2000);

    // A notify that came after the caller read the generation is not missed.
    start = Clock::now();
    EXPECT_NE(signal.Wait(seen, 5000), seen);
    EXPECT_LT(Ms_Since(start), 100);
}

// The UI thread copies Job_Name under Status_Lock while the receiving thread stores replies:
// every copy is one whole name, never a mixture.
TEST(Link_State, JobNameCopiesAreWholeWhileRepliesArrive) {
    Reset_Link_State();
    std::vector<std::vector<uint8_t>> replies;
    for (const std::string& name : {std::string(33, 'a'), std::string("b")}) {
        std::vector<uint8_t> payload(45, 0);
        std::memcpy(&payload[12], name.data(), name.size());
        replies.push_back(Fake_Controller::Build_Reply(1, payload));
    }
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        for (int i = 0; i < 20000; ++i) {
            const auto& d = replies[i % 2];
            Accept_Datagram(d.data(), static_cast<int32_t>(d.size()));
        }
        done = true;
    });
    int copies = 0;
    while (!done) {
        std::string copy;
        {
            std::lock_guard<std::mutex> hold(Status_Lock);
            copy = Status.Job_Name;
        }
        ASSERT_TRUE(copy.empty() || copy == std::string(33, 'a') || copy == "b") << copy;
        ++copies;
    }
    receiver.join();
    EXPECT_GT(copies, 0);
    Reset_Link_State();
}

} // namespace
