#pragma once
// The NC file transfer: the send button's start of a transfer and the sending thread that
// announces the file, sends it in acknowledged chunks and reports through the shared state.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/worker_thread.h"

constexpr int Begin_Wait_ms = 5000;
constexpr int Resend_Interval_ms = 100;
constexpr int Give_Up_ms = 15000;

class Send_NC_File_Thread_Class : public platform::Worker_Thread {
  public:
    explicit Send_NC_File_Thread_Class(std::string folder_name)
        : Folder_Name(std::move(folder_name)) {}
    // The destination folder name copied by the send button (at most 30 bytes).
    const std::string Folder_Name;

  protected:
    void Execute() override;
    void On_Stop_Requested() override;
};

// The most recent sending thread's object; none until the send button creates one.
extern std::unique_ptr<Send_NC_File_Thread_Class> Send_NC_File_Thread;

// The send button (UI thread): refuses without a chosen file, does nothing while a transfer
// runs, else starts one with the settings' destination folder name.
void Send_File_Click();
