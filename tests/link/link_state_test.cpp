/*
 * Checks the shared link state and the helpers it is built from. A global test environment records
 * each item's text before any test runs. One test then spoils every item, calls Reset_Link_State
 * and expects each item back at its start text. For_Each_Item lists the items once, and the Text
 * and Spoil overloads give each item type a comparable form and a change. Further tests check the
 * path field's bounds, Link_Signal's wake-up and timeout, and that Job_Name copies taken under
 * Status_Lock stay whole while another thread stores replies.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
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

// Every item of the link state, handed to `visit` with its name. The locks and Link_Event are
// left out: they hold no state of a link.
template <class Visit> void For_Each_Item(Visit visit) {
    // An item left out of this list is neither spoilt nor compared by the reset test.
    visit("Status.State", Status.State);
    visit("Status.Watchdog_ms", Status.Watchdog_ms);
    visit("Status.Is_K3", Status.Is_K3);
    visit("Status.Serial", Status.Serial);
    visit("Status.Core_Version", Status.Core_Version);
    visit("Status.Software", Status.Software);
    visit("Status.Shown_Machine_State", Status.Shown_Machine_State);
    visit("Status.Machine_State", Status.Machine_State);
    visit("Status.Alarm_Code", Status.Alarm_Code);
    visit("Status.Job_Name", Status.Job_Name);
    visit("Status.Shown_Progress", Status.Shown_Progress);
    visit("Status.Progress", Status.Progress);
    visit("Status.Tool_Change", Status.Tool_Change);
    visit("Status.Tool_Change_Shown", Status.Tool_Change_Shown);
    visit("Status.Shown_Job_Time", Status.Shown_Job_Time);
    visit("Status.Job_Time_s", Status.Job_Time_s);
    visit("Status.Shown_Jobs", Status.Shown_Jobs);
    visit("Status.Jobs", Status.Jobs);
    visit("Status.Error_Code", Status.Error_Code);
    visit("Status.Tool_Count", Status.Tool_Count);
    visit("Status.Tool_Index", Status.Tool_Index);
    visit("Status.Tool_Retry_ms", Status.Tool_Retry_ms);
    visit("Status.Tool_Resent_Index", Status.Tool_Resent_Index);
    visit("Status.Tool_Resends", Status.Tool_Resends);
    visit("Status.Tool_Stale_Resends", Status.Tool_Stale_Resends);
    visit("Status.Tool_Numbers_Trusted", Status.Tool_Numbers_Trusted);
    visit("Network.Controller_IP", Network.Controller_IP);
    visit("Network.Local_Port", Network.Local_Port);
    visit("NCFile.Chosen", NCFile.Chosen);
    visit("NCFile.File_Name", NCFile.File_Name);
    visit("NCFile.Base_Name", NCFile.Base_Name);
    visit("NCFile.Full_Path", NCFile.Full_Path);
    // Each tool name is a separate item, so a failure names the slot that a reset skipped.
    for (size_t i = 0; i < Tools_Data.size(); ++i)
        visit("Tools_Data[" + std::to_string(i) + "]", Tools_Data[i].Tool_Name);
    visit("Transfer_Start", Transfer_Start);
    visit("Transfer_Total_Bytes", Transfer_Total_Bytes);
    visit("Transfer_Sent_Bytes", Transfer_Sent_Bytes);
    visit("Transfer_Percent", Transfer_Percent);
    visit("Transfer_Percent_Shown", Transfer_Percent_Shown);
    visit("Seconds_Since_Sent", Seconds_Since_Sent);
    visit("Info_Received", Info_Received);
    visit("UDP_Server_Running", UDP_Server_Running);
    visit("Tx", Tx);
    visit("Rx", Rx);
    visit("UDP_Client", UDP_Client);
    visit("Tools_Shown_Count", Tools_Shown_Count);
    visit("Tools_Rows", Tools_Rows);
    visit("Transfer_Replies", Transfer_Replies);
    visit("Tool_Traffic", Tool_Traffic);
}

// An item as text, to compare and to show.
template <class T> std::string Text(const std::atomic<T>& item) {
    // Unary + prints char-sized atomics as numbers rather than characters.
    std::ostringstream text;
    text << +item.load();
    return text.str();
}
std::string Text(int32_t item) {
    return std::to_string(item);
}
std::string Text(bool item) {
    return item ? "true" : "false";
}
std::string Text(const std::string& item) {
    return '"' + item + '"';
}
template <class Byte, size_t N> std::string Text(const std::array<Byte, N>& bytes) {
    std::string text;
    for (const Byte b : bytes)
        text += std::to_string(+b) + ' ';
    return text;
}
std::string Text(const std::unique_ptr<platform::Udp_Socket>& item) {
    return item ? "a socket" : "none";
}
// Reading the queue empties it, which only ever happens to a state about to be compared.
std::string Text(Transfer_Reply_Queue& queue) {
    Transfer_Reply_Queue::Batch batch;
    // The text is the count of replies taken plus whether any traffic was stamped, meaning
    // Quiet_ms is not Never_ms.
    const bool traffic = queue.Quiet_ms() != Transfer_Reply_Queue::Never_ms;
    return std::to_string(queue.Take(batch)) + " replies, " + (traffic ? "traffic" : "no traffic");
}

std::string Text(const Traffic_Clock& clock) {
    return clock.Quiet_ms() != Traffic_Clock::Never_ms ? "traffic" : "no traffic";
}

// Gives an item a value it never has at the start.
template <class T> void Spoil(std::atomic<T>& item) {
    // The sum is converted back to T so the atomic keeps its own type.
    item = static_cast<T>(item.load() + 7);
}
void Spoil(int32_t& item) {
    item += 7;
}
void Spoil(bool& item) {
    item = !item;
}
void Spoil(std::string& item) {
    item += "spoilt";
}
template <class Byte, size_t N> void Spoil(std::array<Byte, N>& bytes) {
    bytes.fill(Byte{'x'});
}
void Spoil(std::unique_ptr<platform::Udp_Socket>& item) {
    // A fresh socket object makes the pointer non-null.
    item = std::make_unique<platform::Udp_Socket>();
}
void Spoil(Transfer_Reply_Queue& queue) {
    // One queued chunk-ack, added under Status_Lock, changes both the reply count and the traffic
    // flag.
    const uint8_t reply[6] = {Chunk_Ack_Type, 0, 1, 0, 0, 0};
    std::lock_guard<std::mutex> hold(Status_Lock);
    queue.Add(reply);
}
void Spoil(Traffic_Clock& clock) {
    // One stamp moves the clock from no traffic to traffic.
    clock.Stamp();
}
// This overload beats the template for atomic bools. There, load() + 7 converted to bool is always
// true, so a flag that was already true would stay unchanged.
void Spoil(std::atomic<bool>& item) {
    item = !item.load();
}

using Items = std::map<std::string, std::string>;

Items Every_Item() {
    Items items;
    // Overload resolution picks the Text that fits each item's type.
    For_Each_Item([&](const std::string& name, auto& item) { items[name] = Text(item); });
    return items;
}

// The state as the program starts with it, read before any test has run.
Items At_Start;
struct Read_The_Start_State : ::testing::Environment {
    // Runs once before the first test, so no test has touched the values it records.
    void SetUp() override { At_Start = Every_Item(); }
};
// Registering at static initialization puts the environment in place before the tests run. gtest
// takes ownership of it.
const auto* const start_reader = ::testing::AddGlobalTestEnvironment(new Read_The_Start_State);

TEST(Link_State, ResetPutsEveryItemBackToItsStartValue) {
    For_Each_Item([](const std::string&, auto& item) { Spoil(item); });
    const Items spoilt = Every_Item();
    // Reading the items emptied the queue; spoiling everything again would flip the flags back.
    Spoil(Transfer_Replies);

    Reset_Link_State();

    const Items after_reset = Every_Item();
    // Each item must first differ from its start, showing the spoiling reached it, and then be
    // back at its start.
    for (const auto& [name, start] : At_Start) {
        SCOPED_TRACE(name);
        EXPECT_NE(spoilt.at(name), start) << "the spoiling missed it";
        EXPECT_EQ(after_reset.at(name), start);
    }
}

TEST(Path_Field, StoresAtMost4094BytesAndReadsToTheFirstNul) {
    std::array<char, Path_Field_Size> field{};
    field.fill('?');
    // The 16-character path is stored and every byte after it is zeroed, overwriting the '?' fill.
    EXPECT_TRUE(Set_Path_Field(field, "/home/op/part.nc"));
    EXPECT_EQ(Path_Field_Text(field), "/home/op/part.nc");
    EXPECT_TRUE(std::all_of(field.begin() + 16, field.end(), [](char c) { return c == 0; }));

    const std::string longest(4094, 'p');
    // 4094 bytes fit, with the NUL at index 4094.
    EXPECT_TRUE(Set_Path_Field(field, longest));
    EXPECT_EQ(Path_Field_Text(field), longest);
    EXPECT_EQ(field[4094], 0);

    // Two bytes more are refused, and the field keeps its previous text.
    EXPECT_FALSE(Set_Path_Field(field, longest + "qr"));
    EXPECT_EQ(Path_Field_Text(field), longest);
    EXPECT_EQ(field[4094], 0);

    // A field without any NUL (as a corrupted copy could be) is read to its end, not past it.
    field.fill('z');
    EXPECT_EQ(Path_Field_Text(field), std::string(Path_Field_Size, 'z'));
}

TEST(Link_Signal, WakesAWaiterAtOnceAndTimesOutOtherwise) {
    Link_Signal signal;
    // Wait takes a generation read beforehand and returns the generation current when it ends.
    const uint32_t seen = signal.Generation();

    auto start = Clock::now();
    // With no notify the wait runs its full 50 ms and returns the same generation. The bound of 45
    // allows for timer granularity.
    EXPECT_EQ(signal.Wait(seen, 50), seen);
    EXPECT_GE(Ms_Since(start), 45);

    std::atomic<bool> woken{false};
    std::thread waiter([&] {
        signal.Wait(seen, 5000);
        woken = true;
    });
    // The sleep gives the waiter time to block before the notify.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    start = Clock::now();
    signal.Notify();
    waiter.join();
    EXPECT_TRUE(woken.load());
    // The bound is far below the 5000 ms timeout, so the notify ended the wait.
    EXPECT_LT(Ms_Since(start), 2000);

    // A notify that came after the caller read the generation is not missed.
    start = Clock::now();
    // The generation has already moved, so the wait returns at once with the new value.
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
        // Payload offset 12 lands at reply byte 17, where the status layout holds the job name.
        std::memcpy(&payload[12], name.data(), name.size());
        replies.push_back(Fake_Controller::Build_Reply(1, payload));
    }
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        // 20000 alternating stores of a 33-byte and a 1-byte name give the copying loop many
        // chances to catch a store midway.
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
        // An empty copy is allowed, because the reset left the name empty before the first reply
        // was stored.
        ASSERT_TRUE(copy.empty() || copy == std::string(33, 'a') || copy == "b") << copy;
        ++copies;
    }
    receiver.join();
    EXPECT_GT(copies, 0);
    // Resets again so later tests start from a fresh state.
    Reset_Link_State();
}

} // namespace
