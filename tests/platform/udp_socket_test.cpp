// The UDP socket on loopback addresses of its own (127.0.0.217 and .218), on ports the system
// picks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/udp_socket.h"

namespace {

using Clock = std::chrono::steady_clock;

#ifdef _WIN32
// Last_Error gives the system's own code, so each expected failure is named once for each
// platform.
constexpr int Address_In_Use = 10048; // WSAEADDRINUSE
constexpr int Refused = 10013;        // WSAEACCES
#else
constexpr int Address_In_Use = EADDRINUSE;
constexpr int Refused = EACCES;
#endif

// Two loopback addresses, one for each side, so the source a receive reports shows which socket
// sent.
constexpr const char* Here = "127.0.0.217";
constexpr const char* There = "127.0.0.218";

// Milliseconds on the steady clock, which changes to the wall clock cannot move.
long Ms_Since(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Every test starts with receiver_ bound to Here on a port the system picks, read back into port_;
// a port of 0 would mean the bind did not take.
class Udp_Socket_Test : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(receiver_.Is_Open());
        ASSERT_TRUE(receiver_.Bind(Here, 0)) << receiver_.Last_Error_Text();
        port_ = receiver_.Local_Port();
        ASSERT_NE(port_, 0);
    }

    platform::Udp_Socket receiver_;
    uint16_t port_ = 0;
};

TEST_F(Udp_Socket_Test, AimedSendArrivesWithItsBytesLengthAndSource) {
    platform::Udp_Socket sender;
    ASSERT_TRUE(sender.Bind(There, 0));
    ASSERT_TRUE(sender.Aim(Here, port_));
    // The zero byte and 255 show that the payload is neither cut at a nul nor changed by sign.
    const std::vector<uint8_t> data{1, 2, 3, 0, 255};
    EXPECT_EQ(sender.Send(data.data(), data.size()), 5);

    // The 0xEE fill shows that the receive writes nothing past the five bytes of the datagram.
    std::vector<uint8_t> buffer(100, 0xEE);
    std::string from;
    uint16_t from_port = 0;
    ASSERT_EQ(receiver_.Receive(buffer.data(), buffer.size(), 1000, &from, &from_port), 5);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 5), data);
    EXPECT_EQ(buffer[5], 0xEE);
    EXPECT_EQ(from, There);
    EXPECT_EQ(from_port, sender.Local_Port());
}

TEST_F(Udp_Socket_Test, SendToReachesTheGivenDestination) {
    // Never bound: Send_To works without Bind, and text that is no address gives -1.
    platform::Udp_Socket sender;
    const uint8_t byte = 42;
    EXPECT_EQ(sender.Send_To(&byte, 1, Here, port_), 1);
    uint8_t got = 0;
    EXPECT_EQ(receiver_.Receive(&got, 1, 1000), 1);
    EXPECT_EQ(got, 42);
    EXPECT_EQ(sender.Send_To(&byte, 1, "not an address", port_), -1);
}

TEST_F(Udp_Socket_Test, ReceiveTimesOut) {
    uint8_t buffer[16];
    const auto start = Clock::now();
    EXPECT_EQ(receiver_.Receive(buffer, sizeof buffer, 100), -1);
    // 90 rather than 100 leaves room for clock granularity; the 1000 ceiling catches a wait that
    // ignores the time-out.
    EXPECT_GE(Ms_Since(start), 90);
    EXPECT_LT(Ms_Since(start), 1000);
    EXPECT_NE(receiver_.Last_Error(), 0);
}

// The time-out contract, the same on every system and whatever time-out the call before used:
// zero takes what is there without waiting, a negative one waits without limit.
TEST_F(Udp_Socket_Test, ZeroTimeOutDoesNotWaitAndNegativeWaitsWithoutLimit) {
    platform::Udp_Socket sender;
    const uint8_t byte = 7;
    uint8_t got = 0;
    // With -2 no receive comes first, so the pass sees the socket's first time-out; 0 and 50 leave
    // a time-out behind that the next calls must not inherit.
    for (const int before_ms : {-2, 0, 50}) {
        SCOPED_TRACE("after a receive with a time-out of " + std::to_string(before_ms) + " ms");
        if (before_ms >= 0) receiver_.Receive(&got, 1, before_ms);

        auto start = Clock::now();
        EXPECT_EQ(receiver_.Receive(&got, 1, 0), -1);
        EXPECT_LT(Ms_Since(start), 500);
        ASSERT_EQ(sender.Send_To(&byte, 1, Here, port_), 1);
        // Loopback delivers at once, but a busy machine may take a moment to queue it.
        int taken = -1;
        // Polls with a zero time-out for up to 5 s instead of waiting once.
        for (start = Clock::now(); taken < 0 && Ms_Since(start) < 5000;)
            taken = receiver_.Receive(&got, 1, 0);
        EXPECT_EQ(taken, 1);

        start = Clock::now();
        // Sends 300 ms later, so a receive with -1 must block until then; 250 allows for slack in
        // the sleep.
        std::thread late([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            sender.Send_To(&byte, 1, Here, port_);
        });
        EXPECT_EQ(receiver_.Receive(&got, 1, -1), 1);
        EXPECT_GE(Ms_Since(start), 250) << "it did not wait for the datagram";
        late.join();
    }
}

TEST_F(Udp_Socket_Test, LongDatagramGivesItsWholeLengthAndStoresOnlyTheCapacity) {
    platform::Udp_Socket sender;
    // 65507 is the largest UDP payload over IPv4: 65535 less the 20-byte IP header and the 8-byte
    // UDP header.
    std::vector<uint8_t> data(65507);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(sender.Send_To(data.data(), data.size(), Here, port_), 65507);
    ASSERT_EQ(sender.Send_To(data.data(), 3000, Here, port_), 3000);

    // 65536 bytes hold any datagram whole.
    std::vector<uint8_t> whole(65536);
    EXPECT_EQ(receiver_.Receive(whole.data(), whole.size(), 1000), 65507);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), whole.begin()));

    // Eight guard bytes past the 1501 passed as capacity, filled with 0xEE, must stay untouched
    // while the receive reports all 3000 bytes.
    std::vector<uint8_t> small(1501 + 8, 0xEE);
    EXPECT_EQ(receiver_.Receive(small.data(), 1501, 1000), 3000);
    EXPECT_TRUE(std::equal(small.begin(), small.begin() + 1501, data.begin()));
    for (size_t i = 1501; i < small.size(); ++i)
        EXPECT_EQ(small[i], 0xEE);
    // The rest of the cut datagram does not come out as a datagram of its own.
    EXPECT_EQ(receiver_.Receive(small.data(), 1501, 50), -1);
}

TEST_F(Udp_Socket_Test, EmptyDatagramIsTakenOffTheSocket) {
    platform::Udp_Socket sender;
    const uint8_t one = 1;
    // A zero-length datagram comes first and must come out as a receive of 0, not be skipped; the
    // one-byte datagram after it shows that it left the queue.
    ASSERT_EQ(sender.Send_To(&one, 0, Here, port_), 0);
    ASSERT_EQ(sender.Send_To(&one, 1, Here, port_), 1);
    uint8_t buffer[4];
    EXPECT_EQ(receiver_.Receive(buffer, sizeof buffer, 1000), 0);
    EXPECT_EQ(receiver_.Receive(buffer, sizeof buffer, 1000), 1);
}

TEST_F(Udp_Socket_Test, TakenPortFailsAndTheSameSocketCanTryAnother) {
    platform::Udp_Socket second;
    // The receiver's port is taken, so the bind fails with the address-in-use code and Local_Port
    // stays 0.
    EXPECT_FALSE(second.Bind(Here, port_));
    EXPECT_EQ(second.Last_Error(), Address_In_Use);
    EXPECT_FALSE(second.Last_Error_Text().empty());
    EXPECT_EQ(second.Local_Port(), 0);
    // The same socket then binds to a free port, and Last_Error is cleared.
    EXPECT_TRUE(second.Bind(Here, 0));
    EXPECT_EQ(second.Last_Error(), 0);
    EXPECT_NE(second.Local_Port(), 0);
    EXPECT_NE(second.Local_Port(), port_);
}

TEST(Udp_Socket, BadAddressTextAndClose) {
    platform::Udp_Socket socket;
    // A three-part address and a host name are both refused as text, and the socket stays open.
    EXPECT_FALSE(socket.Bind("127.0.0", 0));
    EXPECT_FALSE(socket.Aim("localhost", 1));
    EXPECT_TRUE(socket.Is_Open());
    socket.Close();
    EXPECT_FALSE(socket.Is_Open());
    // Once closed, the socket reports port 0 and fails every receive.
    EXPECT_EQ(socket.Local_Port(), 0);
    uint8_t byte = 0;
    EXPECT_EQ(socket.Receive(&byte, 1, 10), -1);
    socket.Close(); // twice is harmless
}

// Every test program refuses destinations past loopback: an address a test sets up by mistake
// (the controller's own network, say) is never sent to. Aiming sends nothing by itself.
TEST(Udp_Socket, TestProgramsAimOnlyAtLoopback) {
    platform::Udp_Socket socket;
    for (const char* address : {"192.168.4.1", "10.0.0.7", "0.0.0.0", "128.0.0.1"}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(socket.Aim(address, 65535));
        EXPECT_EQ(socket.Last_Error(), Refused);
    }
    const uint8_t byte = 0;
    // The refused aims left nothing aimed, so Send has no destination.
    EXPECT_EQ(socket.Send(&byte, 1), -1) << "nothing is aimed at";
    EXPECT_TRUE(socket.Aim("127.255.255.254", 65535));
}

} // namespace
