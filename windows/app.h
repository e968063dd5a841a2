#pragma once
// The program's start-up sequence, shared by main() and the window tests: the application's
// title, the hooks that the link and the settings need from the toolkit, and the four windows
// created in their order.

class TfrmStartup_Screen;
class TfrmConnect;
class TfrmMain;
class TfrmMessage;

extern TfrmStartup_Screen* frmStartup_Screen;
extern TfrmConnect* frmConnect;
extern TfrmMain* frmMain;
extern TfrmMessage* frmMessage;

// Creates the start-up screen, the connection window, the main window and the message window,
// each creation finished before the next, and shows the start-up screen (the event loop then
// brings it up). Needs the application object.
void Start_Program();

// Destroys the windows, the last created first, as the application does at its end.
void Destroy_Windows();
