#pragma once
// A link on the UI side driven by hand: the recording view, fresh link state, settings aimed at
// a fake controller on 127.0.0.N that save into a temporary folder of their own, and helpers
// that wait (bounded) for what the other threads do.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/connection.h"
#include "link/datagram.h"
#include "link/link_state.h"
#include "link/link_tick.h"
#include "link/receiver.h"
#include "settings/settings.h"
#include "tests/support/fake_controller.h"
#include "tests/support/fake_link_view.h"
#include "tests/support/temp_folder.h"

// A command no controller knows: the fixture's filter swallows it, so it only marks a place in
// the stream of requests; as a reply type the receiver accepts it without decoding anything.
constexpr uint8_t Marker_Command = 0x7E;

inline bool Is_Marker(const Fake_Controller::Request& request) {
    return request.Command() == Marker_Command;
}

// Polls pred every millisecond until it holds or timeout_ms passes.
inline bool Wait_Until(const std::function<bool()>& pred, int timeout_ms = 2000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline int32_t Link_State() {
    return Status.State.load(std::memory_order_acquire);
}

inline bool Wait_State(int32_t state, int timeout_ms = 2000) {
    return Wait_Until([state] { return Link_State() == state; }, timeout_ms);
}

class Link_Net_Test : public ::testing::Test {
  protected:
    void SetUp() override {
        Reset_Link_State();
        dir_ = Make_Temp_Folder("orvek_link_test_");
        ASSERT_FALSE(dir_.empty());
        Settings_Dir = dir_ + "/";
        std::memset(&Settings, 0, sizeof Settings);
        Settings.Window_Left = 40;
        Settings.Window_Top = 30;
    }

    void TearDown() override {
        Stop_Link_Threads();
        {
            std::lock_guard<std::mutex> hold(Tx_Lock);
            UDP_Client.reset();
        }
        controller_.reset();
        Settings_Dir.clear();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        Reset_Link_State();
    }

    // Octets 127.0.0.n in the settings and a fake controller there that swallows markers.
    Fake_Controller& Use_Controller(int n, const Fake_Controller::Model& model = {}) {
        Settings.My_Network = 0;
        const uint8_t octets[4] = {127, 0, 0, static_cast<uint8_t>(n)};
        std::memcpy(Settings.IP_Octets, octets, 4);
        controller_.reset(); // frees 127.0.0.n:65535 when a test takes the same n again
        markers_sent_ = 0;
        controller_ = std::make_unique<Fake_Controller>(n);
        EXPECT_TRUE(controller_->Ok());
        controller_->Set_Model(model);
        controller_->Set_Request_Filter(Is_Marker);
        return *controller_;
    }

    // Connect_Controller, then a wait for the receiving thread's port, so that the first
    // Info_Request announces it.
    ::testing::AssertionResult Connect() {
        Connect_Controller();
        if (!Wait_Until([] { return UDP_Server_Running.load() && Network.Local_Port.load() != 0; }))
            return ::testing::AssertionFailure() << "the receiving thread bound no port";
        return ::testing::AssertionSuccess();
    }

    // Ticks until the state is the one asked for, waiting after each tick for the replies it
    // brings. A reply can land in the middle of a tick, so one tick may go more than one step.
    ::testing::AssertionResult Tick_Until_State(int32_t state, int max_ticks = 5) {
        for (int tick = 0; tick < max_ticks && Link_State() != state; ++tick) {
            Link_Tick();
            Wait_State(state, 500);
        }
        if (Link_State() != state)
            return ::testing::AssertionFailure() << "state " << Link_State() << ", not " << state;
        return ::testing::AssertionSuccess();
    }

    // The road 1 -> 2 -> 3 -> 5 against an answering controller, and nothing left in flight.
    ::testing::AssertionResult Reach_Connected() {
        if (auto started = Connect(); !started) return started;
        if (auto reached = Tick_Until_State(State_Connected); !reached) return reached;
        return Drain();
    }

    // Sends a marker through the link's sending socket and waits until the controller has
    // seen it. One socket and loopback keep the order, so every request the link sent before
    // has then arrived too, and the counts of the controller are final.
    ::testing::AssertionResult Flush() {
        ++markers_sent_;
        Send_Request(Clear_Info::No, [] {
            Tx[4] = Marker_Command;
            return 1;
        });
        if (!controller_->Wait_For(
                [&] { return controller_->Count_Requests(Marker_Command) == markers_sent_; }, 2000))
            return ::testing::AssertionFailure() << "the marker request did not arrive";
        return ::testing::AssertionSuccess();
    }

    // Flush, then a marker from the controller, waited for in Rx: every reply sent before it
    // has then been taken by the receiving thread too. The marker itself is a datagram that
    // sets Info_Received and re-arms the watchdog.
    ::testing::AssertionResult Drain() {
        if (auto flushed = Flush(); !flushed) return flushed;
        const uint8_t seq = ++reply_markers_;
        controller_->Send_Raw(Fake_Controller::Build_Reply(Marker_Command, {seq}));
        if (!Wait_Until([seq] {
                std::lock_guard<std::mutex> hold(Status_Lock);
                return Rx[4] == Marker_Command && Rx[5] == seq;
            }))
            return ::testing::AssertionFailure() << "the marker reply did not arrive";
        return ::testing::AssertionSuccess();
    }

    // Forgets the requests seen so far.
    void Clear_Requests() {
        controller_->Clear_Requests();
        markers_sent_ = 0;
    }

    // Requests of a command that arrived since the last Clear_Requests(); call after Flush().
    int Count(uint8_t command) const { return controller_->Count_Requests(command); }

    // Requests of one command in arrival order (from the controller's recent history).
    std::vector<std::vector<uint8_t>> Requests_Of(uint8_t command) const {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& r : controller_->Requests())
            if (r.Command() == command) out.push_back(r.Bytes);
        return out;
    }

    Fake_Link_View view_;
    std::unique_ptr<Fake_Controller> controller_;
    std::string dir_;
    int markers_sent_ = 0;      // marker requests since the last Clear_Requests()
    uint8_t reply_markers_ = 0; // marker replies, each with its own number
};
