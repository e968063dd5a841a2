// Placeholder until the connection lifecycle lands.
#include "link/connection.h"

std::string Controller_Address() { return {}; }
void Connect_Controller() {}
void Start_Connection() {}
void Show_Connected_Controls() {}
void Watchdog_Tick() {}
void Stop_Link_Threads() {}
void Disconnect_Click() {}
