#pragma once
// The link's view: everything the link's UI-thread code (link tick, connection start and stop,
// watchdog, the send and get-tools clicks) asks of the windows. The main window implements it;
// tests use a recording fake. Only the UI thread calls it.

#include <cstdint>
#include <string>

class Link_View {
  public:
    virtual ~Link_View() = default;

    // --- Status display ---
    // Frame p of the progress ring (0..100; other values leave the ring) and the text p + "%".
    virtual void Show_Progress(int32_t percent) = 0;
    // Shows the message of Status.Error_Code (1..5) once and puts the code back to 0.
    virtual void Report_Transfer_Error() = 0;
    virtual void Show_Transfer_View() = 0;
    virtual void Show_Controller_Info() = 0;
    // Renders progress, jobs, job time, machine state, alarm and tool change. Returns true when
    // it showed an alarm of its table, which ends the link tick.
    virtual bool Show_Machine_Status() = 0;

    // --- Tools panel ---
    virtual void Set_Tools_Thumb() = 0;
    virtual void Show_Tools(int32_t y) = 0;
    // The get-tools click's display: drops refused, "Getting Tools\nData" on the status line,
    // send button and drop zone hidden.
    virtual void Show_Getting_Tools() = 0;

    // --- Connection lifecycle ---
    // Hides the twelve connected-state controls in their order.
    virtual void Hide_Connected_Controls() = 0;
    // Shows the connected controls in their order (the file line third) and empties the file
    // line's caption.
    virtual void Show_Connected_Controls_View() = 0;
    // The status line "Connecting..." (visible, 12 points, green).
    virtual void Show_Connecting_Status() = 0;
    // The file line: visible, light blue, 30 scaled units high, "Trying to connect to\nIP: " + ip.
    virtual void Show_Connecting_File_Line(const std::string& controller_ip) = 0;
    virtual void Layout_Normal() = 0;
    virtual void Apply_Layout() = 0;
    virtual void Set_Machine_Name_Caption(const std::string& text) = 0;
    // After a disconnect: show the connection window, then hide the main window.
    virtual void Show_Connection_Window() = 0;
    virtual int32_t Main_Window_Left() const = 0;
    virtual int32_t Main_Window_Top() const = 0;

    // --- Timers ---
    virtual int32_t Link_Tick_Interval() const = 0;
    virtual void Set_Link_Tick_Interval(int32_t ms) = 0;
    virtual void Set_Link_Tick_Enabled(bool on) = 0;
    virtual void Set_Watchdog_Enabled(bool on) = 0;
    virtual void Set_Blink_Enabled(bool on) = 0;
    // Switches on the time-since-sent timer and shows its line.
    virtual void Start_File_Sent_Time() = 0;

    // --- File transfer ---
    // The file line in red, 20 scaled units high, with the given caption.
    virtual void Show_File_Line_Refusal(const std::string& text) = 0;
    // The status line "Sending File..." (green, 12 points, visible, blink off), the time line
    // visible.
    virtual void Show_Sending_Status() = 0;
    // Sets the caption of the line under the file name (file size, estimate, job time, ...).
    virtual void Set_File_Sent_Time_Caption(const std::string& text) = 0;
};

// The view that the link's UI-thread code uses; the main window registers itself at creation.
void Set_Link_View(Link_View* view);
Link_View* The_Link_View();
