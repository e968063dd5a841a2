// Placeholder until the file transfer lands.
#include "link/transfer.h"

std::unique_ptr<Send_NC_File_Thread_Class> Send_NC_File_Thread;
void Send_NC_File_Thread_Class::Execute() {}
void Send_NC_File_Thread_Class::On_Stop_Requested() {}
void Send_File_Click() {}
bool Wait_Info_Received(const platform::Worker_Thread&) { return false; }
