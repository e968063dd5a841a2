// The NC file transfer against the fake controller on loopback: the send button, the sending
// thread's begin and chunk phases, its failures, its stop, and the clock's wrap.

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "link/datagram.h"
#include "link/link_state.h"
#include "link/link_tick.h"
#include "link/receiver.h"
#include "link/transfer.h"
#include "link/ui_hook.h"
#include "platform/clock.h"
#include "platform/udp_socket.h"
#include "settings/settings.h"
#include "tests/support/fake_controller.h"
#include "tests/support/fake_link_view.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using Request = Fake_Controller::Request;

long Ms_Since(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

bool Wait_Until(const std::function<bool()>& pred, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

Bytes Random_Bytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

int32_t Int32_At(const Bytes& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | (at + i < bytes.size() ? bytes[at + i] : 0);
    return static_cast<int32_t>(v);
}

// Each test talks to a controller address of its own, 127.0.0.100 to 127.0.0.199.
int Controller_Octet() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    return 100 + static_cast<int>(std::hash<std::string>{}(name) % 100);
}

// Moves the monotonic counter so that it wraps about ms_from_now milliseconds from now.
void Wrap_Counter_In(uint32_t ms_from_now) {
    platform::Set_Monotonic_Offset_For_Tests(0);
    const uint32_t now = platform::Monotonic_ms();
    platform::Set_Monotonic_Offset_For_Tests(0u - ms_from_now - now);
}

// A linked-up program: the receiving thread, the sending socket and a fake controller that has
// answered the hello, with the link connected. The UI hook records what the sending thread
// queues for the UI thread; Run_Posted plays it on the test's thread.
class Transfer_Test : public ::testing::Test {
  protected:
    void SetUp() override {
        Reset_Link_State();
        platform::Set_Monotonic_Offset_For_Tests(0);
        Set_Short_Text(Settings.Destination_Folder_Name, "");

        char dir_template[] = "/tmp/orvek-transfer-XXXXXX";
        ASSERT_NE(::mkdtemp(dir_template), nullptr);
        dir_ = dir_template;
        // Reachable for the unprivileged filesystem identity of the read-only test.
        ::chmod(dir_.c_str(), 0755);

        controller_ = std::make_unique<Fake_Controller>(Controller_Octet());
        ASSERT_TRUE(controller_->Ok());
        Network.Controller_IP = controller_->Address();
        UDP_Server_Thread = std::make_unique<UDP_Server_Thread_Class>();
        ASSERT_TRUE(UDP_Server_Thread->Start());
        ASSERT_TRUE(Wait_Until([] { return Network.Local_Port.load() != 0; }, 5000));
        {
            std::lock_guard<std::mutex> hold(Tx_Lock);
            UDP_Client = std::make_unique<platform::Udp_Socket>();
            UDP_Client->Aim(controller_->Address(), Controller_Port);
        }
        Send_Request(Clear_Info::Yes, [] { return Fill_Info_Request(Network.Local_Port.load()); });
        ASSERT_TRUE(Wait_Until([] { return Status.State.load() == State_Info_Received; }, 5000));
        Status.State.store(State_Connected);

        Set_Ui_Hook([this](Ui_Call call) {
            std::lock_guard<std::mutex> hold(posted_mutex_);
            posted_.push_back(std::move(call));
        });
        controller_->Clear_Requests();
    }

    void TearDown() override {
        if (Send_NC_File_Thread) {
            Send_NC_File_Thread->Request_Stop();
            Send_NC_File_Thread->Wait();
            Send_NC_File_Thread.reset();
        }
        Set_Ui_Hook(nullptr);
        if (UDP_Server_Thread) {
            UDP_Server_Thread->Request_Stop();
            // Any datagram ends the receiver's wait now rather than at its time-out.
            if (controller_) controller_->Send_Raw({0});
            UDP_Server_Thread->Wait();
            UDP_Server_Thread.reset();
        }
        {
            std::lock_guard<std::mutex> hold(Tx_Lock);
            UDP_Client.reset();
        }
        controller_.reset();
        platform::Set_Monotonic_Offset_For_Tests(0);
        if (!dir_.empty()) {
            // Windows deletes no read-only file: give every one its write permission back.
            std::error_code ignored;
            for (const auto& entry : fs::recursive_directory_iterator(dir_, ignored))
                fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add,
                                ignored);
            fs::remove_all(dir_);
        }
    }

    std::string Write_File(const std::string& name, const Bytes& bytes) {
        const std::string path = dir_ + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // What a file drop leaves in NCFile.
    static void Choose(const std::string& path, const std::string& name) {
        NCFile.Chosen = true;
        NCFile.File_Name = name;
        NCFile.Base_Name = name.substr(0, name.rfind('.'));
        Set_Path_Field(NCFile.Full_Path, path);
    }

    // Waits for the sending thread's end and joins it.
    static bool Wait_For_End(int timeout_ms) {
        if (!Send_NC_File_Thread) return false;
        if (!Wait_Until([] { return Send_NC_File_Thread->Finished(); }, timeout_ms)) return false;
        Send_NC_File_Thread->Wait();
        return true;
    }

    // Plays what the sending thread queued for the UI thread.
    void Run_Posted() {
        std::vector<Ui_Call> calls;
        {
            std::lock_guard<std::mutex> hold(posted_mutex_);
            calls.swap(posted_);
        }
        for (auto& call : calls)
            call();
    }

    std::vector<Request> Requests_Of(uint8_t command) const {
        std::vector<Request> out;
        for (auto& r : controller_->Requests())
            if (r.Command() == command) out.push_back(r);
        return out;
    }

    // (index, length) of every chunk that arrived, resends of the same chunk folded into one.
    std::vector<std::pair<int32_t, int32_t>> Chunks_Sent() const {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (auto& r : Requests_Of(Cmd_File_Chunk)) {
            const std::pair<int32_t, int32_t> chunk{Int32_At(r.Bytes, 5), Int32_At(r.Bytes, 9)};
            if (out.empty() || out.back() != chunk) out.push_back(chunk);
        }
        return out;
    }

    // What every ended transfer leaves behind, whatever its outcome.
    void Expect_End_Path(int32_t state) {
        EXPECT_EQ(Status.State.load(), state);
        EXPECT_EQ(Status.Shown_Machine_State.load(), 0xFF);
        EXPECT_EQ(Status.Shown_Progress.load(), 255);
        EXPECT_TRUE(Send_NC_File_Thread->Stop_Requested());
        EXPECT_TRUE(NCFile.Chosen);
    }

    std::string dir_;
    std::unique_ptr<Fake_Controller> controller_;
    std::mutex posted_mutex_;
    std::vector<Ui_Call> posted_;
};

// ---------------------------------------------------------------------------------------------
// Files that arrive whole.

struct Arrival_Case {
    const char* Label;
    size_t Size;
    bool Is_K3;
    std::string Folder;
    std::string Expected_Folder;
    bool Read_Only;
};

void PrintTo(const Arrival_Case& c, std::ostream* os) {
    *os << c.Label;
}

class Transfer_Arrival : public Transfer_Test,
                         public ::testing::WithParamInterface<Arrival_Case> {};

// Root may open any file for writing. With a filesystem identity that is not root the sending
// thread, which inherits it, is held to the file's mode as an operator would be.
class Unprivileged_Files {
  public:
    Unprivileged_Files() : active_(::geteuid() == 0) {
        if (active_) ::setfsuid(65534);
    }
    ~Unprivileged_Files() {
        if (active_) ::setfsuid(0);
    }

  private:
    bool active_;
};

TEST_P(Transfer_Arrival, ArrivesByteIdenticalInTheRightFolder) {
    const Arrival_Case& c = GetParam();
    const Bytes content = Random_Bytes(c.Size, static_cast<uint32_t>(c.Size) + 7);
    const std::string path = Write_File("part.nc", content);
    if (c.Read_Only) {
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    }
    Choose(path, "part.nc");
    Set_Short_Text(Settings.Destination_Folder_Name, c.Folder);
    Status.Is_K3 = c.Is_K3;
    Transfer_Percent = 77;
    Transfer_Sent_Bytes = 77;

    Fake_Link_View view;
    {
        std::optional<Unprivileged_Files> unprivileged;
        if (c.Read_Only) unprivileged.emplace();
        Send_File_Click();
    }
    // The click's own display, before the thread has a say.
    ASSERT_GE(view.Calls.size(), 2u);
    EXPECT_EQ(view.Calls[0], "Show_Sending_Status");
    EXPECT_EQ(view.Calls[1], "Show_Progress 0");
    ASSERT_TRUE(Send_NC_File_Thread);
    EXPECT_EQ(Send_NC_File_Thread->Stack_Size(), 0x400000u);
    ASSERT_TRUE(Wait_For_End(60000));

    EXPECT_EQ(Status.Error_Code.load(), 0);
    Expect_End_Path(State_Sent);
    EXPECT_EQ(Seconds_Since_Sent.load(), 0);
    EXPECT_EQ(Transfer_Total_Bytes.load(), static_cast<int32_t>(c.Size));
    EXPECT_EQ(Transfer_Sent_Bytes.load(), static_cast<int32_t>(c.Size));
    EXPECT_EQ(Transfer_Percent.load(), c.Size == 0 ? 0 : 100);

    ASSERT_EQ(controller_->File_Count(), 1u);
    const auto file = controller_->Last_File();
    EXPECT_EQ(file.Folder, c.Expected_Folder);
    EXPECT_EQ(file.Name, "part.nc");
    EXPECT_EQ(file.Announced_Size, static_cast<int32_t>(c.Size));
    EXPECT_TRUE(file.Complete);
    EXPECT_TRUE(file.Data == content);

    std::vector<std::pair<int32_t, int32_t>> expected_chunks;
    for (size_t at = 0, i = 0; at < c.Size; at += Chunk_Data_Max, ++i)
        expected_chunks.emplace_back(static_cast<int32_t>(i), static_cast<int32_t>(std::min<size_t>(
                                                                  Chunk_Data_Max, c.Size - at)));
    EXPECT_EQ(Chunks_Sent(), expected_chunks);

    view.Clear();
    Run_Posted();
    const std::vector<std::string> captions = {
        "Set_File_Sent_Time_Caption File size: " + std::to_string(c.Size / 1024) + " KB",
        "Set_File_Sent_Time_Caption "};
    EXPECT_EQ(view.Calls, captions);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Transfer_Arrival,
    ::testing::Values(Arrival_Case{"Empty", 0, true, "", "\\", false},
                      Arrival_Case{"OneByte", 1, false, "", "", false},
                      Arrival_Case{"OneChunk", 1422, true, "Jobs", "Jobs", false},
                      Arrival_Case{"ChunkAndOneByte", 1423, false, "A folder name of thirty bytes!",
                                   "A folder name of thirty bytes!", false},
                      Arrival_Case{"UnderOneKiB", 1023, false, "x", "x", false},
                      Arrival_Case{"OneMiB", 1 << 20, true, "PARTS", "PARTS", false},
                      Arrival_Case{"ReadOnly", 5000, true, "RO", "RO", true}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(Transfer_Test, ProgressCountsAcknowledgedChunksAndRoundsHalvesToEven) {
    // Eight chunks: after chunk k the exact share is 12.5 k %, so every other value is a half.
    const Bytes content = Random_Bytes(8 * Chunk_Data_Max, 3);
    Choose(Write_File("eight.nc", content), "eight.nc");
    std::mutex seen_mutex;
    std::vector<std::pair<int32_t, int32_t>> seen; // (percent, sent bytes) as chunk k arrives
    controller_->Set_Request_Filter([&](const Request& r) {
        if (r.Command() == Cmd_File_Chunk) {
            std::lock_guard<std::mutex> hold(seen_mutex);
            if (static_cast<size_t>(Int32_At(r.Bytes, 5)) == seen.size())
                seen.emplace_back(Transfer_Percent.load(), Transfer_Sent_Bytes.load());
        }
        return false;
    });
    const double before = platform::Local_Now_Days();
    Send_File_Click();
    ASSERT_TRUE(Wait_For_End(30000));

    EXPECT_EQ(Status.State.load(), State_Sent);
    const std::vector<int32_t> percents = {0, 12, 25, 38, 50, 62, 75, 88};
    std::lock_guard<std::mutex> hold(seen_mutex);
    ASSERT_EQ(seen.size(), percents.size());
    for (size_t k = 0; k < seen.size(); ++k) {
        EXPECT_EQ(seen[k].first, percents[k]) << "before chunk " << k;
        EXPECT_EQ(seen[k].second, static_cast<int32_t>(k * Chunk_Data_Max)) << "before chunk " << k;
    }
    EXPECT_EQ(Transfer_Percent.load(), 100);
    // The data phase's start, as a local date-time in days.
    EXPECT_GE(Transfer_Start.load(), before);
    EXPECT_LT(Transfer_Start.load(), before + 60.0 / 86400.0);
}

TEST_F(Transfer_Test, AcknowledgementsWithAnyStatusButOneOrTwoWithUserCountAsAcknowledgements) {
    for (const uint8_t status : {2, 3, 255}) {
        SCOPED_TRACE(status);
        const Bytes content = Random_Bytes(4000, 11);
        Choose(Write_File("ack.nc", content), "ack.nc");
        controller_->Set_Chunk_Status(status); // with the real count after it
        Send_File_Click();
        ASSERT_TRUE(Wait_For_End(30000));
        EXPECT_EQ(Status.Error_Code.load(), 0);
        EXPECT_EQ(Status.State.load(), State_Sent);
        EXPECT_TRUE(controller_->Last_File().Data == content);
        Status.State.store(State_Connected);
    }
}

// ---------------------------------------------------------------------------------------------
// Names and sizes at the edge of what a begin request can carry.

TEST_F(Transfer_Test, NamesThatFillTheTransmitBufferAreSentOneMoreByteIsRefused) {
    const std::string path = Write_File("long.nc", Random_Bytes(100, 1));
    struct Case {
        bool Is_K3;
        size_t Name_Length;
        bool Sent;
    };
    // A K3 with an empty folder name sends "\", one byte more than a K2.
    for (const Case c : {Case{false, 1481, true}, Case{true, 1481, false}, Case{true, 1480, true},
                         Case{false, 1482, false}}) {
        SCOPED_TRACE(std::to_string(c.Name_Length) + (c.Is_K3 ? " K3" : " K2"));
        controller_->Clear_Requests();
        const std::string name(c.Name_Length, 'n');
        Choose(path, name);
        Status.Is_K3 = c.Is_K3;
        Send_File_Click();
        ASSERT_TRUE(Wait_For_End(30000));
        if (c.Sent) {
            EXPECT_EQ(Status.State.load(), State_Sent);
            EXPECT_EQ(controller_->Last_File().Name, name);
        } else {
            EXPECT_EQ(Status.Error_Code.load(), 3);
            EXPECT_EQ(Status.State.load(), State_Connected);
            EXPECT_EQ(controller_->Count_Requests(Cmd_File_Begin), 0);
        }
        Status.Error_Code = 0;
        Status.State.store(State_Connected);
    }
}

TEST_F(Transfer_Test, TheLargestSignedSizeIsAnnounced) {
    const std::string path = dir_ + "/huge.nc";
    { std::ofstream touch(path); }
    fs::resize_file(path, 0x7FFFFFFF); // sparse
    Choose(path, "huge.nc");
    controller_->Change([](Fake_Controller::Model& m) { m.Answer_File_Begin = false; });
    Send_File_Click();
    ASSERT_TRUE(controller_->Wait_For([&] { return controller_->File_Count() == 1; }, 5000));
    EXPECT_EQ(controller_->Last_File(false).Announced_Size, 0x7FFFFFFF);
    Send_NC_File_Thread->Request_Stop();
    ASSERT_TRUE(Wait_For_End(1000));
}

// ---------------------------------------------------------------------------------------------
// The send button.

TEST_F(Transfer_Test, WithoutAChosenFileTheClickOnlyRefuses) {
    Fake_Link_View view;
    Send_File_Click();
    EXPECT_EQ(view.Calls, std::vector<std::string>{"Show_File_Line_Refusal Drop gcode file first"});
    EXPECT_EQ(Status.State.load(), State_Connected);
    EXPECT_FALSE(Send_NC_File_Thread);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(controller_->Count_Requests(Cmd_File_Begin), 0);
}

TEST_F(Transfer_Test, ADoubleClickStartsOneTransfer) {
    const Bytes content = Random_Bytes(60000, 21);
    Choose(Write_File("double.nc", content), "double.nc");
    Fake_Link_View view;
    Send_File_Click();
    Send_File_Click();
    ASSERT_TRUE(Wait_For_End(30000));
    EXPECT_EQ(view.Count("Show_Sending_Status"), 1);
    EXPECT_EQ(controller_->Count_Requests(Cmd_File_Begin), 1);
    EXPECT_EQ(controller_->File_Count(), 1u);
    EXPECT_TRUE(controller_->Last_File().Data == content);

    // Once that transfer has ended the next click starts a new one.
    Status.State.store(State_Connected);
    Send_File_Click();
    ASSERT_TRUE(Wait_For_End(30000));
    EXPECT_EQ(controller_->File_Count(), 2u);
    EXPECT_TRUE(controller_->Last_File().Data == content);
}

TEST_F(Transfer_Test, AClickWhileTheEarlierThreadRunsDoesNothingEvenOutsideSending) {
    Choose(Write_File("busy.nc", Random_Bytes(10, 2)), "busy.nc");
    controller_->Change([](Fake_Controller::Model& m) { m.Answer_File_Begin = false; });
    Send_File_Click();
    ASSERT_TRUE(controller_->Wait_For(
        [&] { return controller_->Count_Requests(Cmd_File_Begin) == 1; }, 5000));
    // As a late clock reply would (without ending the begin wait, which any datagram does).
    Status.State.store(State_Connected);

    Fake_Link_View view;
    auto* running = Send_NC_File_Thread.get();
    Send_File_Click();
    EXPECT_TRUE(view.Calls.empty());
    EXPECT_EQ(Send_NC_File_Thread.get(), running);
    EXPECT_EQ(Status.State.load(), State_Connected);
}

// ---------------------------------------------------------------------------------------------
// Failures: each ends with its code, the link back to connected, the file still chosen, and the
// link tick reports it once.

struct Failure_Case {
    const char* Label;
    // Prepares the controller and the chosen file; gets the test and the file's path.
    std::function<void(Fake_Controller&, const std::string&)> Arrange;
    int32_t Code;
    int Begin_Requests;
    bool Chunks_Sent;
};

void PrintTo(const Failure_Case& c, std::ostream* os) {
    *os << c.Label;
}

class Transfer_Failure : public Transfer_Test,
                         public ::testing::WithParamInterface<Failure_Case> {};

TEST_P(Transfer_Failure, EndsWithItsCodeAndTheLinkConnected) {
    const Failure_Case& c = GetParam();
    const std::string path = Write_File("fail.nc", Random_Bytes(100000, 9));
    Choose(path, "fail.nc");
    c.Arrange(*controller_, path);

    Send_File_Click();
    ASSERT_TRUE(Wait_For_End(30000));
    EXPECT_EQ(Status.Error_Code.load(), c.Code);
    Expect_End_Path(State_Connected);
    EXPECT_EQ(controller_->Count_Requests(Cmd_File_Begin), c.Begin_Requests);
    EXPECT_EQ(controller_->Count_Requests(Cmd_File_Chunk) > 0, c.Chunks_Sent);

    Fake_Link_View view;
    Run_Posted();
    ASSERT_FALSE(view.Calls.empty());
    EXPECT_EQ(view.Calls.back(), "Set_File_Sent_Time_Caption ");
    view.Clear();
    Link_Tick();
    Link_Tick();
    EXPECT_EQ(view.Count("Report_Transfer_Error"), 1);
    EXPECT_EQ(view.Count("Report_Transfer_Error " + std::to_string(c.Code)), 1);
    EXPECT_EQ(Status.State.load(), State_Connected);
}

void Info_Reply_Instead_Of_The_First_Chunk_Ack(Fake_Controller& controller, const std::string&) {
    // The reply moves the link state away from sending; leaving the chunk unanswered keeps a
    // late acknowledgement from landing after the end.
    controller.Change([](Fake_Controller::Model& m) { m.Answer_File_Chunk = false; });
    controller.Set_Request_Filter([&controller](const Request& r) {
        if (r.Command() != Cmd_File_Chunk) return false;
        Bytes payload(37, 0);
        payload[0] = 0x58; // serial 7000
        payload[1] = 0x1B;
        controller.Send_As_Reply(Fake_Controller::Build_Reply(2, payload));
        controller.Set_Request_Filter(nullptr);
        return true;
    });
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Transfer_Failure,
    ::testing::Values(
        Failure_Case{"NoUsbDrive",
                     [](Fake_Controller& f, const std::string&) {
                         f.Change([](Fake_Controller::Model& m) { m.Begin_Status = 233; });
                     },
                     2, 1, false},
        Failure_Case{"BeginRefused",
                     [](Fake_Controller& f, const std::string&) {
                         f.Change([](Fake_Controller::Model& m) { m.Begin_Status = 232; });
                     },
                     3, 1, false},
        Failure_Case{"FileDeletedAfterTheDrop",
                     [](Fake_Controller&, const std::string& path) { fs::remove(path); }, 3, 0,
                     false},
        Failure_Case{"FolderUnderAGcodeName",
                     [](Fake_Controller&, const std::string& path) {
                         fs::remove(path);
                         fs::create_directory(path);
                     },
                     3, 0, false},
        Failure_Case{"TwoGiB",
                     [](Fake_Controller&, const std::string& path) {
                         fs::resize_file(path, 0x80000000ull); // sparse
                     },
                     3, 0, false},
        Failure_Case{"FileShrinksDuringTheTransfer",
                     [](Fake_Controller& f, const std::string& path) {
                         f.Set_Request_Filter([path](const Request& r) {
                             if (r.Command() == Cmd_File_Chunk) fs::resize_file(path, 2000);
                             return false;
                         });
                     },
                     3, 1, true},
        Failure_Case{"ControllerCannotWrite",
                     [](Fake_Controller& f, const std::string&) { f.Set_Chunk_Status(1); }, 5, 1,
                     true},
        Failure_Case{"CancelledOnTheController",
                     [](Fake_Controller& f, const std::string&) { f.Set_Chunk_Status(2, "USER"); },
                     4, 1, true},
        Failure_Case{"InfoReplyDuringAChunkWait", Info_Reply_Instead_Of_The_First_Chunk_Ack, 1, 1,
                     true}),
    [](const auto& info) { return std::string(info.param.Label); });

// ---------------------------------------------------------------------------------------------
// Replies that do not acknowledge the chunk in flight change nothing: the chunk goes again only
// on its own 100 ms clock, so that a late or duplicated reply cannot start a storm.

constexpr int Unacknowledged_Answers = 4;

struct Resend_Case {
    const char* Label;
    // Called as each request for chunk 1 arrives, with how many came before it; gives the first
    // few an answer that is not their acknowledgement. True swallows the request.
    bool (*Answer)(Fake_Controller&, int earlier);
};

void PrintTo(const Resend_Case& c, std::ostream* os) {
    *os << c.Label;
}

class Transfer_Resend : public Transfer_Test, public ::testing::WithParamInterface<Resend_Case> {};

TEST_P(Transfer_Resend, TheChunkGoesAgainOnlyOnItsResendClock) {
    const Bytes content = Random_Bytes(3000, 31);
    Choose(Write_File("again.nc", content), "again.nc");
    std::mutex times_mutex;
    std::vector<Clock::time_point> times;
    controller_->Set_Request_Filter([&](const Request& r) {
        if (r.Command() != Cmd_File_Chunk || Int32_At(r.Bytes, 5) != 1) return false;
        int earlier;
        {
            std::lock_guard<std::mutex> hold(times_mutex);
            earlier = static_cast<int>(times.size());
            times.push_back(Clock::now());
        }
        return GetParam().Answer(*controller_, earlier);
    });
    Send_File_Click();
    ASSERT_TRUE(Wait_For_End(30000));

    EXPECT_EQ(Status.State.load(), State_Sent);
    EXPECT_TRUE(controller_->Last_File().Data == content);
    std::lock_guard<std::mutex> hold(times_mutex);
    ASSERT_GE(times.size(), static_cast<size_t>(Unacknowledged_Answers + 1));
    // Four answers that each sent the chunk again at once would take a few milliseconds; on
    // the resend clock they take four times 100 ms (less what a busy machine's late delivery
    // of the first copy takes off).
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(
        times[Unacknowledged_Answers] - times[0]);
    EXPECT_GE(span.count(), 300);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Transfer_Resend,
    ::testing::Values(Resend_Case{"ShortCount",
                                  [](Fake_Controller& f, int earlier) {
                                      // 1 acknowledges chunk 0 only.
                                      f.Set_Chunk_Count_Override(earlier < Unacknowledged_Answers
                                                                     ? std::optional<int32_t>(1)
                                                                     : std::nullopt);
                                      return false;
                                  }},
                      Resend_Case{"LargerCount",
                                  [](Fake_Controller& f, int earlier) {
                                      // As an acknowledgement left over from a longer file.
                                      f.Set_Chunk_Count_Override(earlier < Unacknowledged_Answers
                                                                     ? std::optional<int32_t>(50)
                                                                     : std::nullopt);
                                      return false;
                                  }},
                      Resend_Case{"OtherReplyType",
                                  [](Fake_Controller& f, int earlier) {
                                      if (earlier >= Unacknowledged_Answers) return false;
                                      f.Send_As_Reply(
                                          Fake_Controller::Build_Reply(1, Bytes(45, 0)));
                                      return true;
                                  }}),
    [](const auto& info) { return std::string(info.param.Label); });

// ---------------------------------------------------------------------------------------------
// Scripted faults of a real network: a lost request met by a reply that answers something else,
// stale and duplicated acknowledgements. None may end as "sent" for what did not arrive, and
// every one ends.

// An acknowledgement as the controller sends it: status 0 and a count.
Bytes Chunk_Ack(int32_t count) {
    Bytes payload(5, 0);
    for (int i = 0; i < 4; ++i)
        payload[1 + i] = static_cast<uint8_t>(static_cast<uint32_t>(count) >> (8 * i));
    return Fake_Controller::Build_Reply(Cmd_File_Chunk, payload);
}

struct Script_Case {
    const char* Label;
    int Chunks; // the file's size in whole chunks
    // Arranges the faults; gets the controller.
    std::function<void(Fake_Controller&)> Arrange;
    int32_t Code;        // 0: sent
    long Min_ms, Max_ms; // from the click to the thread's end
    // Chunk datagrams on the wire: exactly this many (>= 0), or at most Max_Chunks_Per_s a second.
    int Chunk_Datagrams;
    double Max_Chunks_Per_s;
};

void PrintTo(const Script_Case& c, std::ostream* os) {
    *os << c.Label;
}

class Transfer_Script : public Transfer_Test, public ::testing::WithParamInterface<Script_Case> {};

TEST_P(Transfer_Script, NeverAFalseSentAndAlwaysAnEnd) {
    const Script_Case& c = GetParam();
    const Bytes content = Random_Bytes(static_cast<size_t>(c.Chunks) * Chunk_Data_Max, 71);
    Choose(Write_File("script.nc", content), "script.nc");
    c.Arrange(*controller_);

    const auto clicked = Clock::now();
    Send_File_Click();
    ASSERT_TRUE(Wait_For_End(c.Max_ms + 10000));
    const long took = Ms_Since(clicked);

    EXPECT_EQ(Status.Error_Code.load(), c.Code);
    Expect_End_Path(c.Code == 0 ? State_Sent : State_Connected);
    EXPECT_GE(took, c.Min_ms);
    EXPECT_LE(took, c.Max_ms);
    const auto file = controller_->Last_File();
    if (c.Code == 0) {
        EXPECT_TRUE(file.Data == content);
    }
    const int chunk_datagrams = controller_->Count_Requests(Cmd_File_Chunk);
    if (c.Chunk_Datagrams >= 0) {
        EXPECT_EQ(chunk_datagrams, c.Chunk_Datagrams);
    }
    if (c.Max_Chunks_Per_s > 0) {
        EXPECT_LE(chunk_datagrams, c.Max_Chunks_Per_s * static_cast<double>(took) / 1000.0 + 2);
    }
}

// Swallows the begin request and answers it with another datagram instead.
void Begin_Lost_Then(Fake_Controller& controller, Bytes reply) {
    controller.Set_Request_Filter([&controller, reply](const Request& r) {
        if (r.Command() != Cmd_File_Begin) return false;
        controller.Send_As_Reply(reply);
        return true;
    });
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Transfer_Script,
    ::testing::Values(
        Script_Case{"BeginLostAndALateStatusReply", 3,
                    [](Fake_Controller& f) {
                        Bytes status(45, 0); // byte 5, read as a begin status, is 0
                        Begin_Lost_Then(f, Fake_Controller::Build_Reply(Cmd_Status, status));
                    },
                    1, 4900, 6500, 0, 0},
        Script_Case{"BeginLostAndAStaleAcknowledgement", 3,
                    [](Fake_Controller& f) { Begin_Lost_Then(f, Chunk_Ack(1)); }, 1, 4900, 6500, 0,
                    0},
        Script_Case{"StaleAcknowledgementWhileChunkZeroIsLost", 5,
                    [](Fake_Controller& f) {
                        auto lost = std::make_shared<bool>(false);
                        f.Set_Request_Filter([&f, lost](const Request& r) {
                            if (r.Command() != Cmd_File_Chunk || *lost) return false;
                            *lost = true;
                            f.Send_As_Reply(Chunk_Ack(50));
                            return true;
                        });
                    },
                    0, 100, 5000, 6, 0},
        Script_Case{"AcknowledgementsStuckBelowTheChunksSent", 6,
                    [](Fake_Controller& f) {
                        f.Set_Request_Filter([&f](const Request& r) {
                            if (r.Command() == Cmd_File_Chunk && Int32_At(r.Bytes, 5) >= 3)
                                f.Set_Chunk_Count_Override(3);
                            return false;
                        });
                    },
                    1, 14900, 16500, -1, 10.5},
        Script_Case{"OneDuplicatedAcknowledgement", 8,
                    [](Fake_Controller& f) {
                        auto duplicated = std::make_shared<bool>(false);
                        f.Set_Request_Filter([&f, duplicated](const Request& r) {
                            if (r.Command() != Cmd_File_Chunk || Int32_At(r.Bytes, 5) != 2 ||
                                *duplicated)
                                return false;
                            *duplicated = true;
                            f.Send_As_Reply(Chunk_Ack(3)); // the controller's own answer follows
                            return false;
                        });
                    },
                    0, 0, 5000, 8, 0}),
    [](const auto& info) { return std::string(info.param.Label); });

// Replies of an earlier transfer that come late (a duplicate held back on the way) must not be
// taken for the next transfer's: two transfers back to back, the first one's replies all
// duplicated and their copies late, the second one's request lost where such a copy could stand
// in for its answer.
struct Stale_Road_Case {
    const char* Label;
    size_t First_Size; // the file of the first transfer
    int Copy_Late_ms;  // how late the copy of each of its replies comes
    uint8_t Lost;      // the second transfer's request that is lost
    int Lost_Copies;   // how many times it is lost
    int32_t Code;      // how the second transfer ends
};

void PrintTo(const Stale_Road_Case& c, std::ostream* os) {
    *os << c.Label;
}

class Transfer_Stale_Road : public Transfer_Test,
                            public ::testing::WithParamInterface<Stale_Road_Case> {};

TEST_P(Transfer_Stale_Road, NeverSentForAFileTheControllerDoesNotHold) {
    const Stale_Road_Case& c = GetParam();
    Fake_Controller& controller = *controller_;
    controller.Set_Duplicate_Replies_Percent(100);
    controller.Set_Duplicate_Lateness(c.Copy_Late_ms, c.Copy_Late_ms);
    Choose(Write_File("first.nc", Random_Bytes(c.First_Size, 81)), "first.nc");
    Send_File_Click();
    ASSERT_TRUE(Wait_For_End(10000));
    ASSERT_EQ(Status.State.load(), State_Sent);

    // The copies of the first transfer's last replies are on their way.
    controller.Set_Duplicate_Replies_Percent(0);
    auto lost = std::make_shared<std::atomic<int>>(0);
    controller.Set_Request_Filter([lost, c](const Request& r) {
        return r.Command() == c.Lost && lost->fetch_add(1) < c.Lost_Copies;
    });
    const Bytes second = Random_Bytes(1000, 82);
    Choose(Write_File("second.nc", second), "second.nc");
    Status.State.store(State_Connected);
    Send_File_Click();
    ASSERT_TRUE(Wait_For_End(30000));

    const int32_t code = Status.Error_Code.load();
    const auto file = controller.Last_File();
    if (code == 0) {
        EXPECT_EQ(file.Name, "second.nc") << "reported sent, but the controller holds another file";
        EXPECT_TRUE(file.Data == second)
            << "reported sent, but the controller holds " << file.Data.size() << " bytes of it";
    }
    EXPECT_EQ(code, c.Code);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, Transfer_Stale_Road,
    ::testing::Values(
        // The copy of the first transfer's last acknowledgement would acknowledge the second
        // transfer's only chunk while that chunk is being lost.
        Stale_Road_Case{"LateAcknowledgementWhileTheChunkIsLost", 1000, 160, Cmd_File_Chunk, 3, 0},
        // The copy of the first (empty) transfer's begin reply would answer the second one's
        // lost begin request.
        Stale_Road_Case{"LateBeginReplyWhileTheBeginRequestIsLost", 0, 500, Cmd_File_Begin, 1, 1}),
    [](const auto& info) { return std::string(info.param.Label); });

// A refusal that comes right behind the acknowledgement of the chunk in flight, so that both are
// often taken together: the refusal ends the transfer at once with its code, whichever way the
// two are taken. Ten transfers each.
struct Refusal_Case {
    const char* Label;
    uint8_t Status;
    std::string Next_Four;
    int32_t Code;
};

void PrintTo(const Refusal_Case& c, std::ostream* os) {
    *os << c.Label;
}

class Transfer_Refusal : public Transfer_Test,
                         public ::testing::WithParamInterface<Refusal_Case> {};

TEST_P(Transfer_Refusal, BehindAnAcknowledgementEndsTheTransferAtOnce) {
    const Refusal_Case& c = GetParam();
    Fake_Controller& controller = *controller_;
    Bytes refusal_payload(5, 0);
    refusal_payload[0] = c.Status;
    std::copy(c.Next_Four.begin(), c.Next_Four.end(), refusal_payload.begin() + 1);
    const Bytes refusal = Fake_Controller::Build_Reply(Cmd_File_Chunk, refusal_payload);
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        controller.Change([](Fake_Controller::Model& m) { m.Answer_File_Chunk = true; });
        // The second chunk is acknowledged and refused in one breath; nothing is answered after.
        controller.Set_Request_Filter([&controller, refusal](const Request& r) {
            if (r.Command() != Cmd_File_Chunk || Int32_At(r.Bytes, 5) != 1) return false;
            controller.Change([](Fake_Controller::Model& m) { m.Answer_File_Chunk = false; });
            controller.Send_As_Reply(Chunk_Ack(2));
            controller.Send_As_Reply(refusal);
            return true;
        });
        Choose(Write_File("refused.nc", Random_Bytes(3 * Chunk_Data_Max, 90 + trial)),
               "refused.nc");
        Status.State.store(State_Connected);
        const auto clicked = Clock::now();
        Send_File_Click();
        ASSERT_TRUE(Wait_For_End(30000));
        EXPECT_EQ(Status.Error_Code.exchange(0), c.Code);
        EXPECT_EQ(Status.State.load(), State_Connected);
        // The wait for the earlier transfer's replies to fall silent, and the rest at once.
        EXPECT_LT(Ms_Since(clicked), Quiet_Interval_ms + 2000);
    }
}

INSTANTIATE_TEST_SUITE_P(Refusals, Transfer_Refusal,
                         ::testing::Values(Refusal_Case{"Cancelled", 2, "USER", 4},
                                           Refusal_Case{"WriteFailed", 1, "", 5}),
                         [](const auto& info) { return std::string(info.param.Label); });

// Nothing fixes the begin reply's type: any type that no other request's reply has starts the
// data phase when its status is 0.
class Transfer_Begin_Reply_Type : public Transfer_Test,
                                  public ::testing::WithParamInterface<uint8_t> {};

TEST_P(Transfer_Begin_Reply_Type, StartsTheDataPhase) {
    controller_->Change([](Fake_Controller::Model& m) { m.Begin_Reply_Type = GetParam(); });
    const Bytes content = Random_Bytes(3000, 95);
    Choose(Write_File("typed.nc", content), "typed.nc");
    Send_File_Click();
    ASSERT_TRUE(Wait_For_End(10000));
    EXPECT_EQ(Status.Error_Code.load(), 0);
    Expect_End_Path(State_Sent);
    EXPECT_TRUE(controller_->Last_File().Data == content);
}

INSTANTIATE_TEST_SUITE_P(Types, Transfer_Begin_Reply_Type, ::testing::Values(0, 10, 12),
                         [](const auto& info) { return "Type" + std::to_string(info.param); });

// ---------------------------------------------------------------------------------------------
// Stop requests: what the disconnect does to a running transfer.

struct Stop_Case {
    const char* Label;
    bool During_Begin_Wait;
};

void PrintTo(const Stop_Case& c, std::ostream* os) {
    *os << c.Label;
}

class Transfer_Stop : public Transfer_Test, public ::testing::WithParamInterface<Stop_Case> {};

TEST_P(Transfer_Stop, EndsTheThreadWithin50ms) {
    const bool begin = GetParam().During_Begin_Wait;
    Choose(Write_File("stop.nc", Random_Bytes(50000, 41)), "stop.nc");
    controller_->Change([begin](Fake_Controller::Model& m) {
        m.Answer_File_Begin = !begin;
        m.Answer_File_Chunk = false;
    });
    Send_File_Click();
    const uint8_t awaited = begin ? Cmd_File_Begin : Cmd_File_Chunk;
    ASSERT_TRUE(
        controller_->Wait_For([&] { return controller_->Count_Requests(awaited) >= 1; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_FALSE(Send_NC_File_Thread->Finished());

    const auto asked = Clock::now();
    Send_NC_File_Thread->Request_Stop();
    Send_NC_File_Thread->Wait();
    EXPECT_LT(Ms_Since(asked), 50);

    // A stop ends the data phase like its last chunk would, and the end path follows.
    EXPECT_EQ(Status.Error_Code.load(), 0);
    Expect_End_Path(State_Sent);
}

INSTANTIATE_TEST_SUITE_P(Waits, Transfer_Stop,
                         ::testing::Values(Stop_Case{"BeginWait", true},
                                           Stop_Case{"ChunkWait", false}),
                         [](const auto& info) { return std::string(info.param.Label); });

// ---------------------------------------------------------------------------------------------
// The give-up clocks, measured across the wrap of the 32-bit millisecond counter.

TEST_F(Transfer_Test, NoBeginReplyEndsWithCode1AfterFiveSecondsAcrossTheCounterWrap) {
    Choose(Write_File("quiet.nc", Random_Bytes(5000, 51)), "quiet.nc");
    controller_->Change([](Fake_Controller::Model& m) { m.Answer_File_Begin = false; });
    Wrap_Counter_In(1000);
    Send_File_Click();
    ASSERT_TRUE(controller_->Wait_For(
        [&] { return controller_->Count_Requests(Cmd_File_Begin) == 1; }, 5000));
    const auto requested = Clock::now();
    ASSERT_TRUE(Wait_For_End(10000));
    const long waited = Ms_Since(requested);
    EXPECT_GE(waited, 4900);
    EXPECT_LE(waited, 5800);
    EXPECT_EQ(Status.Error_Code.load(), 1);
    Expect_End_Path(State_Connected);
    EXPECT_EQ(controller_->Count_Requests(Cmd_File_Chunk), 0);
}

// One long test for the chunk wait: resends every 100 ms, status replies that neither send the
// chunk again nor hold off the give-up, and the give-up itself, with the counter wrapping on the
// way.
TEST_F(Transfer_Test, WithoutAChunkAckForFifteenSecondsEndsWithCode1AcrossTheCounterWrap) {
    Choose(Write_File("lost.nc", Random_Bytes(5000, 61)), "lost.nc");
    std::mutex times_mutex;
    std::vector<Clock::time_point> times; // arrivals of chunk 1
    Clock::time_point last_reply{};
    controller_->Set_Request_Filter([&](const Request& r) {
        if (r.Command() != Cmd_File_Chunk || Int32_At(r.Bytes, 5) < 1) return false;
        const auto now = Clock::now();
        Clock::time_point first;
        {
            std::lock_guard<std::mutex> hold(times_mutex);
            times.push_back(now);
            first = times.front();
        }
        // Nothing in the last second, so that no reply lands after the end.
        if (now - first < std::chrono::seconds(14) &&
            now - last_reply >= std::chrono::milliseconds(400)) {
            last_reply = now;
            controller_->Send_As_Reply(Fake_Controller::Build_Reply(1, Bytes(45, 0)));
        }
        return true;
    });
    Wrap_Counter_In(3000);
    Send_File_Click();
    ASSERT_TRUE(Wait_For_End(25000));
    const auto ended = Clock::now();

    EXPECT_EQ(Status.Error_Code.load(), 1);
    Expect_End_Path(State_Connected);
    std::lock_guard<std::mutex> hold(times_mutex);
    ASSERT_FALSE(times.empty());
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    EXPECT_GE(ms(ended - times.front()), 14900);
    EXPECT_LE(ms(ended - times.front()), 16000);
    // About 150 timed resends; a storm or a stall would leave this range.
    EXPECT_GE(times.size(), 130u);
    EXPECT_LE(times.size(), 155u);
    Clock::duration longest{};
    for (size_t i = 1; i < times.size(); ++i)
        longest = std::max(longest, times[i] - times[i - 1]);
    EXPECT_LE(ms(longest), 400);
}

// ---------------------------------------------------------------------------------------------
// A lossy network.

TEST_F(Transfer_Test, TwentyFilesArriveWholeThroughLossAndDuplicatesBothWays) {
    // The begin exchange has no retry of its own, so the loss starts with the first chunk.
    Fake_Controller& controller = *controller_;
    controller.Set_Request_Filter([&controller](const Request& r) {
        if (r.Command() == Cmd_File_Chunk) {
            controller.Set_Drop_Requests_Percent(10);
            controller.Set_Drop_Replies_Percent(10);
        }
        return false;
    });
    controller.Set_Duplicate_Requests_Percent(10);
    controller.Set_Duplicate_Replies_Percent(10);
    controller.Set_Random_Seed(2024);
    Wrap_Counter_In(4000);

    std::mt19937 random(77);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE("file " + std::to_string(i));
        const size_t size = std::uniform_int_distribution<size_t>(0, 200 * 1024)(random);
        const Bytes content = Random_Bytes(size, static_cast<uint32_t>(1000 + i));
        const std::string name = "lossy" + std::to_string(i) + ".nc";
        Choose(Write_File(name, content), name);
        controller.Set_Drop_Requests_Percent(0);
        controller.Set_Drop_Replies_Percent(0);
        Status.State.store(State_Connected);
        Send_File_Click();
        ASSERT_TRUE(Wait_For_End(60000));
        ASSERT_EQ(Status.Error_Code.load(), 0);
        ASSERT_EQ(Status.State.load(), State_Sent);
        const auto file = controller.Last_File();
        EXPECT_EQ(file.Name, name);
        EXPECT_TRUE(file.Data == content) << size << " bytes";
    }
}

int Env_Int(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

// Transfers back to back with no gap, through a peer that drops 3 % of all requests and of all
// replies (the begin exchange and the first chunk included), duplicates 10 % of replies with the
// copy up to 500 ms late (so that the late replies of one transfer reach the next) and holds
// 30 % of them back by 0 to 30 ms (so they arrive out of order). Nothing may be reported sent that
// did not arrive whole, nothing may run on without progress, and a transfer may fail only for
// want of an answer (a lost begin exchange has no retry: code 1 after 5 s).
// Sizes run from 0 to 300 KiB, spread evenly over their orders of magnitude, so that short
// transfers (whose late replies reach the next one most often) are many and the run stays
// short. ORVEK_SOAK_TRANSFERS, ORVEK_SOAK_SEED, ORVEK_SOAK_LOSS (percent) and ORVEK_SOAK_FULL (1:
// sizes spread evenly over 0 to 300 KiB) make the longer run of bench/transfer_soak.
TEST_F(Transfer_Test, SoakBackToBackThroughLossDuplicatesAndReordering) {
    const int transfers = Env_Int("ORVEK_SOAK_TRANSFERS", 40);
    const auto seed = static_cast<uint32_t>(Env_Int("ORVEK_SOAK_SEED", 2026));
    const bool full = Env_Int("ORVEK_SOAK_FULL", 0) != 0;
    const int loss_percent = Env_Int("ORVEK_SOAK_LOSS", 3);
    constexpr size_t Largest = 300 * 1024;
    constexpr long Stall_Limit_ms = 20000;

    Fake_Controller& controller = *controller_;
    controller.Set_Random_Seed(seed);
    controller.Set_Drop_Requests_Percent(loss_percent);
    controller.Set_Drop_Replies_Percent(loss_percent);
    controller.Set_Duplicate_Replies_Percent(10);
    controller.Set_Duplicate_Lateness(0, 500);
    controller.Set_Reply_Jitter(30, 30);

    std::mt19937 random(seed);
    int sent = 0, false_sent = 0, stalled = 0, bad_code = 0;
    std::array<int, 6> failures{};
    long longest_stall = 0;
    const auto soak_start = Clock::now();
    for (int i = 0; i < transfers; ++i) {
        size_t size = full ? std::uniform_int_distribution<size_t>(0, Largest)(random)
                           : static_cast<size_t>(std::exp(std::uniform_real_distribution<double>(
                                 0.0, std::log(Largest + 1.0))(random))) -
                                 1;
        if (i == 0) size = 0;
        if (i == 1) size = Largest;
        const Bytes content = Random_Bytes(size, seed + static_cast<uint32_t>(i));
        const std::string name = "soak" + std::to_string(i) + ".nc";
        Choose(Write_File(name, content), name);
        Status.State.store(State_Connected); // as the link tick leaves it after a transfer
        Send_File_Click();

        auto last_progress = Clock::now();
        int32_t progress = -1;
        while (!Send_NC_File_Thread->Finished()) {
            if (Transfer_Sent_Bytes.load() != progress) {
                progress = Transfer_Sent_Bytes.load();
                last_progress = Clock::now();
            }
            longest_stall = std::max(longest_stall, Ms_Since(last_progress));
            if (Ms_Since(last_progress) > Stall_Limit_ms) {
                ++stalled;
                ADD_FAILURE() << "transfer " << i << " (" << size << " bytes) still runs "
                              << Stall_Limit_ms << " ms after its last progress";
                Send_NC_File_Thread->Request_Stop();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Send_NC_File_Thread->Wait();

        const int32_t code = Status.Error_Code.exchange(0);
        if (code == 0 && Status.State.load() == State_Sent) {
            ++sent;
            const auto file = controller.Last_File();
            if (file.Name != name || !file.Complete || file.Data != content) {
                ++false_sent;
                ADD_FAILURE() << "transfer " << i << " (" << size
                              << " bytes) reported sent, but the controller holds "
                              << file.Data.size() << " bytes under \"" << file.Name << "\"";
            }
        } else if (code >= 1 && code <= 5) {
            ++failures[code];
        } else {
            ++bad_code;
            ADD_FAILURE() << "transfer " << i << " ended with code " << code << " in state "
                          << Status.State.load();
        }
    }
    std::printf("soak: %d transfers in %.1f s: %d sent, %d false sent, failures by code "
                "1:%d 2:%d 3:%d 4:%d 5:%d, %d stalled, longest time without progress %ld ms\n",
                transfers, static_cast<double>(Ms_Since(soak_start)) / 1000.0, sent, false_sent,
                failures[1], failures[2], failures[3], failures[4], failures[5], stalled,
                longest_stall);
    EXPECT_EQ(false_sent, 0);
    EXPECT_EQ(stalled, 0);
    EXPECT_EQ(bad_code, 0);
    // Only a lost begin exchange fails (15 s without a single acknowledgement does not happen at
    // this loss), and most get through.
    EXPECT_EQ(failures[2] + failures[3] + failures[4] + failures[5], 0);
    EXPECT_GE(sent, transfers * 3 / 4);
}

} // namespace
