#include "link/connection.h"

#include <memory>

#include "link/datagram.h"
#include "link/link_state.h"
#include "link/link_view.h"
#include "link/receiver.h"
#include "link/transfer.h"
#include "platform/udp_socket.h"
#include "settings/settings.h"

namespace {

constexpr int32_t Watchdog_Interval_ms = 100;
constexpr const char* Default_Machine_Caption = "ORVEK";

// Stops a worker that still runs and waits for its end, then releases it. One that ended on
// its own is only released; afterwards the item holds none, so a later stop finds nothing.
template <typename Thread> void Stop_And_Release(std::unique_ptr<Thread>& thread) {
    if (!thread) return;
    if (!thread->Finished()) {
        thread->Request_Stop();
        thread->Wait();
    }
    thread.reset();
}

// The caller holds Tx_Lock, so that no other thread sends through the socket as it goes.
void Close_Sending_Socket() {
    if (!UDP_Client) return;
    UDP_Client->Close();
    UDP_Client.reset();
}

} // namespace

std::string Controller_Address() {
    if (Settings.My_Network != 0) return Own_Network_Address;
    std::string address;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) address += '.';
        address += std::to_string(Settings.IP_Octets[i]);
    }
    return address;
}

void Connect_Controller() {
    // A receiving thread cannot normally be left from an earlier link (the disconnect stops
    // it); if one were, it must end before Controller_IP, which it reads, changes.
    Stop_And_Release(UDP_Server_Thread);
    Network.Controller_IP = Controller_Address();
    UDP_Server_Thread = std::make_unique<UDP_Server_Thread_Class>();
    UDP_Server_Thread->Start(platform::Worker_Thread::Default_Stack);
    Start_Connection();
}

void Start_Connection() {
    // A transfer owns the link until it ends; the watchdog calls again after that.
    if (Status.State.load(std::memory_order_acquire) == State_Sending) return;
    Link_View* view = The_Link_View();
    if (view == nullptr) return;

    view->Hide_Connected_Controls();
    view->Show_Connecting_Status();
    view->Set_Blink_Enabled(true);
    view->Show_Connecting_File_Line(Network.Controller_IP);
    view->Layout_Normal();
    // The interval stays as the tick last set it, so a restart during a tool read keeps 10 ms.
    view->Set_Link_Tick_Enabled(true);
    view->Set_Watchdog_Enabled(false);
    view->Show_Progress(100);
    Status.State.store(State_Connecting, std::memory_order_release);

    const std::string name = Short_Text(Settings.Machine_Name);
    view->Set_Machine_Name_Caption(name.empty() ? Default_Machine_Caption : name);

    // The receiving thread's tool chain sends through this socket too.
    std::lock_guard<std::mutex> hold(Tx_Lock);
    Close_Sending_Socket();
    UDP_Client = std::make_unique<platform::Udp_Socket>();
    // A socket that cannot be aimed only shows as a hello that is never answered.
    UDP_Client->Aim(Network.Controller_IP, Controller_Port);
}

void Show_Connected_Controls() {
    Link_View* view = The_Link_View();
    if (view == nullptr) return;
    view->Show_Connected_Controls_View();
    Status.Watchdog_ms = Watchdog_Reload_ms;
    view->Set_Watchdog_Enabled(true);
    view->Apply_Layout();
}

void Watchdog_Tick() {
    if (Status.Watchdog_ms.load() <= 0) {
        Start_Connection();
        return;
    }
    // One atomic step: a re-arm by the receiving thread in between is never lost.
    Status.Watchdog_ms.fetch_sub(Watchdog_Interval_ms);
}

void Stop_Link_Threads() {
    // The sending thread first: it depends on the receiving thread for its replies.
    Stop_And_Release(Send_NC_File_Thread);
    Stop_And_Release(UDP_Server_Thread);
}

void Disconnect_Click() {
    Stop_Link_Threads();
    {
        std::lock_guard<std::mutex> hold(Tx_Lock);
        Close_Sending_Socket();
    }
    Link_View* view = The_Link_View();
    if (view == nullptr) return;
    view->Set_Link_Tick_Enabled(false);
    view->Set_Watchdog_Enabled(false);

    Settings.Connected = 0;
    Settings.Window_Left = view->Main_Window_Left();
    Settings.Window_Top = view->Main_Window_Top();
    Save_Settings(); // a failure ends the click here: the windows stay as they are

    view->Show_Connection_Window();
}
