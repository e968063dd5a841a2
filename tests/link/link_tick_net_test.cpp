// The link tick and the clicks that move the link state, driven by hand against a fake
// controller on loopback.

#include <array>
#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

#include "link/link_tick.h"
#include "platform/clock.h"
#include "platform/udp_socket.h"
#include "tests/link/link_net_fixture.h"
#include "tests/support/fixed_local_clock.h"

namespace {

using Link_Tick_Test = Link_Net_Test;

int32_t Int32_At(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | bytes.at(offset + i);
    return static_cast<int32_t>(v);
}

std::vector<uint8_t> Info_Reply(int32_t serial) {
    std::vector<uint8_t> payload(37, 0); // bytes 5 to 41
    for (int i = 0; i < 4; ++i)
        payload[i] = static_cast<uint8_t>(serial >> (8 * i));
    const char software[] = "Mill";
    std::memcpy(&payload[8], software, sizeof software - 1);
    return Fake_Controller::Build_Reply(Cmd_Info, payload);
}

TEST_F(Link_Tick_Test, ConnectingRoadGreetsShowsSetsClockAndPolls) {
    // The receiving thread finds 11000 taken, so the hello must announce the port it did bind.
    platform::Udp_Socket occupier;
    ASSERT_TRUE(occupier.Bind("0.0.0.0", First_Local_Port));

    Fake_Controller::Model model;
    model.Answer_Info = false;
    model.Answer_Clock = false;
    auto& controller = Use_Controller(61, model);
    ASSERT_TRUE(Connect());
    ASSERT_EQ(Network.Local_Port.load(), First_Local_Port + 1);

    view_.Clear();
    for (int tick = 1; tick <= 3; ++tick) {
        Link_Tick();
        ASSERT_TRUE(Flush());
        EXPECT_EQ(Count(Cmd_Info), tick);
    }
    for (const auto& request : Requests_Of(Cmd_Info)) {
        ASSERT_EQ(request.size(), 10u);
        EXPECT_EQ(Int32_At(request, 5), First_Local_Port + 1);
    }
    EXPECT_EQ(Link_State(), State_Connecting);
    EXPECT_TRUE(view_.Calls.empty()) << "a connecting tick draws nothing";
    EXPECT_EQ(Status.Shown_Machine_State.load(), 255);
    EXPECT_EQ(Status.Shown_Progress.load(), 255);
    EXPECT_EQ(Status.Shown_Jobs.load(), 255);

    // The answer comes between two ticks, so that the next tick is the one that finds it.
    controller.Send_Raw(Info_Reply(7000)); // a K3 "Mill": 100 tools
    ASSERT_TRUE(Wait_State(State_Info_Received));
    ASSERT_TRUE(Drain());

    Clear_Requests();
    view_.Clear();
    Status.Watchdog_ms = 0;
    {
        // The computer's clock reads 10:30:05 UTC on 31 December 2026: in Kiritimati it is
        // already 00:30:05 on 1 January 2027.
        using namespace std::chrono;
        Fixed_Local_Clock local(Kiritimati, Utc_ms(2026y / 12 / 31, 10, 30, 5));
        ASSERT_TRUE(local.Zone_Known()) << "no such time zone on this system";
        Link_Tick();
    }
    EXPECT_EQ(view_.Calls, (std::vector<std::string>{"Show_Controller_Info", "Set_Tools_Thumb 100",
                                                     "Show_Connected_Controls_View",
                                                     "Set_Watchdog_Enabled 1", "Apply_Layout"}));
    EXPECT_EQ(Tools_Shown_Count, 100);
    EXPECT_EQ(Status.Watchdog_ms.load(), 10000);
    EXPECT_EQ(Link_State(), State_Set_Clock);
    ASSERT_TRUE(Flush());
    ASSERT_EQ(Count(Cmd_Set_Clock), 1);

    const auto clock = Requests_Of(Cmd_Set_Clock).at(0);
    ASSERT_EQ(clock.size(), 14u);
    // Hour, minute, second, day, month, year - 2000.
    EXPECT_EQ(std::vector<uint8_t>(clock.begin() + 5, clock.begin() + 11),
              (std::vector<uint8_t>{0, 30, 5, 1, 1, 27}));

    controller.Change([](Fake_Controller::Model& m) { m.Answer_Clock = true; });
    ASSERT_TRUE(Tick_Until_State(State_Connected));
}

TEST_F(Link_Tick_Test, PollsTwicePerTickWhenAnsweredOnceWhenSilent) {
    auto& controller = Use_Controller(62);
    ASSERT_TRUE(Reach_Connected());
    controller.Set_Silent(true);
    ASSERT_TRUE(Drain()); // leaves Info_Received set and nothing in flight

    // Silent: the flag set before gives two polls once, then one per tick.
    for (int tick = 1; tick <= 4; ++tick) {
        SCOPED_TRACE(tick);
        Clear_Requests();
        view_.Clear();
        Link_Tick();
        ASSERT_TRUE(Flush());
        EXPECT_EQ(Count(Cmd_Status), tick == 1 ? 2 : 1);
        EXPECT_EQ(view_.Calls,
                  (std::vector<std::string>{"Set_Link_Tick_Interval 200", "Show_Machine_Status"}));
    }

    // Answering: the first tick's single poll is answered, and from then on every tick finds a
    // datagram that came in since the flag was cleared.
    controller.Set_Silent(false);
    Link_Tick();
    for (int tick = 1; tick <= 4; ++tick) {
        SCOPED_TRACE(tick);
        ASSERT_TRUE(Wait_Until([] { return Info_Received.load(); }));
        Clear_Requests();
        Link_Tick();
        ASSERT_TRUE(Flush());
        EXPECT_EQ(Count(Cmd_Status), 2);
    }
    EXPECT_EQ(Link_State(), State_Connected);
}

TEST_F(Link_Tick_Test, TransferStatesDrawWithoutPollingAndFinishIntoPolling) {
    Use_Controller(63);
    ASSERT_TRUE(Reach_Connected());
    controller_->Set_Silent(true);
    ASSERT_TRUE(Drain());

    Status.State.store(State_Sending);
    Clear_Requests();
    for (int tick = 0; tick < 3; ++tick) {
        view_.Clear();
        Link_Tick();
        EXPECT_EQ(view_.Calls,
                  (std::vector<std::string>{"Show_Transfer_View", "Set_Link_Tick_Interval 100"}));
    }
    ASSERT_TRUE(Flush());
    EXPECT_EQ(controller_->Requests().size(), 1u) << "only the marker: nothing sent while sending";

    // The failure codes that the tick reports, and the ones it leaves alone.
    struct Case {
        int32_t code;
        bool reported;
    };
    for (const Case c : {Case{0, false}, Case{1, true}, Case{3, true}, Case{5, true},
                         Case{6, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.code);
        Status.Error_Code = c.code;
        view_.Clear();
        Link_Tick();
        EXPECT_EQ(view_.Count("Report_Transfer_Error"), c.reported ? 1 : 0);
        EXPECT_EQ(Status.Error_Code.load(), c.reported ? 0 : c.code);
    }
    Status.Error_Code = 0;

    // A finished transfer goes on to polling within the same tick.
    Status.State.store(State_Sent);
    Info_Received.store(false);
    Clear_Requests();
    view_.Clear();
    Link_Tick();
    EXPECT_EQ(view_.Calls,
              (std::vector<std::string>{"Start_File_Sent_Time", "Set_Link_Tick_Interval 200",
                                        "Show_Machine_Status"}));
    EXPECT_EQ(Link_State(), State_Connected);
    ASSERT_TRUE(Flush());
    EXPECT_EQ(Count(Cmd_Status), 1);
}

// An alarm of the status display ends the tick: a state stored meanwhile (here a tool read's
// end, stored while the status is drawn) waits for the next tick.
TEST_F(Link_Tick_Test, AlarmShownByTheStatusDisplayEndsTheTick) {
    for (const bool alarm : {false, true}) {
        SCOPED_TRACE(alarm);
        Status.State.store(State_Connected);
        view_.End_Tick_On_Machine_Status = alarm;
        view_.On_Machine_Status = [] { Status.State.store(State_Tools_Read); };
        view_.Clear();
        Link_Tick();
        EXPECT_EQ(view_.Count("Show_Tools"), alarm ? 0 : 1);
        EXPECT_EQ(Link_State(), alarm ? State_Tools_Read : State_Connected);
    }
}

TEST_F(Link_Tick_Test, SecondInfoReplyWhileConnectedShowsTheConnectedControlsAgain) {
    auto& controller = Use_Controller(64);
    ASSERT_TRUE(Reach_Connected());
    ASSERT_EQ(Tools_Shown_Count, 100);

    controller.Send_Raw(Info_Reply(1234)); // a K2 now: 32 tools
    ASSERT_TRUE(Wait_State(State_Info_Received));
    view_.Clear();
    Link_Tick();
    EXPECT_EQ(view_.Index_Of("Show_Controller_Info"), 0);
    EXPECT_EQ(view_.Count("Set_Tools_Thumb 32"), 1);
    EXPECT_EQ(view_.Count("Show_Connected_Controls_View"), 1);
    EXPECT_EQ(view_.Count("Set_Watchdog_Enabled 1"), 1);
    EXPECT_EQ(Tools_Shown_Count, 32);
    // The clock is set again and the link settles back into polling.
    ASSERT_TRUE(Wait_State(State_Connected));
}

TEST(Link_Clicks, ResetJobsClickMovesEveryStateButSendingAndReadingTools) {
    Reset_Link_State();
    for (const int32_t state :
         {State_Connecting, State_Info_Received, State_Set_Clock, State_Connected, State_Reset_Jobs,
          State_Sending, State_Sent, State_Reading_Tools, State_Tools_Read}) {
        SCOPED_TRACE(state);
        Status.State.store(state);
        Reset_Jobs_Click();
        const bool refused = state == State_Sending || state == State_Reading_Tools;
        EXPECT_EQ(Link_State(), refused ? state : State_Reset_Jobs);
    }
    Reset_Link_State();
}

TEST_F(Link_Tick_Test, ResetJobsReplacesThePollUntilTheReply) {
    Fake_Controller::Model model;
    model.Jobs = 7;
    model.Answer_Reset_Jobs = false;
    auto& controller = Use_Controller(65, model);
    ASSERT_TRUE(Reach_Connected());
    Link_Tick();
    ASSERT_TRUE(Wait_Until([] { return Status.Jobs.load() == 7; }));
    ASSERT_TRUE(Drain());

    Clear_Requests();
    view_.Clear();
    Reset_Jobs_Click();
    EXPECT_EQ(Link_State(), State_Reset_Jobs);
    EXPECT_TRUE(view_.Calls.empty());
    ASSERT_TRUE(Flush());
    EXPECT_EQ(Count(Cmd_Reset_Jobs), 0) << "the click itself sends nothing";

    for (int tick = 1; tick <= 2; ++tick) {
        Link_Tick();
        ASSERT_TRUE(Flush());
        EXPECT_EQ(Count(Cmd_Reset_Jobs), tick);
        EXPECT_EQ(Count(Cmd_Status), 0);
    }
    EXPECT_TRUE(view_.Calls.empty()) << "no status rendering while resetting";

    controller.Change([](Fake_Controller::Model& m) { m.Answer_Reset_Jobs = true; });
    Link_Tick();
    ASSERT_TRUE(Wait_State(State_Connected));
    EXPECT_EQ(controller.Get_Model().Jobs, 0);
    Link_Tick();
    ASSERT_TRUE(Wait_Until([] { return Status.Jobs.load() == 0; }));
}

TEST_F(Link_Tick_Test, ResetClickWhileSettingTheClockAbandonsIt) {
    Fake_Controller::Model model;
    model.Answer_Clock = false;
    Use_Controller(66, model);
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(Tick_Until_State(State_Set_Clock));
    ASSERT_TRUE(Drain());

    Clear_Requests();
    Reset_Jobs_Click();
    Link_Tick();
    ASSERT_TRUE(Wait_State(State_Connected));
    for (int tick = 0; tick < 3; ++tick)
        Link_Tick();
    ASSERT_TRUE(Flush());
    EXPECT_EQ(Count(Cmd_Reset_Jobs), 1);
    EXPECT_EQ(Count(Cmd_Set_Clock), 0);
    EXPECT_GE(Count(Cmd_Status), 3);
}

TEST_F(Link_Tick_Test, ToolReadRetriesShowsProgressAndReturnsToPolling) {
    Fake_Controller::Model model;
    model.Serial = 1234; // K2: 32 tools
    auto& controller = Use_Controller(67, model);
    ASSERT_TRUE(Reach_Connected());
    ASSERT_EQ(Status.Tool_Count.load(), 32);

    // Tool requests from answer_below on are swallowed; every tool request is counted.
    static std::atomic<int> answer_below{4};
    static std::array<std::atomic<int>, 256> asked{};
    answer_below = 4;
    for (auto& a : asked)
        a = 0;
    controller.Set_Request_Filter([](const Fake_Controller::Request& r) {
        if (Is_Marker(r)) return true;
        if (r.Command() != Cmd_Tool_Name || r.Bytes.size() < 6) return false;
        ++asked[r.Bytes[5]];
        return r.Bytes[5] >= answer_below.load();
    });

    view_.Clear();
    Get_Tools_Click();
    EXPECT_EQ(view_.Calls,
              (std::vector<std::string>{"Show_Getting_Tools", "Set_Link_Tick_Interval 10"}));
    EXPECT_EQ(Link_State(), State_Reading_Tools);
    ASSERT_TRUE(controller.Wait_For([] { return asked[4].load() == 1; }, 2000));
    ASSERT_EQ(Status.Tool_Index.load(), 4);

    // Fifty ticks of 10 ms reach the 500 ms; the fifty-first sends the request again, without
    // touching Info_Received.
    view_.Clear();
    for (int tick = 1; tick <= 50; ++tick)
        Link_Tick();
    ASSERT_TRUE(Flush());
    EXPECT_EQ(asked[4].load(), 1);
    Info_Received.store(true);
    Link_Tick();
    ASSERT_TRUE(Flush());
    EXPECT_EQ(asked[4].load(), 2);
    EXPECT_TRUE(Info_Received.load());
    EXPECT_EQ(view_.Count("Show_Progress 12"), 51);
    EXPECT_EQ(view_.Count("Show_Progress"), 51);
    EXPECT_EQ(view_.Count("Show_Machine_Status"), 0);

    // The chain goes on from the next re-send up to tool 12. No tick runs while it does, so
    // that none can take its end for the test.
    auto tick_until_resent = [] {
        for (int tick = 1; tick <= 51; ++tick) {
            Link_Tick();
            if (Status.Tool_Retry_ms.load() == 0) return tick;
        }
        return 0;
    };
    answer_below = 12;
    EXPECT_EQ(tick_until_resent(), 51);
    ASSERT_TRUE(controller.Wait_For([] { return asked[12].load() == 1; }, 2000));
    ASSERT_EQ(Status.Tool_Index.load(), 12);
    view_.Clear();
    Link_Tick();
    EXPECT_EQ(view_.Calls, (std::vector<std::string>{"Show_Progress 38"}));

    // The rest of the table, then the list from its top and back to polling.
    answer_below = 256;
    EXPECT_GT(tick_until_resent(), 0);
    ASSERT_TRUE(Wait_State(State_Tools_Read));
    EXPECT_EQ(asked[32].load(), 1);
    EXPECT_EQ(asked[33].load(), 0);

    Status.Shown_Machine_State = 0;
    Status.Shown_Progress = 0;
    view_.Clear();
    Link_Tick();
    EXPECT_EQ(view_.Calls, (std::vector<std::string>{"Show_Tools 0"}));
    EXPECT_EQ(Link_State(), State_Connected);
    EXPECT_EQ(Status.Shown_Machine_State.load(), 255);
    EXPECT_EQ(Status.Shown_Progress.load(), 255);

    view_.Clear();
    Link_Tick();
    EXPECT_EQ(view_.Calls,
              (std::vector<std::string>{"Set_Link_Tick_Interval 200", "Show_Machine_Status"}));
}

// A tool read against controllers that echo the tool number and against controllers that number
// their answers their own way, every answer going through the same loss, duplicates and delays:
// every read ends within its bound, and a name is stored only under the tool it answers.
struct Tool_Read_Case {
    const char* Label;
    int (*Number)(int tool); // the number the controller puts in its answer to tool
    int Loss_Percent;        // of requests and of replies
    int Duplicate_Percent;   // of replies
    bool Stale_Answer;       // the answer for tool 1 comes again every 200 ms besides
    int Tick_ms;             // real time between ticks (the re-send counts nominal 10 ms ticks)
    int Least_Named;         // tools that must end with their name
    int Tools = 32;          // 32 (a K2) or 118 (a K3 lathe)
    // Every request for this tool is lost, and a copy of tool 1's answer comes after its first
    // re-send (0: none).
    int Lost_Tool = 0;
    int Tick_Limit = 0; // the read must end within this many ticks (0: within its bound)
};

// The controller's answer to a request for tool t, numbered n.
std::vector<uint8_t> Tool_Answer(int n, const std::string& name) {
    std::vector<uint8_t> payload(34, 0);
    payload[0] = static_cast<uint8_t>(n);
    std::memcpy(&payload[1], name.data(), std::min<size_t>(name.size(), 33));
    return Fake_Controller::Build_Reply(Cmd_Tool_Name, payload);
}

void PrintTo(const Tool_Read_Case& c, std::ostream* os) {
    *os << c.Label;
}

class Tool_Read : public Link_Net_Test, public ::testing::WithParamInterface<Tool_Read_Case> {};

TEST_P(Tool_Read, EndsWithinItsBoundAndStoresNamesOnlyUnderTheirNumbers) {
    const Tool_Read_Case& c = GetParam();
    Fake_Controller::Model model;
    model.Serial = c.Tools == 32 ? 1234 : 7000; // a K2, or a K3
    model.Software = "Lathe";
    for (int t = 1; t <= Highest_Tool; ++t)
        model.Tool_Names[t] = "Tool " + std::to_string(t);
    auto& controller = Use_Controller(70, model);
    ASSERT_TRUE(Reach_Connected());
    ASSERT_EQ(Status.Tool_Count.load(), c.Tools);
    {
        std::lock_guard<std::mutex> hold(Status_Lock);
        for (int t = 1; t <= Highest_Tool; ++t)
            Tools_Data[t].Tool_Name = "-";
    }
    const auto number = c.Number;
    controller.Change([number](Fake_Controller::Model& m) { m.Tool_Number = number; });
    controller.Set_Random_Seed(4242);
    controller.Set_Drop_Requests_Percent(c.Loss_Percent);
    controller.Set_Drop_Replies_Percent(c.Loss_Percent);
    controller.Set_Duplicate_Replies_Percent(c.Duplicate_Percent);
    controller.Set_Reply_Jitter(30, 20);
    if (c.Stale_Answer) {
        std::vector<uint8_t> payload(34, 0);
        payload[0] = 1;
        std::memcpy(&payload[1], "Tool 1", 6);
        controller.Set_Repeated_Reply(Fake_Controller::Build_Reply(Cmd_Tool_Name, payload), 200);
    }
    if (c.Lost_Tool != 0) {
        // The fake calls a copy of the filter: the count lives outside it.
        auto asked = std::make_shared<std::atomic<int>>(0);
        controller.Set_Request_Filter(
            [&controller, lost = c.Lost_Tool, asked](const Fake_Controller::Request& r) {
                if (Is_Marker(r)) return true;
                if (r.Command() != Cmd_Tool_Name || r.Bytes.size() < 6 || r.Bytes[5] != lost)
                    return false;
                if (++*asked == 2) controller.Send_As_Reply(Tool_Answer(1, "Tool 1"));
                return true;
            });
    }

    Get_Tools_Click();
    // Each tool is asked for at most four times, 51 ticks apart; the rest is room for answers
    // that take a few ticks on a busy machine.
    const int bound = c.Tick_Limit != 0 ? c.Tick_Limit : c.Tools * 4 * 51 + c.Tools * 20;
    int ticks = 0;
    while (Link_State() == State_Reading_Tools && ticks < bound) {
        Link_Tick();
        ++ticks;
        std::this_thread::sleep_for(std::chrono::milliseconds(c.Tick_ms));
    }
    controller.Set_Repeated_Reply({}, 0);
    // The tick that finds state 10 lists the tools and returns to polling.
    EXPECT_TRUE(Link_State() == State_Tools_Read || view_.Count("Show_Tools 0") == 1)
        << "state " << Link_State() << " after " << ticks << " ticks, at tool "
        << Status.Tool_Index.load();

    int named = 0;
    for (int t = 1; t <= Highest_Tool; ++t) {
        std::lock_guard<std::mutex> hold(Status_Lock);
        const std::string& name = Tools_Data[t].Tool_Name;
        if (name == "Tool " + std::to_string(t))
            ++named;
        else
            EXPECT_EQ(name, "-") << "tool " << t;
    }
    EXPECT_GE(named, c.Least_Named) << "after " << ticks << " ticks";
}

int Echo(int t) {
    return t;
}

INSTANTIATE_TEST_SUITE_P(
    Controllers, Tool_Read,
    ::testing::Values(
        Tool_Read_Case{"Echo", Echo, 0, 0, false, 10, 32},
        // A name is lost only when a request and its three re-sends all fail (about one tool in
        // 800 at this loss).
        Tool_Read_Case{"EchoThroughLossAndDuplicates", Echo, 10, 20, false, 10, 30},
        Tool_Read_Case{"EchoWithAStaleAnswerEvery200ms", Echo, 10, 0, true, 10, 30},
        Tool_Read_Case{"NumberZero", [](int) { return 0; }, 10, 20, false, 1, 0},
        Tool_Read_Case{"Number200", [](int) { return 200; }, 10, 20, false, 1, 0},
        Tool_Read_Case{"OneTooHigh", [](int t) { return t + 1; }, 10, 20, false, 1, 0},
        Tool_Read_Case{"OneTooLow", [](int t) { return t - 1; }, 10, 20, false, 1, 0},
        Tool_Read_Case{"AlwaysFive", [](int) { return 5; }, 10, 20, false, 1, 0},
        Tool_Read_Case{"AlwaysFiveWithAStaleAnswer", [](int) { return 5; }, 10, 20, true, 1, 0},
        // One lost tool and one late duplicate cost that tool's name and no other.
        Tool_Read_Case{"EchoWithToolTwoLostAndALateCopyOfToolOne", Echo, 0, 0, false, 1, 117, 118,
                       2},
        // The read's first request and its first re-send are lost; tool 1's answer comes then.
        Tool_Read_Case{"EchoWithToolOneAnsweredAfterItsFirstResend", Echo, 0, 0, false, 1, 118, 118,
                       1},
        // Every re-send of tool 2 is answered with a number below it: the rest of the read goes
        // at the pace of the answers, not of the re-sends.
        Tool_Read_Case{"OneTooLowOf118", [](int t) { return t - 1; }, 0, 0, false, 1, 0, 118, 0,
                       4 * 51 + 118 * 10}),
    [](const auto& info) { return std::string(info.param.Label); });

// Two reads 200 ms apart, every answer 5 ms late, and a copy of the first read's last answer
// 300 ms late, while the second read runs: it belongs to the first read and must not decide
// anything in the second.
TEST_F(Link_Tick_Test, ALateAnswerOfTheReadBeforeDoesNotDecideTheNextRead) {
    Fake_Controller::Model model;
    model.Serial = 7000;
    model.Software = "Lathe"; // 118 tools
    for (int t = 1; t <= Highest_Tool; ++t)
        model.Tool_Names[t] = "first " + std::to_string(t);
    auto& controller = Use_Controller(71, model);
    ASSERT_TRUE(Reach_Connected());
    ASSERT_EQ(Status.Tool_Count.load(), Highest_Tool);
    controller.Set_Reply_Delay_ms(5);
    controller.Set_Duplicate_Lateness(295, 295);
    std::atomic<bool> first_read{true};
    controller.Set_Request_Filter([&](const Fake_Controller::Request& r) {
        if (Is_Marker(r)) return true;
        const bool last_of_first = first_read.load() && r.Command() == Cmd_Tool_Name &&
                                   r.Bytes.size() > 5 && r.Bytes[5] == Highest_Tool;
        controller.Set_Duplicate_Replies_Percent(last_of_first ? 100 : 0);
        return false;
    });
    auto read = [this](const char* which) {
        Get_Tools_Click();
        int ticks = 0;
        while (Link_State() == State_Reading_Tools && ticks < 2000) {
            Link_Tick();
            ++ticks;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(Link_State(), State_Tools_Read) << which << " read, after " << ticks << " ticks";
        Link_Tick(); // the list shown, back to connected
    };

    read("first");
    first_read = false;
    const auto first_ended = std::chrono::steady_clock::now();
    controller.Change([](Fake_Controller::Model& m) {
        for (int t = 1; t <= Highest_Tool; ++t)
            m.Tool_Names[t] = "second " + std::to_string(t);
    });
    std::this_thread::sleep_until(first_ended + std::chrono::milliseconds(200));
    read("second");

    for (int t = 1; t <= Highest_Tool; ++t) {
        std::lock_guard<std::mutex> hold(Status_Lock);
        EXPECT_EQ(Tools_Data[t].Tool_Name, "second " + std::to_string(t)) << "tool " << t;
    }
}

TEST_F(Link_Tick_Test, GetToolsClickIsRefusedWhileSendingOrReading) {
    Use_Controller(68);
    Network.Controller_IP = controller_->Address();
    Start_Connection();
    for (const int32_t state : {State_Sending, State_Reading_Tools}) {
        SCOPED_TRACE(state);
        Status.State.store(state);
        Status.Tool_Index = 5;
        view_.Clear();
        Get_Tools_Click();
        EXPECT_TRUE(view_.Calls.empty());
        EXPECT_EQ(Link_State(), state);
        EXPECT_EQ(Status.Tool_Index.load(), 5);
    }
    ASSERT_TRUE(Flush());
    EXPECT_EQ(Count(Cmd_Tool_Name), 0);
}

TEST_F(Link_Tick_Test, WatchdogRestartDuringToolReadKeepsTheTenMillisecondTick) {
    // No receiving thread: nothing can re-arm the watchdog behind the test's back.
    Use_Controller(69);
    Network.Controller_IP = controller_->Address();
    Start_Connection();
    Status.State.store(State_Connected);
    Status.Tool_Count = 32;
    Get_Tools_Click();
    ASSERT_EQ(view_.Tick_Interval, 10);

    Status.Watchdog_ms = 0;
    view_.Clear();
    Watchdog_Tick();
    EXPECT_EQ(Link_State(), State_Connecting);
    for (int tick = 0; tick < 3; ++tick)
        Link_Tick();
    EXPECT_EQ(view_.Count("Set_Link_Tick_Interval"), 0);
    EXPECT_EQ(view_.Tick_Interval, 10);
    ASSERT_TRUE(Flush());
    EXPECT_EQ(Count(Cmd_Info), 3);
}

// Replies that come late or twice, in every state: only the receiving thread's transitions
// (Info -> 2, Clock and Reset -> 5) and then the tick's own (2 -> 3, 8 -> 5, 10 -> 5) happen.
TEST_F(Link_Tick_Test, LateAndDuplicatedRepliesMoveTheStateOnlyAsTheTableSays) {
    auto& controller = Use_Controller(70);
    ASSERT_TRUE(Connect());
    controller.Set_Silent(true); // hellos announce the port; only raw datagrams answer
    Link_Tick();
    ASSERT_TRUE(Flush());

    const std::vector<uint8_t> status_payload(45, 0);
    std::vector<uint8_t> tool_payload(33, 0);
    tool_payload[0] = 1;
    struct Reply {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t moves_to; // -1: the state stays
    };
    const std::vector<Reply> replies = {
        {"Info", Info_Reply(1234), State_Info_Received},
        {"Clock", Fake_Controller::Build_Reply(Cmd_Set_Clock, {0, 0, 0, 0, 0}), State_Connected},
        {"Reset", Fake_Controller::Build_Reply(Cmd_Reset_Jobs, {0, 0, 0, 0, 0}), State_Connected},
        {"Status", Fake_Controller::Build_Reply(Cmd_Status, status_payload), -1},
        {"Tool name 1", Fake_Controller::Build_Reply(Cmd_Tool_Name, tool_payload), -1},
        {"File begin", Fake_Controller::Build_Reply(Cmd_File_Begin, {0, 0, 0, 0, 0}), -1},
    };
    auto after_tick = [](int32_t state) {
        switch (state) {
        case State_Info_Received:
            return State_Set_Clock;
        case State_Sent:
        case State_Tools_Read:
            return State_Connected;
        default:
            return state;
        }
    };

    for (const int32_t state :
         {State_Connecting, State_Info_Received, State_Set_Clock, State_Connected, State_Reset_Jobs,
          State_Sending, State_Sent, State_Reading_Tools, State_Tools_Read}) {
        for (const auto& reply : replies) {
            SCOPED_TRACE(std::string(reply.name) + " in state " + std::to_string(state));
            Status.State.store(state);
            Status.Tool_Count = 32;
            Status.Tool_Index = 1; // a tool-name reply moves the chain on, not to its end
            controller.Send_Raw(reply.bytes);
            controller.Send_Raw(reply.bytes);
            ASSERT_TRUE(Drain());
            const int32_t expected = reply.moves_to < 0 ? state : reply.moves_to;
            EXPECT_EQ(Link_State(), expected);
            Link_Tick();
            EXPECT_EQ(Link_State(), after_tick(expected));
        }
    }
}

} // namespace
