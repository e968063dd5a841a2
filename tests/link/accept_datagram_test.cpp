// What the receiving loop does with a datagram from the controller's address: the acceptance
// rules, the decoding into the shared state, the tool count rule and the tool-name chain.
// Requests that the chain sends are caught on a loopback socket.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "link/datagram.h"
#include "link/link_state.h"
#include "link/link_tick.h"
#include "link/receiver.h"
#include "platform/udp_socket.h"
#include "tests/support/fake_controller.h"
#include "tests/support/fake_link_view.h"

namespace {

constexpr const char* Sink_Address = "127.0.0.212";

std::vector<uint8_t> Reply(uint8_t type, std::vector<uint8_t> payload) {
    return Fake_Controller::Build_Reply(type, payload);
}

void Seal(std::vector<uint8_t>& d) {
    const uint16_t crc = Fake_Controller::Checksum(d.data() + 2, d.size() - 2);
    d[0] = static_cast<uint8_t>(crc & 0xFF);
    d[1] = static_cast<uint8_t>(crc >> 8);
}

void Put_Int32(std::vector<uint8_t>& d, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i)
        d[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

std::vector<uint8_t> Info_Reply(int32_t serial, float core, const std::string& software) {
    std::vector<uint8_t> payload(37, 0); // bytes 5..41
    std::vector<uint8_t> d(5);
    d.insert(d.end(), payload.begin(), payload.end());
    Put_Int32(d, 5, serial);
    uint32_t bits;
    std::memcpy(&bits, &core, 4);
    Put_Int32(d, 9, static_cast<int32_t>(bits));
    std::memcpy(&d[13], software.data(), std::min<size_t>(software.size(), 29));
    return Reply(2, std::vector<uint8_t>(d.begin() + 5, d.end()));
}

std::vector<uint8_t> Tool_Reply(uint8_t tool, const std::string& name) {
    std::vector<uint8_t> payload(34, 0); // bytes 5..38
    payload[0] = tool;
    std::memcpy(&payload[1], name.data(), std::min<size_t>(name.size(), 33));
    return Reply(8, payload);
}

bool Accept(const std::vector<uint8_t>& d) {
    return Accept_Datagram(d.data(), static_cast<int32_t>(d.size()));
}

std::string Tool_Name(int t) {
    std::lock_guard<std::mutex> hold(Status_Lock);
    return Tools_Data[t].Tool_Name;
}

class Accept_Test : public ::testing::Test {
  protected:
    void SetUp() override {
        Reset_Link_State();
        ASSERT_TRUE(sink_.Bind(Sink_Address, 0));
        std::lock_guard<std::mutex> hold(Tx_Lock);
        UDP_Client = std::make_unique<platform::Udp_Socket>();
        ASSERT_TRUE(UDP_Client->Aim(Sink_Address, sink_.Local_Port()));
    }
    void TearDown() override { Reset_Link_State(); }

    // The next request that went out, or an empty one when none came within the wait.
    std::vector<uint8_t> Sent(int wait_ms = 1000) {
        std::vector<uint8_t> buffer(2048);
        const int length = sink_.Receive(buffer.data(), buffer.size(), wait_ms);
        if (length < 0) return {};
        buffer.resize(static_cast<size_t>(length));
        return buffer;
    }
    bool Nothing_Sent() { return Sent(100).empty(); }

    platform::Udp_Socket sink_;
};

// --- Acceptance -------------------------------------------------------------------------

TEST_F(Accept_Test, ShortOrBadlyCheckedDatagramsChangeNothing) {
    Status.Watchdog_ms = 1234;
    Status.State = State_Connecting;
    std::vector<uint8_t> bad_crc = Reply(2, std::vector<uint8_t>(37, 1));
    bad_crc[0] ^= 1;
    std::vector<uint8_t> bad_tail = Reply(2, std::vector<uint8_t>(37, 1));
    bad_tail.back() ^= 0x80;
    std::vector<std::vector<uint8_t>> rejected{{}, bad_crc, bad_tail};
    // Lengths 1 to 4, each with a checksum that matches its own bytes.
    for (size_t n = 1; n <= 4; ++n) {
        std::vector<uint8_t> d(n, 0);
        if (n >= 3) d[2] = 3;
        if (n >= 2) Seal(d);
        rejected.push_back(d);
    }
    const uint8_t empty = 0;
    EXPECT_FALSE(Accept_Datagram(&empty, 0));
    EXPECT_FALSE(Accept_Datagram(nullptr, 10));
    for (const auto& d : rejected) {
        SCOPED_TRACE(d.size());
        EXPECT_FALSE(Accept(d));
    }
    EXPECT_FALSE(Info_Received.load());
    EXPECT_EQ(Status.Watchdog_ms.load(), 1234);
    EXPECT_EQ(Status.State.load(), State_Connecting);
    EXPECT_EQ(Status.Serial.load(), 0);
    EXPECT_TRUE(std::all_of(Rx.begin(), Rx.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(Accept_Test, FiveByteDatagramIsAcceptedAndDecodedByItsOwnType) {
    Status.State = State_Reset_Jobs;
    std::vector<uint8_t> d{0, 0, 3, 0, 5};
    Seal(d);
    const uint32_t before = Link_Event.Generation();
    EXPECT_TRUE(Accept(d));
    EXPECT_EQ(Status.State.load(), State_Connected);
    EXPECT_TRUE(Info_Received.load());
    EXPECT_EQ(Status.Watchdog_ms.load(), 10000);
    EXPECT_NE(Link_Event.Generation(), before); // a waiting sender wakes at once
}

TEST_F(Accept_Test, LongDatagramIsCheckedWholeAndStoredCut) {
    std::vector<uint8_t> payload(2995);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i % 251 + 1);
    const auto d = Reply(77, payload);
    ASSERT_EQ(d.size(), 3000u);
    EXPECT_TRUE(Accept(d));
    EXPECT_TRUE(std::equal(Rx.begin(), Rx.end(), d.begin()));

    Rx.fill(0);
    auto spoiled = d;
    spoiled[2999] ^= 1; // past what Rx can hold, still covered by the checksum
    EXPECT_FALSE(Accept(spoiled));
    EXPECT_EQ(Rx[5], 0);
}

// --- Decoding ---------------------------------------------------------------------------

TEST_F(Accept_Test, StatusReplyFields) {
    std::vector<uint8_t> p(45, 0); // bytes 5..49
    p[0] = 255;                    // progress, taken as sent
    p[1] = 2;                      // machining
    p[2] = 7;                      // alarm
    std::vector<uint8_t> d(5);
    d.insert(d.end(), p.begin(), p.end());
    Put_Int32(d, 8, -3);
    d[12] = 0; // waiting for a tool change
    Put_Int32(d, 13, 3725);
    std::fill(d.begin() + 17, d.end(), 'J'); // a job name filling its whole window
    auto full = Reply(1, std::vector<uint8_t>(d.begin() + 5, d.end()));
    full.push_back('X'); // byte 50 is outside the window
    Seal(full);

    Status.State = State_Connected;
    ASSERT_TRUE(Accept(full));
    EXPECT_EQ(Status.Progress.load(), 255);
    EXPECT_EQ(Status.Machine_State.load(), 2);
    EXPECT_EQ(Status.Alarm_Code.load(), 7);
    EXPECT_EQ(Status.Jobs.load(), -3);
    EXPECT_TRUE(Status.Tool_Change.load());
    EXPECT_EQ(Status.Job_Time_s.load(), 3725);
    {
        std::lock_guard<std::mutex> hold(Status_Lock);
        EXPECT_EQ(Status.Job_Name, std::string(33, 'J'));
    }
    EXPECT_EQ(Status.State.load(), State_Connected);

    // Any non-zero tool-change byte means no tool change.
    full[12] = 9;
    Seal(full);
    ASSERT_TRUE(Accept(full));
    EXPECT_FALSE(Status.Tool_Change.load());
}

TEST_F(Accept_Test, InfoReplyFieldsAndFullSoftwareWindow) {
    auto d = Info_Reply(7001, 3.25f, std::string(29, 'S'));
    d.push_back('Z'); // byte 42, outside the window
    Seal(d);
    Status.State = State_Sending; // whatever the state was
    ASSERT_TRUE(Accept(d));
    EXPECT_EQ(Status.Serial.load(), 7001);
    EXPECT_FLOAT_EQ(Status.Core_Version.load(), 3.25f);
    {
        std::lock_guard<std::mutex> hold(Status_Lock);
        EXPECT_EQ(Status.Software, std::string(29, 'S'));
    }
    EXPECT_EQ(Status.State.load(), State_Info_Received);
}

TEST_F(Accept_Test, ReplyTypesAndTheStateTheyLeave) {
    struct Case {
        uint8_t type;
        int32_t before;
        int32_t after;
    };
    const Case cases[] = {
        {3, State_Set_Clock, State_Connected},
        {3, State_Reading_Tools, State_Connected},
        {5, State_Reset_Jobs, State_Connected},
        {5, State_Sending, State_Connected},
        {11, State_Sending, State_Sending},
        {10, State_Connecting, State_Connecting},
        {8, State_Connected, State_Connected},
        {0, State_Set_Clock, State_Set_Clock},
        {255, State_Reading_Tools, State_Reading_Tools},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " in state " << c.before);
        Status.State = c.before;
        Status.Watchdog_ms = 5;
        Info_Received = false;
        Status.Tool_Index = 50; // a tool read's chain must not step on a type other than 8
        Status.Tool_Count = 118;
        ASSERT_TRUE(Accept(Reply(c.type, {200, 0, 0, 0, 0})));
        EXPECT_EQ(Status.State.load(), c.after);
        EXPECT_TRUE(Info_Received.load());
        EXPECT_EQ(Status.Watchdog_ms.load(), 10000);
        EXPECT_EQ(Status.Tool_Index.load(), 50);
    }
    EXPECT_TRUE(Nothing_Sent());
}

TEST_F(Accept_Test, ShorterDatagramLeavesEarlierBytesInRxAndInItsMissingFields) {
    std::vector<uint8_t> p(45, 0);
    p[0] = 40;
    p[1] = 2;
    p[2] = 0xFF;
    p[3] = 12; // jobs
    p[7] = 1;  // no tool change
    p[8] = 99; // job time
    std::memcpy(&p[12], "part.nc", 7);
    const auto status = Reply(1, p);
    ASSERT_TRUE(Accept(status));

    // A status reply that stops after the alarm byte: the other fields come from what the
    // first one left in Rx.
    const auto cut = Reply(1, {41, 0, 3});
    ASSERT_EQ(cut.size(), 8u);
    ASSERT_TRUE(Accept(cut));
    EXPECT_EQ(Status.Progress.load(), 41);
    EXPECT_EQ(Status.Machine_State.load(), 0);
    EXPECT_EQ(Status.Alarm_Code.load(), 3);
    EXPECT_EQ(Status.Jobs.load(), 12);
    EXPECT_FALSE(Status.Tool_Change.load());
    EXPECT_EQ(Status.Job_Time_s.load(), 99);
    {
        std::lock_guard<std::mutex> hold(Status_Lock);
        EXPECT_EQ(Status.Job_Name, "part.nc");
    }
    EXPECT_TRUE(std::equal(Rx.begin(), Rx.begin() + 8, cut.begin()));
    EXPECT_TRUE(std::equal(Rx.begin() + 8, Rx.begin() + status.size(), status.begin() + 8));
}

// --- Tool count rule --------------------------------------------------------------------

TEST_F(Accept_Test, ToolCountRule) {
    struct Case {
        int32_t serial;
        std::string software;
        bool k3;
        int32_t tools;
    };
    const Case cases[] = {
        {5000, "Lathe", false, 32},
        {5000, "Router", false, 32},
        {-7, "Mill", false, 32},
        {0, "", false, 32},
        {5001, "Lathe", true, 118},
        {5001, "lathe", true, 118},
        {5001, "LATHE", true, 118},
        {5001, "", true, 118},
        {5001, "Laser", true, 118},
        {5001, "Engraver", true, 118},
        {5001, "Mill", true, 100},
        {5001, "Router", true, 100},
        {5001, "Lathe2", true, 100},
        {5001, "lathes", true, 100},
        {2147483647, "Lath", true, 118},
        // Only a..z are raised: '_' (0x5F) lies above 'E' but below 'e'.
        {6000, "Lath_", true, 100},
        {6000, "LATH@", true, 118},
        // Bytes of 128 and above compare as they are, above every letter.
        {6000, "L\xE1the", true, 100},
        {6000, "\xC3\x89tau", true, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.serial << " \"" << c.software << "\"");
        Status.State = State_Connecting;
        ASSERT_TRUE(Accept(Info_Reply(c.serial, 1.0f, c.software)));
        EXPECT_EQ(Status.Is_K3.load(), c.k3);
        EXPECT_EQ(Status.Tool_Count.load(), c.tools);
        EXPECT_EQ(Status.Serial.load(), c.serial);
        EXPECT_EQ(Status.State.load(), State_Info_Received);
    }
}

TEST(Compare_Software_Name, OrderWithOnlyLowerLettersRaised) {
    struct Case {
        std::string a, b;
        int sign;
    };
    const Case cases[] = {
        {"Lathe", "Lathe", 0}, {"lathe", "LATHE", 0},  {"", "", 0},          {"", "Lathe", -1},
        {"Lath", "Lathe", -1}, {"Lathe2", "Lathe", 1}, {"Mill", "Lathe", 1}, {"Laser", "Lathe", -1},
        {"\xE0", "\xC0", 1},   {"\x7F", "\x80", -1},   {"{", "a", 1},        {"`", "A", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        const int r = Compare_Software_Name(c.a, c.b);
        const int back = Compare_Software_Name(c.b, c.a);
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign);
    }
}

// --- Tool-name chain --------------------------------------------------------------------

TEST_F(Accept_Test, ThirtyTwoToolReadRequestsEachToolAndEndsInState10) {
    Status.State = State_Connected;
    Status.Tool_Count = 32;
    Info_Received = true;
    ASSERT_TRUE(Start_Tool_Read());
    EXPECT_EQ(Status.State.load(), State_Reading_Tools);
    EXPECT_FALSE(Info_Received.load());
    for (int t = 1; t <= 32; ++t) {
        SCOPED_TRACE(t);
        const auto request = Sent();
        ASSERT_EQ(request.size(), 10u);
        EXPECT_EQ(request[4], Cmd_Tool_Name);
        EXPECT_EQ(request[5], t);
        EXPECT_EQ(Status.Tool_Index.load(), t);
        Status.Tool_Retry_ms = 300;
        ASSERT_TRUE(Accept(Tool_Reply(static_cast<uint8_t>(t), "Tool " + std::to_string(t))));
        EXPECT_EQ(Status.Tool_Retry_ms.load(), 0);
        // The chain's request clears the flag that the reply set.
        EXPECT_EQ(Info_Received.load(), t == 32);
    }
    EXPECT_EQ(Status.State.load(), State_Tools_Read);
    EXPECT_EQ(Status.Tool_Index.load(), 32);
    EXPECT_TRUE(Nothing_Sent());
    for (int t = 1; t <= 32; ++t)
        EXPECT_EQ(Tool_Name(t), "Tool " + std::to_string(t));
    EXPECT_EQ(Tool_Name(33), "");
}

TEST_F(Accept_Test, OnlyTheAnswerToTheRequestInFlightStoresAndMovesTheChain) {
    Status.State = State_Connected;
    Status.Tool_Count = 3;
    ASSERT_TRUE(Start_Tool_Read());
    ASSERT_EQ(Sent()[5], 1);

    ASSERT_TRUE(Accept(Tool_Reply(1, "first")));
    ASSERT_EQ(Sent()[5], 2);
    // A late or duplicated answer to request 1: nothing stored over it, nothing sent, and the
    // re-send clock runs on.
    Status.Tool_Retry_ms = 200;
    ASSERT_TRUE(Accept(Tool_Reply(1, "first again")));
    EXPECT_EQ(Tool_Name(1), "first");
    EXPECT_EQ(Status.Tool_Retry_ms.load(), 200);
    EXPECT_EQ(Status.Tool_Index.load(), 2);
    EXPECT_TRUE(Nothing_Sent());

    ASSERT_TRUE(Accept(Tool_Reply(2, "second")));
    EXPECT_EQ(Status.Tool_Retry_ms.load(), 0);
    ASSERT_EQ(Sent()[5], 3);
    ASSERT_TRUE(Accept(Tool_Reply(2, "second")));
    EXPECT_EQ(Status.State.load(), State_Reading_Tools); // not ended one answer early
    EXPECT_TRUE(Nothing_Sent());
    ASSERT_TRUE(Accept(Tool_Reply(3, "third")));
    EXPECT_EQ(Status.State.load(), State_Tools_Read);
    EXPECT_EQ(Tool_Name(3), "third");
    EXPECT_TRUE(Nothing_Sent());
}

// A controller that answers tool t with the number t + 1, one of whose answers comes three times
// after a re-send: no name may land under a tool it does not belong to.
TEST_F(Accept_Test, AnAnswerNumberedAboveTheToolAskedForEndsStoringForTheRead) {
    Status.State = State_Connected;
    Status.Tool_Count = 6;
    ASSERT_TRUE(Start_Tool_Read());
    ASSERT_EQ(Sent()[5], 1);
    const auto answer_to_1 = Tool_Reply(2, "name of tool 1");
    ASSERT_TRUE(Accept(answer_to_1));
    EXPECT_FALSE(Status.Tool_Numbers_Trusted.load());
    Status.Tool_Resent_Index = 1; // as the link tick marks its re-send of request 1
    ASSERT_TRUE(Accept(answer_to_1));
    ASSERT_TRUE(Accept(answer_to_1));
    ASSERT_TRUE(Accept(Tool_Reply(3, "name of tool 2")));
    ASSERT_TRUE(Accept(Tool_Reply(4, "name of tool 3")));
    for (int t = 1; t <= Highest_Tool; ++t)
        EXPECT_EQ(Tool_Name(t), "") << "tool " << t;
    // Five answers moved the chain through all six tools: the read ends.
    ASSERT_TRUE(Accept(Tool_Reply(5, "name of tool 4")));
    EXPECT_EQ(Status.State.load(), State_Tools_Read);
    // The next read trusts the numbers again. It follows the first at once, so it asks for
    // tool 1 only once the first read's late answers have had their time; until then they are
    // left alone.
    while (!Sent(100).empty()) {
    }
    Status.State = State_Connected;
    ASSERT_TRUE(Start_Tool_Read());
    EXPECT_TRUE(Status.Tool_Numbers_Trusted.load());
    EXPECT_TRUE(Nothing_Sent());
    ASSERT_TRUE(Accept(Tool_Reply(7, "late answer of the first read")));
    EXPECT_TRUE(Status.Tool_Numbers_Trusted.load());
    EXPECT_EQ(Status.Tool_Index.load(), 0);
    Fake_Link_View view;
    view.Tick_Interval = 10;
    Status.Tool_Retry_ms = Quiet_Wait_Max_ms; // the longest wait is over
    Link_Tick();
    ASSERT_EQ(Sent()[5], 1);
    ASSERT_TRUE(Accept(Tool_Reply(1, "one")));
    EXPECT_EQ(Tool_Name(1), "one");
    EXPECT_EQ(Tool_Name(7), "");
}

// Whole tool reads against a controller simulated here: it answers each request for tool t with
// the number Number(t) and the name of tool t; when the chain sends nothing, the link tick's
// re-send is played (one tick with the re-send clock run out). Whatever the numbering, a name
// stored under n is the answer to the request for n, and the read ends within its bound.
struct Numbering_Case {
    const char* Label;
    int (*Number)(int tool);
    bool Copy_At_Once;      // every answer arrives twice, back to back
    bool Copy_After_Resend; // every answer arrives again, late: after the chain's next re-send
    bool First_Lost;        // the first request for each tool goes unanswered
    bool All_Named;         // every tool ends with its name
};

void PrintTo(const Numbering_Case& c, std::ostream* os) {
    *os << c.Label;
}

class Tool_Numbering : public Accept_Test, public ::testing::WithParamInterface<Numbering_Case> {
  protected:
    // The tool numbers of the requests that went out since the last call.
    std::vector<int> Requests_Sent() {
        std::vector<int> tools;
        for (auto request = Sent(5); !request.empty(); request = Sent(5))
            if (request.size() > 5 && request[4] == Cmd_Tool_Name) tools.push_back(request[5]);
        return tools;
    }
};

TEST_P(Tool_Numbering, NamesLandOnlyUnderTheToolTheyAnswer) {
    const Numbering_Case& c = GetParam();
    constexpr int Tools = 12;
    // Each tool is asked for at most four times (three re-sends), each re-send after one tick here.
    constexpr int Tick_Bound = Tools * 4;
    Fake_Link_View view;
    view.Tick_Interval = 10;
    Status.State = State_Connected;
    Status.Tool_Count = Tools;
    ASSERT_TRUE(Start_Tool_Read());

    std::map<int, int> asked;
    std::vector<std::vector<uint8_t>> late_copies;
    int ticks = 0;
    bool after_tick = false;
    while (Status.State.load() == State_Reading_Tools && ticks <= Tick_Bound) {
        const std::vector<int> requests = Requests_Sent();
        if (requests.empty()) {
            Status.Tool_Retry_ms = 500;
            Link_Tick();
            ++ticks;
            after_tick = true;
            continue;
        }
        if (after_tick) {
            for (const auto& copy : late_copies)
                Accept(copy);
            late_copies.clear();
            after_tick = false;
        }
        for (const int t : requests) {
            if (c.First_Lost && ++asked[t] == 1) continue;
            const auto answer =
                Tool_Reply(static_cast<uint8_t>(c.Number(t)), "name of tool " + std::to_string(t));
            Accept(answer);
            if (c.Copy_At_Once) Accept(answer);
            if (c.Copy_After_Resend) late_copies.push_back(answer);
        }
    }
    EXPECT_NE(Status.State.load(), State_Reading_Tools) << "after " << ticks << " ticks";
    EXPECT_LE(ticks, Tick_Bound);
    for (int t = 1; t <= Highest_Tool; ++t) {
        const std::string name = Tool_Name(t);
        if (c.All_Named && t <= Tools)
            EXPECT_EQ(name, "name of tool " + std::to_string(t));
        else
            EXPECT_TRUE(name.empty() || name == "name of tool " + std::to_string(t))
                << "tool " << t << " holds \"" << name << "\"";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Controllers, Tool_Numbering,
    ::testing::Values(
        Numbering_Case{"Echo", [](int t) { return t; }, false, false, false, true},
        Numbering_Case{"EchoTwice", [](int t) { return t; }, true, false, false, true},
        Numbering_Case{"EchoLateCopiesAfterResends", [](int t) { return t; }, false, true, true,
                       true},
        Numbering_Case{"OneUp", [](int t) { return t + 1; }, false, false, false, false},
        Numbering_Case{"OneUpTwice", [](int t) { return t + 1; }, true, false, false, false},
        Numbering_Case{"OneUpLateCopies", [](int t) { return t + 1; }, false, true, true, false},
        Numbering_Case{"OneDown", [](int t) { return t - 1; }, false, false, false, false},
        Numbering_Case{"OneDownTwice", [](int t) { return t - 1; }, true, false, false, false},
        Numbering_Case{"AlwaysFive", [](int) { return 5; }, false, false, false, false},
        Numbering_Case{"AlwaysFiveTwice", [](int) { return 5; }, true, false, false, false},
        Numbering_Case{"Zero", [](int) { return 0; }, false, false, false, false},
        Numbering_Case{"ZeroTwice", [](int) { return 0; }, true, false, false, false},
        Numbering_Case{"Number200", [](int) { return 200; }, false, false, false, false},
        Numbering_Case{"Number200Twice", [](int) { return 200; }, true, false, false, false}),
    [](const auto& info) { return std::string(info.param.Label); });

// The link tick gives a tool up in the same moment as its answer comes in, and the answer moves
// the chain on first: the give-up then changes nothing. Every re-send of the tool met a late
// copy of the answer before it, so that the give-up alone would end the trust in the numbering.
TEST_F(Accept_Test, AGiveUpThatLosesToTheToolsAnswerChangesNothing) {
    Fake_Link_View view;
    view.Tick_Interval = 10;
    Status.State = State_Connected;
    Status.Tool_Count = 6;
    ASSERT_TRUE(Start_Tool_Read());
    ASSERT_EQ(Sent()[5], 1);
    ASSERT_TRUE(Accept(Tool_Reply(1, "one")));
    ASSERT_EQ(Sent()[5], 2);
    for (int resend = 1; resend <= Tool_Resends_Max; ++resend) {
        Status.Tool_Retry_ms = 500;
        Link_Tick();
        ASSERT_EQ(Sent()[5], 2);
        ASSERT_TRUE(Accept(Tool_Reply(1, "one")));
    }
    ASSERT_TRUE(Accept(Tool_Reply(2, "two")));
    ASSERT_EQ(Sent()[5], 3);
    Give_Up_Tool(2); // as the tick that read index 2 just before the answer
    EXPECT_TRUE(Status.Tool_Numbers_Trusted.load());
    EXPECT_EQ(Status.Tool_Index.load(), 3);
    EXPECT_TRUE(Nothing_Sent());
    ASSERT_TRUE(Accept(Tool_Reply(3, "three")));
    EXPECT_EQ(Tool_Name(2), "two");
    EXPECT_EQ(Tool_Name(3), "three");
}

// The tick reads the last tool of a read and gives it up only after its answer has ended that read
// and the operator has started the next: the late give-up must not end the new read, nor restart
// the clock of its quiet wait.
TEST_F(Accept_Test, ALateGiveUpOfTheLastToolDoesNotEndTheNextRead) {
    Fake_Link_View view;
    view.Tick_Interval = 10;
    constexpr int Tools = 2;
    Status.State = State_Connected;
    Status.Tool_Count = Tools;
    ASSERT_TRUE(Start_Tool_Read());
    for (int t = 1; t <= Tools; ++t) {
        ASSERT_EQ(Sent()[5], t);
        ASSERT_TRUE(Accept(Tool_Reply(static_cast<uint8_t>(t), "tool")));
    }
    ASSERT_EQ(Status.State.load(), State_Tools_Read);

    ASSERT_TRUE(Start_Tool_Read());
    // The first read's traffic is fresh: the new read waits for quiet before tool 1.
    ASSERT_EQ(Status.Tool_Index.load(), 0);
    constexpr int32_t Waited_ms = 1230;
    Status.Tool_Retry_ms = Waited_ms;
    Give_Up_Tool(Tools);
    EXPECT_EQ(Status.State.load(), State_Reading_Tools);
    EXPECT_EQ(Status.Tool_Index.load(), 0);
    EXPECT_EQ(Status.Tool_Retry_ms.load(), Waited_ms);
    EXPECT_TRUE(Nothing_Sent());
    // And the new read goes on once its wait is over.
    Status.Tool_Retry_ms = Quiet_Wait_Max_ms;
    Link_Tick();
    const auto request = Sent();
    ASSERT_EQ(request.size(), 10u);
    EXPECT_EQ(request[5], 1);
}

// Stray answers come in while reads start one after another, each at a moment drawn at random
// around the start. A start must set the read's items before State 9 lets an answer's step judge
// them: else a step measures an answer against where the earlier read ended and ends the new
// read at once, with nothing read.
TEST_F(Accept_Test, AReadStartedAmidStrayAnswersIsNotEndedByThem) {
    {
        std::lock_guard<std::mutex> hold(Tx_Lock);
        UDP_Client.reset(); // the requests go nowhere
    }
    Status.Tool_Count = Highest_Tool;
    // The two threads hand over by spinning, so that the answer meets the start within
    // microseconds; on CPUs busy with other work each hand-over may wait a time slice, so the
    // starts end early there rather than run past the test's limit.
    constexpr int Starts = 200000;
    const auto budget = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::atomic<int> go{0};
    std::atomic<int> done{0};
    std::atomic<bool> finished{false};
    std::thread stray_sender([&] {
        const auto stray = Tool_Reply(Highest_Tool, "stray");
        for (int n = 1;; ++n) {
            while (go.load() < n) {
                if (finished.load()) return;
                std::this_thread::yield();
            }
            Accept(stray);
            done.store(n);
        }
    });
    std::mt19937 random(7);
    int ended_at_once = 0;
    int start = 1;
    for (; start <= Starts && std::chrono::steady_clock::now() < budget; ++start) {
        Status.State = State_Connected;   // the tick's end of the earlier read
        Status.Tool_Index = Highest_Tool; // where the earlier read's chain ended
        go.store(start);
        // The stray answer's step looks at the state about a microsecond after the go.
        for (volatile uint32_t spin = random() % 3000; spin > 0; spin = spin - 1) {
        }
        if (!Start_Tool_Read()) {
            ADD_FAILURE() << "start " << start << " refused";
            break;
        }
        while (done.load() < start)
            std::this_thread::yield();
        if (Status.State.load() == State_Tools_Read) ++ended_at_once;
    }
    finished = true;
    stray_sender.join();
    std::printf("%d starts amid stray answers\n", start - 1);
    EXPECT_EQ(ended_at_once, 0);
}

TEST_F(Accept_Test, ToolNumbersOutsideTheTableStoreNothingAndMoveTheChain) {
    Status.State = State_Connected;
    Status.Tool_Count = 118;
    ASSERT_TRUE(Start_Tool_Read());
    ASSERT_EQ(Sent()[5], 1);
    int32_t index = 1;
    for (int t : {0, 119, 200, 255}) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(Accept(Tool_Reply(static_cast<uint8_t>(t), "bogus")));
        EXPECT_EQ(Status.Tool_Index.load(), ++index);
        EXPECT_EQ(Sent()[5], index);
        EXPECT_EQ(Status.State.load(), State_Reading_Tools);
    }
    for (const auto& tool : Tools_Data)
        EXPECT_EQ(tool.Tool_Name, "");

    // The last tool number of the table is stored; entry 118 is not past the table.
    Status.Tool_Index = 118;
    ASSERT_TRUE(Accept(Tool_Reply(118, std::string(40, 'N'))));
    EXPECT_EQ(Tool_Name(118), std::string(33, 'N'));
    EXPECT_EQ(Status.State.load(), State_Tools_Read);
}

TEST_F(Accept_Test, ToolNameReplyOutsideAToolReadStoresNothingAndSendsNothing) {
    for (int32_t state : {State_Idle, State_Connecting, State_Connected, State_Sending,
                          State_Tools_Read, State_Info_Received}) {
        SCOPED_TRACE(state);
        Status.State = state;
        Status.Tool_Index = 4;
        Status.Tool_Count = 32;
        Status.Tool_Retry_ms = 77;
        ASSERT_TRUE(Accept(Tool_Reply(4, "stray")));
        EXPECT_EQ(Tool_Name(4), "");
        EXPECT_EQ(Status.Tool_Index.load(), 4);
        EXPECT_EQ(Status.Tool_Retry_ms.load(), 77);
        EXPECT_EQ(Status.State.load(), state);
        EXPECT_TRUE(Info_Received.load());
    }
    EXPECT_TRUE(Nothing_Sent());
}

TEST_F(Accept_Test, InfoReplyDuringAToolReadEndsItAndKeepsTheNamesSoFar) {
    Status.State = State_Connected;
    Status.Tool_Count = 32;
    ASSERT_TRUE(Start_Tool_Read());
    Sent();
    ASSERT_TRUE(Accept(Tool_Reply(1, "kept")));
    Sent();
    ASSERT_TRUE(Accept(Info_Reply(7000, 1.0f, "Router")));
    EXPECT_EQ(Status.State.load(), State_Info_Received);
    ASSERT_TRUE(Accept(Tool_Reply(2, "late")));
    EXPECT_EQ(Tool_Name(1), "kept");
    EXPECT_EQ(Tool_Name(2), "");
    EXPECT_TRUE(Nothing_Sent());
}

TEST_F(Accept_Test, StartToolReadIsRefusedDuringAReadOrATransfer) {
    for (int32_t state : {State_Reading_Tools, State_Sending}) {
        SCOPED_TRACE(state);
        Status.State = state;
        Status.Tool_Index = 9;
        Status.Tool_Retry_ms = 40;
        Info_Received = true;
        EXPECT_FALSE(Start_Tool_Read());
        EXPECT_EQ(Status.State.load(), state);
        EXPECT_EQ(Status.Tool_Index.load(), 9);
        EXPECT_EQ(Status.Tool_Retry_ms.load(), 40);
        EXPECT_TRUE(Info_Received.load());
    }
    EXPECT_TRUE(Nothing_Sent());
    for (int32_t state :
         {State_Idle, State_Connecting, State_Connected, State_Sent, State_Tools_Read}) {
        SCOPED_TRACE(state);
        Status.State = state;
        Status.Tool_Retry_ms = 40;
        Tool_Traffic.Reset(); // long after the read before: tool 1 is asked for at once
        EXPECT_TRUE(Start_Tool_Read());
        EXPECT_EQ(Status.State.load(), State_Reading_Tools);
        EXPECT_EQ(Status.Tool_Index.load(), 1);
        EXPECT_EQ(Status.Tool_Retry_ms.load(), 0);
        const auto request = Sent();
        ASSERT_EQ(request.size(), 10u);
        EXPECT_EQ(request[4], Cmd_Tool_Name);
        EXPECT_EQ(request[5], 1);
    }
}

// --- Bad input --------------------------------------------------------------------------

// Random datagrams of every length up to the largest UDP payload, half of them with a valid
// checksum, in every state a tool read can meet. Run under the address sanitizer, any read or
// write outside a buffer stops the test.
TEST_F(Accept_Test, AnyDatagramIsHandledWithinItsBuffers) {
    {
        std::lock_guard<std::mutex> hold(Tx_Lock);
        UDP_Client.reset(); // the chain's requests go nowhere
    }
    std::mt19937 random(20240307);
    std::vector<uint8_t> d;
    const int32_t states[] = {State_Connecting, State_Connected, State_Reading_Tools};
    for (int round = 0; round < 10000; ++round) {
        size_t length = random() % 64;
        if (round % 25 == 0) length = random() % 65508;
        if (round % 25 == 1) length = 1495 + random() % 12; // around the size of Rx
        d.resize(length);
        for (auto& b : d)
            b = static_cast<uint8_t>(random());
        if (length >= 5 && random() % 4 != 0) d[4] = static_cast<uint8_t>(random() % 12);
        const bool sealed = length >= 2 && random() % 2 == 0;
        if (sealed) Seal(d);
        Status.State = states[random() % 3];
        Status.Tool_Index = static_cast<int32_t>(random() % 120);
        Status.Tool_Count = static_cast<int32_t>(random() % 120);
        // std::vector's data() may be null for an empty one; both must be safe.
        const bool accepted = Accept_Datagram(d.data(), static_cast<int32_t>(d.size()));
        // A random checksum matches once in 65536; only a sealed one is sure to pass.
        if (length < 5) {
            ASSERT_FALSE(accepted);
        } else if (sealed) {
            ASSERT_TRUE(accepted);
        }
    }
    // Exactly at the largest payload, once with a valid checksum.
    d.assign(65507, 0xA5);
    d[4] = 8;
    Seal(d);
    Status.State = State_Reading_Tools;
    EXPECT_TRUE(Accept(d));
}

} // namespace
