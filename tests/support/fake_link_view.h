#pragma once
// A recording link view for tests of the link's UI-thread code: every call is written to
// Calls as one line ("Show_Progress 100", "Set_Link_Tick_Interval 10", ...), and the timers'
// state is kept so the code under test can read it back.

#include <functional>
#include <string>
#include <vector>

#include "link/link_view.h"

class Fake_Link_View : public Link_View {
public:
    std::vector<std::string> Calls;

    int32_t Tick_Interval = 200;
    bool Tick_Enabled = false;
    bool Watchdog_Enabled = false;
    bool Blink_Enabled = false;
    bool File_Sent_Timer_Enabled = false;
    bool End_Tick_On_Machine_Status = false; // what Show_Machine_Status returns
    // Runs inside Show_Machine_Status, e.g. to store a state as another thread could meanwhile.
    std::function<void()> On_Machine_Status;
    int32_t Left = 100;
    int32_t Top = 100;

    // Registers itself as the link's view for its lifetime.
    Fake_Link_View();
    ~Fake_Link_View() override;

    void Clear() { Calls.clear(); }
    // How many calls start with the given text.
    int Count(const std::string& prefix) const;
    // Index of the first call that starts with the text, or -1.
    int Index_Of(const std::string& prefix) const;

    void Show_Progress(int32_t percent) override;
    void Report_Transfer_Error() override;
    void Show_Transfer_View() override;
    void Show_Controller_Info() override;
    bool Show_Machine_Status() override;
    void Set_Tools_Thumb() override;
    void Show_Tools(int32_t y) override;
    void Show_Getting_Tools() override;
    void Hide_Connected_Controls() override;
    void Show_Connected_Controls_View() override;
    void Show_Connecting_Status() override;
    void Show_Connecting_File_Line(const std::string& controller_ip) override;
    void Layout_Normal() override;
    void Apply_Layout() override;
    void Set_Machine_Name_Caption(const std::string& text) override;
    void Show_Connection_Window() override;
    int32_t Main_Window_Left() const override { return Left; }
    int32_t Main_Window_Top() const override { return Top; }
    int32_t Link_Tick_Interval() const override { return Tick_Interval; }
    void Set_Link_Tick_Interval(int32_t ms) override;
    void Set_Link_Tick_Enabled(bool on) override;
    void Set_Watchdog_Enabled(bool on) override;
    void Set_Blink_Enabled(bool on) override;
    void Start_File_Sent_Time() override;
    void Show_File_Line_Refusal(const std::string& text) override;
    void Show_Sending_Status() override;
    void Set_File_Sent_Time_Caption(const std::string& text) override;
};
