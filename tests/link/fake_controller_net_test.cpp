// Self-tests of the fake controller: the other link tests trust its layouts, its addressing
// and its knobs, so they are checked here against requests and replies built by hand.

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/udp_socket.h"
#include "tests/support/fake_controller.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// The program's side of the conversation: a socket bound to 127.0.0.1 on a port the system
// picks.
class Program_Side {
  public:
    // Port 0 lets the system pick a free port, and Local_Port reads it back, so several
    // Program_Side objects in one test never clash.
    Program_Side() {
        socket_.Bind("127.0.0.1", 0);
        port_ = socket_.Local_Port();
    }

    int Port() const { return port_; }

    void Send(const Fake_Controller& controller, const Bytes& datagram) {
        // Every request goes to port 65535 at the controller's own loopback address. The reply
        // goes to whatever port the last info request announced, which need not be this socket.
        socket_.Send_To(datagram.data(), datagram.size(), controller.Address(), 65535);
    }

    // One datagram, or nothing within timeout_ms.
    std::optional<Bytes> Receive(int timeout_ms = 1000, std::string* from = nullptr) {
        // 65536 bytes hold any UDP payload, so no datagram is cut short. The buffer is then shrunk
        // to what arrived.
        Bytes buffer(65536);
        const int got = socket_.Receive(buffer.data(), buffer.size(), timeout_ms, from);
        // A negative count means nothing was read within timeout_ms, so the result is an empty
        // optional.
        if (got < 0) return std::nullopt;
        buffer.resize(static_cast<size_t>(got));
        return buffer;
    }

  private:
    platform::Udp_Socket socket_;
    int port_ = 0;
};

// Writes v little-endian, with byte i taking bits 8i to 8i+7. For example, 11000 (0x2AF8) becomes
// F8 2A 00 00.
void Put32(Bytes& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// The top byte is widened to uint32_t before the 24-bit shift, so a byte of 0x80 or more does not
// shift into the sign bit of an int.
int32_t Get32(const Bytes& b, size_t at) {
    return static_cast<int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
                                (static_cast<uint32_t>(b[at + 3]) << 24));
}

// A request of the given length argument n as the program frames it: 2 + n rounded up to
// four bytes, command at byte 4, the CRC-16/XMODEM of bytes 2.. at bytes 0 and 1.
Bytes Request(uint8_t command, size_t n, const Bytes& params = {}) {
    // n is rounded up to a multiple of four before the two CRC bytes are added. So n = 5 or 8
    // gives 10 bytes, n = 1 gives 6 and n = 10 gives 14. Unset bytes stay zero, and the checksum
    // covers that padding too.
    Bytes b(2 + (n + 3) / 4 * 4, 0);
    b[2] = 3;
    b[4] = command;
    // Parameters start right after the command byte. Callers must keep them inside the rounded
    // length.
    std::copy(params.begin(), params.end(), b.begin() + 5);
    // The CRC is taken only once every other byte is in place, and it is stored low byte first.
    const uint16_t crc = Fake_Controller::Checksum(b.data() + 2, b.size() - 2);
    b[0] = crc & 0xFF;
    b[1] = crc >> 8;
    return b;
}

// The info request carries the port that replies should go to, little-endian in bytes 5 to 8.
Bytes Info(int port) {
    Bytes p(4);
    Put32(p, 0, port);
    return Request(2, 8, p);
}

Bytes Begin(int32_t size, const std::string& folder, const std::string& name) {
    // Parameter layout: size at 0 to 3, two zero bytes, folder length at 6, the folder from 7, a
    // NUL, then the name and its NUL. For "jobs" and "part.nc" that is 20 bytes.
    Bytes params(6 + 1 + folder.size() + 1 + name.size() + 1, 0);
    Put32(params, 0, size);
    params[6] = static_cast<uint8_t>(folder.size());
    std::copy(folder.begin(), folder.end(), params.begin() + 7);
    std::copy(name.begin(), name.end(), params.begin() + 8 + folder.size());
    // For "jobs" and "part.nc", n = 26 gives a 30-byte request, which holds the 20 parameter bytes
    // starting at byte 5.
    return Request(10, 15 + folder.size() + name.size(), params);
}

Bytes Chunk(int32_t index, const Bytes& data) {
    // The parameters are the index, the data length, then the data. A 1422-byte chunk gives n =
    // 1435 and a 1438-byte request.
    Bytes params(8 + data.size());
    Put32(params, 0, index);
    Put32(params, 4, static_cast<int32_t>(data.size()));
    std::copy(data.begin(), data.end(), params.begin() + 8);
    return Request(11, 13 + data.size(), params);
}

// Below five bytes there is no command byte, so the datagram counts as bad. Otherwise the CRC over
// bytes 2 onward must match the little-endian pair in bytes 0 and 1.
bool Checksum_Ok(const Bytes& b) {
    return b.size() >= 5 &&
           Fake_Controller::Checksum(b.data() + 2, b.size() - 2) == (b[0] | (b[1] << 8));
}

// Reads at most window bytes and stops at the first NUL or the buffer's end, so a text that fills
// its window needs no terminator.
std::string Text(const Bytes& b, size_t at, size_t window) {
    std::string t;
    for (size_t i = at; i < at + window && i < b.size() && b[i] != 0; ++i)
        t += char(b[i]);
    return t;
}

// A controller at 127.0.0.n with the program side already announced, so replies flow.
struct Announced {
    Fake_Controller controller;
    Program_Side program;
    // The info request announces the program's port. Until one arrives the controller answers
    // nothing, and its reply is kept in info_reply.
    explicit Announced(int n) : controller(n) {
        program.Send(controller, Info(program.Port()));
        info_reply = program.Receive();
    }
    Bytes Ask(const Bytes& request) {
        program.Send(controller, request);
        auto reply = program.Receive();
        EXPECT_TRUE(reply) << "no reply to command " << int(request[4]);
        // A missing reply is already recorded as a failure. Returning 64 zero bytes still lets
        // callers index bytes 4 to 9 without going out of range.
        return reply.value_or(Bytes(64, 0));
    }
    std::optional<Bytes> info_reply;
};

TEST(Fake_Controller_Checksum, IsCrc16Xmodem) {
    const std::string check = "123456789";
    EXPECT_EQ(Fake_Controller::Checksum(reinterpret_cast<const uint8_t*>(check.data()), 9), 0x31C3);
    // Checked byte for byte: CRC bytes AB 21, then 3, a zero, command 2, port 11000 little-endian,
    // and one padding zero.
    const Bytes info = {0xAB, 0x21, 0x03, 0x00, 0x02, 0xF8, 0x2A, 0x00, 0x00, 0x00};
    EXPECT_EQ(Info(11000), info);
    // A reply is five header bytes plus the payload, with the type at byte 4, so five payload
    // bytes give 10 bytes.
    const Bytes built = Fake_Controller::Build_Reply(11, {0, 1, 0, 0, 0});
    EXPECT_EQ(built.size(), 10u);
    EXPECT_EQ(built[4], 11);
    EXPECT_TRUE(Checksum_Ok(built));
}

TEST(Fake_Controller_Replies, EachRequestGetsItsLayout) {
    Announced a(201);
    ASSERT_TRUE(a.controller.Ok());
    // Software and Job_Name are longer than their reply windows, so the truncation shows in the
    // checks.
    a.controller.Change([](Fake_Controller::Model& m) {
        m.Serial = 123456;
        m.Core_Version = 3.25f;
        m.Software = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"; // 30 bytes: the window keeps 29
        m.Progress = 42;
        m.Machine_State = 2;
        m.Alarm_Code = 7;
        m.Jobs = 0x01020304;
        m.Tool_Change = true;
        m.Job_Time_s = 3661;
        m.Job_Name = std::string(40, 'j');
        m.Tool_Names = {{5, "End mill 6"}, {6, std::string(33, 'x')}};
    });

    // The cases share one controller and run in order, so "status after reset" sees the effect of
    // "reset jobs".
    struct Case {
        const char* what;
        Bytes request;
        uint8_t type;
        std::function<void(const Bytes&)> check;
    };
    const Case cases[] = {
        {"info", Info(a.program.Port()), 2,
         [](const Bytes& r) {
             // Info layout: serial at 5, core version as raw float bytes at 9, and software text
             // in a 29-byte window at 13.
             EXPECT_EQ(Get32(r, 5), 123456);
             float core;
             std::memcpy(&core, r.data() + 9, 4);
             EXPECT_EQ(core, 3.25f);
             EXPECT_EQ(Text(r, 13, 29), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012");
         }},
        {"status", Request(1, 5), 1,
         [](const Bytes& r) {
             // Status layout: progress, machine state and alarm at 5 to 7, jobs at 8, tool change
             // at 12, job time at 13, and the job name in a 33-byte window from 17.
             EXPECT_EQ(r[5], 42);
             EXPECT_EQ(r[6], 2);
             EXPECT_EQ(r[7], 7);
             EXPECT_EQ(Get32(r, 8), 0x01020304);
             EXPECT_EQ(r[12], 0); // a pending tool change is sent as 0
             EXPECT_EQ(Get32(r, 13), 3661);
             EXPECT_EQ(Text(r, 17, 33), std::string(33, 'j'));
         }},
        {"clock", Request(3, 10, {12, 34, 56, 29, 2, 24}), 3, [](const Bytes&) {}},
        {"reset jobs", Request(5, 1), 5, [](const Bytes&) {}},
        {"status after reset", Request(1, 5), 1, [](const Bytes& r) { EXPECT_EQ(Get32(r, 8), 0); }},
        {"named tool", Request(8, 8, {5}), 8,
         [](const Bytes& r) {
             // Tool layout: the number at 5 and the name from 6, with a NUL right after its 10
             // characters.
             EXPECT_EQ(r[5], 5);
             EXPECT_EQ(Text(r, 6, 33), "End mill 6");
             EXPECT_EQ(r[6 + 10], 0);
         }},
        {"full name", Request(8, 8, {6}), 8,
         [](const Bytes& r) { EXPECT_EQ(Text(r, 6, 33), std::string(33, 'x')); }},
        {"unnamed tool", Request(8, 8, {117}), 8,
         [](const Bytes& r) {
             // A tool with no name in the model is answered with "T" and its number.
             EXPECT_EQ(r[5], 117);
             EXPECT_EQ(Text(r, 6, 33), "T117");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes reply = a.Ask(c.request);
        ASSERT_GE(reply.size(), 10u);
        EXPECT_TRUE(Checksum_Ok(reply));
        EXPECT_EQ(reply[4], c.type);
        c.check(reply);
    }
    // The model itself shows the reset, since Jobs was 0x01020304 before it.
    EXPECT_EQ(a.controller.Get_Model().Jobs, 0);
    // Two status requests and three tool requests were sent. The two info requests count under
    // command 2.
    EXPECT_EQ(a.controller.Count_Requests(1), 2);
    EXPECT_EQ(a.controller.Count_Requests(8), 3);
}

TEST(Fake_Controller_Replies, BadChecksumIsRecordedAndNotAnswered) {
    Announced a(202);
    Bytes status = Request(1, 5);
    // Byte 9 lies past the parameters, so flipping it changes no field but still breaks the CRC.
    status[9] ^= 1; // a padding byte: the checksum covers it
    a.program.Send(a.controller, status);
    EXPECT_FALSE(a.program.Receive(150));
    const auto requests = a.controller.Requests();
    // The bad request is still recorded, after the announcing info request, with its bytes exactly
    // as sent.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].Checksum_Ok);
    EXPECT_FALSE(requests[1].Checksum_Ok);
    EXPECT_EQ(requests[1].Bytes, status);
}

TEST(Fake_Controller_Replies, GoToThePortTheLastInfoRequestAnnounced) {
    Fake_Controller controller(203);
    // One socket only sends and the other two only listen, so where a reply lands shows which port
    // the controller answers.
    Program_Side sender, receiver, other;

    sender.Send(controller, Request(1, 5)); // nothing announced yet: no answer anywhere
    EXPECT_FALSE(sender.Receive(150));

    sender.Send(controller, Info(receiver.Port()));
    std::string from;
    // Even the reply to the info request itself goes to the port it names, not to the sender.
    const auto reply = receiver.Receive(1000, &from);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[4], 2);
    EXPECT_EQ(from, "127.0.0.203");
    EXPECT_EQ(controller.Announced_Port(), receiver.Port());

    sender.Send(controller, Request(1, 5));
    EXPECT_TRUE(receiver.Receive());
    EXPECT_FALSE(sender.Receive(100)); // never to the request's own port

    // A new info request moves every later reply to the newly named port.
    sender.Send(controller, Info(other.Port()));
    EXPECT_TRUE(other.Receive());
    sender.Send(controller, Request(1, 5));
    EXPECT_TRUE(other.Receive());
    EXPECT_FALSE(receiver.Receive(100));
}

// Byte i is i*7 + seed modulo 256, so a misplaced or repeated chunk changes the stored data.
Bytes Pattern(size_t size, uint8_t seed) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + seed);
    return b;
}

TEST(Fake_Controller_Files, StoresChunksInOrderOnly) {
    Announced a(204);
    const Bytes file = Pattern(3000, 1);
    // 3000 bytes split into 1422, 1422 and 156, sent as chunks 0 to 2.
    const Bytes part0(file.begin(), file.begin() + 1422),
        part1(file.begin() + 1422, file.begin() + 2844), part2(file.begin() + 2844, file.end());

    const Bytes begin = a.Ask(Begin(3000, "jobs", "part.nc"));
    EXPECT_TRUE(Checksum_Ok(begin));
    EXPECT_EQ(begin[5], 0);

    struct Step {
        const char* what;
        int32_t index;
        Bytes data;
        int32_t acked;
    };
    // acked is the count in bytes 6 to 9 of the ack. In these steps it rises only for the next
    // expected index, so repeats and the early chunk 2 leave it unchanged.
    const Step steps[] = {
        {"first", 0, part0, 1},  {"first again", 0, part0, 1}, {"out of order", 2, part2, 1},
        {"second", 1, part1, 2}, {"last", 2, part2, 3},        {"last again", 2, part2, 3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const Bytes ack = a.Ask(Chunk(s.index, s.data));
        EXPECT_TRUE(Checksum_Ok(ack));
        EXPECT_EQ(ack[4], 11);
        EXPECT_EQ(ack[5], 0);
        EXPECT_EQ(Get32(ack, 6), s.acked);
    }
    const auto files = a.controller.Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].Folder, "jobs");
    EXPECT_EQ(files[0].Name, "part.nc");
    EXPECT_EQ(files[0].Announced_Size, 3000);
    // The stored data equals the file, so neither the repeats nor the early chunk 2 were written.
    EXPECT_EQ(files[0].Data, file);
    EXPECT_TRUE(files[0].Complete);

    // A second begin starts a new file; an empty folder (as a K2 gets it) stays empty.
    a.Ask(Begin(1, "", "one.nc"));
    EXPECT_EQ(Get32(a.Ask(Chunk(0, {0x42})), 6), 1);
    // As the two checks on Data show, Last_File(false) gives the file without its bytes and
    // Last_File() gives it with them.
    const auto last = a.controller.Last_File(false);
    EXPECT_EQ(a.controller.File_Count(), 2u);
    EXPECT_EQ(last.Folder, "");
    EXPECT_EQ(last.Name, "one.nc");
    EXPECT_TRUE(last.Complete);
    EXPECT_TRUE(last.Data.empty());
    EXPECT_EQ(a.controller.Last_File().Data, Bytes{0x42});
}

TEST(Fake_Controller_Files, BeginAndChunkAnswersCanBeChosen) {
    Announced a(205);
    // A nonzero begin status is returned at byte 5, and no file is recorded.
    a.controller.Change([](Fake_Controller::Model& m) { m.Begin_Status = 233; });
    EXPECT_EQ(a.Ask(Begin(10, "", "x.nc"))[5], 233);
    EXPECT_EQ(a.controller.File_Count(), 0u);
    EXPECT_EQ(Get32(a.Ask(Chunk(0, Bytes(10, 1))), 6), 0); // no file open: nothing stored

    a.controller.Change([](Fake_Controller::Model& m) { m.Begin_Status = 0; });
    a.Ask(Begin(10, "", "x.nc"));

    struct Case {
        uint8_t status;
        std::string next_four;
        std::optional<int32_t> count;
        Bytes expected_6_to_9;
        int32_t stored_after;
    };
    // Chunk 0 is sent every time. Once the third case has stored it, the fourth is a repeat and
    // Chunks stays at 1.
    const Case cases[] = {
        {1, "", std::nullopt, {0, 0, 0, 0}, 0},             // write failure: not stored
        {2, "USER", std::nullopt, {'U', 'S', 'E', 'R'}, 0}, // cancelled
        {2, "", 7, {7, 0, 0, 0}, 1},                        // status 2 without USER: an ack
        {0, "", -1, {0xFF, 0xFF, 0xFF, 0xFF}, 1},           // a short count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.status));
        // The status sets byte 5, a non-empty text fills bytes 6 to 9, and a set override replaces
        // the count there.
        a.controller.Set_Chunk_Status(c.status, c.next_four);
        a.controller.Set_Chunk_Count_Override(c.count);
        const Bytes ack = a.Ask(Chunk(0, Bytes(10, 1)));
        EXPECT_TRUE(Checksum_Ok(ack));
        EXPECT_EQ(ack[5], c.status);
        EXPECT_EQ(Bytes(ack.begin() + 6, ack.begin() + 10), c.expected_6_to_9);
        // Chunks shows what was actually stored, whatever the ack claimed.
        EXPECT_EQ(a.controller.Last_File(false).Chunks, c.stored_after);
    }
}

TEST(Fake_Controller_Knobs, ReplyFaults) {
    // Each knob is switched on for one status request and off again, so every step sees only its
    // own fault.
    Announced a(206);
    ASSERT_TRUE(a.info_reply);
    const Bytes status = Request(1, 5);

    a.controller.Set_Drop_Replies_Percent(100);
    a.program.Send(a.controller, status);
    EXPECT_FALSE(a.program.Receive(150));
    a.controller.Set_Drop_Replies_Percent(0);

    a.controller.Set_Duplicate_Replies_Percent(100);
    a.program.Send(a.controller, status);
    EXPECT_TRUE(a.program.Receive());
    EXPECT_TRUE(a.program.Receive());
    a.controller.Set_Duplicate_Replies_Percent(0);

    a.controller.Set_Corrupt_Replies(true);
    a.program.Send(a.controller, status);
    const auto reply = a.program.Receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[4], 1);
    EXPECT_FALSE(Checksum_Ok(*reply));
    a.controller.Set_Corrupt_Replies(false);

    a.controller.Set_Silent(true);
    a.program.Send(a.controller, status);
    EXPECT_FALSE(a.program.Receive(150));
    // The drop, duplicate, corrupt and silent steps sent four status requests. All four were
    // recorded, though two got no answer.
    EXPECT_EQ(a.controller.Count_Requests(1), 4);
    a.controller.Set_Silent(false);

    // Replies can come from another loopback address; 0 goes back to the controller's own.
    a.controller.Set_Reply_From(207);
    a.program.Send(a.controller, status);
    std::string from;
    ASSERT_TRUE(a.program.Receive(1000, &from));
    EXPECT_EQ(from, "127.0.0.207");
    a.controller.Set_Reply_From(0);

    // A filter that returns true swallows the request. It is recorded but not answered, which
    // brings the count to 6.
    a.controller.Set_Request_Filter(
        [](const Fake_Controller::Request& r) { return r.Command() == 1; });
    a.program.Send(a.controller, status);
    EXPECT_FALSE(a.program.Receive(150));
    EXPECT_EQ(a.controller.Count_Requests(1), 6);
    a.controller.Set_Request_Filter(nullptr);

    const Bytes raw = {1, 2, 3};
    // Send_Raw sends the bytes as given, with no layout or CRC, to the announced port.
    a.controller.Send_Raw(raw);
    ASSERT_TRUE(a.program.Receive(1000, &from));
    EXPECT_EQ(from, "127.0.0.206");
}

TEST(Fake_Controller_Knobs, RequestDropAndDuplicate) {
    Announced a(208);
    // A duplicated request is handled twice, so it gets two replies and a count of 2.
    a.controller.Set_Duplicate_Requests_Percent(100);
    a.program.Send(a.controller, Request(1, 5));
    EXPECT_TRUE(a.program.Receive());
    EXPECT_TRUE(a.program.Receive());
    EXPECT_EQ(a.controller.Count_Requests(1), 2);

    a.controller.Set_Duplicate_Requests_Percent(0);
    // A dropped request is never recorded, so the count stays at 2.
    a.controller.Set_Drop_Requests_Percent(100);
    a.program.Send(a.controller, Request(1, 5));
    EXPECT_FALSE(a.program.Receive(150));
    EXPECT_EQ(a.controller.Count_Requests(1), 2);
}

TEST(Fake_Controller_Knobs, DelayedRepliesKeepTheirOrderAndDoNotHoldUpRequests) {
    Announced a(209);
    a.controller.Set_Reply_Delay_ms(150);
    const auto start = Clock::now();
    for (uint8_t tool = 1; tool <= 5; ++tool)
        a.program.Send(a.controller, Request(8, 8, {tool}));
    // All five are taken in while the first reply still waits.
    EXPECT_TRUE(a.controller.Wait_For([&] { return a.controller.Count_Requests(8) == 5; }, 100));
    // Intake finishing well inside the 150 ms delay shows that delayed replies do not block the
    // taking of requests.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
    for (uint8_t tool = 1; tool <= 5; ++tool) {
        const auto reply = a.program.Receive(1000);
        ASSERT_TRUE(reply);
        // The replies arrive in request order.
        EXPECT_EQ((*reply)[5], tool);
    }
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
}

TEST(Fake_Controller_Knobs, WaitForTimesOut) {
    Fake_Controller controller(210);
    const auto start = Clock::now();
    // The predicate never holds, so Wait_For returns false only after its full 50 ms.
    EXPECT_FALSE(controller.Wait_For([] { return false; }, 50));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
}

} // namespace
