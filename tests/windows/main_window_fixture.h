#pragma once
// The program started as it starts for real, on a fake screen of a chosen density and with the
// tools panel open or closed, not connected: the main window and the message window are
// frmMain and frmMessage.

#include "tests/windows/support/window_fixture.h"
#include "windows/main_window.h"
#include "windows/message_window.h"

class Main_Window_Fixture : public Window_Fixture {
  public:
    explicit Main_Window_Fixture(int ppi = 96, bool panel_open = false) {
        Screen.Ppi = ppi;
        Write_Settings([&](Settings_Structure& s) { s.Tools_Panel_Open = panel_open ? 1 : 0; });
        Start();
    }

    TfrmMain& Main() const { return *frmMain; }
    TfrmMessage& Message() const { return *frmMessage; }

    // Tool n is called "T<n>", so that a row shows which entry it copied.
    static void Name_Tools() {
        for (int tool = 1; tool <= Highest_Tool; ++tool)
            Tools_Data[tool].Tool_Name = "T" + std::to_string(tool);
    }
};
