#include "link/link_tick.h"

#include <cmath>

#include "link/connection.h"
#include "link/datagram.h"
#include "link/link_state.h"
#include "link/link_view.h"
#include "link/receiver.h"
#include "platform/clock.h"

namespace {

constexpr int32_t Tool_Retry_After_ms = 500;
constexpr int32_t Polling_Interval_ms = 200;
constexpr int32_t Transfer_Interval_ms = 100;
constexpr int32_t Tool_Read_Interval_ms = 10;
constexpr uint8_t Force_Render = 255;

// Every step looks at the state anew, so that a step that moves it hands over to the later
// steps of the same tick, and a state another thread stored in between is acted on at once.
int32_t Current_State() {
    return Status.State.load(std::memory_order_acquire);
}

// A tool's request goes again on the 51st 10 ms tick without an answer (510 ms), at most
// Tool_Resends_Max times; then the chain moves on without its name. Before tool 1, the read waits
// at most Quiet_Wait_Max_ms (201 ticks) for the tool-name traffic to fall quiet. A read so
// ends within Tool_Count × (1 + Tool_Resends_Max) × 510 ms + 2010 ms of ticks, whatever the
// controller answers: 67.3 s for 32 tools, 242.7 s for 118. Ticks, not real time: each counts
// as its set interval, so where the UI timer ticks only every 15.6 ms or so (Windows) all of
// these last about 1.56 times as long: 0.8 s to a re-send, 3.1 s of quiet wait, 105 s and 379 s.
void Retry_Tool_Request(Link_View& view) {
    const int32_t waited = Status.Tool_Retry_ms.load();
    const int32_t index = Status.Tool_Index.load();
    if (index == 0) {
        if (Tool_Traffic.Quiet() || waited >= Quiet_Wait_Max_ms)
            Ask_First_Tool();
        else
            Status.Tool_Retry_ms.fetch_add(view.Link_Tick_Interval());
        return;
    }
    if (waited < Tool_Retry_After_ms) {
        // One atomic add, so that a reply's reset to 0 in between is not overwritten.
        Status.Tool_Retry_ms.fetch_add(view.Link_Tick_Interval());
        return;
    }
    Status.Tool_Retry_ms = 0;
    if (Status.Tool_Resent_Index.load() != index) {
        Status.Tool_Resends = 0;
        Status.Tool_Stale_Resends = 0;
        // Marked last, so that an answer that finds the mark finds the counts of this tool.
        Status.Tool_Resent_Index = index;
    }
    if (Status.Tool_Resends.load() >= Tool_Resends_Max) {
        Give_Up_Tool(index);
        return;
    }
    ++Status.Tool_Resends;
    // An answer may have moved the chain on since the index was read: the next tool's request
    // is out already, and this one needs no re-send.
    if (Status.Tool_Index.load() != index) return;
    // A re-send leaves Info_Received as it is.
    Send_Tool_Request(Clear_Info::No, index);
}

void Send_Clock() {
    // The time of day first, the date second, as the controller's clock is set.
    const platform::Local_Date_Time time = platform::Local_Now();
    const platform::Local_Date_Time date = platform::Local_Now();
    Send_Request(Clear_Info::Yes, [&] {
        return Fill_Set_Clock_Request(time.hour, time.minute, time.second, date.day, date.month,
                                      date.year);
    });
}

void Show_Tool_Progress(Link_View& view) {
    const int32_t count = Status.Tool_Count.load();
    if (count <= 0) return; // no Info_Reply yet: nothing to measure against
    const double share = static_cast<double>(Status.Tool_Index.load()) / count * 100.0;
    // The default rounding mode takes halves to the even neighbour.
    view.Show_Progress(static_cast<int32_t>(std::nearbyint(share)));
}

} // namespace

void Link_Tick() {
    Link_View* view = The_Link_View();
    if (view == nullptr) return;

    if (Current_State() == State_Reading_Tools) Retry_Tool_Request(*view);

    if (Current_State() == State_Sent) {
        view->Start_File_Sent_Time();
        Status.State.store(State_Connected, std::memory_order_release);
    }

    const int32_t error = Status.Error_Code.load();
    if (error >= 1 && error <= 5) view->Report_Transfer_Error();

    if (Current_State() == State_Sending) {
        view->Show_Transfer_View();
        view->Set_Link_Tick_Interval(Transfer_Interval_ms);
        return;
    }

    if (Current_State() == State_Connecting) {
        Status.Shown_Machine_State = Force_Render;
        Status.Shown_Progress = Force_Render;
        Status.Shown_Jobs = Force_Render;
        const int32_t port = Network.Local_Port.load();
        Send_Request(Clear_Info::Yes, [port] { return Fill_Info_Request(port); });
    }

    if (Current_State() == State_Info_Received) {
        view->Show_Controller_Info();
        Tools_Shown_Count = Status.Tool_Count.load();
        view->Set_Tools_Thumb();
        Status.State.store(State_Set_Clock, std::memory_order_release);
        Show_Connected_Controls();
    }

    if (Current_State() == State_Set_Clock) Send_Clock();

    if (Current_State() == State_Reset_Jobs)
        Send_Request(Clear_Info::Yes, [] { return Fill_Reset_Jobs_Request(); });

    if (Current_State() == State_Connected) {
        view->Set_Link_Tick_Interval(Polling_Interval_ms);
        // One poll on every tick, and one more first when a datagram came in since the flag
        // was last cleared: two per tick against a controller that answers every poll.
        if (Info_Received.load(std::memory_order_acquire))
            Send_Request(Clear_Info::Yes, [] { return Fill_Status_Request(); });
        Send_Request(Clear_Info::No, [] { return Fill_Status_Request(); });
        if (view->Show_Machine_Status()) return;
    }

    if (Current_State() == State_Reading_Tools) Show_Tool_Progress(*view);

    if (Current_State() == State_Tools_Read) {
        Status.State.store(State_Connected, std::memory_order_release);
        Status.Shown_Machine_State = Force_Render;
        Status.Shown_Progress = Force_Render;
        view->Show_Tools(0);
    }
}

void Reset_Jobs_Click() {
    const int32_t state = Current_State();
    if (state == State_Sending || state == State_Reading_Tools) return;
    Status.State.store(State_Reset_Jobs, std::memory_order_release);
}

void Get_Tools_Click() {
    Link_View* view = The_Link_View();
    if (view == nullptr) return;
    const int32_t state = Current_State();
    if (state == State_Sending || state == State_Reading_Tools) return;
    view->Show_Getting_Tools();
    view->Set_Link_Tick_Interval(Tool_Read_Interval_ms);
    Start_Tool_Read();
}
