/*
 * Stands in for the link's view in tests. Constructing it makes it the view the link code calls,
 * and each override appends one line to Calls: the method's name, followed by its argument or a
 * read value where it has one. The timer setters also keep their value in a field, so
 * Link_Tick_Interval and the test read back what the code last set. Count and Index_Of then look
 * those lines up by prefix.
 */
#include "tests/support/fake_link_view.h"

#include "link/link_state.h"

Fake_Link_View::Fake_Link_View() { Set_Link_View(this); }
Fake_Link_View::~Fake_Link_View() {
    // Clears the registration only while it still points here, so a view constructed later and
    // still alive stays registered.
    if (The_Link_View() == this) Set_Link_View(nullptr);
}

int Fake_Link_View::Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& c : Calls)
        if (c.rfind(prefix, 0) == 0) ++n;
    return n;
}

int Fake_Link_View::Index_Of(const std::string& prefix) const {
    for (size_t i = 0; i < Calls.size(); ++i)
        if (Calls[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    // -1 when no line starts with the prefix; otherwise the position of the earliest match, so two
    // results can be compared to check the order of calls.
    return -1;
}

void Fake_Link_View::Show_Progress(int32_t percent) {
    Calls.push_back("Show_Progress " + std::to_string(percent));
}
void Fake_Link_View::Report_Transfer_Error() {
    // Records the error code held at the moment of the call, then stores 0, so a second report
    // with no new error in between records 0.
    Calls.push_back("Report_Transfer_Error " + std::to_string(Status.Error_Code.load()));
    Status.Error_Code.store(0);
}
void Fake_Link_View::Show_Transfer_View() { Calls.push_back("Show_Transfer_View"); }
void Fake_Link_View::Show_Controller_Info() { Calls.push_back("Show_Controller_Info"); }
bool Fake_Link_View::Show_Machine_Status() {
    Calls.push_back("Show_Machine_Status");
    // The hook runs after the call is recorded and before the flag is returned, so it can change
    // shared state in the middle of the code under test's step.
    if (On_Machine_Status) On_Machine_Status();
    return End_Tick_On_Machine_Status;
}
void Fake_Link_View::Set_Tools_Thumb() {
    // Records the value Tools_Shown_Count holds at the call, since the method takes no argument.
    Calls.push_back("Set_Tools_Thumb " + std::to_string(Tools_Shown_Count));
}
void Fake_Link_View::Show_Tools(int32_t y) { Calls.push_back("Show_Tools " + std::to_string(y)); }
void Fake_Link_View::Show_Getting_Tools() { Calls.push_back("Show_Getting_Tools"); }
void Fake_Link_View::Hide_Connected_Controls() { Calls.push_back("Hide_Connected_Controls"); }
void Fake_Link_View::Show_Connected_Controls_View() {
    Calls.push_back("Show_Connected_Controls_View");
}
void Fake_Link_View::Show_Connecting_Status() { Calls.push_back("Show_Connecting_Status"); }
void Fake_Link_View::Show_Connecting_File_Line(const std::string& controller_ip) {
    Calls.push_back("Show_Connecting_File_Line " + controller_ip);
}
void Fake_Link_View::Layout_Normal() { Calls.push_back("Layout_Normal"); }
void Fake_Link_View::Apply_Layout() { Calls.push_back("Apply_Layout"); }
void Fake_Link_View::Set_Machine_Name_Caption(const std::string& text) {
    Calls.push_back("Set_Machine_Name_Caption " + text);
}
void Fake_Link_View::Show_Connection_Window() { Calls.push_back("Show_Connection_Window"); }
void Fake_Link_View::Set_Link_Tick_Interval(int32_t ms) {
    // Stored before recording, so Link_Tick_Interval returns the value just set.
    Tick_Interval = ms;
    Calls.push_back("Set_Link_Tick_Interval " + std::to_string(ms));
}
void Fake_Link_View::Set_Link_Tick_Enabled(bool on) {
    Tick_Enabled = on;
    Calls.push_back(std::string("Set_Link_Tick_Enabled ") + (on ? "1" : "0"));
}
void Fake_Link_View::Set_Watchdog_Enabled(bool on) {
    Watchdog_Enabled = on;
    Calls.push_back(std::string("Set_Watchdog_Enabled ") + (on ? "1" : "0"));
}
void Fake_Link_View::Set_Blink_Enabled(bool on) {
    Blink_Enabled = on;
    Calls.push_back(std::string("Set_Blink_Enabled ") + (on ? "1" : "0"));
}
void Fake_Link_View::Start_File_Sent_Time() {
    File_Sent_Timer_Enabled = true;
    Calls.push_back("Start_File_Sent_Time");
}
void Fake_Link_View::Show_File_Line_Refusal(const std::string& text) {
    Calls.push_back("Show_File_Line_Refusal " + text);
}
void Fake_Link_View::Show_Sending_Status() { Calls.push_back("Show_Sending_Status"); }
void Fake_Link_View::Set_File_Sent_Time_Caption(const std::string& text) {
    Calls.push_back("Set_File_Sent_Time_Caption " + text);
}
