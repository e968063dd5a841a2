#pragma once
// Connection start, watchdog and stop (UI thread).

#include <string>

constexpr const char* Own_Network_Address = "192.168.4.1";

// The controller's address as the settings give it: the own network's address when
// My_Network is set, else the four octets joined by dots.
std::string Controller_Address();

void Connect_Controller();
void Start_Connection();
void Show_Connected_Controls();
// One tick of the watchdog timer (every 100 ms while it runs).
void Watchdog_Tick();
// Stops the sending thread, then the receiving thread, waiting for each; returns when no
// worker of the link runs.
void Stop_Link_Threads();
// The disconnect button. Throws Settings_Save_Error when the save fails (the link is then
// already stopped and the windows are not swapped).
void Disconnect_Click();
