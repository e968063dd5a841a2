#pragma once
// The receiving thread: binds the first free port from 11000, accepts the controller's
// checksummed datagrams, decodes them into the shared state, reloads the watchdog and drives
// the tool-name chain.

#include <cstdint>
#include <memory>
#include <string>

#include "link/datagram.h"
#include "platform/worker_thread.h"

constexpr uint16_t First_Local_Port = 11000;
constexpr uint16_t Last_Local_Port = 11050;
constexpr int Receive_Timeout_ms = 1000;
constexpr int32_t Watchdog_Reload_ms = 10000;

class UDP_Server_Thread_Class : public platform::Worker_Thread {
  protected:
    void Execute() override;
};

// The receiving thread's object; none until Connect_Controller creates it.
extern std::unique_ptr<UDP_Server_Thread_Class> UDP_Server_Thread;

// Takes one datagram as the receiving loop does after the sender-address test: the length
// test, the checksum, the copy into Rx, the decoding, the flags, the watchdog and the tool
// chain. Returns true when it was accepted.
bool Accept_Datagram(const uint8_t* datagram, int32_t length);

// The tool count rule on an Info_Reply's serial number and software name: sets Is_K3 and
// Tool_Count.
void Apply_Tool_Count_Rule(int32_t serial, const std::string& software);
// Byte-wise compare in which only a..z are raised; <0, 0, >0.
int Compare_Software_Name(const std::string& a, const std::string& b);

// Each tool's request goes at most this often again before the chain moves on without its name.
constexpr int32_t Tool_Resends_Max = 3;

// Sends the request for tool index (under Tx_Lock) and notes it as tool-name traffic.
void Send_Tool_Request(Clear_Info clear, int32_t index);

// Asks for tool 1 when the read still waits to (Tool_Index 0): Tool_Index 1, Tool_Retry_ms 0,
// the request (clearing Info_Received).
void Ask_First_Tool();

// The link tick's end of the wait for tool index, whose request went out as often as it may: the
// chain moves on without a name for it, unless an answer has moved it on already. When an answer
// numbered below the tool met every re-send of it, the controller numbers its answers its own
// way, and the rest of the read stores nothing (and no longer waits out every tool).
void Give_Up_Tool(int32_t index);

// Starts a tool read on the UI thread (the get-tools button): unless a tool read or a transfer
// runs, the read's items set back, Tool_Retry_ms 0, then State 9; the request for tool 1 goes at
// once when the tool-name traffic is quiet (Traffic_Clock::Quiet), else the link
// tick sends it (Tool_Index stays 0 until then). Returns false when it refused.
bool Start_Tool_Read();
