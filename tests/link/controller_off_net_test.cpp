// A controller that is off: every request to it brings back an ICMP "port unreachable". That
// must not disturb the link's sockets (on Windows it would make the next receive fail unless
// switched off), so the link connects as soon as the controller comes up.

#include <chrono>
#include <thread>

#include "tests/link/link_net_fixture.h"

namespace {

using Controller_Off_Test = Link_Net_Test;

TEST_F(Controller_Off_Test, ConnectsWhenTheControllerStartsAfterTenSecondsOff) {
    constexpr int Octet = 226;
    Use_Controller(Octet);
    controller_.reset(); // nothing listens on 127.0.0.226:65535 now
    ASSERT_TRUE(Connect());

    // Ten seconds of the link tick's requests into the void, as the tick timer would send them.
    const auto off_until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int ticks = 0;
    while (std::chrono::steady_clock::now() < off_until) {
        Link_Tick();
        ++ticks;
        std::this_thread::sleep_for(std::chrono::milliseconds(view_.Tick_Interval));
    }
    EXPECT_GT(ticks, 10);
    EXPECT_NE(Link_State(), State_Connected);
    EXPECT_TRUE(UDP_Server_Running.load()) << "the receiving thread is still there";

    Use_Controller(Octet);
    EXPECT_TRUE(Tick_Until_State(State_Connected, 20));
    ASSERT_TRUE(Drain()) << "replies still reach the receiving thread";
}

} // namespace
