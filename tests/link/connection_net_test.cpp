// Connection start, watchdog, stop and disconnect, driven by hand against a fake controller on
// loopback.

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "link/connection.h"
#include "link/transfer.h"
#include "tests/link/link_net_fixture.h"

namespace {

using Connection_Test = Link_Net_Test;

// Descriptors on Linux, handles on Windows: sockets are among them on both.
int Open_File_Descriptors() {
#ifdef _WIN32
    // The Windows count covers every kernel handle of the process, not only sockets; -1 means the
    // count could not be taken.
    DWORD handles = 0;
    if (!GetProcessHandleCount(GetCurrentProcess(), &handles)) return -1;
    return static_cast<int>(handles);
#else
    // Counts the entries of /proc/self/fd, skipping "." and ".."; -1 when the directory cannot be
    // opened.
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    return count - 1; // the directory stream's own
#endif
}

// The two sockets; Windows also closes the receiving thread's handle, which POSIX has not.
#ifdef _WIN32
constexpr int Closed_At_Disconnect = 3;
#else
constexpr int Closed_At_Disconnect = 2;
#endif

// The exact sequence of view calls that Connect and a watchdog restart both produce; only the
// address line and the caption vary.
const std::vector<std::string> Connecting_Display(const std::string& ip, const std::string& name) {
    return {"Hide_Connected_Controls",
            "Show_Connecting_Status",
            "Set_Blink_Enabled 1",
            "Show_Connecting_File_Line " + ip,
            "Layout_Normal",
            "Set_Link_Tick_Enabled 1",
            "Set_Watchdog_Enabled 0",
            "Show_Progress 100",
            "Set_Machine_Name_Caption " + name};
}

// The address is only formed here: a link is never started towards these.
TEST(Controller_Address, OwnNetworkOrTheFourOctets) {
    struct Case {
        uint8_t my_network;
        uint8_t octets[4];
        const char* address;
    };
    const Case cases[] = {
        {1, {10, 0, 0, 7}, "192.168.4.1"},
        {1, {0, 0, 0, 0}, "192.168.4.1"},
        {2, {127, 0, 0, 5}, "192.168.4.1"},
        {0, {10, 0, 0, 7}, "10.0.0.7"},
        {0, {192, 168, 1, 20}, "192.168.1.20"},
        {0, {0, 0, 0, 0}, "0.0.0.0"},
        {0, {255, 255, 255, 255}, "255.255.255.255"},
    };
    // Settings is global, so it is saved before the cases and restored after them.
    const Settings_Structure saved = Settings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        Settings.My_Network = c.my_network;
        std::memcpy(Settings.IP_Octets, c.octets, 4);
        EXPECT_EQ(Controller_Address(), c.address);
    }
    Settings = saved;
}

TEST_F(Connection_Test, ConnectShowsTheConnectingDisplayAndAimsAFreshSocket) {
    struct Case {
        const char* machine_name;
        const char* caption;
    };
    // An empty machine name is shown as the caption "ORVEK"; a non-empty one is shown as it is.
    for (const Case c : {Case{"", "ORVEK"}, Case{"Mill 3", "Mill 3"}}) {
        SCOPED_TRACE(c.caption);
        Use_Controller(71);
        Set_Short_Text(Settings.Machine_Name, c.machine_name);
        view_.Clear();
        ASSERT_TRUE(Connect());
        EXPECT_EQ(Network.Controller_IP, "127.0.0.71");
        EXPECT_EQ(view_.Calls, Connecting_Display("127.0.0.71", c.caption));
        EXPECT_EQ(Link_State(), State_Connecting);
        EXPECT_TRUE(view_.Tick_Enabled);
        EXPECT_FALSE(view_.Watchdog_Enabled);
        EXPECT_EQ(view_.Tick_Interval, 200) << "the interval is left as it was";
        EXPECT_EQ(UDP_Server_Thread->Stack_Size(), 4u * 1024u * 1024u);

        // The new socket reaches the controller.
        Link_Tick();
        ASSERT_TRUE(Flush());
        EXPECT_EQ(Count(Cmd_Info), 1);
        // Stopped in each round so the second case starts with no receiving thread.
        Stop_Link_Threads();
    }
}

TEST_F(Connection_Test, WatchdogRestartsOnTheHundredAndFirstTickUnlessADatagramCame) {
    auto& controller = Use_Controller(72);
    ASSERT_TRUE(Reach_Connected());
    // With the controller silent and all pending datagrams drained, nothing re-arms the count but
    // what the test sends.
    controller.Set_Silent(true);
    ASSERT_TRUE(Drain()); // nothing more arrives unless the test sends it
    ASSERT_TRUE(view_.Watchdog_Enabled);
    ASSERT_EQ(Status.Watchdog_ms.load(), 10000);

    view_.Clear();
    // Each tick takes 100 ms off the count: 60 ticks bring 10000 to 4000, 100 ticks from 10000
    // bring it to 0, and only the next tick restarts.
    for (int tick = 0; tick < 60; ++tick)
        Watchdog_Tick();
    EXPECT_EQ(Status.Watchdog_ms.load(), 4000);

    // A datagram re-arms the count: a hundred more ticks go by without a restart.
    controller.Send_Raw(Fake_Controller::Build_Reply(Marker_Command, {0}));
    ASSERT_TRUE(Wait_Until([] { return Status.Watchdog_ms.load() == 10000; }));
    for (int tick = 0; tick < 100; ++tick)
        Watchdog_Tick();
    // At zero nothing happens yet: no view calls and the state stays connected.
    EXPECT_EQ(Status.Watchdog_ms.load(), 0);
    EXPECT_TRUE(view_.Calls.empty());
    EXPECT_EQ(Link_State(), State_Connected);

    // The restart repeats the connecting display and returns the state to connecting, but leaves
    // the receiving thread running.
    Watchdog_Tick();
    EXPECT_EQ(view_.Calls, Connecting_Display("127.0.0.72", "ORVEK"));
    EXPECT_EQ(Link_State(), State_Connecting);
    EXPECT_FALSE(view_.Watchdog_Enabled);
    EXPECT_TRUE(UDP_Server_Running.load()) << "the receiving thread keeps running";
}

TEST_F(Connection_Test, WatchdogWaitsWhileSendingAndRestartsOnTheTickAfter) {
    // No receiving thread: nothing re-arms the count behind the test's back.
    Use_Controller(73);
    // Start_Connection is called directly instead of Connect, so no receiving thread exists to
    // reset the count.
    Network.Controller_IP = controller_->Address();
    Start_Connection();
    Show_Connected_Controls();
    Status.State.store(State_Sending);
    Status.Watchdog_ms = 0;

    const platform::Udp_Socket* socket = UDP_Client.get();
    view_.Clear();
    // While sending, the watchdog leaves the link alone even at zero, for five ticks in a row.
    for (int tick = 0; tick < 5; ++tick)
        Watchdog_Tick();
    // A second Start_Connection during the transfer keeps the same socket object and makes no view
    // calls.
    Start_Connection();
    EXPECT_TRUE(view_.Calls.empty());
    EXPECT_EQ(Link_State(), State_Sending);
    EXPECT_TRUE(view_.Watchdog_Enabled);
    EXPECT_EQ(UDP_Client.get(), socket);
    ASSERT_TRUE(Flush()) << "the socket is still the one that was aimed";

    // The transfer ends; the next watchdog tick restarts the link.
    Status.State.store(State_Connected);
    // Once the state leaves sending, a single tick at zero is enough to restart.
    Watchdog_Tick();
    EXPECT_EQ(view_.Calls, Connecting_Display("127.0.0.73", "ORVEK"));
    EXPECT_EQ(Link_State(), State_Connecting);
}

TEST_F(Connection_Test, DisconnectWhileConnectingStopsTheReceiverAndSaves) {
    Fake_Controller::Model model;
    // Unanswered info requests keep the link in the connecting state.
    model.Answer_Info = false;
    Use_Controller(74, model);
    ASSERT_TRUE(Connect());
    Link_Tick();
    Link_Tick();
    // The window position is set on the fake view; Disconnect_Click copies it into Settings before
    // saving.
    view_.Left = 321;
    view_.Top = 654;
    Settings.Connected = 1;

    const int32_t interval = view_.Tick_Interval;
    view_.Clear();
    // The click is timed: 2500 ms leaves room over the one-second receive time-out the receiving
    // thread must run out before it stops.
    const auto start = std::chrono::steady_clock::now();
    Disconnect_Click();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(2500)) << "within the one-second receive time-out";

    EXPECT_EQ(UDP_Server_Thread, nullptr);
    EXPECT_EQ(Send_NC_File_Thread, nullptr);
    EXPECT_EQ(UDP_Client, nullptr);
    EXPECT_FALSE(UDP_Server_Running.load());
    // Only the two timers are switched off and the connection window is shown; the tick interval
    // and the link state are left as they were.
    EXPECT_EQ(view_.Calls,
              (std::vector<std::string>{"Set_Link_Tick_Enabled 0", "Set_Watchdog_Enabled 0",
                                        "Show_Connection_Window"}));
    EXPECT_EQ(view_.Tick_Interval, interval);
    EXPECT_EQ(Link_State(), State_Connecting) << "the state is left as it was";
    EXPECT_EQ(Settings.Connected, 0);
    EXPECT_EQ(Settings.Window_Left, 321);
    EXPECT_EQ(Settings.Window_Top, 654);
    // The settings file is written again, 4180 bytes long.
    EXPECT_EQ(std::filesystem::file_size(Path_Of(dir_ + "/" + Settings_File_Name)), 4180u);

    // A second click finds nothing to stop and repeats the rest.
    view_.Clear();
    Disconnect_Click();
    EXPECT_EQ(view_.Count("Show_Connection_Window"), 1);
}

// Chooses a file of the given size in the test's folder for the send button.
void Choose_File(const std::string& folder, size_t size) {
    const std::string path = folder + "/part.nc";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const std::vector<uint8_t> bytes(size, 'G');
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    NCFile.Chosen = true;
    NCFile.File_Name = "part.nc";
    NCFile.Base_Name = "part";
    Set_Path_Field(NCFile.Full_Path, path);
}

TEST_F(Connection_Test, DisconnectDuringATransferStopsBothThreadsPromptly) {
    Fake_Controller::Model model;
    model.Answer_File_Chunk = false; // the sending thread waits for an acknowledgement
    Use_Controller(78, model);
    ASSERT_TRUE(Reach_Connected());
    // Four full chunks, so the transfer cannot end before the disconnect.
    Choose_File(dir_, 4 * Chunk_Data_Max);
    Send_File_Click();
    // At least two chunk requests means the first one went out and was sent again for lack of an
    // acknowledgement.
    ASSERT_TRUE(controller_->Wait_For([&] { return Count(Cmd_File_Chunk) >= 2; }, 2000))
        << "the first chunk goes out and is sent again";

    const auto start = std::chrono::steady_clock::now();
    Disconnect_Click();
    // The disconnect must also stop a sending thread waiting for an acknowledgement, within the
    // same 2.5 s bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    EXPECT_EQ(Send_NC_File_Thread, nullptr);
    EXPECT_EQ(UDP_Server_Thread, nullptr);
    EXPECT_EQ(UDP_Client, nullptr);
}

TEST_F(Connection_Test, StopReleasesATransferThatEndedOnItsOwn) {
    Use_Controller(79);
    ASSERT_TRUE(Reach_Connected());
    // Two full chunks and a 5-byte tail: three chunks in all.
    Choose_File(dir_, 2 * Chunk_Data_Max + 5);
    Send_File_Click();
    // The sending thread reports Finished on its own; it is still held until Stop_Link_Threads
    // releases it.
    ASSERT_TRUE(Wait_Until([] { return Send_NC_File_Thread->Finished(); }));
    EXPECT_EQ(Link_State(), State_Sent);
    EXPECT_EQ(controller_->Last_File(false).Complete, true);

    Stop_Link_Threads();
    EXPECT_EQ(Send_NC_File_Thread, nullptr);
    EXPECT_EQ(UDP_Server_Thread, nullptr);
    Stop_Link_Threads(); // finds nothing left to stop
}

TEST_F(Connection_Test, FailedSaveEndsTheDisconnectWithTheLinkStopped) {
    Use_Controller(75);
    ASSERT_TRUE(Connect());
    // A folder that does not exist makes the save throw; by then the threads and the socket are
    // already released and both timers are off, but the connection window is not shown.
    Settings_Dir = dir_ + "/missing/";
    view_.Clear();
    EXPECT_THROW(Disconnect_Click(), Settings_Save_Error);
    EXPECT_EQ(UDP_Server_Thread, nullptr);
    EXPECT_EQ(UDP_Client, nullptr);
    EXPECT_FALSE(view_.Tick_Enabled);
    EXPECT_FALSE(view_.Watchdog_Enabled);
    EXPECT_EQ(view_.Count("Show_Connection_Window"), 0);

    // With the folder back, a second click completes the disconnect and shows the window.
    Settings_Dir = dir_ + "/";
    Disconnect_Click();
    EXPECT_EQ(view_.Count("Show_Connection_Window"), 1);
}

TEST_F(Connection_Test, ReconnectAfterDisconnectStartsAtOneWithTheIntervalTheTickHad) {
    Fake_Controller::Model model;
    model.Serial = 1234;
    // Unanswered tool name requests hold the link in the tool read, whose tick interval is 10 ms.
    model.Answer_Tool_Name = false;
    Use_Controller(76, model);
    ASSERT_TRUE(Reach_Connected());
    Get_Tools_Click();
    ASSERT_EQ(Link_State(), State_Reading_Tools);
    Disconnect_Click();
    // The disconnect leaves both the state and the 10 ms interval as they were.
    EXPECT_EQ(Link_State(), State_Reading_Tools);
    EXPECT_EQ(view_.Tick_Interval, 10);

    view_.Clear();
    Clear_Requests();
    controller_->Change([](Fake_Controller::Model& m) { m.Answer_Info = false; });
    ASSERT_TRUE(Connect());
    EXPECT_EQ(Link_State(), State_Connecting);
    // The local port is bound anew, starting again at First_Local_Port.
    EXPECT_EQ(Network.Local_Port.load(), First_Local_Port) << "the port was bound anew";
    Link_Tick();
    Link_Tick();
    // Connect does not reset the interval: two ticks at 10 ms send two info requests and no
    // interval call is made.
    EXPECT_EQ(view_.Count("Set_Link_Tick_Interval"), 0);
    EXPECT_EQ(view_.Tick_Interval, 10) << "the hellos go out at the tool read's interval";
    ASSERT_TRUE(Flush());
    EXPECT_EQ(Count(Cmd_Info), 2);

    controller_->Change([](Fake_Controller::Model& m) { m.Answer_Info = true; });
    // Only after the link is connected does the next tick set the interval back to 200 ms.
    ASSERT_TRUE(Tick_Until_State(State_Connected));
    Link_Tick();
    EXPECT_EQ(view_.Tick_Interval, 200);
}

TEST_F(Connection_Test, ReconnectionsLeaveAtMostOneSendingSocket) {
    Fake_Controller::Model model;
    model.Answer_Info = false;
    Use_Controller(77, model);
    ASSERT_TRUE(Connect());
    Link_Tick();
    // The baseline is taken once the link holds its sockets and the receiving thread.
    const int open = Open_File_Descriptors();
    // A count of 0 means this system does not report handles, so the test is skipped.
    if (open == 0) GTEST_SKIP() << "this system does not count the process's handles";
    ASSERT_GT(open, 0);

    // Thirty restarts, each forced by a zero count and followed by a tick; an unchanged handle
    // count means each restart closes the socket it replaces, and 31 info requests are the first
    // tick's plus one per restart.
    for (int restart = 0; restart < 30; ++restart) {
        Status.Watchdog_ms = 0;
        Watchdog_Tick();
        Link_Tick();
    }
    EXPECT_EQ(Open_File_Descriptors(), open);
    ASSERT_TRUE(Flush());
    EXPECT_EQ(Count(Cmd_Info), 31) << "every new socket reaches the controller";

    // Each disconnect must drop the count by Closed_At_Disconnect, and reconnecting with one tick
    // must bring it back to the baseline.
    for (int reconnect = 0; reconnect < 3; ++reconnect) {
        Disconnect_Click();
        EXPECT_EQ(Open_File_Descriptors(), open - Closed_At_Disconnect)
            << "the sending and the receiving socket, and on Windows the receiving thread";
        ASSERT_TRUE(Connect());
        Link_Tick();
        EXPECT_EQ(Open_File_Descriptors(), open);
    }
}

} // namespace
